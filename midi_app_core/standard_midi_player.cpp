/*
 * Builds the clock and the MIDI output that a MidiPlayer plays through, and takes them down again.
 * The clock is made first because the output is given a reference to it, and both ways of ending
 * drop the output before the clock. Devices passed in replace the defaults and are not owned.
 */
#include "midi_app_core/standard_midi_player.h"

#include <utility>

#include "midi/midi_output_win32.h"
#include "midi/standard_midi_clock_impl.h"
#include "platform/mme/midi_backends.h"

StandardMidiPlayer::StandardMidiPlayer(unsigned char portCount, const std::string& showDirectory,
                                       MidiPlayerDevices devices)
    : MidiPlayer(showDirectory), m_devices(devices) {
  CreateMidiClock();
  qarn::mme::MidiBackend& backend = m_devices.backend ? *m_devices.backend : qarn::mme::GetMidiBackend();
  qarn::mme::Timer* guiTimer = m_devices.guiTimer != nullptr ? m_devices.guiTimer : m_devices.timer;
  // The base class gets a factory, not a finished output, because it supplies the callbacks, clock
  // and player lock that the output is built with.
  CreateMidiOutput(portCount, [portCount, &backend, guiTimer](auto fill, auto downbeat, auto stopped,
                                                              auto clockIsActive, auto checkCaesura, MidiClock& clock,
                                                              std::recursive_mutex* playerLock) {
    return std::make_unique<MidiOutputWin32>(portCount, std::move(fill), std::move(downbeat), std::move(stopped),
                                             std::move(clockIsActive), std::move(checkCaesura), clock, playerLock,
                                             backend, guiTimer);
  });
}

// This cannot be left to the members' own destruction: m_clock would be destroyed before the base
// class's destructor runs. After Shutdown the clock is already null and the reset does nothing.
StandardMidiPlayer::~StandardMidiPlayer() {
  // The output uses the clock: it goes first.
  EndPlayback_();
  m_clock.reset();
}

void StandardMidiPlayer::CreateMidiClock() {
  std::unique_ptr<StandardMidiClockImpl> clock = m_devices.timer
                                                     ? std::make_unique<StandardMidiClockImpl>(*m_devices.timer)
                                                     : std::make_unique<StandardMidiClockImpl>();
  m_clock = std::move(clock);
}

// Valid from the constructor's CreateMidiClock call until Shutdown; after that m_clock is null and
// must not be dereferenced.
MidiClock& StandardMidiPlayer::GetMidiClock() { return *m_clock; }

void StandardMidiPlayer::Shutdown() {
  // The output disarms the clock as it goes, and the clock's callback is the
  // output's clock step: the output first, then the clock.
  MidiPlayer::Shutdown();
  m_clock.reset();
}

void StandardMidiPlayer::CreateSynthOutput() {
  if (MidiOutput* output = GetMidiOutput())
    output->CreateSynthOutput();
}
