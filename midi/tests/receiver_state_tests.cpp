#include "midi/receiver_state.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "midi/tests/memory_midi_buffer.h"

namespace {

constexpr int16_t kUnknown = ReceiverState::kUnknown;


void Controller(ReceiverState& state, uint8_t number, uint8_t value, unsigned port = 0, uint8_t channel = 0) {
  state.Apply(port, static_cast<uint8_t>(0xB0 | channel), number, value);
}

// Selects the parameter and sets its value (MSB only).
void Parameter(ReceiverState& state, bool registered, uint8_t msb, uint8_t lsb, uint8_t value) {
  Controller(state, registered ? 101 : 99, msb);
  Controller(state, registered ? 100 : 98, lsb);
  Controller(state, 6, value);
}

// Reset-all-controllers as General MIDI's recommended practice has a receiver apply
// it: modulation 0, expression 127, the pedals 64 to 67 up, both selects null, the
// bend centred; everything else the channel holds stays.
TEST(ReceiverState, ResetAllControllersResetsWhatGeneralMidiResetsAndKeepsTheRest) {
  ReceiverState state(1);
  for (unsigned n = 0; n < 120; ++n) {
    if (n != 6 && n != 38 && n != 96 && n != 97 && (n < 98 || n > 101))
      Controller(state, static_cast<uint8_t>(n), 50);
  }
  Parameter(state, false, 1, 8, 70);
  state.Apply(0, 0xC0, 49, 0);
  state.Apply(0, 0xE0, 0, 100);
  state.Apply(0, 0x90, 60, 90);
  Controller(state, 121, 0);

  struct Case {
    uint8_t number;
    int16_t after;
  };
  const Case cases[] = {
      {1, 0},    {11, 127}, {64, 0},   {65, 0},   {66, 0},   {67, 0},   {98, 127}, {99, 127},
      {100, 127}, {101, 127}, {0, 50}, {32, 50}, {7, 50},   {10, 50},  {68, 50},  {69, 50},
      {71, 50},  {74, 50},  {91, 50},  {93, 50},
  };
  const ReceiverState::Channel& channel = *state.Find(0, 0);
  for (const Case& c : cases)
    EXPECT_EQ(c.after, channel.controllers[c.number]) << "controller " << int{c.number};
  EXPECT_EQ(8192, channel.bend);
  EXPECT_EQ(49, channel.program);
  ASSERT_NE(nullptr, channel.FindParameter(false, 1, 8));
  EXPECT_EQ(70, channel.FindParameter(false, 1, 8)->valueMsb) << "a parameter's value stays";
  EXPECT_TRUE(channel.keys.test(60)) << "a receiver may ignore all-notes-off too; the key waits for its note-off";
}

// Ten non-registered parameters of a song and the three registered ones a landing
// sets on one channel are all remembered: only what differs needs to go out again.
TEST(ReceiverState, ASongsParametersBesideTheEnginesOwnAreAllRemembered) {
  ReceiverState state(1);
  for (uint8_t lsb = 0; lsb < 10; ++lsb)
    Parameter(state, false, 1, lsb, static_cast<uint8_t>(20 + lsb));
  for (uint8_t lsb = 0; lsb < 3; ++lsb)
    Parameter(state, true, 0, lsb, 64);
  const ReceiverState::Channel& channel = *state.Find(0, 0);
  for (uint8_t lsb = 0; lsb < 10; ++lsb) {
    const ReceiverState::Parameter* parameter = channel.FindParameter(false, 1, lsb);
    ASSERT_NE(nullptr, parameter) << "non-registered 1/" << int{lsb};
    EXPECT_EQ(20 + lsb, parameter->valueMsb);
  }
  for (uint8_t lsb = 0; lsb < 3; ++lsb)
    ASSERT_NE(nullptr, channel.FindParameter(true, 0, lsb)) << "registered 0/" << int{lsb};
}

// Increments and decrements step the selected parameter's value.
TEST(ReceiverState, IncrementsStepTheSelectedParameter) {
  ReceiverState state(1);
  Parameter(state, true, 0, 0, 2);
  Controller(state, 96, 0);
  Controller(state, 96, 0);
  Controller(state, 97, 0);
  EXPECT_EQ(3, state.Find(0, 0)->FindParameter(true, 0, 0)->valueMsb);
}

// What is forgotten when: everything (a stop); one port (a send to it failed, or it
// was opened again), the others kept. Which controllers were set is kept: a landing
// sets them back to the start state, as the receiver may still hold them away.
TEST(ReceiverState, ForgettingLeavesUnknownWhatWasForgottenOnly) {
  const auto filled = [] {
    ReceiverState state(2);
    for (unsigned port = 0; port < 2; ++port) {
      Controller(state, 7, 90, port, 15);
      state.Apply(port, 0xCF, 49, 0);
      state.Apply(port, 0x9F, 60, 100);
    }
    return state;
  };
  struct Case {
    const char* name;
    void (*forget)(ReceiverState&);
    bool port0Known;
    bool port1Known;
  };
  const Case cases[] = {
      {"everything", [](ReceiverState& s) { s.Forget(); }, false, false},
      {"port 1", [](ReceiverState& s) { s.ForgetPort(1); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiverState state = filled();
    c.forget(state);
    for (unsigned port = 0; port < 2; ++port) {
      const bool known = port == 0 ? c.port0Known : c.port1Known;
      const ReceiverState::Channel& channel = *state.Find(port, 15);
      EXPECT_EQ(known ? 90 : kUnknown, channel.controllers[7]) << "port " << port;
      EXPECT_EQ(known ? 49 : kUnknown, channel.program) << "port " << port;
      EXPECT_EQ(known, channel.keys.test(60)) << "port " << port;
      EXPECT_EQ(!known, channel.touched.test(7)) << "port " << port;
      EXPECT_FALSE(channel.touched.test(74)) << "port " << port;
    }
  }
}

// A buffer's events apply port by port, on the port they went out on.
TEST(ReceiverState, ABufferAppliesOnItsOwnPorts) {
  MemoryMidiBuffer buffer(2);
  buffer.AddEventToBuffer(0, qarn_midi::VoiceEvent(0, 0xB0, 7, 80));
  buffer.AddEventToBuffer(1, qarn_midi::VoiceEvent(0, 0xB0, 7, 30));
  ReceiverState state(2);
  state.ApplyPort(buffer, 1);
  EXPECT_EQ(kUnknown, state.Find(0, 0)->controllers[7]);
  EXPECT_EQ(30, state.Find(1, 0)->controllers[7]);
  state.ApplyBuffer(buffer);
  EXPECT_EQ(80, state.Find(0, 0)->controllers[7]);
}

}  // namespace
