#pragma once
// Short MIDI messages to and from sequencer events. Internal to the sequencer
// backend (this header brings in the ALSA headers).

#include <alsa/asoundlib.h>

#include <cstdint>

#include "platform/mme/mme_types.h"

namespace qarn::mme::alsa {

// Fills the event's type and data from a short message (source, destination and
// timing are left to the caller). False for bytes that are no complete short message
// (a data byte as status, system exclusive): nothing is to be sent.
bool EncodeShortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, snd_seq_event_t& event);

// The short message an incoming event carries; false for events that are none
// (system exclusive, port and client announcements).
bool DecodeShortMessage(const snd_seq_event_t& event, InputMessage& message);

}  // namespace qarn::mme::alsa
