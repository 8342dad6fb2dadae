// Which incoming messages can teach or fire a learned command: the kind decides, on
// every channel, and a note on with velocity 0 is a note off.

#include <gtest/gtest.h>

#include <cstdint>

#include "midi/allowed_statuses.h"
#include "midi/midi_message.h"

namespace {

TEST(MIDIMessage, LearnableKindsAreAcceptedOnEveryChannel) {
  struct Case {
    uint8_t kind;
    uint8_t data2;
    bool accepted;
  };
  const Case cases[] = {
      {0x80, 64, false},                                                         // note off
      {0x90, 100, true}, {0x90, 1, true},   {0x90, 0, false},                    // note on at velocity 0
      {0xA0, 10, false},                                                         // poly pressure
      {0xB0, 0, true},   {0xB0, 127, true}, {0xC0, 0, true},  {0xD0, 0, false},  // channel pressure
      {0xE0, 64, false},                                                         // pitch bend
  };
  for (const Case& c : cases) {
    for (uint8_t channel = 0; channel < 16; ++channel) {
      SCOPED_TRACE(::testing::Message() << std::hex << int{c.kind} << " channel " << std::dec << int{channel}
                                        << " data2 " << int{c.data2});
      const MIDIMessage message{static_cast<uint8_t>(c.kind | channel), 60, c.data2};
      EXPECT_EQ(c.accepted, IsAcceptedMidiMessage(message));
      EXPECT_EQ(channel, message.GetChannel());
    }
  }
  // System messages carry no channel: none of them is learnable.
  for (int status = 0xF0; status <= 0xFF; ++status) {
    SCOPED_TRACE(status);
    EXPECT_FALSE(IsAcceptedMidiMessage(MIDIMessage{static_cast<uint8_t>(status), 60, 100}));
  }
}

}  // namespace
