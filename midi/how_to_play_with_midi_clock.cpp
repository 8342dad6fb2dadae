/*
 * Feeds the tempo and click values the cursor finds to the MIDI clock. Both advance methods move
 * the base cursor first and then run PushClockChanges_, which asks what changed and hands each new
 * value over with the tick from which it applies; they differ in whether a lock is released around
 * the clock calls. GetCaesuraResumeParams and RescaleClockTimes work from the song's sequences
 * instead, without moving the cursor, and share WrittenTempoScaleAt_ for the song's own tempo
 * factor.
 */
#include "midi/how_to_play_with_midi_clock.h"

#include <stdexcept>

HowToPlayWithMidiClock::HowToPlayWithMidiClock(UserControls& userControls, MidiClock& midiClock)
    : HowToPlay(userControls), m_midiClock(midiClock) {}

template <typename AroundClockCall>
void HowToPlayWithMidiClock::PushClockChanges_(uint32_t validAt, AroundClockCall&& aroundClockCall) {
  if (UpdateClockTime()) {
    // Read into a local before the call: aroundClockCall may release the lock, and the cursor's
    // state may not be read then.
    const double clockTime = GetClockTime();
    aroundClockCall([&] { m_midiClock.SetClockTime(clockTime, validAt); });
  }
  if (UpdateClocksPerClick()) {
    const int clocksPerClick = GetClocksPerClick();
    aroundClockCall([&] { m_midiClock.SetClocksPerClick(clocksPerClick, validAt); });
  }
}

void HowToPlayWithMidiClock::AdvanceToTickIndex(uint32_t tickIndex) {
  HowToPlay::AdvanceToTickIndex(tickIndex);
  PushClockChanges_(tickIndex, [](auto&& call) { call(); });
}

// The lock must be owned on entry, since std::unique_lock::unlock throws std::system_error
// otherwise.
void HowToPlayWithMidiClock::AdvanceToTickIndexWithLock(uint32_t tickIndex, std::unique_lock<std::mutex>& lock) {
  HowToPlay::AdvanceToTickIndex(tickIndex);
  PushClockChanges_(tickIndex, [&lock](auto&& call) {
    // Retaken even when the clock throws, so the caller's lock is as it expects.
    lock.unlock();
    struct Relock {
      std::unique_lock<std::mutex>& lock;
      ~Relock() { lock.lock(); }
    } relock{lock};
    call();
  });
}

void HowToPlayWithMidiClock::SetHighSpeed() {
  HowToPlay::SetHighSpeed();
  m_midiClock.SetClockTime(GetClockTime(), 0);
}

void HowToPlayWithMidiClock::GetCaesuraResumeParams(uint32_t tickIndex, double* clockTime, int* clocksPerClick) const {
  const auto& barsBeats = BarsBeatsSequence();
  const size_t beat = barsBeats.LowerBound(tickIndex);
  if (beat >= barsBeats.size()) {
    throw std::out_of_range("HowToPlayWithMidiClock exceeded the limits of the beat map.");
  }
  // Tempo, scale, meter and click are all looked up at the beat's tick rather than the requested
  // one, so a change between the two already counts.
  const uint32_t b = barsBeats[beat].tick;

  if (clockTime != nullptr) {
    const TL::Tempo& tempo = TempoSequence()[TempoSequence().InForceIndex(b)];
    *clockTime = tempo.seconds_per_clock() /
                 LimitTempoScaleToAllowedRange(GetUserControls().GetTempoScale() * WrittenTempoScaleAt_(b));
  }

  if (clocksPerClick != nullptr) {
    const TL::Meter& meter = MeterSequence()[MeterSequence().InForceIndex(b)];
    *clocksPerClick = meter.clocks_per_click;
    const auto& clicks = ClickSequence();
    if (!clicks.empty()) {
      // UpperBound finds the first click starting after b, so the one before it is the last to
      // start at or before b; 0 means none has started. That click may have ended already, hence
      // the range test. A click value of 12 with 8 notated 32nds per click gives 12 × 24 / 8 = 36
      // clocks.
      const size_t upper = clicks.UpperBound(b);
      if (upper > 0) {
        const auto& click = clicks[upper - 1];
        // Meters without notated 32nd notes per click are refused when the song is loaded.
        if (click.start() <= b && b < click.end()) {
          *clocksPerClick = click.int_value() * 24 / meter.notated_32_per_click();
        }
      }
    }
  }
}

double HowToPlayWithMidiClock::WrittenTempoScaleAt_(uint32_t tickIndex) const {
  const auto& scales = TempoScaleSequence();
  if (scales.empty())
    return 1.0;
  const size_t upper = scales.UpperBound(tickIndex);
  if (upper == 0)
    return 1.0;
  const auto& scale = scales[upper - 1];
  // The end tick is exclusive: a factor of 0.5 from 480 to 960 applies at 959, while 960 gives
  // 1.0.
  return scale.start() <= tickIndex && tickIndex < scale.end() ? scale.float_value() : 1.0;
}

// The user controls must already hold the new scale. Going from 1.0 to 2.0 with a written factor
// of 1 gives a ratio of 0.5, halving the clock time if the range admits both; when both products
// are limited to the same bound, the ratio is 1.
void HowToPlayWithMidiClock::RescaleClockTimes(double previousUserScale) {
  const double userScale = GetUserControls().GetTempoScale();
  // A clock time is seconds per clock over the effective scale, so it moves by the
  // old effective scale over the new one; the limits of the range may differ per tick.
  m_midiClock.RescaleClockTimes([this, previousUserScale, userScale](uint32_t tickIndex) {
    const double written = WrittenTempoScaleAt_(tickIndex);
    return LimitTempoScaleToAllowedRange(previousUserScale * written) /
           LimitTempoScaleToAllowedRange(userScale * written);
  });
}
