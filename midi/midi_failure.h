#pragma once
// Turning a failed call of the platform MIDI layer into one of the library's
// exceptions, with the call, the result code and its text in the message.

#include <string>

namespace qarn::mme {
class MidiStreamOut;
class StreamHeader;
}  // namespace qarn::mme

// A zero result does nothing; otherwise throws MidiPortError "<call>: <code> <text>",
// the text being the system's error-number text for the code.
void CheckMidiResult(unsigned result, const std::string& callName);

// Prepare or unprepare a stream header; a failure throws MidiImplementationError
// "<file> line <n>: <call> caused error <code>, <code text>.".
void PrepareHeaderOrThrow(qarn::mme::MidiStreamOut& stream, qarn::mme::StreamHeader& header,
                          const std::string& sourceFile, int line, const std::string& callText);
void UnprepareHeaderOrThrow(qarn::mme::MidiStreamOut& stream, qarn::mme::StreamHeader& header,
                            const std::string& sourceFile, int line, const std::string& callText);

// "<file> line <n>: <call> caused error <code>, <code text>." for a failed call.
std::string MidiCallErrorMessage(const std::string& sourceFile, int line, const std::string& callText, unsigned code);

// Logs "[ERROR] <message>" and throws QarnMidiError with the message.
[[noreturn]] void ThrowMidiError(const std::string& message);
// The utility library's failure message of the four values, through ThrowMidiError.
[[noreturn]] void ThrowMidiFailure(const std::string& sourceFile, int line, const std::string& callText,
                                   const std::string& errorText);
// "<file> line <n>: Error <code> <call>." ("... Error <code>." without a call text),
// through ThrowMidiError.
[[noreturn]] void ThrowMidiErrorCode(const std::string& sourceFile, int line, const std::string& callText,
                                     unsigned code);
