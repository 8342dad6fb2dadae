/*
 * Carries a start and end between an event and the in and out boxes of a window. openEdit turns
 * the event's ticks into bars and beats and remembers what it showed. On the way back, startTick
 * and endTick compare the boxes with that memory, acceptedRange checks the resulting pair, and
 * changeRange writes it to the event. openEdit therefore has to run before changeRange has an
 * event to change.
 */
#include "app/timeline/range_tool_controller.h"

#include <algorithm>

#include "core/qarn_event.h"
#include "player_core/interface.h"

namespace qarn::qt {

bool RangeToolController::openEdit(cmn::QarnEvent* event, bool withClicks) {
  if (qmlObject() == nullptr || event == nullptr || player() == nullptr) {
    return false;
  }
  setWindowProperty("isEdit", true);
  const TL::BarsBeats in = player()->GetBarBeatByTick(event->start(), withClicks, true);
  // The song's end wins over the nearest beat. value_or evaluates its argument first, so the beat
  // lookup runs even when its result is not used.
  const TL::BarsBeats out = songEndNear(event->end(), withClicks).value_or(
      player()->GetBarBeatByTick(event->end(), withClicks, true));
  // Remembered before the boxes are filled: what a tool says of the boxes while they
  // fill (a vamp that starts on the same beat) must not count the event itself.
  setEditedEvent(event);
  m_openedIn = Opened{QString::fromStdString(in.bar_number()), in.beat};
  m_openedOut = Opened{QString::fromStdString(out.bar_number()), out.beat};
  setBarInputs(in, out);
  setBeatInputs(in, out);
  setWindowProperty("eventId", QString::fromStdString(event->EventId()));
  setWindowProperty("visible", true);
  return true;
}

// Compares the bar as text and the beat as a number, as the window hands both over in variants.
// Nothing matches before openEdit has filled the memory.
bool RangeToolController::Same_(const std::optional<Opened>& opened, const QVariant& bar, const QVariant& beat) {
  return opened.has_value() && opened->bar == bar.toString() && opened->beat == beat.toInt();
}

uint32_t RangeToolController::startTick(const QVariant& bar, const QVariant& beat) const {
  if (editedEvent() != nullptr && Same_(m_openedIn, bar, beat)) {
    return editedEvent()->start();
  }
  const uint32_t tick = tickOf(bar.toString(), beat.toInt());
  return player() != nullptr ? std::max(tick, player()->GetCurrentStartTickIndex()) : tick;
}

uint32_t RangeToolController::endTick(const QVariant& bar, const QVariant& beat) const {
  if (editedEvent() != nullptr && Same_(m_openedOut, bar, beat)) {
    return editedEvent()->end();
  }
  return tickOf(bar.toString(), beat.toInt());
}

std::optional<RangeToolController::Range> RangeToolController::acceptedRange(const QVariant& inBar,
                                                                             const QVariant& inBeat,
                                                                             const QVariant& outBar,
                                                                             const QVariant& outBeat) {
  // Only the start is raised, which can turn the range around: with a song start at 960, an in at
  // 480 becomes 960, and an out at 720 is then refused.
  const Range range{startTick(inBar, inBeat), endTick(outBar, outBeat)};
  if (!acceptRange(range.start, range.end)) {
    return std::nullopt;
  }
  return range;
}

void RangeToolController::changeRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar,
                                      const QVariant& outBeat, const std::function<void(cmn::QarnEvent&)>& setValue) {
  if (cmn::QarnEvent* event = editedEvent()) {
    const std::optional<Range> range = acceptedRange(inBar, inBeat, outBar, outBeat);
    if (!range.has_value()) {
      // A refusal leaves before valuesUpdated is emitted, while a call without an edited event
      // still reaches it.
      return;
    }
    // Both ticks were read before this write, because an untouched position takes its tick from
    // the event itself.
    editEventStartEndValues(*event, range->start, range->end);
    if (setValue) {
      setValue(*event);
    }
  }
  emit valuesUpdated();
}

void RangeToolController::changeRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar,
                                      const QVariant& outBeat, int value) {
  changeRange(inBar, inBeat, outBar, outBeat, [&](cmn::QarnEvent& event) { editEventIntValue(event, value); });
}

void RangeToolController::showStoredCount(int count) {
  m_storedCount = count;
  setIntValue(count);
}

bool RangeToolController::acceptCount(int count, int from, int to, const char* reason) {
  // With limits 1 to 10 and a stored 15, a handed 15 passes and 16 is refused. If no count was
  // shown, the limits alone decide.
  if ((count >= from && count <= to) || isStoredCount(count)) {
    return true;
  }
  refuse(QString::fromUtf8(reason));
  return false;
}

void RangeToolController::connectRangeSignals(const char* createSignal, const char* createSlot,
                                              const char* changeSignal, const char* changeSlot,
                                              const char* closingSignal, const char* closingSlot) {
  connectWindow(createSignal, createSlot);
  connectWindow(changeSignal, changeSlot);
  connectWindow(closingSignal, closingSlot);
  connectWindow(SIGNAL(inBeatInputUpdateRequest(QVariant)), SLOT(onInBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
  connectWindow(SIGNAL(outBeatInputUpdateRequest(QVariant)), SLOT(onOutBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
}

}  // namespace qarn::qt
