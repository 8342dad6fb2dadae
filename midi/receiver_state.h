#pragma once
// What the receivers on the output's ports hold, as a General MIDI receiver applies
// the messages sent to it: per port and channel the controllers, the parameter
// selected and the registered and non-registered parameters' values, the pitch bend,
// the program and the keys down. A value never sent is unknown. A key stays down until
// its note-off: a receiver may ignore an all-notes-off, and a note-off too many is harmless. The storage is made
// once for the port count; applying a message allocates nothing, so the clock step
// can keep it.
//
// No lock: the owner serialises access (see MidiOutput).

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "core/voice_track.h"

class MidiBuffer;

class ReceiverState {
 public:
  static constexpr int16_t kUnknown = -1;
  // Parameters a channel remembers: room for a song's own (ten or more on one channel)
  // beside the engine's three; the one set longest ago gives way (and is then unknown).
  static constexpr std::size_t kParameterSlots = 24;

  struct Parameter {
    bool registered = true;
    uint8_t msb = 127;
    uint8_t lsb = 127;
    int16_t valueMsb = kUnknown;  // controller 6
    int16_t valueLsb = kUnknown;  // controller 38
    uint32_t age = 0;
  };

  struct Channel {
    Channel() { controllers.fill(kUnknown); }
    std::array<int16_t, 128> controllers;
    int16_t program = kUnknown;
    int32_t bend = kUnknown;  // 14 bits, 8192 centred
    // Which kind of select came last: a data entry sets that kind's parameter.
    bool nonRegisteredSelected = false;
    std::array<Parameter, kParameterSlots> parameters{};
    std::size_t parameterCount = 0;
    // Controllers set by a message before the record forgot them: the receiver may
    // still hold a value away from the start state there, which a landing sets back.
    std::bitset<128> touched;
    std::bitset<128> keys;
    std::array<uint8_t, 128> velocities{};  // of the keys down, for their release

    const Parameter* FindParameter(bool registered, uint8_t msb, uint8_t lsb) const;
    // The parameter a data entry reaches now; null when none is selected or the select is unknown.
    Parameter* Selected();
    bool SelectKnown() const;
  };

  explicit ReceiverState(unsigned ports = 0);

  unsigned GetPortCount() const { return static_cast<unsigned>(m_channels.size() / 16); }
  // Null outside the ports.
  Channel* Find(unsigned port, unsigned channel);
  const Channel* Find(unsigned port, unsigned channel) const;

  void Apply(unsigned port, uint8_t status, uint8_t data1, uint8_t data2);
  void Apply(unsigned port, const qarn_midi::VoiceEvent& event) {
    Apply(port, event.GetStatus(), event.GetData1(), event.GetData2());
  }
  // Every event the buffer holds, port by port.
  void ApplyBuffer(MidiBuffer& buffer);
  // The events the buffer holds for one port.
  void ApplyPort(MidiBuffer& buffer, unsigned port);
  // All notes off and reset all controllers on every channel of every port (the keys stay down).
  void ApplyAllNotesOff();

  // Everything unknown again, no key down; which controllers were set is kept (touched).
  void Forget();
  enum class Keys : uint8_t { Release, Keep };
  // The port's channels only, as Forget; with Keys::Keep the keys down stay down (a send
  // that failed may not have released them).
  void ForgetPort(unsigned port, Keys keys = Keys::Release);
  // The keys the buffer strikes on the port count as down, whatever else it carries
  // (a send that failed may have struck them); nothing else changes.
  void PressPort(MidiBuffer& buffer, unsigned port);

 private:
  std::vector<Channel> m_channels;  // port * 16 + channel
  uint32_t m_age = 0;
};

// Where a buffer being filled learns what the receivers will hold when it is sent:
// what was sent, the buffers filled before it and not yet sent, and its own events so far.
class ReceiverSource {
 public:
  virtual void ExpectedReceivers(MidiBuffer& current, ReceiverState& out) = 0;

 protected:
  ~ReceiverSource() = default;
};
