#pragma once
// The click tool: the resolution at which events can be placed over a range, on the beats
// as the timeline draws and names them.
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
  // Shown under the box when the resolution chosen or stored is not offered at the range.
  static constexpr const char* kNotOffered =
      "The resolution set before is not offered at this range; the box shows the first one that is.";
  static constexpr const char* kBadResolution = "The Click Resolution must be one of those offered for this range.";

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
  // The box keeps the resolution it showed while that is still offered.
  void updateClicksModel();

 private:
  // The resolution the box shows; 0 when it shows none.
  int shownResolution_() const;
  // Puts the box on `value` when it is offered; otherwise on the first entry, saying so
  // unless there was nothing to keep (0).
  void showResolution_(int value);
  // Refuses in the window a resolution the box does not offer (none, when the range
  // offers none); says whether it may be used.
  bool acceptResolution_(int value);

  // The resolution the user chose or the edited click holds, kept through ranges that do
  // not offer it: the boxes pass through such ranges while one position is changed.
  int m_wanted = 0;
  // What the tool last put in the box; any other value there the user chose.
  int m_shown = 0;
};

}  // namespace qarn::qt
