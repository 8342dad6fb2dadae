#include <gtest/gtest.h>

#include "midi/midi_message.h"
#include "midi/qarn_midi_error.h"

namespace {

TEST(MIDIMessage, SplitsStatusAndChannel) {
  const MIDIMessage message{0x9A, 60, 100};
  EXPECT_EQ(message.GetStatus(), 0x90);
  EXPECT_EQ(message.GetChannel(), 0x0A);
}

TEST(QarnMidiError, EveryLevelOfTheFamilyCatchesADeviceError) {
  auto raise = [] { throw MidiDeviceUnavailable("no device"); };
  EXPECT_THROW(raise(), MidiImplementationError);
  EXPECT_THROW(raise(), QarnMidiError);
  EXPECT_THROW(raise(), std::runtime_error);
  try {
    raise();
  } catch (const QarnMidiError& e) {
    EXPECT_STREQ(e.what(), "no device");
  }
}

}  // namespace
