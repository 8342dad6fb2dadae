/*
 * Opens the vamp window for a new range or an existing event, and hands its create and change
 * requests to the shared range code once the count is within limits. updateInputs compares the
 * start shown in the window with the song's vamps, and runs at the end of both ways of opening.
 * Its notice only informs: neither request looks at it before going ahead.
 */
#include "app/timeline/vamp_tool_controller.h"

#include "core/events.h"
#include "core/song_log.h"
#include "player_core/interface.h"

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
  updateInputs();
}

void VampToolController::updateInputs() {
  QObject* bar = child("inBarInput");
  QObject* beat = child("inBeatInput");
  const CL::SongLog* log = player() != nullptr ? player()->GetSongLog() : nullptr;
  // Without the fields or a song log there is nothing to compare, and the notice stays as it was.
  if (bar == nullptr || beat == nullptr || log == nullptr) {
    return;
  }
  const uint32_t tick = startTick(bar->property("displayText"), beat->property("displayText"));
  const cmn::QarnEvent* edited = editedEvent();
  bool taken = false;
  for (const CL::Vamp& vamp : log->GetVamps()) {
    // The edited vamp is skipped by id, or it would clash with itself: with id 7 being edited at
    // tick 1920, only another vamp at 1920, say id 9, sets the flag.
    taken = taken || (vamp.start() == tick && (edited == nullptr || vamp.EventId() != edited->EventId()));
  }
  // Written in both cases, so the notice goes once the start moves to a free beat.
  setWindowProperty("notice", taken ? QString::fromLatin1(kSameStart) : QString());
}

void VampToolController::onVampCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptCount(value, kMinCount, kMaxCount, kBadCount)) {
    return;
  }
  createInRange<CL::Vamp>(startBar, startBeat, endBar, endBeat, value);
}

void VampToolController::onVampEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent)) {
    return;
  }
  showStoredCount(qarnEvent->int_value());
  // 0 is endless.
  setWindowProperty("value", qarnEvent->int_value() == 0 ? QStringLiteral("\u221E") : QString::number(qarnEvent->int_value()));
  updateInputs();
}

void VampToolController::onVampChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptCount(value, kMinCount, kMaxCount, kBadCount)) {
    return;
  }
  changeRange(startBar, startBeat, endBar, endBeat, value);
}

void VampToolController::onVampToolClosing() { emit vampToolClosing(); }

}  // namespace qarn::qt
