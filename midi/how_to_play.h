#pragma once
// The how-to-play cursor of one song: which tempo, meter, key, bar and beat, score
// page, marker, click, tempo scale and transposition are in force at the current
// tick, whether each changed with the last move, and the measure and clock
// arithmetic built on them.
//
// The cursor owns copies of the song's timeline sequences and of the song log's
// click, tempo-scale, transposition and marker sequences; positions are indexes
// into those copies, so a copied cursor stays valid. It reads the user's tempo
// scale and transposition from a shared UserControls on every query and never
// writes them.
//
// Calling order: construct, SetData for a song, then any mix of AdvanceToTickIndex,
// Seek and queries. The cursor has no lock: its owner serialises access.
//
// In force: the last element whose tick is at or below the current tick (the last
// of equal ticks); before the first element, the first. A paired event (click,
// tempo scale, transposition) counts as in force for start <= tick < end; tempo
// scales and transpositions also at tick == end when the tick is the song's last,
// so an event that runs to the end of the song holds on its final tick.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/clock_grid.h"
#include "core/song_log.h"
#include "core/timeline.h"
#include "midi/user_controls.h"

// Errors of the cursor: a song that cannot be played.
class HowToPlayException : public std::runtime_error {
 public:
  explicit HowToPlayException(const std::string& message) : std::runtime_error(message) {}
};

class HowToPlayErrorNoAdvance : public HowToPlayException {
 public:
  explicit HowToPlayErrorNoAdvance(const std::string& message) : HowToPlayException(message) {}
};

class HowToPlay {
 public:
  // No downbeat lies after (before) the tick; measure navigation catches these and
  // stays where it is.
  class SongEnd : public std::range_error {
   public:
    SongEnd() : std::range_error("") {}
  };
  class SongBegin : public std::range_error {
   public:
    SongBegin() : std::range_error("") {}
  };

  // The controls must outlive the cursor.
  explicit HowToPlay(UserControls& userControls);
  HowToPlay(const HowToPlay&) = default;
  HowToPlay(HowToPlay&&) = default;
  HowToPlay& operator=(const HowToPlay&) = delete;
  HowToPlay& operator=(HowToPlay&&) = delete;
  virtual ~HowToPlay() = default;

  // Moves forward to the tick (clamped to the last tick); a tick below the current
  // one seeks. Runs on every MIDI buffer fill: allocates nothing and searches each
  // sequence only from the element in force.
  virtual void AdvanceToTickIndex(uint32_t tickIndex);
  virtual uint32_t GetLastTickIndex() const;
  // Full repositioning (clamped to the last tick); every change is reported afresh.
  virtual void Seek(uint32_t tickIndex);
  // Loads a song and seeks to tick 0. Throws HowToPlayException, leaving the cursor
  // as it was, for a song that cannot be played (fewer than 24 ticks per quarter, a
  // missing tempo, meter, key or bars-and-beats entry, a meter without clocks per
  // click or notated 32nd notes per click).
  virtual void SetData(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter);
  // No effect here; the clock-aligned cursor pushes its clock time.
  virtual void SetHighSpeed();

  // --- position and elements in force ---
  uint32_t GetTickIndex() const { return m_tickIndex; }
  const TL::Tempo& GetTempo() const;
  const TL::BarsBeats& GetBarBeat() const;
  const TL::Meter& GetMeter() const;
  const TL::Key& GetKey() const;
  // The element at the current position, in force or not. std::out_of_range when
  // the song has none ("no Click", "no TempoScale", "no Transposition", "no markers",
  // "There are no PageNums").
  const CL::Click& GetClick() const;
  const CL::TempoScale& GetTempoScale() const;
  const CL::Transpose& GetTranspose() const;
  const CL::Marker& GetMarker() const;
  const TL::PageNum& GetPageNumber() const;

  // --- effective values (user controls combined with the change log) ---
  // User scale x the event's factor, clamped to [0.5, 2.0], while a tempo-scale
  // event is in force; otherwise the user scale, unclamped.
  double GetTempoScaleValue() const;
  double GetTempoScaleValueAtTickIndex(uint32_t tickIndex) const;
  // Semitones: the event in force plus the user transposition.
  int GetTranspositionValue() const;
  int GetTranspositionValueAtTickIndex(uint32_t tickIndex) const;
  // (current transposition, the one returned by the previous call); stores the current.
  std::pair<int, int> GetTranspositionPair();
  // Seconds per MIDI clock at the current tick; the tempo scale is always clamped here.
  double GetClockTime() const;
  double GetPreAdvanceTempoScale() const { return m_preAdvanceTempoScale; }
  int GetPreAdvanceTransposition() const { return m_preAdvanceTransposition; }
  double GetPreSeekTempoScale() const { return m_preSeekTempoScale; }
  int GetPreSeekPitchShift() const { return m_preSeekTransposition; }
  double GetLastSeekClockTime() const { return m_lastSeekClockTime; }
  int GetLastSeekClocksPerClick() const { return m_lastSeekClocksPerClick; }

  // --- change flags: did this change with the last forward move, or is it the first
  // report since the last seek. Repeated queries between two moves answer the same,
  // except that a report of a sequence's first element is true only once. ---
  bool UpdateBar();
  bool UpdateClick();
  bool UpdateKey();
  bool UpdateMarker();
  bool UpdateMeter();
  bool UpdatePageNumber();
  bool UpdateTempo();
  bool UpdateTempoScale();
  bool UpdateTransposition();
  bool UpdateClockTime();
  bool UpdateClocksPerClick();
  void SetMarkerUpdated(bool updated) { m_reported.marker = updated; }
  // True once after each SetData.
  bool GetSendMarkerAndSongTitle();

  // --- measures and the MIDI clock grid (24 clocks a quarter, see ClockGrid) ---
  // The first downbeat above the tick; SongEnd when there is none.
  uint32_t GetNextMeasureTickIndex(uint32_t tickIndex) const;
  // The last downbeat below the tick; SongBegin when there is none.
  uint32_t GetPreviousMeasureTickIndex(uint32_t tickIndex) const;
  // Whether a downbeat lies on the tick.
  bool IsMeasureTickIndex(uint32_t tickIndex) const;
  const ClockGrid& GetClockGrid() const { return m_clockGrid; }
  uint32_t RoundDownToNearestClock(uint32_t tickIndex) const;
  // (true, tick) on the grid; otherwise (false, the next grid tick above it).
  std::pair<bool, uint32_t> GetNextClockTickIndex(uint32_t tickIndex) const;
  // The MIDI clock within the click at the current tick (at the tick).
  int GetClockNumber() const;
  int GetClockNumberAtTickIndex(uint32_t tickIndex) const;
  int GetClocksPerClick() const;
  int GetClocksPerClickAtTickIndex(uint32_t tickIndex) const;
  int GetNotated32PerClick() const;
  // Clicks that follow the current one up to the end of the song.
  int GetClicksToSongEnd() const;
  // The next tick above the current one at which a tempo scale or transposition
  // starts or ends; the last tick when there is none.
  uint32_t GetTickIndexOfNextDspEvent() const;
  void WriteDspEvents() const;

  // --- display strings ---
  std::string GetBarString() const;
  std::string GetMeterString() const;
  // Follows the transposition.
  std::string GetKeyString() const;
  double GetTempoDouble() const;
  int GetTempoInteger() const;
  std::string GetTempoString() const;       // "126.00"
  std::string GetTempoScaleString() const;  // "105%"
  // std::out_of_range "there are no markers" when the song has none.
  std::string GetMarkerString() const;
  uint32_t GetMarkerTickIndex() const;
  // 1 when the song has no page numbers.
  int GetPageNumberValue() const;
  std::string GetSongTitle() const { return m_songTitle; }

 protected:
  virtual double LimitTempoScaleToAllowedRange(double scale) const;

  // The song's sequences, for subclasses that search them on their own.
  const TL::TimelineSequence<TL::BarsBeats>& BarsBeatsSequence() const { return m_barsBeats; }
  const TL::TimelineSequence<TL::Tempo>& TempoSequence() const { return m_tempos; }
  const TL::TimelineSequence<TL::Meter>& MeterSequence() const { return m_meters; }
  const CL::ChangeLogSequence<CL::Click>& ClickSequence() const { return m_clicks; }
  const CL::ChangeLogSequence<CL::TempoScale>& TempoScaleSequence() const { return m_tempoScales; }
  UserControls& GetUserControls() const { return m_userControls; }

 private:
  // Where a kind stands: the element in force, and the one before the last forward move.
  struct Position {
    size_t current = 0;
    size_t previous = 0;
  };
  // Whether the paired event at the position is in force, now and before the last move.
  struct InForce {
    bool current = false;
    bool previous = false;
  };
  // Whether a kind's first element has been reported since the last seek.
  struct Reported {
    bool bar = false, click = false, key = false, marker = false, meter = false, pageNumber = false, tempoScale = false,
         tempo = false, transposition = false;
  };

  bool PairedInForce_(const cmn::QarnEvent& event, uint32_t tickIndex) const;
  static bool ClickInForce_(const cmn::QarnEvent& event, uint32_t tickIndex);
  // The tempo-scale factor in force at the current position, or 1.0.
  double CurrentTempoScaleFactor_() const;
  bool UpdatePlain_(const Position& position, bool& reported);
  bool UpdatePaired_(bool present, uint32_t eventTick, const Position& position, const InForce& inForce,
                     bool& reported);
  int ClocksPerClickOf_(const CL::Click& click, const TL::Meter& meter) const;
  void BuildIndexes_();

  uint32_t m_tickIndex = 0;
  int m_lastPairTransposition = 0;
  std::vector<uint32_t> m_measures;
  uint16_t m_ticksPerQuarter = 0;
  ClockGrid m_clockGrid;
  UserControls& m_userControls;
  std::vector<uint32_t> m_dspTicks;
  std::map<uint32_t, int> m_beatMap;
  uint32_t m_lastTickIndex = 0;
  double m_preAdvanceTempoScale = 1.0;
  int m_preAdvanceTransposition = 0;
  bool m_sendMarkerAndSongTitle = false;
  std::string m_songTitle;

  TL::TimelineSequence<TL::BarsBeats> m_barsBeats;
  // The bars and beats as they are named: subdivided by the click edits.
  TL::TimelineSequence<TL::BarsBeats> m_namedBeats;
  CL::ChangeLogSequence<CL::Click> m_clicks;
  TL::TimelineSequence<TL::Key> m_keys;
  CL::MarkerSequence m_markers;
  TL::TimelineSequence<TL::Meter> m_meters;
  TL::TimelineSequence<TL::PageNum> m_pageNums;
  TL::TimelineSequence<TL::Tempo> m_tempos;
  CL::ChangeLogSequence<CL::TempoScale> m_tempoScales;
  CL::ChangeLogSequence<CL::Transpose> m_transpositions;

  Position m_barPos, m_namePos, m_clickPos, m_keyPos, m_markerPos, m_meterPos, m_pagePos, m_tempoPos, m_tempoScalePos,
      m_transpositionPos;

  InForce m_clickInForce, m_transpositionInForce, m_tempoScaleInForce;

  bool m_hasClicks = false, m_hasMarkers = false, m_hasTempoScales = false, m_hasTranspositions = false,
       m_hasPageNums = false;

  Reported m_reported;

  int m_lastSeekClocksPerClick = 0;
  double m_lastSeekClockTime = 0.0;
  double m_preSeekTempoScale = 1.0;
  int m_preSeekTransposition = 0;
};
