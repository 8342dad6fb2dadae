#pragma once
// The vamp tool: a range played over and over, a count of times or (0) until the operator leaves it.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class VampToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/VampTool.qml";
  static constexpr uint8_t kEventCode = 64;
  // The counts the window offers: 0 is endless ("∞").
  static constexpr int kMinCount = 0;
  static constexpr int kMaxCount = 500;
  static constexpr const char* kBadCount = "The Vamp Count must be \u221E or a whole number from 1 to 500.";

  VampToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;
  // Says in the window when another vamp starts where this one would: the player plays
  // only one vamp from a beat.
  void updateInputs() override;
  static constexpr const char* kSameStart = "Another vamp starts on this beat: only one of them will play.";

 signals:
  void vampToolClosing();

 public slots:
  void onVampButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  void onVampCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onVampEdit(cmn::QarnEvent* qarnEvent);
  void onVampChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onVampToolClosing();
};

}  // namespace qarn::qt
