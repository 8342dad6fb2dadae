/*
 * Declares the range tool for repeats, whose window sends its requests to the slots here. The
 * constants fix the window, the event code and the count limits; creating and changing share those
 * limits, so both refuse the same values.
 */
#pragma once
// The repeat tool: a range played a count of times.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class RepeatToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/RepeatTool.qml";
  static constexpr uint8_t kEventCode = 65;
  // kBadCount spells out both limits as text, so change all three together.
  static constexpr int kMinCount = 1;
  static constexpr int kMaxCount = 500;
  static constexpr const char* kBadCount = "The Repeat Count must be a whole number from 1 to 500.";

  RepeatToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void repeatToolClosing();

 public slots:
  // The defaults let callers leave out the range; the base then receives default-constructed
  // positions.
  void onRepeatButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  void onRepeatCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onRepeatEdit(cmn::QarnEvent* qarnEvent);
  void onRepeatChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onRepeatToolClosing();
};

}  // namespace qarn::qt
