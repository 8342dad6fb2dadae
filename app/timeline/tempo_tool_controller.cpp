#include "app/timeline/tempo_tool_controller.h"

#include <cmath>

#include "core/events.h"

namespace qarn::qt {

namespace {

// The stored factor as the percent the window shows: in single precision, as the event
// list computes it, rounded half away from zero. Truncating would reopen 53 % as 52, and
// an OK that changes only the range would write that back.
int TempoPercent(double factor) { return static_cast<int>(std::lround(static_cast<float>(factor) * 100.0f)); }

}  // namespace

TempoToolController::TempoToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void TempoToolController::connectToolSignals() {
  connectRangeSignals(SIGNAL(createTempoRequest(QString,int,QString,int,int)), SLOT(onTempoCreationRequest(QString,int,QString,int,int)),
                      SIGNAL(changeTempoRequest(QString,int,QString,int,int)), SLOT(onTempoChangeRequest(QString,int,QString,int,int)),
                      SIGNAL(tempoToolClosing()), SLOT(onTempoToolClosing()));
}

void TempoToolController::onTempoButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
}

void TempoToolController::onTempoCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptCount(value, kMinPercent, kMaxPercent, kBadPercent)) {
    return;
  }
  createInRange<CL::TempoScale>(startBar, startBeat, endBar, endBeat, value / 100.0);
}

void TempoToolController::onTempoEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent)) {
    return;
  }
  showStoredCount(TempoPercent(qarnEvent->float_value()));
}

void TempoToolController::onTempoChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptCount(value, kMinPercent, kMaxPercent, kBadPercent)) {
    return;
  }
  changeRange(startBar, startBeat, endBar, endBeat, [&](cmn::QarnEvent& event) {
    // A percent left as the window showed it keeps the stored factor, which a file may
    // hold finer than whole percent (0.555 shows as 56): an untouched OK rounds nothing.
    const float stored = static_cast<float>(event.float_value());
    editEventFloatValue(event, value == TempoPercent(stored) ? stored : static_cast<float>(value / 100.0));
  });
}

void TempoToolController::onTempoToolClosing() { emit tempoToolClosing(); }

}  // namespace qarn::qt
