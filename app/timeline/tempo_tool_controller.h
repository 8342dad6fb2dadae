/*
 * Declares the range tool for tempo changes, which speaks whole percent to its window and stores a
 * factor in the event. Creating divides the percent by 100, and editing turns the factor back into
 * a rounded percent.
 */
#pragma once
// The tempo scale tool: a range played at a percent of its tempo.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class TempoToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TempoTool.qml";
  static constexpr uint8_t kEventCode = 68;
  // Limits are in percent, not factors: 50 is stored as 0.5 and 200 as 2.0. kBadPercent repeats
  // them in words.
  static constexpr int kMinPercent = 50;
  static constexpr int kMaxPercent = 200;
  static constexpr const char* kBadPercent = "The Percent Change must be a whole number from 50 to 200.";

  TempoToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void tempoToolClosing();

 public slots:
  void onTempoButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  void onTempoCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onTempoEdit(cmn::QarnEvent* qarnEvent);
  // Hands changeRange a callback instead of a value, because what to write depends on the factor
  // already stored.
  void onTempoChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onTempoToolClosing();
};

}  // namespace qarn::qt
