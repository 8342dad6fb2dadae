#include "app/timeline/vamp_tool_controller.h"

#include "core/events.h"

namespace qarn::qt {

VampToolController::VampToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void VampToolController::connectToolSignals() {
  connectRangeSignals(SIGNAL(createVampRequest(QString,int,QString,int,int)), SLOT(onVampCreationRequest(QString,int,QString,int,int)),
                      SIGNAL(changeVampRequest(QString,int,QString,int,int)), SLOT(onVampChangeRequest(QString,int,QString,int,int)),
                      SIGNAL(vampToolClosing()), SLOT(onVampToolClosing()));
}

void VampToolController::onVampButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
}

void VampToolController::onVampCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  createInRange<CL::Vamp>(startBar, startBeat, endBar, endBeat, value);
}

void VampToolController::onVampEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent)) {
    return;
  }
  setIntValue(qarnEvent->int_value());
  // 0 is endless.
  setWindowProperty("value", qarnEvent->int_value() == 0 ? QStringLiteral("\u221E") : QString::number(qarnEvent->int_value()));
}

void VampToolController::onVampChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  changeRange(startBar, startBeat, endBar, endBeat, value);
}

void VampToolController::onVampToolClosing() { emit vampToolClosing(); }

}  // namespace qarn::qt
