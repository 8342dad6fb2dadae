#pragma once
// An output stream of the virtual backend: records what it sends.

#include "platform/mme/midi_stream_out.h"

namespace qarn::mme {

class VirtualMidiBackend;

class VirtualMidiStreamOut : public MidiStreamOut {
 public:
  VirtualMidiStreamOut(VirtualMidiBackend& backend, unsigned device, CallbackThread& callbacks, DoneCallback done);
  ~VirtualMidiStreamOut() override;

  void ReleaseWithheld() { ReleaseWithheld_(); }

 protected:
  Result Send_(const StreamHeader& header) override;
  void Release_() override;
  bool WithholdDone_() const override;

 private:
  VirtualMidiBackend& m_backend;
};

}  // namespace qarn::mme
