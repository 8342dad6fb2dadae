/*
 * Keeps a song position's pending loops (vamps, repeats, fermatas) in one list ordered by where
 * they end, so the loop that closes first is found first. Canceling only sets a flag: the entry
 * stays in the list, skipped by queries that test the flag, until one of the removal methods
 * erases it. Insertion restores the order, and the lookups hand out references into the list, so
 * callers change live entries. Such a reference dies when its entry is removed.
 */
#include "player_core/loop_event_list.h"

#include <algorithm>
#include <stdexcept>

#include "core/codes.h"

namespace {

bool IsActiveVamp(const LoopEvent& event) { return !event.canceled && event.code == codes::VAMP; }

}  // namespace

LoopEvent::LoopEvent(const cmn::QarnEvent& event)
    : start(event.start()), end(event.end()), maxCount(event.int_value()), code(event.code()) {}

// Earlier end first; at equal ends the later start wins, so an inner loop precedes the one around
// it: 300-400 sorts before 100-400. The code settles what is left, which keeps the order of a vamp
// and a repeat over the same span independent of insertion.
bool operator<(const LoopEvent& a, const LoopEvent& b) {
  if (a.end != b.end)
    return a.end < b.end;
  if (a.start != b.start)
    return a.start > b.start;
  return a.code < b.code;
}

kit::CoutBuffer& operator<<(kit::CoutBuffer& out, const LoopEvent& event) {
  // A code without a name prints an empty type instead of dereferencing the end iterator.
  const auto name = codes::editNameByQarnEventCode.find(event.code);
  out << "type: " << (name == codes::editNameByQarnEventCode.end() ? std::string() : name->second)
      << ", start: " << event.start << ", end: " << event.end << ", maxCount = " << event.maxCount
      << ", count = " << event.count << ", canceled = " << (event.canceled ? 1 : 0) << kit::endl;
  return out;
}

bool LoopEventList::InsertLoopEvent(const LoopEvent& event) {
  // The search covers canceled entries too, since they are still in the list. False means nothing
  // was added.
  if (std::find(m_events.begin(), m_events.end(), event) != m_events.end())
    return false;
  m_events.push_back(event);
  m_events.sort();  // stable merge sort
  return true;
}

bool LoopEventList::IsEmpty() const {
  return std::none_of(m_events.begin(), m_events.end(), [](const LoopEvent& e) { return !e.canceled; });
}

uint64_t LoopEventList::GetSize() const {
  return static_cast<uint64_t>(
      std::count_if(m_events.begin(), m_events.end(), [](const LoopEvent& e) { return !e.canceled; }));
}

// Throws when every entry is canceled, so ask IsEmpty first. Changing start, end or code through
// the reference does not re-sort the list; the next successful insertion does.
LoopEvent& LoopEventList::GetFirstLoopEvent() {
  const auto found = std::find_if(m_events.begin(), m_events.end(), [](const LoopEvent& e) { return !e.canceled; });
  if (found == m_events.end())
    throw std::logic_error("LoopEventList is empty");
  return *found;
}

// Throws std::logic_error unless GetHasVamp is true.
LoopEvent& LoopEventList::GetFirstVampLoopEvent() {
  const auto found = std::find_if(m_events.begin(), m_events.end(), IsActiveVamp);
  if (found == m_events.end())
    throw std::logic_error("LoopEventList does not have a vamp.");
  return *found;
}

LoopEvent& LoopEventList::GetFirstVampOrRepeat() {
  const auto found = std::find_if(m_events.begin(), m_events.end(), [](const LoopEvent& e) {
    return !e.canceled && (e.code == codes::VAMP || e.code == codes::REPEAT);
  });
  if (found == m_events.end())
    throw std::logic_error("LoopEventList does not have a vamp or repeat.");
  return *found;
}

bool LoopEventList::GetHasVamp() const { return std::any_of(m_events.begin(), m_events.end(), IsActiveVamp); }

bool LoopEventList::GetHasRepeat() const {
  return std::any_of(m_events.begin(), m_events.end(), [](const LoopEvent& e) { return e.code == codes::REPEAT; });
}

bool LoopEventList::HasVampOrRepeat() const {
  return std::any_of(m_events.begin(), m_events.end(), [](const LoopEvent& e) {
    return !e.canceled && (e.code == codes::VAMP || e.code == codes::REPEAT);
  });
}

bool LoopEventList::GetHasVampOrFermata() const {
  return std::any_of(m_events.begin(), m_events.end(), [](const LoopEvent& e) {
    return !e.canceled && (e.code == codes::VAMP || e.code == codes::FERMATA);
  });
}

// Cancels one vamp per call, the one ending first; with two active vamps GetHasVamp stays true
// afterwards. Without an active vamp nothing happens.
void LoopEventList::CancelVamp() {
  const auto found = std::find_if(m_events.begin(), m_events.end(), IsActiveVamp);
  if (found != m_events.end())
    found->canceled = true;
}

void LoopEventList::Cancel(const LoopEvent& event) {
  for (LoopEvent& e : m_events) {
    if (e == event)
      e.canceled = true;
  }
}

void LoopEventList::RemoveCanceledEvents() {
  m_events.remove_if([](const LoopEvent& e) { return e.canceled; });
}

// The bound is inclusive: at tick 480 a canceled loop ending at 480 goes and one ending at 481
// stays. Active loops stay whatever their end.
void LoopEventList::RemoveCanceledEventsEndingOnOrBefore(uint32_t tick) {
  m_events.remove_if([tick](const LoopEvent& e) { return e.canceled && e.end <= tick; });
}

// The bound is strict: a canceled loop starting exactly at tick stays.
void LoopEventList::RemoveCanceledEventsStartingAfter(uint32_t tick) {
  m_events.remove_if([tick](const LoopEvent& e) { return e.canceled && e.start > tick; });
}

void LoopEventList::RemoveCanceledVamps() {
  m_events.remove_if([](const LoopEvent& e) { return e.canceled && e.code == codes::VAMP; });
}

void LoopEventList::RemoveVamp() {
  // Clearing the canceled vamps first means the search below can only find an active one.
  RemoveCanceledVamps();
  const auto found =
      std::find_if(m_events.begin(), m_events.end(), [](const LoopEvent& e) { return e.code == codes::VAMP; });
  if (found == m_events.end())
    return;
  // A copy, because remove compares against this value while it erases the entry it was found in.
  const LoopEvent vamp = *found;
  m_events.remove(vamp);
}

void LoopEventList::RemoveFermata() {
  const auto found =
      std::find_if(m_events.begin(), m_events.end(), [](const LoopEvent& e) { return e.code == codes::FERMATA; });
  if (found == m_events.end())
    return;
  const LoopEvent fermata = *found;
  m_events.remove(fermata);
}

void LoopEventList::RemoveFirstLoopEvent() {
  if (!m_events.empty())
    m_events.pop_front();
}

// Tests only the front entry and stops at the first that holds the tick; entries behind that one
// stay even if they do not hold it. The canceled flag plays no part.
void LoopEventList::RemoveInactiveEvents(uint32_t tick) {
  while (!m_events.empty() && !m_events.front().Holds(tick))
    m_events.pop_front();
}

void LoopEventList::print_loops() const {
  kit::CoutBuffer out;
  // This size includes canceled entries, so it can exceed GetSize.
  out << "Loops: size=" << m_events.size();
  for (const auto& event : m_events) {
    out << "\n  ";
    const auto name = codes::editNameByQarnEventCode.find(event.code);
    out << "type: " << (name == codes::editNameByQarnEventCode.end() ? std::string() : name->second)
        << ", start: " << event.start << ", end: " << event.end << ", maxCount = " << event.maxCount
        << ", count = " << event.count << ", canceled = " << (event.canceled ? 1 : 0);
  }
  out << "\n\n" << kit::endl;
}

void print_loops(const LoopEventList& list) { list.print_loops(); }
