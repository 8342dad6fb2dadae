#pragma once
// A song's timeline: its tempo, meter, key, bars-and-beats, page-number and
// allowed-click-value sequences by tick, and its last tick and audio range.

#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/sequence.h"
#include "core/timeline_items.h"

namespace TL {

class Timeline {
 public:
  Timeline() = default;

  const TimelineSequence<Tempo>& GetTempos() const { return m_tempos; }
  const TimelineSequence<Meter>& GetMeters() const { return m_meters; }
  const TimelineSequence<Key>& GetKeys() const { return m_keys; }
  const TimelineSequence<BarsBeats>& GetBarsBeats() const { return m_barsBeats; }
  const TimelineSequence<PageNum>& GetPageNums() const { return m_pageNums; }
  const TimelineSequence<ClickValues>& GetClickValues() const { return m_clickValues; }
  TimelineSequence<Tempo>& GetTempos() { return m_tempos; }
  TimelineSequence<Meter>& GetMeters() { return m_meters; }
  TimelineSequence<Key>& GetKeys() { return m_keys; }
  TimelineSequence<BarsBeats>& GetBarsBeats() { return m_barsBeats; }
  TimelineSequence<PageNum>& GetPageNums() { return m_pageNums; }
  TimelineSequence<ClickValues>& GetClickValues() { return m_clickValues; }

  void SetTempos(TimelineSequence<Tempo> tempos) { m_tempos = std::move(tempos); }
  void SetMeters(TimelineSequence<Meter> meters) { m_meters = std::move(meters); }
  void SetKeys(TimelineSequence<Key> keys) { m_keys = std::move(keys); }
  void SetBarsBeats(TimelineSequence<BarsBeats> barsBeats) { m_barsBeats = std::move(barsBeats); }
  void SetPageNums(TimelineSequence<PageNum> pageNums) { m_pageNums = std::move(pageNums); }
  void SetClickValues(TimelineSequence<ClickValues> clickValues) { m_clickValues = std::move(clickValues); }

  // The song's final tick; its length in ticks.
  uint32_t GetLastTickIndex() const { return m_lastTick; }
  uint32_t GetSongLength() const { return m_lastTick; }
  void SetLastTickIndex(uint32_t tick) { m_lastTick = tick; }
  // Where the song's pre-rendered audio starts and ends, in ticks.
  uint32_t GetSongAudioStartTick() const { return m_audioStart; }
  uint32_t GetSongAudioEndTick() const { return m_audioEnd; }
  void SetSongAudioRange(uint32_t start, uint32_t end) {
    m_audioStart = start;
    m_audioEnd = end;
  }

  // The click lengths (notated 32nd notes) a click edit may use at the tick, ascending:
  // the stored values in force there, or else those that divide the bar of the meter
  // in force, together with the meter's own click.
  std::vector<int> GetAllowedClickValuesAtTickIndex(uint32_t tick) const;

  // Why the timeline cannot be played at the given ticks per quarter note, or an
  // empty text when it can: a missing tempo, meter, key or bars-and-beats entry, a
  // meter without clocks per click or notated 32nds, a zero tempo or a sequence out
  // of tick order, or a meter without notated 32nds per click.
  std::string FindUnplayableReason(unsigned ticksPerQuarter) const;
  // The same, and a click edit that gives no MIDI clocks per click in a meter it spans.
  std::string FindUnplayableReason(unsigned ticksPerQuarter, const CL::ChangeLogSequence<CL::Click>& clicks) const;

  // Each sequence's detailed text, at the indent.
  void WriteStringDetailed(std::ostream& out, int indent) const;

  friend bool operator==(const Timeline&, const Timeline&) = default;

 private:
  TimelineSequence<Tempo> m_tempos;
  TimelineSequence<Meter> m_meters;
  TimelineSequence<Key> m_keys;
  TimelineSequence<BarsBeats> m_barsBeats;
  TimelineSequence<PageNum> m_pageNums;
  TimelineSequence<ClickValues> m_clickValues;
  uint32_t m_lastTick = 0;
  uint32_t m_audioStart = 0;
  uint32_t m_audioEnd = 0;
};

// The song's click ticks, ascending: from each downbeat, click start, click end and
// meter change on, one tick per click of the click edit in force (its clocks per
// click) or else of the meter in force, up to the last tick, on the MIDI clock grid
// (ClockGrid).
std::list<unsigned> CreateBeatTicks(const TimelineSequence<BarsBeats>& barsBeats,
                                    const CL::ChangeLogSequence<CL::Click>& clicks,
                                    const TimelineSequence<Meter>& meters, uint32_t lastTickIndex,
                                    unsigned ticksPerQuarter);

// Replaces the items a click edit covers by items at the click's resolution, numbered
// on within their bar; the beats after it in that bar are numbered on from there. A
// click that would never advance, or that lies after the last item, changes nothing
// (told on standard output, naming the song).
void SubdivideByClick(std::list<BarsBeats>& items, const CL::Click& click, const Timeline& timeline,
                      unsigned ticksPerQuarter, const std::string& songNumber);

// The song's bars and beats as the timeline draws and names them: subdivided by the
// click edits, in their order. Every view names a position from this one list, so one
// tick has one bar:beat name wherever it is shown.
template <typename Clicks>
TimelineSequence<BarsBeats> SubdivideBarsBeats(const Timeline& timeline, const Clicks& clicks,
                                               unsigned ticksPerQuarter, const std::string& songNumber) {
  std::list<BarsBeats> items(timeline.GetBarsBeats().begin(), timeline.GetBarsBeats().end());
  for (const CL::Click& click : clicks)
    SubdivideByClick(items, click, timeline, ticksPerQuarter, songNumber);
  TimelineSequence<BarsBeats> result;
  result.reserve(items.size());
  for (BarsBeats& item : items)
    result.push_back(std::move(item));
  return result;
}

}  // namespace TL

// Free-standing so callers can name it unqualified, as they name the timeline's texts.
using TL::CreateBeatTicks;
