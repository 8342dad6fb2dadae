#pragma once
// A source of MIDI devices: device lists with capabilities, output streams and
// inputs. Backends: the ALSA sequencer and a virtual one for tests and machines
// without MIDI. GetMidiBackend (midi_backends.h) picks the process's backend.
//
// Device indices are stable between runs for the same devices, since settings store
// an index: the sequencer's devices by client and port, its "Midi Through" ports
// after the others (so output device 0 reaches a synthesiser or hardware port where
// one exists), the program's own ports last. Those are listed too; their names begin
// "QARN" so callers can leave them out.
//
// A backend must outlive every stream and input it opened.

#include <memory>
#include <string>

#include "platform/mme/midi_in.h"
#include "platform/mme/midi_stream_out.h"
#include "platform/mme/mme_types.h"

namespace qarn::mme {

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // "ALSA sequencer" or "virtual".
  virtual std::string Name() const = 0;

  virtual unsigned OutputDeviceCount() = 0;
  // kBadDeviceId for an index at or beyond the count.
  virtual Result GetOutputDeviceCaps(unsigned device, OutputDeviceCaps& caps) = 0;
  virtual unsigned InputDeviceCount() = 0;
  virtual Result GetInputDeviceCaps(unsigned device, InputDeviceCaps& caps) = 0;

  // Opens an output stream on a device, paused. kBadDeviceId, kAllocated (already
  // open in this process), kNoDevice or kNoMemory leave `stream` empty.
  virtual Result OpenStreamOut(unsigned device, MidiStreamOut::DoneCallback done,
                               std::unique_ptr<MidiStreamOut>& stream) = 0;
  // Opens an input on a device, stopped. Fails as OpenStreamOut does.
  virtual Result OpenIn(unsigned device, MidiIn::DataCallback callback, std::unique_ptr<MidiIn>& input) = 0;
};

}  // namespace qarn::mme
