/*
 * Checks the translation between short MIDI messages and ALSA sequencer events, and the order in
 * which ports are listed as devices. The codec tests work on event structures in memory and the
 * order test on a hand-made port list, so neither opens a sequencer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mme/alsa/alsa_event_codec.h"
#include "platform/mme/alsa/alsa_sequencer.h"

namespace qarn::mme::alsa {
namespace {

struct Bytes {
  std::uint8_t status, data1, data2;
};

TEST(AlsaEventCodecTest, ShortMessagesSurviveTheTripThroughSequencerEvents) {
  // The edge cases matter most: a note-on with velocity 0 must stay 0x90 and not turn into a
  // note-off, and pitch bend is tried at its lowest value, its centre (64 * 128 + 0 = 8192) and
  // its highest (16383). Messages with fewer data bytes carry 0 in the rest, because all three
  // bytes are compared.
  const Bytes cases[] = {
      {0x80, 60, 64},  {0x93, 60, 100}, {0x90, 60, 0}, {0xA1, 61, 30}, {0xB2, 7, 127},   {0xBF, 123, 0},
      {0xC3, 12, 0},   {0xD4, 77, 0},   {0xE5, 0, 64}, {0xE5, 0, 0},   {0xE5, 127, 127}, {0xE0, 1, 2},
      {0xF1, 0x23, 0}, {0xF2, 16, 32},  {0xF3, 5, 0},  {0xF6, 0, 0},   {0xF8, 0, 0},     {0xFA, 0, 0},
      {0xFB, 0, 0},    {0xFC, 0, 0},    {0xFE, 0, 0},  {0xFF, 0, 0},
  };
  for (const Bytes& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.status} << ' ' << int{c.data1} << ' ' << int{c.data2});
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    ASSERT_TRUE(EncodeShortMessage(c.status, c.data1, c.data2, event));
    InputMessage back;
    ASSERT_TRUE(DecodeShortMessage(event, back));
    EXPECT_EQ(c.status, back.status);
    EXPECT_EQ(c.data1, back.data1);
    EXPECT_EQ(c.data2, back.data2);
  }
}

TEST(AlsaEventCodecTest, BytesThatAreNoShortMessageAreNotSent) {
  // The first three lack the status bit, F0 and F7 delimit system exclusive data, and the others
  // are undefined in MIDI.
  for (std::uint8_t status : {0x00, 0x45, 0x7F, 0xF0, 0xF4, 0xF5, 0xF7, 0xF9, 0xFD}) {
    SCOPED_TRACE(int{status});
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    EXPECT_FALSE(EncodeShortMessage(status, 1, 2, event));
  }
  snd_seq_event_t sysex;
  snd_seq_ev_clear(&sysex);
  sysex.type = SND_SEQ_EVENT_SYSEX;
  InputMessage message;
  EXPECT_FALSE(DecodeShortMessage(sysex, message));
}

// Output device 0 is what the program plays to: on a stock system the kernel's
// "Midi Through" client comes first by number and would swallow the show.
TEST(AlsaPortOrderTest, ThroughPortsFollowEveryOtherDeviceAndOwnPortsComeLast) {
  const int ownOutput = 129;
  const int ownInput = 130;
  std::vector<AlsaSequencer::Port> ports{
      {131, 0, "Synth input port (1234:0)", "FLUID Synth (1234)", 0},
      {ownOutput, 0, "QARN Out 0", "QARN", 0},
      {14, 1, "Midi Through Port-1", "Midi Through", 0},
      {24, 0, "USB MIDI Interface MIDI 1", "USB MIDI Interface", 0},
      {14, 0, "Midi Through Port-0", "Midi Through", 0},
      {ownInput, 0, "QARN In 0", "QARN Input", 0},
      {20, 0, "Keyboard MIDI 1", "Keyboard", 0},
  };
  // Clients 20, 24 and 131 come by number, then client 14 by port, then the program's own 129 and
  // 130. Client 131 stands before 129, so being an own port outweighs the number.
  std::vector<std::string> expected{"Keyboard MIDI 1",
                                    "USB MIDI Interface MIDI 1",
                                    "Synth input port (1234:0)",
                                    "Midi Through Port-0",
                                    "Midi Through Port-1",
                                    "QARN Out 0",
                                    "QARN In 0"};
  // The same devices give the same order whatever order the sequencer reports them in.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    AlsaSequencer::OrderPorts(ports, ownOutput, ownInput);
    std::vector<std::string> names;
    for (const auto& port : ports) {
      names.push_back(port.name);
    }
    EXPECT_EQ(expected, names);
    // Gives the second round the sorted list backwards, the opposite of what it must produce.
    std::reverse(ports.begin(), ports.end());
  }

  // Only the through client: it is still listed, first.
  std::vector<AlsaSequencer::Port> through{{14, 0, "Midi Through Port-0", "Midi Through", 0}};
  AlsaSequencer::OrderPorts(through, ownOutput, ownInput);
  EXPECT_EQ("Midi Through Port-0", through.front().name);
}

}  // namespace
}  // namespace qarn::mme::alsa
