#pragma once
// An output stream of the sequencer backend: one port of ours, connected to the device.

#include "platform/mme/midi_stream_out.h"

namespace qarn::mme {

class AlsaMidiBackend;

class AlsaMidiStreamOut : public MidiStreamOut {
 public:
  AlsaMidiStreamOut(AlsaMidiBackend& backend, unsigned device, int port, CallbackThread& callbacks, DoneCallback done);
  ~AlsaMidiStreamOut() override;

 protected:
  Result Send_(const StreamHeader& header) override;
  void Release_() override;

 private:
  AlsaMidiBackend& m_backend;
  const int m_port;
};

}  // namespace qarn::mme
