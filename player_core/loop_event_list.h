#pragma once
// The loop events in force at the show control's tick: the vamps, repeats and
// fermata or skip events whose range the playhead has entered.
//
// The list is kept sorted so that the loop the playhead reaches next comes first:
// by end ascending, then start descending (the inner loop first), then code. A loop
// the performer has left is marked canceled rather than removed, so that it plays to
// its end once more; "active" means not canceled. No lock: the show control guards it.

#include <cstdint>
#include <list>

#include "core/qarn_event.h"
#include "kit/cout_buffer.h"

struct LoopEvent {
  uint32_t start = 0;
  // Where the loop jumps back; the range is [start, end).
  uint32_t end = 0;
  // Total passes; 0 means until released.
  int32_t maxCount = 0;
  // The pass now playing, 1 on entry.
  int32_t count = 1;
  unsigned char code = 0;
  bool canceled = false;

  LoopEvent() = default;
  LoopEvent(uint32_t start, uint32_t end, int32_t maxCount, unsigned char code)
      : start(start), end(end), maxCount(maxCount), code(code) {}
  // Start, end, maximum count (the event's int value) and code of a change-log event.
  explicit LoopEvent(const cmn::QarnEvent& event);

  // Equal when start, end and code are; counts and the canceled mark are not compared.
  friend bool operator==(const LoopEvent& a, const LoopEvent& b) {
    return a.start == b.start && a.end == b.end && a.code == b.code;
  }
  friend bool operator<(const LoopEvent& a, const LoopEvent& b);
  bool Holds(uint32_t tick) const { return start <= tick && tick < end; }
};

kit::CoutBuffer& operator<<(kit::CoutBuffer& out, const LoopEvent& event);

class LoopEventList {
 public:
  // False when an equal event is present (the stored one keeps its count).
  bool InsertLoopEvent(const LoopEvent& event);
  void Clear() { m_events.clear(); }
  // No active event (canceled ones may remain).
  bool IsEmpty() const;
  // The number of active events.
  uint64_t GetSize() const;

  // std::logic_error "LoopEventList is empty" when no event is active.
  LoopEvent& GetFirstLoopEvent();
  // std::logic_error "LoopEventList does not have a vamp."
  LoopEvent& GetFirstVampLoopEvent();
  // std::logic_error "LoopEventList does not have a vamp or repeat."
  LoopEvent& GetFirstVampOrRepeat();
  bool GetHasVamp() const;
  // Any repeat (only vamps are ever canceled).
  bool GetHasRepeat() const;
  bool HasVampOrRepeat() const;
  bool GetHasVampOrFermata() const;

  // Marks the first active vamp canceled; nothing when there is none.
  void CancelVamp();
  // Marks every active event equal to `event` canceled.
  void Cancel(const LoopEvent& event);
  void RemoveCanceledEvents();
  void RemoveCanceledEventsEndingOnOrBefore(uint32_t tick);
  void RemoveCanceledEventsStartingAfter(uint32_t tick);
  void RemoveCanceledVamps();
  // Drops canceled vamps, then every event equal to the first vamp.
  void RemoveVamp();
  // Every event equal to the first fermata or skip.
  void RemoveFermata();
  // The front node, canceled or not; the caller makes sure the list is not empty.
  void RemoveFirstLoopEvent();
  // From the front, the events whose range does not hold the tick, up to the first
  // that does.
  void RemoveInactiveEvents(uint32_t tick);

  // Every node, canceled ones included, in order.
  const std::list<LoopEvent>& GetEvents() const { return m_events; }
  // Writes the list to the console log.
  void print_loops() const;

 private:
  std::list<LoopEvent> m_events;
};

void print_loops(const LoopEventList& list);
