#pragma once
// The device lists the user interface offers and the texts that describe devices and
// result codes of the platform MIDI layer. No shared state: callable from any thread.
//
// Every function that looks at devices takes the backend to ask; the default is the
// process's backend.

#include <memory>
#include <string>
#include <vector>

#include "midi/midi_end_point.h"
#include "platform/mme/midi_backends.h"

class MidiPort;

// One listing-only input port per input device, in device order.
std::vector<std::shared_ptr<MidiPort>> GetMidiInputPorts(qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
// No output port is listed: output goes through the stream device.
std::vector<std::shared_ptr<MidiPort>> GetMidiOutputPorts(
    qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
std::vector<std::string> GetMidiInputPortNames(qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());

// The input devices that are not the program's own ports (names beginning "QARN" or
// "IAC Driver QARN"), each with its device index.
std::vector<MidiEndPoint> GetNonQarnMidiSources(qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
// The same filter over GetMidiOutputPorts: always empty.
std::vector<MidiEndPoint> GetNonQarnMidiDestinations(qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
bool IsValidNonQarnSourceIndex(int index, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
bool IsValidNonQarnDestinationIndex(int index, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
// Ports have no unique ids here (every id is 0); a miss writes a line to standard
// error and gives 0.
unsigned char GetIndexFromUniqueId(int uniqueId, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
int GetUniqueIdFromIndex(unsigned char index, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());

// Whether a device name is one of the program's own ports.
bool IsQarnPortName(const std::string& name);

// The text of a result code ("MMSYSERR_NOMEM memory allocation error"); "Unknown
// error code <n>" for others.
std::string GetMidiErrorAsString(unsigned code);
// The platform layer's text for a result code.
std::string GetMidiOutErrorText(unsigned code);
std::string GetProductName(const qarn::mme::OutputDeviceCaps& caps);
std::string GetTechnologyAsString(const qarn::mme::OutputDeviceCaps& caps);
// The capability report of one output device, one line per field.
std::string GetMidiOutDevCapsAsString(const qarn::mme::OutputDeviceCaps& caps);
std::string GetMidiOutDeviceInformation(unsigned index, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
// Every output device's report, for error messages about the output device.
std::string CreateMidiDeviceSummary(qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
