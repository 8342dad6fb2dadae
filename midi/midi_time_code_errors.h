#pragma once
// Errors of the time-code values. Every one can be caught as MidiTimeCodeError,
// QarnMidiError or std::runtime_error.

#include <string>

#include "midi/qarn_midi_error.h"

class InvalidHourCount : public MidiTimeCodeError {
 public:
  explicit InvalidHourCount(const std::string& message) : MidiTimeCodeError(message) {}
};

class InvalidMinuteCount : public MidiTimeCodeError {
 public:
  explicit InvalidMinuteCount(const std::string& message) : MidiTimeCodeError(message) {}
};

class InvalidSecondCount : public MidiTimeCodeError {
 public:
  explicit InvalidSecondCount(const std::string& message) : MidiTimeCodeError(message) {}
};

class InvalidFrameCount : public MidiTimeCodeError {
 public:
  explicit InvalidFrameCount(const std::string& message) : MidiTimeCodeError(message) {}
};

// Two codes of different frame rates were added or subtracted.
class MidiTimeCodeFrameRateError : public MidiTimeCodeError {
 public:
  explicit MidiTimeCodeFrameRateError(const std::string& message) : MidiTimeCodeError(message) {}
};

// A quarter-frame piece number above 7.
class QuarterFrameIndexError : public MidiTimeCodeError {
 public:
  explicit QuarterFrameIndexError(const std::string& message) : MidiTimeCodeError(message) {}
};
