#pragma once
// A MIDI clock whose timer only records: tests call Step() in place of the timer
// firing, so time is driven, never waited for.

#include <vector>

#include "midi/standard_midi_clock.h"

class ManualMidiClock : public StandardMidiClock {
 public:
  ManualMidiClock() {
    SetMidiClockCallback([this](double clicksPerMinute) { callbacks.push_back(clicksPerMinute); });
  }

  // One timer expiry.
  bool Step() { return AdvanceClock(); }
  bool StepTimes(int count) {
    bool scheduled = true;
    for (int i = 0; i < count && scheduled; ++i) {
      scheduled = Step();
    }
    return scheduled;
  }

  std::vector<double> timers;     // every SetClockTimer, in seconds
  std::vector<double> callbacks;  // every clock callback, in clicks per minute
  int starts = 0;

 protected:
  void SetClockTimer(double seconds) override { timers.push_back(seconds); }
  void StartClock() override { ++starts; }
};
