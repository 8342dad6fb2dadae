#pragma once
// Where MIDI input goes. Every short message from the connected input port reports
// MIDI activity to the user interface; an accepted message (allowed_statuses.h)
// then completes the oldest pending learn request, or fires the callable bound to
// its key (full status byte, first data byte). Anything else is kept in the packet
// for the forwarding function.
//
// Threads: ProcessMessage runs on the MIDI input callback thread; everything else
// on the caller's threads. The mutex is held only for short sections and never
// while a learn callback, a bound callable or the forwarding function runs, so they
// may call back into the dispatcher.
//
// Connection changes never wait for a message being delivered: the replaced port is
// closed (no delivery starts afterwards) and destroyed when the dispatcher is. So
// Connect and Disconnect are safe under locks that a bound callable takes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "midi/allowed_statuses.h"
#include "midi/midi_input_interface.h"
#include "midi/midi_message.h"
#include "midi/msc_message.h"

namespace qarn::mme {
class MidiBackend;
}

class MidiMessageDispatcher {
 public:
  using BindingKey = std::pair<uint8_t, uint8_t>;  // (full status byte, first data byte)
  using Binding = std::function<void()>;
  using LearnCallback = std::function<void(const BindingKey& key)>;
  using ForwardingFunction = std::function<void(const std::vector<MIDIMessage>& packet)>;
  // Names one learn request, so that it can be withdrawn before a message completes it.
  using LearnTicket = uint64_t;

  // Messages kept for the forwarding function between PacketStart and PacketEnd;
  // further ones are dropped, so a device that streams unbound messages (timing
  // clock, 48 a second) cannot grow the packet without end.
  static constexpr std::size_t kPacketCapacity = 64;

  // Opens ports on the process's MIDI backend.
  MidiMessageDispatcher();
  // Opens ports on the given backend, which must outlive the dispatcher.
  explicit MidiMessageDispatcher(qarn::mme::MidiBackend& backend);
  ~MidiMessageDispatcher();
  MidiMessageDispatcher(const MidiMessageDispatcher&) = delete;
  MidiMessageDispatcher& operator=(const MidiMessageDispatcher&) = delete;

  // Opens the input device of that index as the current port (not started yet); the
  // previous port is closed. A failure throws MidiPortError and keeps the previous port.
  void ConnectWithSourceIndex(uint8_t index);
  // Starts the current port (MidiPortError when it cannot); without a port writes a
  // line to standard error.
  void Start();
  // Closes the current port, remembering its index for GetPortIndex; with no port,
  // forgets any remembered index.
  void Disconnect();
  bool GetIsConnected() const;
  // The port's index, else the index of the port last disconnected, else 0 with a
  // line on standard error.
  uint8_t GetPortIndex() const;
  // The backend that ports are opened on (also what the source list comes from).
  qarn::mme::MidiBackend& GetBackend() const;

  bool IsLearning() const;
  // The next accepted message is bound to `binding`, then reported to `learned`.
  LearnTicket LearnMidiBinding(Binding binding, LearnCallback learned);
  // The next accepted message is only reported to `learned`.
  LearnTicket LearnMidiBindingNoAssign(LearnCallback learned);
  // Withdraws the request: no message completes it, and the messages go on to their
  // bindings as if it had never been made. False when a message already took it (its
  // callback may be running or about to run).
  bool CancelLearning(LearnTicket ticket);
  // Replaces an earlier binding of the key.
  void SetMidiBinding(const BindingKey& key, Binding binding);
  void RemoveMidiBinding(const BindingKey& key);

  void SetForwardingFunction(ForwardingFunction forward);
  void PacketStart();
  // Hands the packet to the forwarding function, then empties it.
  void PacketEnd();

  void ProcessMessage(const MIDIMessage& message);
  // Reports MIDI activity and nothing else.
  void ProcessMscMessage(const MscMessage& message);
  void MidiNotification();
  // One line per binding in key order: "\tStatus: s Data: d Callback: <address>".
  void DisplayCallbackMap(std::ostream& out) const;

  // For diagnostics and tests: messages kept and dropped since the last PacketStart/End.
  std::size_t GetPacketSize() const;
  std::size_t GetDroppedPacketMessages() const;

 private:
  void ReplacePort_(std::unique_ptr<MidiInputInterface> port);
  void AddToPacket_(const MIDIMessage& message);

  qarn::mme::MidiBackend* m_backend;

  // Guards the learn state, the bindings, the forwarding function and the packet.
  mutable std::mutex m_mutex;
  bool m_learning = false;
  std::deque<LearnCallback> m_learnCallbacks;
  std::deque<Binding> m_pendingBindings;  // empty entries for learn-only requests
  std::deque<LearnTicket> m_learnTickets;
  LearnTicket m_nextLearnTicket = 1;
  std::map<BindingKey, Binding> m_bindings;
  ForwardingFunction m_forward = [](const std::vector<MIDIMessage>&) {};
  std::vector<MIDIMessage> m_packet;
  std::size_t m_droppedPacketMessages = 0;

  // Guards the ports and the remembered index; never taken inside m_mutex.
  mutable std::mutex m_portMutex;
  std::unique_ptr<MidiInputInterface> m_port;
  // Closed ports whose last delivery may still be running; destroyed (waiting for
  // it) only with the dispatcher, when no caller's lock is held.
  std::vector<std::unique_ptr<MidiInputInterface>> m_closedPorts;
  bool m_hasRememberedIndex = false;
  uint8_t m_rememberedIndex = 0;
};
