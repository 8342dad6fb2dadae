/*
 * Drives the caesura window from opening to confirmation: a position fills the bar and beat boxes,
 * the in-shift limits are worked out from what those boxes then select, and a confirmed bar, beat
 * and shift become one tick for a new or an edited event. The limits are read back from the boxes,
 * so the boxes and the minimum start tick must be set before the limits are updated. That update
 * also resets the shift to its lowest value, so an edit writes its own shift afterwards.
 */
#include "app/timeline/caesura_tool_controller.h"

#include <algorithm>
#include <cmath>

#include "app/timeline/bar_list_model.h"
#include "core/events.h"
#include "player_core/interface.h"

namespace qarn::qt {

// The sum is made in double and clamped before the cast, since a negative sum would wrap in
// uint32_t and casting an out-of-range double is undefined. Beat 100 with shift -120.5 and floor
// 30 goes from -20.5 to -20, to 0, to 30.
uint32_t ShiftedTick(uint32_t beatTick, double shift, uint32_t floor) {
  double tick = std::trunc(static_cast<double>(beatTick) + shift);
  tick = std::clamp(tick, 0.0, 4294967295.0);
  return std::max(static_cast<uint32_t>(tick), floor);
}

void UpdateInShiftLimits(EditToolController& tool, QObject* window) {
  QObject* barBox = tool.child("inBarInput");
  QObject* beatBox = tool.child("inBeatInput");
  if (window == nullptr || barBox == nullptr || beatBox == nullptr) {
    return;
  }
  BarListModel& bars = *tool.barList();
  const int barRow = barBox->property("currentIndex").toInt();
  const int beatRow = beatBox->property("currentIndex").toInt();
  // A box without a selection has row -1; the shift is then disabled and its limits stay as they
  // were.
  if (barRow < 0 || beatRow < 0 || barRow >= bars.rowCount()) {
    window->setProperty("inShiftEnabled", false);
    return;
  }
  const QString& bar = bars.barAt(barRow);
  const QList<uint>& beats = bars.beatsAt(barRow);
  if (beatRow >= beats.size()) {
    return;
  }
  const uint beat = beats.at(beatRow);
  const uint32_t tick = tool.tickOf(bar, static_cast<int>(beat));
  const unsigned available = tool.player() != nullptr ? tool.player()->GetAvailableShiftAfterBarBeat(tick, true) : 0;
  // The upper limit first: the slider clamps its value to the range it has.
  window->setProperty("inShiftMax", available);
  window->setProperty("inShiftEnabled", available != 0);
  int64_t lowest = 0;
  // Only the song's start beat can have a lowest shift above 0: a minimum start of 130 with a
  // start tick of 100 gives 30, one of 90 gives 0.
  if (!bars.startBar().isEmpty() && bar == bars.startBar() && beat == bars.startBeat()) {
    // Signed and clamped: a minimum start below the beat's tick would wrap.
    lowest = std::max<int64_t>(0, static_cast<int64_t>(tool.minStartTick()) - static_cast<int64_t>(bars.startTick()));
  }
  window->setProperty("inShiftMin", static_cast<int>(std::min<int64_t>(lowest, INT32_MAX)));
  window->setProperty("inShift", static_cast<double>(lowest));
}

CaesuraToolController::CaesuraToolController(QQmlEngine* engine, std::shared_ptr<Interface> player,
                                             EditTarget* editTarget, QObject* parent)
    : EditToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                         parent, true) {}

void CaesuraToolController::connectToolSignals() {
  connectWindow(SIGNAL(createCaesuraRequest(QVariant, QVariant, qreal)),
                SLOT(onCaesuraCreationRequest(QVariant, QVariant, double)));
  connectWindow(SIGNAL(changeCaesuraRequest(QVariant, QVariant, qreal)),
                SLOT(onCaesuraChangeRequest(QVariant, QVariant, double)));
  connectWindow(SIGNAL(caesuraToolClosing()), SLOT(onCaesuraToolClosing()));
  connectWindow(SIGNAL(inBeatInputUpdateRequest(QVariant)), SLOT(onInBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
}

void CaesuraToolController::updateInputs() { UpdateInShiftLimits(*this, qmlObject()); }

void CaesuraToolController::onCaesuraButtonClicked(TL::BarsBeats position, uint32_t MinStartTick) {
  if (qmlObject() == nullptr) {
    return;
  }
  setMinStartTick(MinStartTick);
  setBarInput(position);
  setBeatInput(position);
  setInShiftMin(MinStartTick);
  updateInputs();
  setWindowProperty("visible", true);
}

void CaesuraToolController::onCaesuraCreationRequest(const QVariant& bar, const QVariant& beat, double inShift) {
  // The beat is raised to the song's start before the shift is added, so the shift counts from
  // there: beat tick 80, start 100 and shift 10 give 110.
  const uint32_t beatTick = std::max(tickOf(bar.toString(), beat.toInt()), barList()->startTick());
  CL::Caesura caesura(ShiftedTick(beatTick, inShift, 0), eventId_(), 0);
  addEvent(caesura);
}

void CaesuraToolController::onCaesuraEdit(cmn::QarnEvent* qarnEvent) {
  if (qmlObject() == nullptr || qarnEvent == nullptr || player() == nullptr) {
    return;
  }
  setWindowProperty("isEdit", true);
  setMinStartTick(player()->GetMinStartTickIndex());
  const TL::BarsBeats position = player()->GetBarBeatLeftByTick(qarnEvent->start());
  setBarInput(position);
  setBeatInput(position);
  updateInputs();
  const unsigned available = player()->GetAvailableShiftAfterBarBeat(position.tick, true);
  // The box changes above set the limits for that beat; the event's own shift wins.
  setWindowProperty("inShiftMax", available);
  setWindowProperty("inShiftEnabled", available != 0);
  setWindowProperty("inShift", static_cast<double>(qarnEvent->start()) - static_cast<double>(position.tick));
  setWindowProperty("eventId", QString::fromStdString(qarnEvent->EventId()));
  setWindowProperty("visible", true);
  setEditedEvent(qarnEvent);
}

void CaesuraToolController::onCaesuraChangeRequest(const QVariant& bar, const QVariant& beat, double inShift) {
  if (cmn::QarnEvent* event = editedEvent()) {
    const uint32_t floor = player() != nullptr ? player()->GetCurrentStartTickIndex() : 0;
    // Here the floor applies after the shift, because the edit measured the shift from the beat's
    // own tick: an event at 105 on a beat at 80 shows 25, and 80 + 25 gives 105 again.
    const uint32_t tick = ShiftedTick(tickOf(bar.toString(), beat.toInt()), inShift, floor);
    editEventStartEndValues(*event, tick, tick);
  }
  emit valuesUpdated();
}

void CaesuraToolController::onCaesuraToolClosing() { emit caesuraToolClosing(); }

}  // namespace qarn::qt
