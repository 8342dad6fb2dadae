/*
 * Connects the skip window to the shared range tool, storing each skip as a fermata over a bar and
 * beat range. Requests go straight to the base with no check here, since a skip carries no count
 * or percent.
 */
#include "app/timeline/skip_tool_controller.h"

#include "core/events.h"

namespace qarn::qt {

SkipToolController::SkipToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void SkipToolController::connectToolSignals() {
  // Positions travel as QVariant, and these run-time strings must name the same types as the
  // slots.
  connectRangeSignals(SIGNAL(createSkipRequest(QVariant,QVariant,QVariant,QVariant)), SLOT(onSkipCreationRequest(QVariant,QVariant,QVariant,QVariant)),
                      SIGNAL(changeSkipRequest(QVariant,QVariant,QVariant,QVariant)), SLOT(onSkipChangeRequest(QVariant,QVariant,QVariant,QVariant)),
                      SIGNAL(skipToolClosing()), SLOT(onSkipToolClosing()));
}

void SkipToolController::onSkipButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
}

void SkipToolController::onSkipCreationRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat) {
  // The value is fixed at 0 because the request has none to give.
  createInRange<CL::Fermata>(startBar, startBeat, endBar, endBeat, 0);
}

void SkipToolController::onSkipEdit(cmn::QarnEvent* qarnEvent) {
  // The result can be ignored: there is no stored value to show afterwards.
  openEdit(qarnEvent);
}

void SkipToolController::onSkipChangeRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat) {
  // Passes no value, only the new range.
  changeRange(startBar, startBeat, endBar, endBeat);
}

void SkipToolController::onSkipToolClosing() { emit skipToolClosing(); }

}  // namespace qarn::qt
