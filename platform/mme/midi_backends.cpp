/*
 * The first request for a backend chooses one for the whole process, logs the choice and keeps it
 * in a function-local static that both getters read. The choice itself takes the environment value
 * and a probe as arguments, so it can be exercised without a real device.
 */
#include "platform/mme/midi_backends.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "kit/cout_buffer.h"
#include "platform/mme/alsa/alsa_midi_backend.h"
#include "platform/mme/virtual/virtual_midi_backend.h"

namespace qarn::mme {

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

bool SequencerDeviceOpens() {
  const int fd = open(kSequencerDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

struct ProcessBackend {
  std::unique_ptr<MidiBackend> backend;
  VirtualMidiBackend* virtualBackend = nullptr;
};

ProcessBackend& GetProcessBackend() {
  // Initialisation of a local static is thread-safe, and once it has succeeded, later changes to
  // the environment or the device have no effect.
  static ProcessBackend process = [] {
    ProcessBackend chosen;
    std::unique_ptr<AlsaMidiBackend> alsa;
    const MidiBackendChoice choice = ChooseMidiBackend(std::getenv("QARN_MIDI_BACKEND"), [&] {
      // The probe keeps the backend it creates, so a successful answer leaves `alsa` ready to be
      // moved out below.
      if (SequencerDeviceOpens()) {
        alsa = AlsaMidiBackend::Create();
      }
      return alsa != nullptr;
    });
    if (choice.kind == MidiBackendKind::Alsa) {
      chosen.backend = std::move(alsa);
    } else {
      auto virtualBackend = std::make_unique<VirtualMidiBackend>();
      // Taken before the move, which would leave the local pointer null.
      chosen.virtualBackend = virtualBackend.get();
      chosen.backend = std::move(virtualBackend);
    }
    kit::CoutBuffer() << choice.logLine << kit::endl;
    return chosen;
  }();
  return process;
}

}  // namespace

MidiBackendChoice ChooseMidiBackend(const char* environmentValue, const std::function<bool()>& sequencerOpens) {
  // Only the exact value "virtual" skips the probe; "Virtual" or an empty value goes on to it.
  if (environmentValue != nullptr && std::string_view(environmentValue) == "virtual") {
    return {MidiBackendKind::Virtual, "MIDI backend: virtual (QARN_MIDI_BACKEND=virtual)"};
  }
  if (sequencerOpens()) {
    return {MidiBackendKind::Alsa, "MIDI backend: ALSA sequencer"};
  }
  return {MidiBackendKind::Virtual,
          std::string("MIDI backend: virtual (no ALSA sequencer at ") + kSequencerDevice + ")"};
}

MidiBackend& GetMidiBackend() { return *GetProcessBackend().backend; }

VirtualMidiBackend* GetVirtualMidiBackend() { return GetProcessBackend().virtualBackend; }

}  // namespace qarn::mme
