/*
 * Tracks which element of each song sequence applies at the current tick and derives clock time,
 * transposition, click counts and display texts from it. SetData copies the sequences, builds the
 * sorted lookup tables and seeks to tick 0; after that AdvanceToTickIndex moves forward from the
 * known positions and Seek searches afresh. Both leave a current and a previous index for each
 * sequence, and the Update methods compare these to report changes. Queries read the position
 * indexes together with m_tickIndex, so the two must be moved together. The AtTickIndex variants
 * search for themselves and leave the cursor where it is.
 */
#include "midi/how_to_play.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "kit/cout_buffer.h"
#include "kit/format.h"

namespace {

// Why a song cannot be played by the cursor, or an empty text. The core library
// refuses such songs at load; this catches one that slipped through before it can
// divide by zero or read an empty sequence.
std::string FindUnplayable(const TL::Timeline& timeline, unsigned ticksPerQuarter, const CL::SongLog& songLog) {
  // SetData stores the value in a uint16_t. Without this limit 65536 would become 0 there.
  if (ticksPerQuarter > std::numeric_limits<uint16_t>::max()) {
    return kit::format("%u ticks per quarter note (at most 65535)", ticksPerQuarter);
  }
  std::string reason = timeline.FindUnplayableReason(ticksPerQuarter, songLog.GetClicks());
  if (!reason.empty()) {
    return reason;
  }
  for (const auto& meter : timeline.GetMeters()) {
    if (meter.notated_32_per_click() <= 0) {
      return kit::format("a meter without notated 32nd notes per click at tick %u", meter.tick);
    }
  }
  return {};
}

}  // namespace

HowToPlay::HowToPlay(UserControls& userControls) : m_userControls(userControls) {}

// ---------------------------------------------------------------- loading

void HowToPlay::SetData(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter) {
  // Checked before the first member is assigned, so a refused song leaves the previous one loaded
  // and usable.
  if (const std::string reason = FindUnplayable(timeline, ticksPerQuarter, songLog); !reason.empty()) {
    throw HowToPlayException("Song " + songLog.GetSongNumber() + " cannot be played: " + reason);
  }
  m_lastTickIndex = timeline.GetLastTickIndex();

  m_tempos = timeline.GetTempos();
  m_barsBeats = timeline.GetBarsBeats();
  m_meters = timeline.GetMeters();
  m_pageNums = timeline.GetPageNums();
  m_keys = timeline.GetKeys();
  m_transpositions = songLog.GetTranspositions();
  m_tempoScales = songLog.GetTempoScales();
  m_clicks = songLog.GetClicks();
  m_markers = songLog.GetMarkers();
  // The banner names the bar and beat as the timeline does, on the beats the click
  // edits subdivide; the score's own beats still drive the clicks and measures.
  m_namedBeats = m_clicks.empty() ? m_barsBeats
                                  : TL::SubdivideBarsBeats(timeline, m_clicks, ticksPerQuarter, songLog.GetSongNumber());

  // These flags guard the optional sequences, which may be empty: code that indexes one tests its
  // flag first. Tempos, meters, keys and beats have no flag, because a song without them is
  // refused above.
  m_hasMarkers = !m_markers.empty();
  m_hasTranspositions = !m_transpositions.empty();
  m_hasTempoScales = !m_tempoScales.empty();
  m_hasClicks = !m_clicks.empty();
  m_hasPageNums = !m_pageNums.empty();

  // The cast loses nothing, since FindUnplayable has refused larger values. BuildIndexes_ reads
  // this member, m_lastTickIndex and the copied sequences, so it has to come after them.
  m_ticksPerQuarter = static_cast<uint16_t>(ticksPerQuarter);
  m_clockGrid = ClockGrid(ticksPerQuarter);
  BuildIndexes_();

  // The old positions may lie beyond the end of the new, shorter sequences. They are zeroed before
  // Seek because Seek begins by reading the tempo scale and transposition through them.
  m_clickInForce = {};
  m_transpositionInForce = {};
  m_tempoScaleInForce = {};
  for (Position* position : {&m_barPos, &m_namePos, &m_clickPos, &m_keyPos, &m_markerPos, &m_meterPos, &m_pagePos,
                             &m_tempoPos, &m_tempoScalePos, &m_transpositionPos}) {
    position->current = 0;
  }

  m_songTitle = songLog.GetSongNumber() + " " + songLog.GetSongName();
  Seek(0);
  // Taken after the seek, so the first GetTranspositionPair call for this song compares with the
  // value at tick 0 and not with one from the previous song.
  m_lastPairTransposition = GetTranspositionValue();
  m_sendMarkerAndSongTitle = true;
}

// Rebuilds the three tick tables that the measure, event and click queries search: the downbeats,
// the edges of tempo scales and transpositions, and the clicks with their countdown. The downbeats
// come from the score's own beats, so click edits do not add measures.
void HowToPlay::BuildIndexes_() {
  m_measures.clear();
  for (const auto& entry : m_barsBeats) {
    if (entry.IsDownbeat()) {
      m_measures.push_back(entry.tick);
    }
  }

  // Both edges of an event matter, because the effective value changes at its end as well as at
  // its start. Sorting is required by the binary search in GetTickIndexOfNextDspEvent, and an edge
  // shared by two events is kept once.
  m_dspTicks.clear();
  for (const auto& event : m_transpositions) {
    m_dspTicks.push_back(event.start());
    m_dspTicks.push_back(event.end());
  }
  for (const auto& event : m_tempoScales) {
    m_dspTicks.push_back(event.start());
    m_dspTicks.push_back(event.end());
  }
  std::sort(m_dspTicks.begin(), m_dspTicks.end());
  m_dspTicks.erase(std::unique(m_dspTicks.begin(), m_dspTicks.end()), m_dspTicks.end());

  m_beatMap.clear();
  const auto clickTicks = CreateBeatTicks(m_barsBeats, m_clicks, m_meters, m_lastTickIndex, m_ticksPerQuarter);
  // Counts down so that each click holds the number of clicks after it. Four clicks at 0, 480, 960
  // and 1440 get 3, 2, 1 and 0.
  int remaining = static_cast<int>(clickTicks.size());
  for (const unsigned tick : clickTicks) {
    // A tick listed twice keeps the count of its later occurrence.
    m_beatMap[tick] = --remaining;
  }
}

// ---------------------------------------------------------------- moving

void HowToPlay::Seek(uint32_t tickIndex) {
  // Read before the positions and m_tickIndex change, so these are the values that applied at the
  // place being left.
  m_preSeekTempoScale = GetTempoScaleValue();
  m_preSeekTransposition = GetTranspositionValue();

  // Makes the next queries report afresh. With previous at 0, a position that lands on a later
  // element differs from it and counts as changed; one that lands on element 0 does not differ, so
  // the cleared reported flag has to announce it.
  m_reported = {};
  for (Position* position : {&m_barPos, &m_namePos, &m_clickPos, &m_keyPos, &m_markerPos, &m_meterPos, &m_pagePos,
                             &m_tempoPos, &m_tempoScalePos, &m_transpositionPos}) {
    position->previous = 0;
  }

  // Clamping keeps a request past the end on the last tick, where PairedInForce_ applies its
  // special case.
  const uint32_t t = std::min(tickIndex, m_lastTickIndex);
  m_tickIndex = t;

  m_tempoPos.current = m_tempos.InForceIndex(t);
  m_barPos.current = m_barsBeats.InForceIndex(t);
  m_namePos.current = m_namedBeats.InForceIndex(t);
  m_meterPos.current = m_meters.InForceIndex(t);
  m_keyPos.current = m_keys.InForceIndex(t);
  if (m_hasPageNums) {
    m_pagePos.current = m_pageNums.InForceIndex(t);
  }
  if (m_hasMarkers) {
    m_markerPos.current = m_markers.InForceIndex(t);
  }
  if (m_hasTranspositions) {
    m_transpositionPos.current = m_transpositions.InForceIndex(t);
    m_transpositionInForce.previous = m_transpositionInForce.current;
    // Judged on the element just found, unlike in AdvanceToTickIndex, where the position is still
    // the old one at this step.
    m_transpositionInForce.current = PairedInForce_(m_transpositions[m_transpositionPos.current], t);
  }
  if (m_hasTempoScales) {
    m_tempoScalePos.current = m_tempoScales.InForceIndex(t);
    m_tempoScaleInForce.previous = m_tempoScaleInForce.current;
    m_tempoScaleInForce.current = PairedInForce_(m_tempoScales[m_tempoScalePos.current], t);
  }
  if (m_hasClicks) {
    m_clickPos.current = m_clicks.InForceIndex(t);
    m_clickInForce.previous = m_clickInForce.current;
    m_clickInForce.current = ClickInForce_(m_clicks[m_clickPos.current], t);
  }

  // These two read the positions and m_tickIndex, so they come after the last of them is set.
  m_lastSeekClocksPerClick = GetClocksPerClick();
  m_lastSeekClockTime = GetClockTime();
}

void HowToPlay::AdvanceToTickIndex(uint32_t tickIndex) {
  // Captured before anything moves, so a caller can compare the values on both sides of the step.
  // A backward move goes on to Seek, which records its own pair as well.
  m_preAdvanceTempoScale = GetTempoScaleValue();
  m_preAdvanceTransposition = GetTranspositionValue();

  const uint32_t t = std::min(tickIndex, m_lastTickIndex);
  // The searches below start at the element in force and cannot find an earlier one, so a backward
  // move needs the full search.
  if (t < m_tickIndex) {
    Seek(t);
    return;
  }
  // An advance to the same tick leaves the previous indexes alone. Otherwise a second call without
  // movement would wipe out a change that nobody has queried yet.
  if (t > m_tickIndex) {
    for (Position* position : {&m_barPos, &m_namePos, &m_clickPos, &m_keyPos, &m_markerPos, &m_meterPos,
                               &m_pagePos, &m_tempoPos, &m_tempoScalePos, &m_transpositionPos}) {
      position->previous = position->current;
    }
  }

  // Judged on the element in force before this move; a newly reached element's
  // flag follows at the next advance.
  if (m_hasTranspositions) {
    m_transpositionInForce.previous = m_transpositionInForce.current;
    m_transpositionInForce.current = PairedInForce_(m_transpositions[m_transpositionPos.current], t);
  }
  if (m_hasTempoScales) {
    m_tempoScaleInForce.previous = m_tempoScaleInForce.current;
    m_tempoScaleInForce.current = PairedInForce_(m_tempoScales[m_tempoScalePos.current], t);
  }
  if (m_hasClicks) {
    m_clickInForce.previous = m_clickInForce.current;
    m_clickInForce.current = ClickInForce_(m_clicks[m_clickPos.current], t);
  }

  // The second argument is the index to search from, which keeps a small step cheap. These lines
  // must follow the in-force block above, which still needs the old positions.
  m_tempoPos.current = m_tempos.InForceIndex(t, m_tempoPos.current);
  m_barPos.current = m_barsBeats.InForceIndex(t, m_barPos.current);
  m_namePos.current = m_namedBeats.InForceIndex(t, m_namePos.current);
  m_meterPos.current = m_meters.InForceIndex(t, m_meterPos.current);
  m_keyPos.current = m_keys.InForceIndex(t, m_keyPos.current);
  if (m_hasPageNums) {
    m_pagePos.current = m_pageNums.InForceIndex(t, m_pagePos.current);
  }
  if (m_hasMarkers) {
    m_markerPos.current = m_markers.InForceIndex(t, m_markerPos.current);
  }
  if (m_hasTranspositions) {
    m_transpositionPos.current = m_transpositions.InForceIndex(t, m_transpositionPos.current);
  }
  if (m_hasTempoScales) {
    m_tempoScalePos.current = m_tempoScales.InForceIndex(t, m_tempoScalePos.current);
  }
  if (m_hasClicks) {
    m_clickPos.current = m_clicks.InForceIndex(t, m_clickPos.current);
  }
  // Stored at the end, after the comparisons with the old tick that choose between seeking, moving
  // and staying.
  m_tickIndex = t;
}

uint32_t HowToPlay::GetLastTickIndex() const { return m_lastTickIndex; }

void HowToPlay::SetHighSpeed() {}

double HowToPlay::LimitTempoScaleToAllowedRange(double scale) const { return std::clamp(scale, 0.5, 2.0); }

// ---------------------------------------------------------------- in-force rules

bool HowToPlay::PairedInForce_(const cmn::QarnEvent& event, uint32_t tickIndex) const {
  // Positions are clamped to the last tick, so an event that runs to the song's end would
  // otherwise lapse on the final tick. With the last tick at 1920, an event from 960 to 1920 still
  // holds at 1920; in a song that ends at 3840 the same event is over at 1920.
  if (tickIndex == m_lastTickIndex) {
    return event.start() <= tickIndex && tickIndex <= event.end();
  }
  return event.start() <= tickIndex && tickIndex < event.end();
}

bool HowToPlay::ClickInForce_(const cmn::QarnEvent& event, uint32_t tickIndex) {
  // The end is excluded on the song's last tick too, so a click edit that ends there gives way to
  // the meter's own click.
  return event.start() <= tickIndex && tickIndex < event.end();
}

double HowToPlay::CurrentTempoScaleFactor_() const {
  // Returns the bare factor, without the user scale and without clamping; GetClockTime applies
  // both.
  if (m_hasTempoScales) {
    const auto& event = m_tempoScales[m_tempoScalePos.current];
    if (PairedInForce_(event, m_tickIndex)) {
      return event.float_value();
    }
  }
  return 1.0;
}

// ---------------------------------------------------------------- elements

const TL::Tempo& HowToPlay::GetTempo() const { return m_tempos[m_tempoPos.current]; }
// Names the position by the beats that click edits subdivide. GetClockNumber and the measure
// searches use m_barsBeats instead, so the two indexes can differ.
const TL::BarsBeats& HowToPlay::GetBarBeat() const { return m_namedBeats[m_namePos.current]; }
const TL::Meter& HowToPlay::GetMeter() const { return m_meters[m_meterPos.current]; }
const TL::Key& HowToPlay::GetKey() const { return m_keys[m_keyPos.current]; }

// The reference points into the cursor's own copy of the sequence, which the next SetData
// replaces, so it should not be kept across a load.
const CL::Click& HowToPlay::GetClick() const {
  if (!m_hasClicks) {
    throw std::out_of_range("no Click");
  }
  return m_clicks[m_clickPos.current];
}

const CL::TempoScale& HowToPlay::GetTempoScale() const {
  if (!m_hasTempoScales) {
    throw std::out_of_range("no TempoScale");
  }
  return m_tempoScales[m_tempoScalePos.current];
}

const CL::Transpose& HowToPlay::GetTranspose() const {
  if (!m_hasTranspositions) {
    throw std::out_of_range("no Transposition");
  }
  return m_transpositions[m_transpositionPos.current];
}

const CL::Marker& HowToPlay::GetMarker() const {
  if (!m_hasMarkers) {
    throw std::out_of_range("no markers");
  }
  return m_markers[m_markerPos.current];
}

const TL::PageNum& HowToPlay::GetPageNumber() const {
  if (!m_hasPageNums) {
    throw std::out_of_range("There are no PageNums");
  }
  return m_pageNums[m_pagePos.current];
}

// ---------------------------------------------------------------- effective values

double HowToPlay::GetTempoScaleValue() const {
  // Read on each call, so the result can change without a move. A user scale of 1.5 under an event
  // of 1.6 gives 2.4, which is clamped to 2.0; outside the event the result is 1.5.
  const double user = m_userControls.GetTempoScale();
  if (m_hasTempoScales) {
    const auto& event = m_tempoScales[m_tempoScalePos.current];
    if (PairedInForce_(event, m_tickIndex)) {
      return LimitTempoScaleToAllowedRange(user * event.float_value());
    }
  }
  return user;
}

double HowToPlay::GetTempoScaleValueAtTickIndex(uint32_t tickIndex) const {
  const double user = m_userControls.GetTempoScale();
  if (m_hasTempoScales) {
    // A fresh search, independent of the cursor's position, so the tick may lie ahead or behind.
    // Before the first event the search yields that first event, and the start test below rejects
    // it.
    const auto& event = m_tempoScales[m_tempoScales.InForceIndex(tickIndex)];
    if (event.start() <= tickIndex && tickIndex < event.end()) {
      return LimitTempoScaleToAllowedRange(user * event.float_value());
    }
  }
  return user;
}

int HowToPlay::GetTranspositionValue() const {
  const int user = m_userControls.GetTransposition();
  if (m_hasTranspositions && m_transpositionPos.current < m_transpositions.size()) {
    const auto& event = m_transpositions[m_transpositionPos.current];
    if (PairedInForce_(event, m_tickIndex)) {
      // The two are added without a limit: an event of -2 with a user value of 3 gives 1.
      return event.int_value() + user;
    }
  }
  return user;
}

int HowToPlay::GetTranspositionValueAtTickIndex(uint32_t tickIndex) const {
  const int user = m_userControls.GetTransposition();
  if (m_hasTranspositions) {
    const auto& event = m_transpositions[m_transpositions.InForceIndex(tickIndex)];
    if (event.start() <= tickIndex && tickIndex < event.end()) {
      return event.int_value() + user;
    }
  }
  return user;
}

// Each call moves the stored value on, so the pair suits a single consumer. If the value goes from
// 0 to 2, the first call returns (2, 0) and the next (2, 2); a second caller would miss the
// change.
std::pair<int, int> HowToPlay::GetTranspositionPair() {
  const int current = GetTranspositionValue();
  const int previous = m_lastPairTransposition;
  m_lastPairTransposition = current;
  return {current, previous};
}

double HowToPlay::GetClockTime() const {
  // The product is clamped even when no event is in force, which GetTempoScaleValue does not do.
  // With the limits of this class the divisor is at least 0.5, so a user scale of 0 cannot cause a
  // division by zero. At 2.0 a clock lasts half its written time.
  const double scale = LimitTempoScaleToAllowedRange(m_userControls.GetTempoScale() * CurrentTempoScaleFactor_());
  return GetTempo().seconds_per_clock() / scale;
}

// ---------------------------------------------------------------- change flags

bool HowToPlay::UpdatePlain_(const Position& position, bool& reported) {
  // A differing index stays true for repeated queries until the next forward move copies current
  // to previous. Element 0 has no earlier index to differ from, so the reported flag announces it
  // once. After a seek to element 3 the answer is true each time until then; after a seek to
  // element 0 it is true, then false.
  const bool changed = position.current != position.previous || (position.current == 0 && !reported);
  if (changed) {
    reported = true;
  }
  return changed;
}

bool HowToPlay::UpdatePaired_(bool present, uint32_t eventTick, const Position& position, const InForce& inForce,
                              bool& reported) {
  // Before the first event the position already stands at index 0. Returning here without touching
  // the reported flag saves the first report for when the event is reached.
  if (!present || m_tickIndex < eventTick) {
    return false;
  }
  // The in-force comparison catches the end of an event, where the index stays the same. For an
  // event from 480 to 960, a step from 950 to 960 turns the state from true to false and is
  // reported as a change.
  const bool changed = position.current != position.previous || inForce.current != inForce.previous ||
                       (position.current == 0 && !reported);
  if (changed) {
    reported = true;
  }
  return changed;
}

// Follows the named beats, so a beat added by a click edit counts as a change as well.
bool HowToPlay::UpdateBar() { return UpdatePlain_(m_namePos, m_reported.bar); }
bool HowToPlay::UpdateKey() { return UpdatePlain_(m_keyPos, m_reported.key); }
bool HowToPlay::UpdateMeter() { return UpdatePlain_(m_meterPos, m_reported.meter); }
bool HowToPlay::UpdateTempo() { return UpdatePlain_(m_tempoPos, m_reported.tempo); }

bool HowToPlay::UpdatePageNumber() {
  // Ahead of the first page entry the position is 0 but no page has begun. With the first entry at
  // tick 480, a query at tick 0 answers false and leaves the flag unset, so the page is reported
  // once tick 480 is reached.
  if (!m_hasPageNums || m_tickIndex < m_pageNums[m_pagePos.current].tick) {
    return false;
  }
  return UpdatePlain_(m_pagePos, m_reported.pageNumber);
}

bool HowToPlay::UpdateMarker() {
  // Holds the first marker back until its tick, as for pages. SetMarkerUpdated writes the same
  // flag, which has an effect just while the first marker is the current one.
  if (!m_hasMarkers || m_tickIndex < m_markers[m_markerPos.current].abs_time()) {
    return false;
  }
  return UpdatePlain_(m_markerPos, m_reported.marker);
}

bool HowToPlay::UpdateClick() {
  // The conditional is needed although UpdatePaired_ tests the flag too: arguments are evaluated
  // before the call, and an empty sequence must not be indexed.
  return UpdatePaired_(m_hasClicks, m_hasClicks ? m_clicks[m_clickPos.current].abs_time() : 0, m_clickPos,
                       m_clickInForce, m_reported.click);
}

bool HowToPlay::UpdateTempoScale() {
  return UpdatePaired_(m_hasTempoScales, m_hasTempoScales ? m_tempoScales[m_tempoScalePos.current].abs_time() : 0,
                       m_tempoScalePos, m_tempoScaleInForce, m_reported.tempoScale);
}

bool HowToPlay::UpdateTransposition() {
  return UpdatePaired_(m_hasTranspositions,
                       m_hasTranspositions ? m_transpositions[m_transpositionPos.current].abs_time() : 0,
                       m_transpositionPos, m_transpositionInForce, m_reported.transposition);
}

// Shares its flags with UpdateTempo and UpdateTempoScale. After a seek to the first tempo this
// call uses up the one report, and a later UpdateTempo answers false.
bool HowToPlay::UpdateClockTime() {
  // Both always run: each may set its reported flag.
  const bool tempo = UpdateTempo();
  const bool tempoScale = UpdateTempoScale();
  return tempo || tempoScale;
}

bool HowToPlay::UpdateClocksPerClick() {
  // Evaluated into variables so that a changed meter does not skip UpdateClick and leave its flag
  // unset.
  const bool meter = UpdateMeter();
  const bool click = UpdateClick();
  return meter || click;
}

bool HowToPlay::GetSendMarkerAndSongTitle() {
  const bool send = m_sendMarkerAndSongTitle;
  m_sendMarkerAndSongTitle = false;
  return send;
}

// ---------------------------------------------------------------- measures and clocks

uint32_t HowToPlay::GetNextMeasureTickIndex(uint32_t tickIndex) const {
  // Finds the first downbeat strictly above the tick, so repeated calls make progress. With
  // downbeats at 0, 1920 and 3840, tick 1920 leads to 3840, and 3840 throws SongEnd.
  const auto next = std::upper_bound(m_measures.begin(), m_measures.end(), tickIndex);
  if (next == m_measures.end()) {
    throw SongEnd();
  }
  return *next;
}

uint32_t HowToPlay::GetPreviousMeasureTickIndex(uint32_t tickIndex) const {
  // The entry before the first one at or above the tick lies strictly below it. With the same
  // downbeats, tick 2000 leads to 1920, tick 1920 to 0, and tick 0 throws SongBegin.
  const auto atOrAbove = std::lower_bound(m_measures.begin(), m_measures.end(), tickIndex);
  if (atOrAbove == m_measures.begin()) {
    throw SongBegin();
  }
  return *std::prev(atOrAbove);
}

bool HowToPlay::IsMeasureTickIndex(uint32_t tickIndex) const {
  return std::binary_search(m_measures.begin(), m_measures.end(), tickIndex);
}

uint32_t HowToPlay::RoundDownToNearestClock(uint32_t tickIndex) const {
  return m_clockGrid.ClockTickAtOrBefore(tickIndex);
}

std::pair<bool, uint32_t> HowToPlay::GetNextClockTickIndex(uint32_t tickIndex) const {
  // At 480 ticks per quarter a clock is 20 ticks long, so tick 40 gives (true, 40) and tick 41
  // gives (false, 60).
  return {m_clockGrid.IsClockTick(tickIndex), m_clockGrid.ClockTickAtOrAfter(tickIndex)};
}

int HowToPlay::ClocksPerClickOf_(const CL::Click& click, const TL::Meter& meter) const {
  // The click edit is measured in notated 32nd notes, so its length in clocks depends on the meter
  // it is paired with. Callers pass the meter and click for the same tick.
  return click.ClocksPerClick(meter.notated_32_per_quarter);
}

namespace {

// The clocks of the grid from `from` to the tick, mod clocksPerClick. A tick below the
// entry it counts from (before the song's first beat) counts as clock 0, and a click
// of no clocks is refused rather than divided by.
int ClockWithinClick(uint32_t tickIndex, uint32_t from, const ClockGrid& grid, int clocksPerClick) {
  if (clocksPerClick <= 0) {
    throw HowToPlayException(kit::format("%d clocks per click at tick %u", clocksPerClick, tickIndex));
  }
  const uint64_t clocks = grid.ClocksBetween(from, tickIndex);
  return static_cast<int>(clocks % static_cast<uint64_t>(clocksPerClick));
}

}  // namespace

int HowToPlay::GetClockNumber() const {
  // Walks back from the beat in force to the downbeat of its bar and counts clocks from there. In
  // a bar that starts at 1920, at 480 ticks per quarter, tick 2460 is 27 clocks in; with 24 clocks
  // per click the result is 3. The test for entry 0 ends the walk when the sequence does not open
  // with a downbeat.
  size_t entry = m_barPos.current;
  while (entry > 0 && !m_barsBeats[entry].IsDownbeat()) {
    --entry;
  }
  return ClockWithinClick(m_tickIndex, m_barsBeats[entry].tick, m_clockGrid, GetClocksPerClick());
}

int HowToPlay::GetClockNumberAtTickIndex(uint32_t tickIndex) const {
  size_t entry = m_barsBeats.InForceIndex(tickIndex);
  // A click edit restarts the count where it starts, within the bar; without one the
  // count runs from the beat in force.
  if (m_hasClicks && !m_barsBeats[entry].IsDownbeat()) {
    // The walk looks for a beat exactly on the edit's start. If the edit began in an earlier bar,
    // starts between beats or is still to come, no beat matches and the count runs from the
    // downbeat, or from entry 0 if there is none.
    const uint32_t clickStart = m_clicks[m_clicks.InForceIndex(tickIndex)].start();
    while (entry > 0 && m_barsBeats[entry].tick != clickStart && !m_barsBeats[entry].IsDownbeat()) {
      --entry;
    }
  }
  return ClockWithinClick(tickIndex, m_barsBeats[entry].tick, m_clockGrid,
                          GetClocksPerClickAtTickIndex(tickIndex));
}

int HowToPlay::GetClocksPerClick() const {
  const TL::Meter& meter = GetMeter();
  // A click edit in force overrides the meter; once it has ended the meter's value returns,
  // although the position still points at the edit. GetNotated32PerClick makes the same choice, so
  // the two describe the same click.
  if (m_hasClicks) {
    const auto& click = m_clicks[m_clickPos.current];
    if (ClickInForce_(click, m_tickIndex)) {
      return ClocksPerClickOf_(click, meter);
    }
  }
  return meter.clocks_per_click;
}

int HowToPlay::GetClocksPerClickAtTickIndex(uint32_t tickIndex) const {
  // Meter and click are both looked up at the given tick. Taking either from the cursor's position
  // would mix two places in the song.
  const TL::Meter& meter = m_meters[m_meters.InForceIndex(tickIndex)];
  if (m_hasClicks) {
    const auto& click = m_clicks[m_clicks.InForceIndex(tickIndex)];
    if (ClickInForce_(click, tickIndex)) {
      return ClocksPerClickOf_(click, meter);
    }
  }
  return meter.clocks_per_click;
}

int HowToPlay::GetNotated32PerClick() const {
  if (m_hasClicks) {
    const auto& click = m_clicks[m_clickPos.current];
    if (ClickInForce_(click, m_tickIndex)) {
      return click.int_value();
    }
  }
  return GetMeter().notated_32_per_click();
}

int HowToPlay::GetClicksToSongEnd() const {
  // The entry before the first click above the tick is the click now sounding, and its countdown
  // is the answer. With clicks at 0, 480, 960 and 1440, tick 500 gives 2 and tick 1440 gives 0. A
  // song without clicks takes the branch below and gives 0.
  const auto after = m_beatMap.upper_bound(m_tickIndex);
  if (after == m_beatMap.begin()) {
    // Before the first click every click is still to come.
    return static_cast<int>(m_beatMap.size());
  }
  return std::prev(after)->second;
}

uint32_t HowToPlay::GetTickIndexOfNextDspEvent() const {
  // No tempo scale or transposition starts or ends between the current tick and the result. At the
  // end of the song the result can equal the current tick, so a loop that steps by it needs its
  // own stop.
  const auto next = std::upper_bound(m_dspTicks.begin(), m_dspTicks.end(), m_tickIndex);
  if (next == m_dspTicks.end()) {
    return GetLastTickIndex();
  }
  return *next;
}

void HowToPlay::WriteDspEvents() const {
  kit::CoutBuffer out;
  out << "HowToPlay dsp events:" << kit::endl;
  out << "Transpositions:" << kit::endl;
  m_transpositions.WriteStringDetailed(out, 1);
  out << "Tempo Scales:" << kit::endl;
  m_tempoScales.WriteStringDetailed(out, 1);
}

// ---------------------------------------------------------------- display strings

std::string HowToPlay::GetBarString() const { return TL::as_string(GetBarBeat()); }

std::string HowToPlay::GetMeterString() const { return TL::as_string(GetMeter()); }

std::string HowToPlay::GetKeyString() const {
  const TL::Key& key = GetKey();
  // Uses the effective transposition, so a change of the user's setting shows in the key name
  // without a move.
  return Keys::getTransposedName(key.sharps_flats, key.mode, GetTranspositionValue());
}

// The beat is the meter's click, even while a click edit is in force. The scale here is unclamped
// when no tempo-scale event holds, unlike the one in GetClockTime.
double HowToPlay::GetTempoDouble() const { return GetTempo().bpm(GetMeter().clocks_per_click) * GetTempoScaleValue(); }

// Rounds to the nearest whole number; a plain cast would show 126.9 as 126.
int HowToPlay::GetTempoInteger() const { return static_cast<int>(std::lround(GetTempoDouble())); }

std::string HowToPlay::GetTempoString() const {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << GetTempoDouble();
  return text.str();
}

std::string HowToPlay::GetTempoScaleString() const {
  std::ostringstream text;
  // The fixed format is needed with precision 0: the default format would print 100 as 1e+02.
  text << std::fixed << std::setprecision(0) << GetTempoScaleValue() * 100.0 << "%";
  return text.str();
}

// Before the first marker's tick this already returns that marker's text. UpdateMarker or
// GetMarkerTickIndex tells whether it has been reached.
std::string HowToPlay::GetMarkerString() const {
  if (!m_hasMarkers) {
    throw std::out_of_range("there are no markers");
  }
  return m_markers[m_markerPos.current].value();
}

uint32_t HowToPlay::GetMarkerTickIndex() const {
  if (!m_hasMarkers) {
    throw std::out_of_range("there are no markers");
  }
  return m_markers[m_markerPos.current].abs_time();
}

int HowToPlay::GetPageNumberValue() const {
  if (!m_hasPageNums) {
    return 1;
  }
  // Ahead of the first page entry this is that entry's page, since the position is then 0.
  return static_cast<int>(m_pageNums[m_pagePos.current].page);
}
