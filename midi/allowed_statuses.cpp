/*
 * Looks the status up in a set, then refuses 0x90 with data2 0; 0xB0 with data2 0 passes.
 */
#include "midi/allowed_statuses.h"

const std::set<uint8_t> allowedStatuses{0x90, 0xB0, 0xC0};

bool IsAcceptedMidiMessage(const MIDIMessage& message) {
  if (allowedStatuses.count(message.GetStatus()) == 0) {
    return false;
  }
  return !(message.GetStatus() == 0x90 && message.data2 == 0);
}
