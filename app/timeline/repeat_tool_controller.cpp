/*
 * Adds the repeat-specific part to the shared range tool: the window's signal names, the count
 * check and the event type. Create and change requests pass the count check before the base gets
 * the range, while an edit opens the window on an event and then fills in its count.
 */
#include "app/timeline/repeat_tool_controller.h"

#include "core/events.h"

namespace qarn::qt {

RepeatToolController::RepeatToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void RepeatToolController::connectToolSignals() {
  // SIGNAL and SLOT make strings that Qt matches at run time, so a changed parameter type must be
  // changed here too; the compiler will not catch a mismatch.
  connectRangeSignals(SIGNAL(createRepeatRequest(QString,int,QString,int,int)), SLOT(onRepeatCreationRequest(QString,int,QString,int,int)),
                      SIGNAL(changeRepeatRequest(QString,int,QString,int,int)), SLOT(onRepeatChangeRequest(QString,int,QString,int,int)),
                      SIGNAL(repeatToolClosing()), SLOT(onRepeatToolClosing()));
}

void RepeatToolController::onRepeatButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
}

void RepeatToolController::onRepeatCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  // A refused count returns before any event is made.
  if (!acceptCount(value, kMinCount, kMaxCount, kBadCount)) {
    return;
  }
  createInRange<CL::Repeat>(startBar, startBeat, endBar, endBeat, value);
}

void RepeatToolController::onRepeatEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent)) {
    return;
  }
  // Runs only once openEdit has succeeded, so the count goes into a window opened for this event.
  showStoredCount(qarnEvent->int_value());
}

void RepeatToolController::onRepeatChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  // Same bounds as creation, so a change cannot bring in a count that creation refuses.
  if (!acceptCount(value, kMinCount, kMaxCount, kBadCount)) {
    return;
  }
  changeRange(startBar, startBeat, endBar, endBeat, value);
}

void RepeatToolController::onRepeatToolClosing() { emit repeatToolClosing(); }

}  // namespace qarn::qt
