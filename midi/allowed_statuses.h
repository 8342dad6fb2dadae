#pragma once
// Which incoming MIDI messages can trigger or teach a learned command.

#include <cstdint>
#include <set>

#include "midi/midi_message.h"

// Message kinds (channel bits clear) that can be learned: 0x90 note on, 0xB0
// control change, 0xC0 program change.
extern const std::set<uint8_t> allowedStatuses;

// The kind is allowed and the message is not a note on with velocity 0 (which
// many keyboards send in place of a note off).
bool IsAcceptedMidiMessage(const MIDIMessage& message);
