#pragma once
// A General MIDI receiver, written from the receiver's rules and not from the engine's
// tables, for tests that judge what a synth makes of everything a program sent: per
// port and channel the controllers, the bank and program a note sounds with, the
// registered and non-registered parameters, the pitch bend, the keys down and the
// notes sounding. It also notes what a synth cannot make sense of: a key struck while
// it is down (no note-off between), and keys left down or sounding at the end.
//
// The rules are General MIDI's (level 1, and the recommended practice for
// reset-all-controllers), set down here on their own: a receiver switched on starts as
// those recommendations list it. Reset-all-controllers (121) sets modulation to 0,
// expression to 127, the pedals 64 to 67 up, both parameter selects to null, the bend
// centred and the pressures to 0; volume, pan, bank and program, the sound and effect
// controllers, 68 and 69 and the parameters' values stay. All-notes-off (123) and the
// mode changes (124 to 127) release the channel's keys as note-offs would (a hold pedal
// still sustains them); all-sound-off (120) silences them; local control (122) leaves
// them. A note-on of velocity 0 is a note-off. A bank select applies at the next
// program change.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qarn::test {

class GmReceiver {
 public:
  static constexpr int kUnknown = -1;

  // Where a channel starts, and where a synth restarted goes:
  // - GeneralMidi: a receiver just switched on: volume 100, pan centred, expression
  //   127, the sound controllers 71 to 78 at 64, reverb send 40, bank 0 and program 0,
  //   no parameter selected, a bend range of 2 and the tunings centred, the rest at 0;
  // - Elsewhere: as GeneralMidi, but left by something before the program ran:
  //   modulation, volume, pan, expression and the sustain pedal at 33, the bend at
  //   1000 and the registered parameters 0 to 2 at 7;
  // - Unknown: nothing known, until the messages sent say.
  enum class Start { GeneralMidi, Elsewhere, Unknown };

  struct Channel {
    std::array<int, 128> controllers{};  // bank selects 0 and 32, parameter selects 98 to 101 among them
    int program = 0;
    int programBank = 0;  // the bank (MSB * 128 + LSB) the program was chosen from
    int bend = 8192;
    int channelPressure = 0;
    std::map<int, int> keyPressure;
    bool nonRegisteredSelected = false;  // the kind of parameter selected last
    // Parameter number (MSB * 128 + LSB) → data entry MSB (6) and LSB (38); a
    // parameter absent is unknown.
    std::map<int, int> registered, nonRegistered;
    std::map<int, int> registeredFine, nonRegisteredFine;
    std::map<int, int> down;  // key → velocity, struck and not released
    std::set<int> sounding;   // down, or released while a hold pedal is down

    static Channel At(Start start);

    int Controller(int number) const { return controllers[static_cast<std::size_t>(number)]; }
    // The bank selects sent (MSB * 128 + LSB), or unknown.
    int BankSelected() const;
    // The parameter of that kind and number's data entry MSB, or unknown.
    int Parameter(bool registered, int number) const;
    int BendRange() const { return Parameter(true, 0); }
    // A hold pedal (64, 66 or 69) down, false when not known to be.
    bool HoldPedalDown() const;
    // The parameter a data entry or increment reaches: null when the select is null
    // or unknown.
    std::map<int, int>* Selected(int& number, std::map<int, int>** fine = nullptr);
    bool SelectKnown() const;
  };

  explicit GmReceiver(Start start = Start::GeneralMidi) : m_start(start) {}

  // One short message as sent; `time` only names it in the faults noted.
  void Feed(unsigned port, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int64_t time = 0);
  // The synth switched off and on again (or re-patched on its panel): every channel
  // goes back to `start`, silent.
  void Restart(Start start);
  void Restart() { Restart(m_start); }

  // A channel's state (from 0); one never fed is at the start.
  const Channel& At(unsigned port, int channel);
  // The ports and channels fed so far.
  std::vector<std::pair<unsigned, int>> Channels() const;

  // Keys struck while down, one line each: "port 0 channel 2 key 60 struck at 1234
  // while down".
  const std::vector<std::string>& Doubled() const { return m_doubled; }
  // Keys still down, or sounding under a hold pedal, one line each.
  std::vector<std::string> Stuck() const;

  // Where a General MIDI receiver starts a controller.
  static int GeneralMidiDefault(int controller);

 private:
  Channel& Get(unsigned port, int channel);
  void Controller(Channel& c, int number, int value);

  Start m_start;
  std::map<std::pair<unsigned, int>, Channel> m_channels;
  std::vector<std::string> m_doubled;
};

}  // namespace qarn::test
