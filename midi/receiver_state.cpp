/*
 * Mirrors what each receiving channel holds by interpreting outgoing channel messages one at a
 * time. Whole buffers are replayed through the same single-message path in stored order, which
 * matters because a data entry takes its meaning from the selects before it. When a send's outcome
 * is uncertain, the forgetting functions return channels to unknown, and the pressing one only
 * adds keys that may be sounding. One age counter, shared by all channels, decides which
 * remembered parameter gives way when a channel's slots are full.
 */
#include "midi/receiver_state.h"

#include <algorithm>

#include "core/voice_message.h"
#include "midi/midi_buffer.h"

namespace {

using namespace std_midi::cc;

void ResetAllControllers(ReceiverState::Channel& channel) {
  // What General MIDI's recommended practice resets: modulation, expression, the
  // pedals 64 to 67, both parameter selects, the bend and the pressures (not kept
  // here). Volume, pan, bank, program, the sound and effect controllers, 68 and 69
  // and the parameters' values stay.
  channel.controllers[1] = 0;
  channel.controllers[11] = 127;
  for (uint8_t pedal = 64; pedal <= 67; ++pedal)
    channel.controllers[pedal] = 0;
  // The loop relies on the four select controllers having consecutive numbers. 127 in both halves
  // is the null selection: known, but pointing at no parameter, so a later data entry changes
  // nothing.
  for (uint8_t select = kNonRegisteredLsb; select <= kRegisteredMsb; ++select)
    channel.controllers[select] = 127;
  channel.nonRegisteredSelected = false;
  channel.bend = 8192;
}

}  // namespace

const ReceiverState::Parameter* ReceiverState::Channel::FindParameter(bool registered, uint8_t msb,
                                                                      uint8_t lsb) const {
  for (std::size_t i = 0; i < parameterCount; ++i) {
    const Parameter& parameter = parameters[i];
    if (parameter.registered == registered && parameter.msb == msb && parameter.lsb == lsb)
      return &parameter;
  }
  return nullptr;
}

// Both halves of the pair selected last must be known. After controller 101 alone on a fresh
// channel, the low half is still kUnknown and the result is false.
bool ReceiverState::Channel::SelectKnown() const {
  const uint8_t msb = nonRegisteredSelected ? kNonRegisteredMsb : kRegisteredMsb;
  const uint8_t lsb = nonRegisteredSelected ? kNonRegisteredLsb : kRegisteredLsb;
  return controllers[msb] != kUnknown && controllers[lsb] != kUnknown;
}

ReceiverState::Parameter* ReceiverState::Channel::Selected() {
  if (!SelectKnown())
    return nullptr;
  const bool registered = !nonRegisteredSelected;
  const auto msb = static_cast<uint8_t>(controllers[registered ? kRegisteredMsb : kNonRegisteredMsb]);
  const auto lsb = static_cast<uint8_t>(controllers[registered ? kRegisteredLsb : kNonRegisteredLsb]);
  if (msb == 127 && lsb == 127)
    return nullptr;
  if (const Parameter* found = FindParameter(registered, msb, lsb))
    return const_cast<Parameter*>(found);
  // Until the slots are full, the new entry goes right behind those in use; after that it
  // overwrites the one with the lowest age.
  std::size_t slot = parameterCount;
  if (parameterCount < parameters.size()) {
    ++parameterCount;
  } else {
    slot = static_cast<std::size_t>(
        std::min_element(parameters.begin(), parameters.end(),
                         [](const Parameter& a, const Parameter& b) { return a.age < b.age; }) -
        parameters.begin());
  }
  // The age starts at 0, so the caller must stamp the entry; otherwise it would be the first to
  // give way at the next eviction.
  parameters[slot] = Parameter{registered, msb, lsb, kUnknown, kUnknown, 0};
  return &parameters[slot];
}

ReceiverState::ReceiverState(unsigned ports) : m_channels(std::size_t{ports} * 16) {}

ReceiverState::Channel* ReceiverState::Find(unsigned port, unsigned channel) {
  // Channels lie port by port: port 1, channel 2 is index 18. The mask keeps a channel above 15
  // from reaching into the next port.
  const std::size_t index = std::size_t{port} * 16 + (channel & 0x0F);
  return index < m_channels.size() ? &m_channels[index] : nullptr;
}

const ReceiverState::Channel* ReceiverState::Find(unsigned port, unsigned channel) const {
  const std::size_t index = std::size_t{port} * 16 + (channel & 0x0F);
  return index < m_channels.size() ? &m_channels[index] : nullptr;
}

void ReceiverState::Apply(unsigned port, uint8_t status, uint8_t data1, uint8_t data2) {
  Channel* channel = Find(port, status & 0x0F);
  if (channel == nullptr || status < 0x80 || status >= 0xF0)
    return;
  // Seven bits keep the data bytes inside the 128-entry arrays and bitsets they index below.
  data1 &= 0x7F;
  data2 &= 0x7F;
  switch (status & 0xF0) {
    case 0x80:
      channel->keys.reset(data1);
      return;
    case 0x90:
      // A note-on with velocity 0 is a release, so it clears the key.
      channel->keys.set(data1, data2 != 0);
      channel->velocities[data1] = data2;
      return;
    case 0xC0:
      channel->program = data1;
      return;
    case 0xE0:
      // The first data byte holds the low seven bits: 0 and 64 give 64 * 128 = 8192, the centre.
      channel->bend = data1 | (data2 << 7);
      return;
    case 0xB0:
      break;
    default:
      return;
  }
  switch (data1) {
    case kDataEntry:
    case kDataEntryLsb:
    case kDataIncrement:
    case kDataDecrement: {
      // Checked before Selected, which returns null both for an unknown select and for the null
      // selection. Only the unknown one casts doubt on the stored values.
      if (!channel->SelectKnown()) {
        // Some parameter changed, which one is not known.
        for (std::size_t i = 0; i < channel->parameterCount; ++i)
          channel->parameters[i].valueMsb = channel->parameters[i].valueLsb = kUnknown;
        return;
      }
      Parameter* parameter = channel->Selected();
      if (parameter == nullptr)
        return;
      // Incrementing first makes every stamp newer than the 0 of a fresh entry. Steps up and down
      // count as use too.
      parameter->age = ++m_age;
      if (data1 == kDataEntry) {
        parameter->valueMsb = data2;
      } else if (data1 == kDataEntryLsb) {
        parameter->valueLsb = data2;
      } else if (parameter->valueMsb != kUnknown) {
        const int step = data1 == kDataIncrement ? 1 : -1;
        // A step moves the high value only and stops at the ends: 127 plus 1 stays 127. An unknown
        // value stays unknown, as there is nothing to count from.
        parameter->valueMsb = static_cast<int16_t>(std::clamp(parameter->valueMsb + step, 0, 127));
      }
      return;
    }
    case kNonRegisteredLsb:
    case kNonRegisteredMsb:
      channel->nonRegisteredSelected = true;
      channel->controllers[data1] = data2;
      return;
    case kRegisteredLsb:
    case kRegisteredMsb:
      channel->nonRegisteredSelected = false;
      channel->controllers[data1] = data2;
      return;
    // Must be handled here, because its number lies above kAllSoundOff and the cut-off after the
    // switch would drop it.
    case kResetAllControllers:
      ResetAllControllers(*channel);
      return;
    case kLocalControl:
      return;
    default:
      break;
  }
  // All sound off, all notes off and the mode changes: a receiver may ignore them, so
  // the keys stay down until their note-offs go out.
  if (data1 >= kAllSoundOff)
    return;
  channel->controllers[data1] = data2;
}

void ReceiverState::ApplyBuffer(MidiBuffer& buffer) {
  // Ports that only one side has are left out.
  const unsigned ports = std::min<unsigned>(buffer.GetPortCount(), GetPortCount());
  for (unsigned port = 0; port < ports; ++port)
    ApplyPort(buffer, port);
}

namespace {

// Calls `each(status, data1, data2)` for every event the buffer stores for the port.
template <typename Each>
void ForEachStoredEvent(MidiBuffer& buffer, unsigned port, Each&& each) {
  const auto wirePort = static_cast<unsigned char>(port);
  const std::size_t count = buffer.GetStoredEventCount(wirePort);
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    if (buffer.GetStoredEvent(wirePort, i, status, data1, data2))
      each(status, data1, data2);
  }
}

}  // namespace

void ReceiverState::ApplyPort(MidiBuffer& buffer, unsigned port) {
  if (port >= GetPortCount())
    return;
  ForEachStoredEvent(buffer, port, [&](uint8_t status, uint8_t data1, uint8_t data2) { Apply(port, status, data1, data2); });
}

void ReceiverState::ApplyAllNotesOff() {
  for (Channel& channel : m_channels)
    ResetAllControllers(channel);
}

namespace {

void ForgetChannel(ReceiverState::Channel& channel, ReceiverState::Keys keys = ReceiverState::Keys::Release) {
  // Starts from the marks already there, so forgetting twice loses none: a volume set once keeps
  // bit 7 even when its value is already unknown at the second call.
  std::bitset<128> touched = channel.touched;
  for (std::size_t number = 0; number < channel.controllers.size(); ++number) {
    if (channel.controllers[number] != ReceiverState::kUnknown)
      touched.set(number);
  }
  const std::bitset<128> down = channel.keys;
  const std::array<uint8_t, 128> velocities = channel.velocities;
  // Overwrites the whole channel, so whatever is to survive has to be copied out before this line.
  channel = ReceiverState::Channel();
  channel.touched = touched;
  if (keys == ReceiverState::Keys::Keep) {
    channel.keys = down;
    channel.velocities = velocities;
  }
}

}  // namespace

void ReceiverState::Forget() {
  for (Channel& channel : m_channels)
    ForgetChannel(channel);
}

void ReceiverState::ForgetPort(unsigned port, Keys keys) {
  for (unsigned channel = 0; channel < 16; ++channel) {
    if (Channel* found = Find(port, channel))
      ForgetChannel(*found, keys);
  }
}

void ReceiverState::PressPort(MidiBuffer& buffer, unsigned port) {
  if (port >= GetPortCount())
    return;
  ForEachStoredEvent(buffer, port, [&](uint8_t status, uint8_t data1, uint8_t data2) {
    // Releases are skipped, so a key struck and released within the same buffer still counts as
    // down.
    if ((status & 0xF0) != 0x90 || (data2 & 0x7F) == 0)
      return;
    // Find cannot return null here: the port was checked above and the channel is masked to 0 to
    // 15.
    Channel& channel = *Find(port, status & 0x0F);
    channel.keys.set(data1 & 0x7F);
    channel.velocities[data1 & 0x7F] = data2 & 0x7F;
  });
}
