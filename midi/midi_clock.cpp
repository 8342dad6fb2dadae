#include "midi/midi_clock.h"

#include <utility>

void MidiClock::SetMidiClockCallback(MidiClockCallback callback) {
  std::shared_ptr<const MidiClockCallback> next;
  if (callback)
    next = std::make_shared<const MidiClockCallback>(std::move(callback));
  {
    std::scoped_lock lock(m_callbackMutex);
    m_midiClockCallback.swap(next);
  }
  // The previous callback goes here, outside the lock, unless a step still runs it.
}

void MidiClock::DoMidiClockCallback(double clicksPerMinute) {
  std::shared_ptr<const MidiClockCallback> callback;
  {
    std::scoped_lock lock(m_callbackMutex);
    callback = m_midiClockCallback;
  }
  if (!callback)
    throw std::bad_function_call();
  (*callback)(clicksPerMinute);
}
