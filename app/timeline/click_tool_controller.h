#pragma once
// The click tool: the resolution at which events can be placed over a range, on the score's own beats.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class ClickToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/ClickTool.qml";
  static constexpr uint8_t kEventCode = 76;

  ClickToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void clickToolClosing();

 public slots:
  void onClickButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  void onClickCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onClickEdit(cmn::QarnEvent* qarnEvent);
  void onClickChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onClickToolClosing();
  // The resolutions the player allows between the in and out positions the boxes show.
  void updateClicksModel();
};

}  // namespace qarn::qt
