/*
 * Fills a MidiBuffer with value-0 controller events that silence or reset receivers. Two functions
 * write a fixed set to port 0; the per-port path asks the buffer for its port count and wire
 * channels, and leaves finishing the buffer to whoever called it.
 */
#include "midi/all_notes_off.h"

#include <bitset>
#include <cstdint>

#include "core/voice_message.h"
#include "midi/midi_buffer.h"

namespace {

using namespace std_midi::cc;

void AddController(MidiBuffer& buffer, unsigned char channel, unsigned char controller, unsigned char port = 0) {
  buffer.AddEventToBuffer(port,
                          qarn_midi::VoiceEvent(0, std_midi::VoiceMessage(std_midi::sb::CONTROL_CHANGE | channel, controller, 0)));
}

}  // namespace

void AddAllNotesOff(MidiBuffer& buffer) {
  for (unsigned char channel = 0; channel < 16; ++channel) {
    AddController(buffer, channel, kAllNotesOff);
    AddController(buffer, channel, kResetAllControllers);
  }
  buffer.DoneAddingEventsToBuffer();
}

void AddAllCCsOff(MidiBuffer& buffer) {
  for (unsigned char channel = 0; channel < 16; ++channel) {
    AddController(buffer, channel, kResetAllControllers);
  }
  buffer.DoneAddingEventsToBuffer();
}

void AddAllNotesOffPerReceiverChannel(MidiBuffer& buffer) {
  const unsigned char ports = buffer.GetPortCount();
  for (unsigned char port = 0; port < ports; ++port) {
    std::bitset<16> done;
    for (unsigned char channel = 0; channel < 16; ++channel) {
      // The mask keeps the index below 16, since bitset::test throws beyond its size.
      const uint8_t wire = buffer.WireChannel(port, channel) & 0x0F;
      if (done.test(wire))
        continue;
      done.set(wire);
      // The unmapped channel is passed, not the wire one. If all 16 channels map to wire channel
      // 15, channel 0 sends the pair and the others are skipped: 2 events, not 32.
      AddController(buffer, channel, kAllNotesOff, port);
      AddController(buffer, channel, kResetAllControllers, port);
    }
  }
}

void AddAllNotesOffOnEveryPort(MidiBuffer& buffer) {
  AddAllNotesOffPerReceiverChannel(buffer);
  buffer.DoneAddingEventsToBuffer();
}
