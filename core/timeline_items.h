#pragma once
// The items of a song's timeline: tempo, meter, key, bars and beats, page numbers and
// allowed click values. Each starts with its tick and has a fixed stored size (16 bytes
// for bars and beats, 8 for the others), written field by field.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_io.h"
#include "core/codes.h"

namespace TL {

struct Tempo {
  static constexpr unsigned char evt_code = codes::TL_TEMPO;
  static constexpr size_t binary_size = 8;

  Tempo() = default;
  Tempo(uint32_t tickIndex, uint32_t microsecondsPerQuarter)
      : tick(tickIndex), us_per_quarter(microsecondsPerQuarter) {}
  // 120 beats per minute.
  static Tempo FromBpm(uint32_t tickIndex, double quarterBpm);

  uint32_t tick = 0;
  uint32_t us_per_quarter = 500000;

  uint32_t order_tick() const { return tick; }
  // Beats per minute counted in clicks of the given length in MIDI clocks (24 is a
  // quarter note); a length of 0 counts quarters.
  double bpm(int clocksPerClick) const;
  double seconds_per_clock() const { return us_per_quarter / 24e6; }
  // Seconds per tick at the given ticks per quarter note.
  double tick_time(unsigned ticksPerQuarter) const;

  void WriteString(std::ostream& out) const;
  void WriteBinary(std::ostream& out) const;
  static Tempo ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const Tempo&, const Tempo&) = default;
};

// The time signature with the metronome fields of a standard MIDI file: MIDI clocks
// per metronome click (cc) and notated 32nd notes per quarter note (bb).
struct Meter {
  static constexpr unsigned char evt_code = codes::TL_METER;
  static constexpr size_t binary_size = 8;

  Meter() = default;
  Meter(uint32_t tickIndex, uint8_t num, uint8_t denom, uint8_t clocksPerClick = 24, uint8_t notated32PerQuarter = 8)
      : tick(tickIndex),
        numerator(num),
        denominator(denom),
        clocks_per_click(clocksPerClick),
        notated_32_per_quarter(notated32PerQuarter) {}

  uint32_t tick = 0;
  uint8_t numerator = 4;
  uint8_t denominator = 4;
  uint8_t clocks_per_click = 24;
  uint8_t notated_32_per_quarter = 8;

  uint32_t order_tick() const { return tick; }
  // Notated 32nd notes per metronome click: cc × bb / 24.
  int notated_32_per_click() const { return clocks_per_click * notated_32_per_quarter / 24; }
  // The bar's length in notated 32nd notes.
  int bar_length_32nds() const { return denominator == 0 ? 0 : numerator * 32 / denominator; }

  void WriteString(std::ostream& out) const;
  void WriteBinary(std::ostream& out) const;
  static Meter ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const Meter&, const Meter&) = default;
};

// A key signature: a tick followed by the mode (0 major, 1 minor) and the number of
// sharps (positive) or flats (negative).
struct Key {
  static constexpr unsigned char evt_code = codes::TL_KEY;
  static constexpr size_t binary_size = 8;

  Key() = default;
  Key(uint32_t tickIndex, int16_t sharpsFlats, int16_t minorMode)
      : tick(tickIndex), mode(minorMode), sharps_flats(sharpsFlats) {}

  uint32_t tick = 0;
  int16_t mode = 0;
  int16_t sharps_flats = 0;

  uint32_t order_tick() const { return tick; }
  void WriteString(std::ostream& out) const;
  void WriteBinary(std::ostream& out) const;
  static Key ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const Key&, const Key&) = default;
};

// One beat of the score: its tick, its beat number within the bar (1 on the downbeat)
// and the bar's text ("12", "12A"), at most 8 bytes.
class BarsBeats {
 public:
  static constexpr unsigned char evt_code = codes::TL_BARS_BEATS;
  static constexpr size_t binary_size = 16;
  static constexpr size_t max_bar_text = 8;

  BarsBeats() = default;
  // Throws std::length_error when the bar text is longer than 8 bytes.
  BarsBeats(uint32_t tickIndex, std::string_view barText, int32_t beatNumber);

  uint32_t tick = 0;
  int32_t beat = 1;

  uint32_t order_tick() const { return tick; }
  std::string bar_number() const;
  void bar_number(std::string_view barText);
  bool IsDownbeat() const { return beat == 1; }

  void WriteString(std::ostream& out) const;
  void WriteBinary(std::ostream& out) const;
  static BarsBeats ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const BarsBeats&, const BarsBeats&) = default;

 private:
  std::array<char, max_bar_text> m_bar{};
};

struct PageNum {
  static constexpr unsigned char evt_code = codes::TL_PAGE_NUM;
  static constexpr size_t binary_size = 8;

  PageNum() = default;
  PageNum(uint32_t tickIndex, uint32_t pageNumber) : tick(tickIndex), page(pageNumber) {}

  uint32_t tick = 0;
  uint32_t page = 1;

  uint32_t order_tick() const { return tick; }
  void WriteString(std::ostream& out) const;
  void WriteBinary(std::ostream& out) const;
  static PageNum ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const PageNum&, const PageNum&) = default;
};

// The click lengths (in notated 32nd notes, 1 to 32) a click edit may use from its
// tick on; bit v-1 of the mask allows v.
struct ClickValues {
  static constexpr unsigned char evt_code = codes::TL_CLICK_VALUES;
  static constexpr size_t binary_size = 8;

  ClickValues() = default;
  ClickValues(uint32_t tickIndex, const std::vector<int>& values);

  uint32_t tick = 0;
  uint32_t mask = 0;

  uint32_t order_tick() const { return tick; }
  std::vector<int> Values() const;
  void WriteString(std::ostream& out) const;
  void WriteBinary(std::ostream& out) const;
  static ClickValues ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const ClickValues&, const ClickValues&) = default;
};

bool operator!=(const Tempo& a, const Tempo& b);

// Display texts of the status panel.
std::string as_string(const BarsBeats& barBeat);                // "12:3"
std::string as_string(const Meter& meter);                      // "4/4"
std::string as_string(const Key& key);                          // "Eb", "C#m"
std::string as_string(const Tempo& tempo, const Meter& meter);  // "120.00", per click
std::string as_string(const PageNum& page);                     // "12"

}  // namespace TL

namespace Keys {

// The name of a key signature: sharps (positive) or flats (negative) from -7 to 7 and
// the mode (0 major, anything else minor): (−3, 0) is "Eb", (3, 1) is "F#m". A
// signature out of range gives "?".
std::string keyNameFromSig(int sharpsFlats, int mode);

// The key name after transposing by the given semitones, spelled with at most six
// flats or sharps (C# major becomes Db); 0 semitones names the signature itself.
std::string getTransposedName(int sharpsFlats, int mode, int semitones);

}  // namespace Keys
