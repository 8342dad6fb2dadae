#include "midi/midi_clock.h"

#include <utility>

void MidiClock::SetMidiClockCallback(MidiClockCallback callback) { m_midiClockCallback = std::move(callback); }

void MidiClock::DoMidiClockCallback(double clicksPerMinute) { m_midiClockCallback(clicksPerMinute); }
