#pragma once
// The MidiPlayer over the platform clock (StandardMidiClockImpl) and output
// (MidiOutputWin32). By default the clock keeps a timer thread of its own and the
// output plays on the process's MIDI backend; tests and the fast mode of the
// command-line player hand in a timer (a ManualTimer) and a backend.

#include <memory>
#include <string>

#include "midi_app_core/midi_player.h"

class StandardMidiClockImpl;

namespace qarn::mme {
class MidiBackend;
class Timer;
}  // namespace qarn::mme

// What the engine plays on: all null means the process's MIDI backend and timer
// threads of the clock's and output's own. `timer` paces the clock and, unless
// `guiTimer` is given, also the output's delayed position reports. A driver that
// fires a manual clock timer's earliest request needs the reports on a timer of
// their own: a report's request may come before the clock's own next one (the
// clock's first step runs on the clock's thread) and would move time past it.
// All must outlive the player.
struct MidiPlayerDevices {
  qarn::mme::Timer* timer = nullptr;
  qarn::mme::MidiBackend* backend = nullptr;
  qarn::mme::Timer* guiTimer = nullptr;
};

class StandardMidiPlayer : public MidiPlayer {
 public:
  ~StandardMidiPlayer() override;

  MidiClock& GetMidiClock() override;
  // The output's threads end and the output goes before the clock it uses.
  void Shutdown() override;

 protected:
  StandardMidiPlayer(unsigned char portCount, const std::string& showDirectory, MidiPlayerDevices devices = {});

  // Opens the output's stream device (the first output device of the backend).
  void CreateSynthOutput();

 private:
  void CreateMidiClock();

  MidiPlayerDevices m_devices;
  std::unique_ptr<StandardMidiClockImpl> m_clock;
};
