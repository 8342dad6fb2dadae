#pragma once
// SMPTE time code as MIDI time code carries it: hours, minutes, seconds and frames
// at one of four frame rates, a quarter-frame position inside the frame, seconds
// conversion, arithmetic modulo 24 hours and the two MTC message forms.
//
// Drop frame (29.97 fps): labels ;00 and ;01 do not exist in second 0 of every
// minute not divisible by 10. Arithmetic therefore goes through quarter-frame counts
// since midnight and back to a label, never field by field, so a sum or difference
// of drop-frame codes is always a valid label.
//
// Values beyond their ranges can only come from ProcessQuarterFrameMessage (bytes
// from outside) or from seconds outside one day; nothing checks them there, but no
// operation misbehaves on them beyond giving a meaningless time.

#include <cstdint>
#include <string>

#include "midi/frame_rate.h"
#include "midi/midi_time_code_errors.h"
#include "midi/mtc_messages.h"

class MidiTimeCode {
 public:
  // 00:00:00:00 at 30 fps.
  MidiTimeCode() = default;
  // Validates frames, then seconds, minutes and hours: InvalidFrameCount,
  // InvalidSecondCount, InvalidMinuteCount or InvalidHourCount.
  MidiTimeCode(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, FrameRate rate);
  // The code of a time in seconds (SetFromSeconds).
  MidiTimeCode(double seconds, FrameRate rate);

  // Sub-frame seconds are not compared.
  bool operator==(const MidiTimeCode& other) const;
  bool operator!=(const MidiTimeCode& other) const { return !(*this == other); }
  // By quarter-frame count since midnight.
  bool operator<(const MidiTimeCode& other) const;

  // One frame forward or back; the day wraps. A rate above 3 has no frame steps:
  // std::bad_function_call.
  MidiTimeCode& operator++();
  MidiTimeCode operator++(int);
  MidiTimeCode& operator--();
  MidiTimeCode operator--(int);

  // Sum and difference modulo 24 hours; both codes must have the same rate, else
  // MidiTimeCodeFrameRateError. A frame count n stands for 00:00:00:n at this rate
  // and must be a valid frame number (InvalidFrameCount).
  MidiTimeCode& operator+=(const MidiTimeCode& other);
  MidiTimeCode& operator-=(const MidiTimeCode& other);
  MidiTimeCode& operator+=(uint8_t frames);
  MidiTimeCode& operator-=(uint8_t frames);
  MidiTimeCode operator+(const MidiTimeCode& other) const;
  MidiTimeCode operator-(const MidiTimeCode& other) const;
  MidiTimeCode operator+(uint8_t frames) const;
  MidiTimeCode operator-(uint8_t frames) const;

  // Drop-frame hours count as exactly 3600 seconds.
  double GetAsSeconds() const;
  void SetFromSeconds(double seconds);
  // "hh:mm:ss:ff", with ';' before the frames at drop frame.
  std::string GetAsString() const;

  FrameRate GetFrameRate() const { return m_rate; }
  // Keeps hours to frames.
  void SetFrameRate(FrameRate rate) { m_rate = rate; }

  uint8_t GetHours() const { return m_hours; }
  uint8_t GetMinutes() const { return m_minutes; }
  uint8_t GetSeconds() const { return m_seconds; }
  uint8_t GetFrames() const { return m_frames; }
  double GetSubFrameSeconds() const { return m_subFrameSeconds; }

  uint8_t GetQuarterFrameIndex() const { return m_quarterFrameIndex; }
  // Also sets the sub-frame seconds to the start of that quarter.
  void SetQuarterFrameIndex(uint8_t index);
  // 0 to 2 go up by one; from 3 the index becomes 0 and the code moves one frame on.
  void IncrementQuarterFrame();

  // Quarter frames forward from other to this, modulo 24 hours (same rate required).
  uint64_t GetDifferenceAsQuarterFrameCount(const MidiTimeCode& other) const;

  FullFrameMessage GetFullFrameMessage() const;
  void SetFullFrameMessage(const FullFrameMessage& message);
  // Pieces 0 to 7; above 7 throws QuarterFrameIndexError.
  QuarterFrameMessage GetQuarterFrameMessage(uint8_t index) const;
  // Replaces the nibble (or, for piece 7, hours bit 4 and the rate) that the piece carries.
  void ProcessQuarterFrameMessage(const QuarterFrameMessage& message);

  // Frames since 00:00:00:00.
  int64_t GetFrameCount() const;

 private:
  bool IsDrop_() const { return m_rate == FrameRate::Fps2997Drop; }
  uint8_t HighestFrameNumber_() const;
  int FramesPerSecond_() const { return HighestFrameNumber_() + 1; }
  double SecondsPerFrame_() const;
  bool IsDropMinute_() const { return IsDrop_() && m_minutes % 10 != 0; }
  uint8_t LowestFrameNumber_() const { return (IsDropMinute_() && m_seconds == 0) ? 2 : 0; }
  int64_t FramesPerHour_() const;
  int64_t FrameCountFromMinutes_() const;
  int64_t FrameCountFromSeconds_() const;
  int64_t RealFrameCount_() const { return int64_t{m_frames} - LowestFrameNumber_(); }
  uint64_t QuarterFrameCount_() const;
  uint64_t QuarterFramesPerDay_() const;
  // Sets the label of a quarter-frame count since midnight (taken modulo one day).
  void SetFromQuarterFrameCount_(uint64_t count);
  // The label of frame number n within an hour.
  void SetFrameOfHour_(int64_t n);
  void CheckSameRate_(const MidiTimeCode& other) const;

  void IncrementFrame_();
  void DecrementFrame_();
  void IncrementSeconds_();
  void DecrementSeconds_();
  void IncrementMinutes_();
  void DecrementMinutes_();
  void IncrementHours_();
  void DecrementHours_();

  uint8_t m_hours = 0;
  uint8_t m_minutes = 0;
  uint8_t m_seconds = 0;
  uint8_t m_frames = 0;
  FrameRate m_rate = kDefaultFrameRate;
  double m_subFrameSeconds = 0.0;
  uint8_t m_quarterFrameIndex = 0;
};
