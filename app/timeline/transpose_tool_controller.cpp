/*
 * Checks the half steps the transpose window sends and passes good ones to the shared range code,
 * which creates or changes the event. Both requests go through acceptHalfSteps_ first, so the same
 * limits hold on either path. Editing runs the other way: openEdit takes the event, then its
 * stored value is put in the window.
 */
#include "app/timeline/transpose_tool_controller.h"

#include "core/events.h"

namespace qarn::qt {

TransposeToolController::TransposeToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void TransposeToolController::connectToolSignals() {
  // The signatures are matched as text at run time, so a changed parameter list must be changed
  // here too; the compiler will not notice.
  connectRangeSignals(SIGNAL(createTransposeRequest(QString,int,QString,int,int)), SLOT(onTransposeCreationRequest(QString,int,QString,int,int)),
                      SIGNAL(changeTransposeRequest(QString,int,QString,int,int)), SLOT(onTransposeChangeRequest(QString,int,QString,int,int)),
                      SIGNAL(transposeToolClosing()), SLOT(onTransposeToolClosing()));
}

void TransposeToolController::onTransposeButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
}

bool TransposeToolController::acceptHalfSteps_(int value) {
  if (!acceptCount(value, kMinHalfSteps, kMaxHalfSteps, kBadHalfSteps)) {
    return false;
  }
  // The limits let 0 through, so it is caught here unless it is the stored value: 7 fails above,
  // -3 passes both tests, a new 0 is refused.
  if (value == 0 && !isStoredCount(value)) {
    refuse(QString::fromLatin1(kNoChange));
    return false;
  }
  return true;
}

void TransposeToolController::onTransposeCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptHalfSteps_(value)) {
    return;
  }
  createInRange<CL::Transpose>(startBar, startBeat, endBar, endBeat, value);
}

void TransposeToolController::onTransposeEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent)) {
    return;
  }
  showStoredCount(qarnEvent->int_value());
}

void TransposeToolController::onTransposeChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptHalfSteps_(value)) {
    return;
  }
  changeRange(startBar, startBeat, endBar, endBeat, value);
}

void TransposeToolController::onTransposeToolClosing() { emit transposeToolClosing(); }

}  // namespace qarn::qt
