#pragma once
// The skip tool: a range that playback holds as a fermata (skip) until the operator goes on.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class SkipToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/SkipTool.qml";
  static constexpr uint8_t kEventCode = 77;

  SkipToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void skipToolClosing();

 public slots:
  void onSkipButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  void onSkipCreationRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat);
  void onSkipEdit(cmn::QarnEvent* qarnEvent);
  void onSkipChangeRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat);
  void onSkipToolClosing();
};

}  // namespace qarn::qt
