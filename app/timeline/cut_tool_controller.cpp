/*
 * Passes what the cut window and its button ask for on to the shared range tool, adding just what
 * is particular to cuts: the window's address, the event code and the CL::Cut type that a creation
 * request makes.
 */
#include "app/timeline/cut_tool_controller.h"

#include "core/events.h"

namespace qarn::qt {

CutToolController::CutToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void CutToolController::connectToolSignals() {
  // SIGNAL and SLOT turn these signatures into text that Qt matches at run time. A slot renamed or
  // given other parameter types here, in the header or in the QML still compiles, and the request
  // then never arrives, so the three must change together.
  connectRangeSignals(SIGNAL(createCutRequest(QVariant,QVariant,QVariant,QVariant)), SLOT(onCutCreationRequest(QVariant,QVariant,QVariant,QVariant)),
                      SIGNAL(changeCutRequest(QVariant,QVariant,QVariant,QVariant)), SLOT(onCutChangeRequest(QVariant,QVariant,QVariant,QVariant)),
                      SIGNAL(cutToolClosing()), SLOT(onCutToolClosing()));
}

void CutToolController::onCutButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
}

void CutToolController::onCutCreationRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat) {
  createInRange<CL::Cut>(startBar, startBeat, endBar, endBeat, 0);
}

void CutToolController::onCutEdit(cmn::QarnEvent* qarnEvent) {
  openEdit(qarnEvent);
}

void CutToolController::onCutChangeRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat) {
  changeRange(startBar, startBeat, endBar, endBeat);
}

void CutToolController::onCutToolClosing() { emit cutToolClosing(); }

}  // namespace qarn::qt
