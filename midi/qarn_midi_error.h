#pragma once
// The error family of the MIDI library. Every error can be caught as QarnMidiError
// or as std::runtime_error; the message given at construction is the what() text.

#include <stdexcept>
#include <string>

class QarnMidiError : public std::runtime_error {
 public:
  explicit QarnMidiError(const std::string& message) : std::runtime_error(message) {}
};

// A failing call of the platform's MIDI output layer, or a stream buffer queued twice.
class MidiImplementationError : public QarnMidiError {
 public:
  explicit MidiImplementationError(const std::string& message) : QarnMidiError(message) {}
};

// The stream device cannot be opened.
class MidiDeviceUnavailable : public MidiImplementationError {
 public:
  explicit MidiDeviceUnavailable(const std::string& message) : MidiImplementationError(message) {}
};

// Offered to callers of the library; the library itself does not throw it.
class BrenvaleError : public MidiImplementationError {
 public:
  explicit BrenvaleError(const std::string& message) : MidiImplementationError(message) {}
};

// A voice event that fails validation; the clock step catches it around sending.
class InvalidVoiceEvent : public QarnMidiError {
 public:
  explicit InvalidVoiceEvent(const std::string& message) : QarnMidiError(message) {}
};

// The port and input layer.
class MidiPortError : public QarnMidiError {
 public:
  explicit MidiPortError(const std::string& message) : QarnMidiError(message) {}
};

// Base of the time-code value errors.
class MidiTimeCodeError : public QarnMidiError {
 public:
  explicit MidiTimeCodeError(const std::string& message) : QarnMidiError(message) {}
};
