#include "testing/gm_receiver.h"

#include <algorithm>
#include <sstream>

namespace qarn::test {

namespace {

constexpr int kBankMsb = 0, kBankLsb = 32, kDataEntry = 6, kDataEntryFine = 38;
constexpr int kIncrement = 96, kDecrement = 97;
constexpr int kNonRegisteredLsb = 98, kNonRegisteredMsb = 99, kRegisteredLsb = 100, kRegisteredMsb = 101;
constexpr int kAllSoundOff = 120, kResetAllControllers = 121, kLocalControl = 122, kAllNotesOff = 123;
constexpr int kOmniOff = 124, kOmniOn = 125, kMonoOn = 126, kPolyOn = 127;

std::string Where(unsigned port, int channel, int key) {
  std::ostringstream text;
  text << "port " << port << " channel " << channel + 1 << " key " << key;
  return text.str();
}

void Release(GmReceiver::Channel& c, int key) {
  c.down.erase(key);
  if (!c.HoldPedalDown())
    c.sounding.erase(key);
}

// A receiver switched on, controller by controller, as General MIDI sets it up (level
// 1, with the values its level 2 fixes where level 1 leaves them to the maker): every
// controller not listed starts at 0 (the bank, modulation, the pedals, chorus send
// and the rest).
struct PowerOn {
  int first, last;  // controllers
  int value;
};
constexpr PowerOn kPowerOn[] = {
    {7, 7, 100},    // channel volume
    {10, 10, 64},   // pan: centre
    {11, 11, 127},  // expression: full
    {71, 78, 64},   // the sound controllers (resonance, release, attack, brightness,
                    // decay, vibrato rate, depth and delay): the program's own sound
    {91, 91, 40},   // reverb send
    {98, 101, 127}, // both parameter selects: the null parameter
};

// What reset-all-controllers sets, by the recommended practice for it (and nothing
// else: volume, pan, the bank, the program, the sends, the sound controllers, the
// other pedals and every parameter's value stay).
struct ResetTo {
  int first, last;
  int value;
};
constexpr ResetTo kReset[] = {
    {1, 1, 0},      // modulation
    {11, 11, 127},  // expression
    {64, 67, 0},    // sustain, portamento, sostenuto, soft
    {98, 101, 127}, // the parameter selects: null
};

// Registered parameters a receiver starts with: bend range 2 semitones, fine and
// coarse tuning centred (MSB, LSB).
constexpr std::array<std::array<int, 3>, 3> kPowerOnParameters{{{0, 2, 0}, {1, 64, 0}, {2, 64, 0}}};

}  // namespace

int GmReceiver::GeneralMidiDefault(int controller) {
  for (const PowerOn& entry : kPowerOn) {
    if (controller >= entry.first && controller <= entry.last)
      return entry.value;
  }
  return 0;
}

GmReceiver::Channel GmReceiver::Channel::At(Start start) {
  Channel c;
  if (start == Start::Unknown) {
    c.controllers.fill(kUnknown);
    c.program = c.programBank = c.bend = c.channelPressure = kUnknown;
    return c;
  }
  for (int n = 0; n < 128; ++n)
    c.controllers[static_cast<std::size_t>(n)] = GeneralMidiDefault(n);
  for (const auto& [number, msb, lsb] : kPowerOnParameters) {
    c.registered[number] = msb;
    c.registeredFine[number] = lsb;
  }
  if (start == Start::Elsewhere) {
    for (const int n : {1, 7, 10, 11, 64})
      c.controllers[static_cast<std::size_t>(n)] = 33;
    c.bend = 1000;
    c.registered = {{0, 7}, {1, 7}, {2, 7}};
  }
  return c;
}

int GmReceiver::Channel::BankSelected() const {
  const int msb = Controller(kBankMsb), lsb = Controller(kBankLsb);
  return msb == kUnknown || lsb == kUnknown ? kUnknown : msb * 128 + lsb;
}

int GmReceiver::Channel::Parameter(bool isRegistered, int number) const {
  const std::map<int, int>& values = isRegistered ? registered : nonRegistered;
  const auto found = values.find(number);
  return found == values.end() ? kUnknown : found->second;
}

bool GmReceiver::Channel::HoldPedalDown() const {
  constexpr std::array<int, 3> kHoldPedals{64, 66, 69};
  return std::any_of(kHoldPedals.begin(), kHoldPedals.end(), [&](int pedal) { return Controller(pedal) >= 64; });
}

bool GmReceiver::Channel::SelectKnown() const {
  const int msb = Controller(nonRegisteredSelected ? kNonRegisteredMsb : kRegisteredMsb);
  const int lsb = Controller(nonRegisteredSelected ? kNonRegisteredLsb : kRegisteredLsb);
  return msb != kUnknown && lsb != kUnknown;
}

std::map<int, int>* GmReceiver::Channel::Selected(int& number, std::map<int, int>** fine) {
  const int msb = Controller(nonRegisteredSelected ? kNonRegisteredMsb : kRegisteredMsb);
  const int lsb = Controller(nonRegisteredSelected ? kNonRegisteredLsb : kRegisteredLsb);
  if (msb == kUnknown || lsb == kUnknown || (msb == 127 && lsb == 127))
    return nullptr;
  number = msb * 128 + lsb;
  if (fine != nullptr)
    *fine = nonRegisteredSelected ? &nonRegisteredFine : &registeredFine;
  return nonRegisteredSelected ? &nonRegistered : &registered;
}

GmReceiver::Channel& GmReceiver::Get(unsigned port, int channel) {
  const auto found = m_channels.find({port, channel});
  if (found != m_channels.end())
    return found->second;
  return m_channels.emplace(std::pair{port, channel}, Channel::At(m_start)).first->second;
}

const GmReceiver::Channel& GmReceiver::At(unsigned port, int channel) { return Get(port, channel); }

std::vector<std::pair<unsigned, int>> GmReceiver::Channels() const {
  std::vector<std::pair<unsigned, int>> channels;
  for (const auto& [where, c] : m_channels)
    channels.push_back(where);
  return channels;
}

void GmReceiver::Restart(Start start) {
  m_start = start;
  for (auto& [where, c] : m_channels)
    c = Channel::At(start);
}

void GmReceiver::Controller(Channel& c, int number, int value) {
  int parameter = 0;
  std::map<int, int>* fine = nullptr;
  switch (number) {
    case kDataEntry:
    case kDataEntryFine:
    case kIncrement:
    case kDecrement:
      if (!c.SelectKnown()) {
        // Some parameter took it: which one, nobody knows.
        c.registered.clear();
        c.nonRegistered.clear();
        c.registeredFine.clear();
        c.nonRegisteredFine.clear();
      } else if (auto* values = c.Selected(parameter, &fine); values == nullptr) {
        // No parameter selected: nothing changes.
      } else if (number == kDataEntry || number == kDataEntryFine) {
        (*(number == kDataEntry ? values : fine))[parameter] = value;
      } else if (values->contains(parameter)) {
        (*values)[parameter] = std::clamp((*values)[parameter] + (number == kIncrement ? 1 : -1), 0, 127);
      }
      return;
    case kNonRegisteredLsb:
    case kNonRegisteredMsb:
    case kRegisteredLsb:
    case kRegisteredMsb:
      c.nonRegisteredSelected = number <= kNonRegisteredMsb;
      c.controllers[static_cast<std::size_t>(number)] = value;
      return;
    case kResetAllControllers:
      for (const ResetTo& entry : kReset) {
        for (int n = entry.first; n <= entry.last; ++n)
          c.controllers[static_cast<std::size_t>(n)] = entry.value;
      }
      c.nonRegisteredSelected = false;
      c.bend = 8192;  // centred
      c.channelPressure = 0;
      c.keyPressure.clear();
      break;
    case kAllSoundOff:
      c.down.clear();
      c.sounding.clear();
      return;
    case kLocalControl:
      // Connects or parts the receiver's own keyboard and its sound: the notes stay.
      c.controllers[kLocalControl] = value;
      return;
    case kAllNotesOff:
    case kOmniOff:
    case kOmniOn:
    case kMonoOn:
    case kPolyOn:
      // All-notes-off, and the mode changes, which end the notes as it does.
      for (const auto& [key, velocity] : std::map<int, int>(c.down))
        Release(c, key);
      return;
    default:
      c.controllers[static_cast<std::size_t>(number)] = value;
      break;
  }
  // A pedal lifted ends the notes it held.
  if (!c.HoldPedalDown()) {
    c.sounding.clear();
    for (const auto& [key, velocity] : c.down)
      c.sounding.insert(key);
  }
}

void GmReceiver::Feed(unsigned port, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int64_t time) {
  if (status < 0x80 || status >= 0xF0)
    return;
  const int channel = status & 0x0F;
  Channel& c = Get(port, channel);
  switch (status & 0xF0) {
    case 0x90:
      if (data2 > 0) {
        if (c.down.contains(data1)) {
          std::ostringstream text;
          text << Where(port, channel, data1) << " struck at " << time << " while down";
          m_doubled.push_back(text.str());
        }
        c.down[data1] = data2;
        c.sounding.insert(data1);
        return;
      }
      [[fallthrough]];
    case 0x80:
      Release(c, data1);
      return;
    case 0xA0:
      c.keyPressure[data1] = data2;
      return;
    case 0xB0:
      Controller(c, data1, data2);
      return;
    case 0xC0:
      c.program = data1;
      c.programBank = c.BankSelected();
      return;
    case 0xD0:
      c.channelPressure = data1;
      return;
    case 0xE0:
      c.bend = data1 | data2 << 7;
      return;
    default:
      return;
  }
}

std::vector<std::string> GmReceiver::Stuck() const {
  std::vector<std::string> stuck;
  for (const auto& [where, c] : m_channels) {
    for (const int key : c.sounding) {
      stuck.push_back(Where(where.first, where.second, key) +
                      (c.down.contains(key) ? " still down" : " still sounding under a hold pedal"));
    }
  }
  return stuck;
}

}  // namespace qarn::test
