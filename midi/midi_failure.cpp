/*
 * Turns failed platform MIDI calls into exceptions. The result check and the header functions
 * throw directly and write no log line; ThrowMidiFailure and ThrowMidiErrorCode pass through
 * ThrowMidiError, which logs first. The wording for a code comes either from the system's error
 * numbers or from GetMidiErrorAsString, depending on the function.
 */
#include "midi/midi_failure.h"

#include <cstring>

#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/format.h"
#include "midi/midi_devices.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/midi_stream_out.h"

namespace {

std::string ErrorNumberText(unsigned code) {
  char text[256] = {};
  // The GNU form returns a pointer that may or may not be `text`.
  const char* message = strerror_r(static_cast<int>(code), text, sizeof text);
  // Copied into a string before returning, as message may point into the local buffer.
  return message != nullptr ? std::string(message) : std::string();
}

}  // namespace

void CheckMidiResult(unsigned result, const std::string& callName) {
  if (result == 0)
    return;
  throw MidiPortError(
      kit::format("%s: %d %s", callName.c_str(), static_cast<int>(result), ErrorNumberText(result).c_str()));
}

// For code 7 the message ends "caused error 7, MMSYSERR_NOMEM memory allocation error.".
std::string MidiCallErrorMessage(const std::string& sourceFile, int line, const std::string& callText, unsigned code) {
  return kit::format("%s line %d: %s caused error %d, %s.", sourceFile.c_str(), line, callText.c_str(),
                     static_cast<int>(code), GetMidiErrorAsString(code).c_str());
}

void PrepareHeaderOrThrow(qarn::mme::MidiStreamOut& stream, qarn::mme::StreamHeader& header,
                          const std::string& sourceFile, int line, const std::string& callText) {
  const auto result = stream.Prepare(header);
  if (result != qarn::mme::kNoError) {
    throw MidiImplementationError(MidiCallErrorMessage(sourceFile, line, callText, result));
  }
}

// Throws like its counterpart, so a destructor that calls it must catch: an exception leaving a
// destructor normally ends the program.
void UnprepareHeaderOrThrow(qarn::mme::MidiStreamOut& stream, qarn::mme::StreamHeader& header,
                            const std::string& sourceFile, int line, const std::string& callText) {
  const auto result = stream.Unprepare(header);
  if (result != qarn::mme::kNoError) {
    throw MidiImplementationError(MidiCallErrorMessage(sourceFile, line, callText, result));
  }
}

void ThrowMidiError(const std::string& message) {
  kit::CoutBuffer out;
  out << "[ERROR] " << message << kit::endl;
  throw QarnMidiError(message);
}

void ThrowMidiFailure(const std::string& sourceFile, int line, const std::string& callText,
                      const std::string& errorText) {
  ThrowMidiError(kit::CreateFailureMessage(sourceFile, line, callText, errorText));
}

void ThrowMidiErrorCode(const std::string& sourceFile, int line, const std::string& callText, unsigned code) {
  // Without this case an empty call text would leave a space before the full stop, "Error 5 ."
  // instead of "Error 5.". The throw inside does not return, so the second message is not reached.
  if (callText.empty()) {
    ThrowMidiError(kit::format("%s line %d: Error %d.", sourceFile.c_str(), line, static_cast<int>(code)));
  }
  ThrowMidiError(
      kit::format("%s line %d: Error %d %s.", sourceFile.c_str(), line, static_cast<int>(code), callText.c_str()));
}
