/*
 * Fans each buffer out to a fixed row of ports and switches all of them together between bound and
 * unbound as a stream device comes and goes. One mutex guards both the bindings and the buffer
 * list. A buffer registered after ConnectSynth has no headers prepared here until the next
 * connect.
 */
#include "midi/midi_output_ports_win32.h"

#include "kit/cout_buffer.h"
#include "midi/midi_buffer_win32.h"
#include "midi/midi_output_port_win32.h"
#include "midi/win_synth.h"

MidiOutputPortsWin32::MidiOutputPortsWin32(unsigned char count, qarn::mme::MidiBackend& backend) {
  m_ports.reserve(count);
  for (unsigned index = 0; index < count; ++index) {
    m_ports.push_back(std::make_shared<MidiOutputPortWin32>(static_cast<unsigned char>(index), backend));
  }
}

void MidiOutputPortsWin32::SendMidiBuffer(MidiBuffer& buffer, Listener* listener) {
  std::scoped_lock lock(m_mutex);
  for (unsigned index = 0; index < m_ports.size(); ++index) {
    PortSend outcome = PortSend::Failed;
    try {
      outcome = static_cast<MidiOutputPortWin32&>(*m_ports[index]).SendMidiBuffer(buffer);
    } catch (...) {
      // With three ports, a throw from port 1 gives the listener an outcome for 0 and Failed for
      // 1, and nothing for 2.
      if (listener != nullptr)
        listener->PortSent(index, PortSend::Failed);
      throw;
    }
    if (listener != nullptr)
      listener->PortSent(index, outcome);
  }
}

void MidiOutputPortsWin32::RegisterMidiBuffer(std::shared_ptr<MidiBuffer> buffer) {
  std::scoped_lock lock(m_mutex);
  m_buffers.push_back(std::move(buffer));
}

// Returns a copy so callers can walk the buffers without the mutex; the shared pointers keep each
// buffer alive meanwhile.
std::vector<std::shared_ptr<MidiBuffer>> MidiOutputPortsWin32::RegisteredBuffers_() {
  std::scoped_lock lock(m_mutex);
  return m_buffers;
}

void MidiOutputPortsWin32::BindPorts_(WinSynth* synth) {
  std::scoped_lock lock(m_mutex);
  for (const auto& port : m_ports) {
    // Stays empty when synth is null, which unbinds the port.
    MidiOutputPortWin32::OutputCallback send;
    if (synth != nullptr) {
      // Holds a bare pointer, so the ports must be unbound or bound anew before the synth is
      // destroyed.
      send = [synth](MidiBufferWin32* buffer, unsigned char index) { return synth->SendBuffer(buffer, index); };
    }
    static_cast<MidiOutputPortWin32&>(*port).SetMidiOutputCallback(std::move(send));
  }
}

void MidiOutputPortsWin32::ConnectSynth(WinSynth& synth) {
  for (const auto& buffer : RegisteredBuffers_()) {
    if (auto* platformBuffer = dynamic_cast<MidiBufferWin32*>(buffer.get())) {
      platformBuffer->PrepareHeaders(synth.GetHandle());
    }
  }
  BindPorts_(&synth);
  synth.Restart();
}

void MidiOutputPortsWin32::DisconnectSynth(WinSynth& synth) {
  // Comes first because it waits on the mutex for a running send; afterwards no port can reach the
  // stream while it stops and the headers are unprepared.
  BindPorts_(nullptr);
  synth.Stop();
  for (const auto& buffer : RegisteredBuffers_()) {
    auto* platformBuffer = dynamic_cast<MidiBufferWin32*>(buffer.get());
    if (platformBuffer == nullptr)
      continue;
    platformBuffer->UnprepareHeaders(synth.GetHandle());
    platformBuffer->CleanUpQuarantinedDataBuffers(synth.GetHandle());
    if (platformBuffer->GetHasQuarantinedDataBuffers()) {
      kit::CoutBuffer out;
      out << "WARNING: " << platformBuffer->GetName() << " has " << platformBuffer->GetQuarantinedDataBufferCount()
          << " quarantined data buffers after midiStreamStop." << kit::endl;
    }
  }
}

void MidiOutputPortsWin32::CleanUpQuarantinedDataBuffers(qarn::mme::MidiStreamOut* stream) {
  for (const auto& buffer : RegisteredBuffers_()) {
    if (auto* platformBuffer = dynamic_cast<MidiBufferWin32*>(buffer.get())) {
      platformBuffer->CleanUpQuarantinedDataBuffers(stream);
    }
  }
}

MidiOutputPortsWin32* CreateMidiPorts(unsigned char portCount) { return new MidiOutputPortsWin32(portCount); }
