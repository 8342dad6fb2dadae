#pragma once
// The how-to-play cursor of the MIDI show. The MIDI output fills its buffers some
// clocks ahead of playback; as this cursor is advanced to the tick of the buffer
// being filled, each change of tempo, tempo scale, meter or click it sees goes to
// the MIDI clock with that tick as its valid-at tick, so the clock switches exactly
// when it gets there. It also answers at which clock time and clocks per click the
// clock resumes after a caesura.

#include <cstdint>
#include <mutex>

#include "midi/how_to_play.h"
#include "midi/midi_clock.h"

class HowToPlayWithMidiClock : public HowToPlay {
 public:
  // Both must outlive the cursor; a copy drives the same clock.
  HowToPlayWithMidiClock(UserControls& userControls, MidiClock& midiClock);
  HowToPlayWithMidiClock(const HowToPlayWithMidiClock&) = default;
  HowToPlayWithMidiClock(HowToPlayWithMidiClock&&) = default;
  ~HowToPlayWithMidiClock() override = default;

  // The base advance, then a changed clock time and clocks per click to the clock,
  // valid at the requested tick (even when the cursor stopped at the last tick).
  // After a seek both are pushed once, since every change is reported afresh.
  void AdvanceToTickIndex(uint32_t tickIndex) override;
  // The same, with the caller's lock released around each call into the clock, so
  // the clock may call back into code that takes it. The cursor's own work runs
  // with the lock held.
  void AdvanceToTickIndexWithLock(uint32_t tickIndex, std::unique_lock<std::mutex>& lock);
  // Hands the clock time to the clock at once (valid-at 0).
  void SetHighSpeed() override;

  // For a caesura at the tick: the clock time and clocks per click in force at the
  // first beat at or after it. Either pointer may be null. Does not move the cursor.
  // std::out_of_range when no beat lies at or after the tick.
  void GetCaesuraResumeParams(uint32_t tickIndex, double* clockTime, int* clocksPerClick) const;

  // The user's tempo scale has just changed from `previousUserScale`: the clock's
  // current and queued clock times, worked out at the old scale, are brought to the
  // new one, each with the written tempo scale in force where it applies. The caller
  // holds the lock that guards this cursor.
  void RescaleClockTimes(double previousUserScale);

 private:
  // The written tempo-scale factor in force at the tick (1 where none is).
  double WrittenTempoScaleAt_(uint32_t tickIndex) const;

  template <typename Unlock>
  void PushClockChanges_(uint32_t validAt, Unlock&& aroundClockCall);

  MidiClock& m_midiClock;
};
