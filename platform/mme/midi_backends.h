#pragma once
// Which MIDI backend the process uses: the ALSA sequencer when /dev/snd/seq opens;
// otherwise, or when QARN_MIDI_BACKEND=virtual, the virtual backend. The choice is
// made once, on first use, and logged as one line.

#include <functional>
#include <string>

#include "platform/mme/midi_backend.h"

namespace qarn::mme {

class VirtualMidiBackend;

enum class MidiBackendKind { Alsa, Virtual };

struct MidiBackendChoice {
  MidiBackendKind kind = MidiBackendKind::Virtual;
  std::string logLine;
};

// The choice for a value of QARN_MIDI_BACKEND (null when unset) and a probe that
// opens the sequencer; the probe is not called when the variable asks for virtual.
MidiBackendChoice ChooseMidiBackend(const char* environmentValue, const std::function<bool()>& sequencerOpens);

// The process's backend. Lives until the process ends; devices opened on it must be
// closed before then.
MidiBackend& GetMidiBackend();

// The process's backend when it is the virtual one (for tests and benchmarks), else null.
VirtualMidiBackend* GetVirtualMidiBackend();

}  // namespace qarn::mme
