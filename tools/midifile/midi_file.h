#pragma once
// A Standard MIDI File (formats 0 and 1) in a neutral in-memory form: tracks of timed
// events at absolute ticks, and the file's ticks per quarter note. Nothing is
// interpreted beyond what the file format itself defines; deciding which track is
// which instrument, the tempo map and bars belongs to the show builder.

#include <cstdint>
#include <string>
#include <vector>

#include "kit/errors.h"

namespace qarn::midifile {

// A malformed file. The text says what is wrong and where (track, byte offset);
// readers of a path begin it with the path.
class MidiFileError : public kit::RuntimeError {
 public:
  using kit::RuntimeError::RuntimeError;
};

// Meta event types the system reads.
inline constexpr std::uint8_t kMetaText = 0x01;
inline constexpr std::uint8_t kMetaTrackName = 0x03;
inline constexpr std::uint8_t kMetaMarker = 0x06;
inline constexpr std::uint8_t kMetaChannelPrefix = 0x20;
inline constexpr std::uint8_t kMetaPort = 0x21;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaTimeSignature = 0x58;
inline constexpr std::uint8_t kMetaKeySignature = 0x59;

inline constexpr std::uint8_t kStatusSysEx = 0xF0;
inline constexpr std::uint8_t kStatusSysExEscape = 0xF7;
inline constexpr std::uint8_t kStatusMeta = 0xFF;

struct TimeSignature {
  std::uint8_t numerator = 4;
  std::uint8_t denominatorPower = 2;  // the denominator is 2 to this power
  std::uint8_t clocksPerClick = 24;
  std::uint8_t thirtySecondsPerQuarter = 8;
  unsigned Denominator() const { return 1u << denominatorPower; }
  bool operator==(const TimeSignature&) const = default;
};

struct KeySignature {
  std::int8_t sharpsOrFlats = 0;  // -7 (seven flats) to 7 (seven sharps)
  bool minor = false;
  bool operator==(const KeySignature&) const = default;
};

struct MidiEvent {
  std::uint32_t tick = 0;  // absolute, from the start of the track
  // 0x80-0xEF a voice message (its channel in the low four bits), 0xF0 or 0xF7
  // system exclusive, 0xFF meta.
  std::uint8_t status = 0;
  std::uint8_t metaType = 0;       // meta events only
  std::vector<std::uint8_t> data;  // voice: its one or two data bytes; others: the payload

  bool IsVoice() const { return status >= 0x80 && status < 0xF0; }
  std::uint8_t Command() const { return status & 0xF0; }
  std::uint8_t Channel() const { return status & 0x0F; }
  bool IsNoteOn() const { return Command() == 0x90 && data.size() == 2 && data[1] > 0; }
  bool IsNoteOff() const { return Command() == 0x80 || (Command() == 0x90 && data.size() == 2 && data[1] == 0); }
  bool IsProgramChange() const { return Command() == 0xC0; }
  bool IsSysEx() const { return status == kStatusSysEx || status == kStatusSysExEscape; }
  bool IsMeta(std::uint8_t type) const { return status == kStatusMeta && metaType == type; }

  // Decoded meta values. The reader has checked their lengths and ranges, so these
  // are only called on events of the matching type.
  std::string Text() const { return std::string(data.begin(), data.end()); }
  std::uint32_t MicrosecondsPerQuarter() const;
  TimeSignature GetTimeSignature() const;
  KeySignature GetKeySignature() const;
  std::uint8_t Port() const { return data.at(0); }

  bool operator==(const MidiEvent&) const = default;
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order (non-decreasing ticks), end of track left out
  std::uint32_t endTick = 0;      // where the end-of-track event stood
  bool operator==(const MidiTrack&) const = default;
};

struct MidiFile {
  std::uint16_t format = 1;
  std::uint16_t ticksPerQuarter = 480;
  std::vector<MidiTrack> tracks;
  bool operator==(const MidiFile&) const = default;
};

}  // namespace qarn::midifile
