// The General MIDI receiver the tables judge the program's output with: each rule a
// table relies on, held against a receiver's own rules.

#include "testing/gm_receiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace qarn::test {
namespace {

using Start = GmReceiver::Start;
constexpr int kUnknown = GmReceiver::kUnknown;

struct Message {
  std::uint8_t status, data1, data2;
};

void Feed(GmReceiver& synth, std::initializer_list<Message> messages, unsigned port = 0) {
  for (const Message& m : messages)
    synth.Feed(port, m.status, m.data1, m.data2);
}

TEST(GmReceiver, StartsAsAGeneralMidiReceiverSwitchedOn) {
  GmReceiver synth;
  const GmReceiver::Channel& c = synth.At(0, 3);
  for (const auto& [number, value] : std::vector<std::pair<int, int>>{
           {0, 0}, {1, 0}, {7, 100}, {10, 64}, {11, 127}, {32, 0}, {64, 0}, {71, 64}, {91, 40}, {93, 0}, {98, 127},
           {101, 127}})
    EXPECT_EQ(c.Controller(number), value) << "controller " << number;
  EXPECT_EQ(c.program, 0);
  EXPECT_EQ(c.programBank, 0);
  EXPECT_EQ(c.bend, 8192);
  EXPECT_EQ(c.BendRange(), 2);
  EXPECT_EQ(c.Parameter(true, 1), 64);
  EXPECT_EQ(c.Parameter(false, 1 * 128 + 8), kUnknown);

  GmReceiver unknown(Start::Unknown);
  EXPECT_EQ(unknown.At(0, 0).Controller(7), kUnknown);
  EXPECT_EQ(unknown.At(0, 0).program, kUnknown);
  EXPECT_EQ(unknown.At(0, 0).BendRange(), kUnknown);
  GmReceiver elsewhere(Start::Elsewhere);
  EXPECT_EQ(elsewhere.At(0, 0).Controller(11), 33);
  EXPECT_EQ(elsewhere.At(0, 0).BendRange(), 7);
}

// Reset-all-controllers as General MIDI recommends it, on a channel where everything
// was set away from the start.
TEST(GmReceiver, ResetsWhatGeneralMidiResetsAndKeepsTheRest) {
  for (const Start start : {Start::GeneralMidi, Start::Unknown}) {
    GmReceiver synth(start);
    for (int n = 0; n < 120; ++n) {
      if (n != 6 && n != 38 && (n < 96 || n > 101))
        synth.Feed(0, 0xB2, static_cast<std::uint8_t>(n), 99);
    }
    Feed(synth, {{0xB2, 101, 0}, {0xB2, 100, 0}, {0xB2, 6, 12}, {0xB2, 99, 1}, {0xB2, 98, 8}, {0xB2, 6, 70},
                 {0xC2, 49, 0}, {0xE2, 0, 100}, {0xD2, 90, 0}, {0xA2, 60, 80}, {0xB2, 121, 0}});
    const GmReceiver::Channel& c = synth.At(0, 2);
    std::set<int> reset;
    for (int n = 0; n < 120; ++n) {
      if (c.Controller(n) != 99)
        reset.insert(n);
    }
    EXPECT_EQ(reset, (std::set<int>{1, 6, 11, 38, 64, 65, 66, 67, 96, 97, 98, 99, 100, 101}));
    EXPECT_EQ(c.Controller(1), 0);
    EXPECT_EQ(c.Controller(11), 127);
    EXPECT_EQ(c.Controller(64), 0);
    EXPECT_EQ(c.Controller(98), 127);
    EXPECT_EQ(c.Controller(101), 127);
    EXPECT_EQ(c.bend, 8192);
    EXPECT_EQ(c.channelPressure, 0);
    EXPECT_TRUE(c.keyPressure.empty());
    EXPECT_EQ(c.program, 49);
    EXPECT_EQ(c.programBank, 99 * 128 + 99);
    EXPECT_EQ(c.BendRange(), 12);
    EXPECT_EQ(c.Parameter(false, 1 * 128 + 8), 70);
    // Nothing is selected any more: an entry reaches no parameter.
    Feed(synth, {{0xB2, 6, 5}, {0xB2, 96, 0}});
    EXPECT_EQ(synth.At(0, 2).BendRange(), 12);
    EXPECT_EQ(synth.At(0, 2).Parameter(false, 1 * 128 + 8), 70);
  }
}

// Data entries and increments reach the parameter selected last, of either kind; a
// null select (127/127) ends that, and an entry with the select unknown leaves every
// parameter unknown.
TEST(GmReceiver, AppliesEntriesToTheParameterSelectedLast) {
  GmReceiver synth;
  Feed(synth, {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 50}, {0xB0, 97, 0},
               {0xB0, 99, 1}, {0xB0, 98, 8}, {0xB0, 6, 126}, {0xB0, 96, 0}, {0xB0, 96, 0}});
  EXPECT_EQ(synth.At(0, 0).BendRange(), 11);
  EXPECT_EQ(synth.At(0, 0).registeredFine.at(0), 50);
  EXPECT_EQ(synth.At(0, 0).Parameter(false, 1 * 128 + 8), 127) << "stepped no further than 127";
  // The registered select written again makes the registered kind the one reached.
  Feed(synth, {{0xB0, 100, 0}, {0xB0, 6, 4}});
  EXPECT_EQ(synth.At(0, 0).BendRange(), 4);
  Feed(synth, {{0xB0, 101, 127}, {0xB0, 100, 127}, {0xB0, 6, 9}, {0xB0, 96, 0}});
  EXPECT_EQ(synth.At(0, 0).BendRange(), 4);
  // An increment of a parameter never set leaves it unknown.
  Feed(synth, {{0xB0, 99, 2}, {0xB0, 98, 2}, {0xB0, 96, 0}});
  EXPECT_EQ(synth.At(0, 0).Parameter(false, 2 * 128 + 2), kUnknown);

  GmReceiver unknown(Start::Unknown);
  Feed(unknown, {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}});
  EXPECT_EQ(unknown.At(0, 0).BendRange(), 12);
  Feed(unknown, {{0xB1, 101, 0}, {0xB1, 6, 12}});
  EXPECT_EQ(unknown.At(0, 1).BendRange(), kUnknown) << "the select's LSB unknown";
}

// A bank select is applied at the next program change: a bank sent without one
// leaves the sound as it was.
TEST(GmReceiver, ChoosesABankAtTheProgramChange) {
  GmReceiver synth;
  Feed(synth, {{0xB4, 0, 8}, {0xB4, 32, 0}, {0xC4, 49, 0}});
  EXPECT_EQ(synth.At(0, 4).programBank, 8 * 128);
  Feed(synth, {{0xB4, 0, 0}});
  EXPECT_EQ(synth.At(0, 4).BankSelected(), 0);
  EXPECT_EQ(synth.At(0, 4).programBank, 8 * 128) << "bank 8's sound stays";
  Feed(synth, {{0xC4, 49, 0}});
  EXPECT_EQ(synth.At(0, 4).programBank, 0);
  GmReceiver unknown(Start::Unknown);
  Feed(unknown, {{0xC4, 49, 0}});
  EXPECT_EQ(unknown.At(0, 4).programBank, kUnknown);
}

// Keys: a note-on of velocity 0 releases, the hold pedals keep released keys
// sounding until lifted, all-notes-off releases as note-offs do, all-sound-off
// silences, and reset-all-controllers lifts the sustain pedal.
TEST(GmReceiver, KeepsTheKeysDownAndTheNotesSounding) {
  for (const int pedal : {64, 66, 69}) {
    SCOPED_TRACE(pedal);
    GmReceiver synth;
    Feed(synth, {{0x91, 60, 90}, {0x91, 64, 90}, {0x91, 60, 0}});
    EXPECT_EQ(synth.At(0, 1).sounding, std::set<int>{64});
    Feed(synth, {{0xB1, static_cast<std::uint8_t>(pedal), 127}, {0x81, 64, 0}, {0x91, 67, 90}, {0xB1, 123, 0}});
    EXPECT_TRUE(synth.At(0, 1).down.empty());
    EXPECT_EQ(synth.At(0, 1).sounding, (std::set<int>{64, 67})) << "held by the pedal";
    Feed(synth, {{0xB1, static_cast<std::uint8_t>(pedal), 0}});
    EXPECT_TRUE(synth.At(0, 1).sounding.empty());
    Feed(synth, {{0xB1, static_cast<std::uint8_t>(pedal), 127}, {0x91, 70, 90}, {0xB1, 120, 0}});
    EXPECT_TRUE(synth.At(0, 1).sounding.empty());
    EXPECT_TRUE(synth.Stuck().empty());
  }
  GmReceiver synth;
  Feed(synth, {{0xB1, 64, 127}, {0x91, 60, 90}, {0x81, 60, 0}, {0xB1, 121, 0}});
  EXPECT_TRUE(synth.At(0, 1).sounding.empty()) << "the sustain pedal lifted by the reset";
  Feed(synth, {{0xB1, 69, 127}, {0x91, 60, 90}, {0x81, 60, 0}, {0xB1, 121, 0}});
  EXPECT_EQ(synth.At(0, 1).sounding, std::set<int>{60}) << "hold 2 is not reset";
}

// Local control only parts the receiver's keyboard from its sound: the keys sent stay
// down. All-notes-off and each mode change release them.
TEST(GmReceiver, LocalControlLeavesTheKeysAndTheModeChangesReleaseThem) {
  for (const int number : {122, 123, 124, 125, 126, 127}) {
    SCOPED_TRACE(number);
    GmReceiver synth;
    Feed(synth, {{0x93, 60, 90}, {0xB3, static_cast<std::uint8_t>(number), 0}});
    EXPECT_EQ(synth.At(0, 3).down.size(), number == 122 ? 1u : 0u);
    EXPECT_EQ(synth.At(0, 3).Controller(7), 100) << "no setting changes";
  }
}

TEST(GmReceiver, NotesKeysStruckWhileDownAndKeysLeftSounding) {
  GmReceiver synth;
  synth.Feed(1, 0x9F, 40, 90, 10);
  synth.Feed(1, 0x9F, 40, 90, 20);
  synth.Feed(0, 0x9F, 40, 90, 30);
  synth.Feed(0, 0x92, 50, 90, 40);
  synth.Feed(0, 0xB2, 64, 127, 50);
  synth.Feed(0, 0x92, 50, 0, 60);
  synth.Feed(0, 0x92, 50, 90, 70);  // released under the pedal, struck again: fine
  synth.Feed(0, 0x92, 50, 0, 80);
  EXPECT_EQ(synth.Doubled(), std::vector<std::string>{"port 1 channel 16 key 40 struck at 20 while down"});
  EXPECT_EQ(synth.Stuck(), (std::vector<std::string>{"port 0 channel 3 key 50 still sounding under a hold pedal",
                                                     "port 0 channel 16 key 40 still down",
                                                     "port 1 channel 16 key 40 still down"}));
}

// A synth switched off and on again forgets everything sent.
TEST(GmReceiver, RestartsAsSwitchedOn) {
  GmReceiver synth(Start::Unknown);
  Feed(synth, {{0xB0, 7, 90}, {0xC0, 49, 0}, {0x90, 60, 90}});
  Feed(synth, {{0xB0, 7, 80}}, 1);
  synth.Restart(Start::GeneralMidi);
  for (const unsigned port : {0u, 1u}) {
    EXPECT_EQ(synth.At(port, 0).Controller(7), 100);
    EXPECT_EQ(synth.At(port, 0).program, 0);
    EXPECT_TRUE(synth.At(port, 0).sounding.empty());
  }
  EXPECT_EQ(synth.At(2, 5).Controller(7), 100) << "a channel first heard after the restart";
  EXPECT_TRUE(synth.Stuck().empty());
}

}  // namespace
}  // namespace qarn::test
