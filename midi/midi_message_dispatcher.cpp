/*
 * Routes incoming MIDI messages. In ProcessMessage an accepted message goes to a waiting learn
 * request, else to its stored binding, else into the packet that PacketEnd hands to the forwarding
 * function; messages not accepted go straight to the packet. m_portMutex guards the current and
 * closed ports; m_mutex guards bindings, learn queues, packet and forwarding function. Learn
 * callbacks, bindings and forwarding are called with m_mutex released, so they may call back in.
 * Start must follow each ConnectWithSourceIndex, as a new port is opened but not started.
 */
#include "midi/midi_message_dispatcher.h"

#include <algorithm>
#include <iostream>

#include "core/notify/gui_dispatcher.h"
#include "midi/midi_input_mme.h"
#include "platform/mme/midi_backends.h"

MidiMessageDispatcher::MidiMessageDispatcher() : MidiMessageDispatcher(qarn::mme::GetMidiBackend()) {}

MidiMessageDispatcher::MidiMessageDispatcher(qarn::mme::MidiBackend& backend) : m_backend(&backend) {
  m_packet.reserve(kPacketCapacity);
}

MidiMessageDispatcher::~MidiMessageDispatcher() {
  // Taken out under the lock but destroyed after it, because destruction waits for a running
  // delivery, and a binding in that delivery may itself need m_portMutex.
  std::unique_ptr<MidiInputInterface> port;
  std::vector<std::unique_ptr<MidiInputInterface>> closed;
  {
    std::scoped_lock lock(m_portMutex);
    port = std::move(m_port);
    closed = std::move(m_closedPorts);
  }
  // Destroyed while every member is still alive, since a last delivery may be running.
  port.reset();
  closed.clear();
}

qarn::mme::MidiBackend& MidiMessageDispatcher::GetBackend() const { return *m_backend; }

void MidiMessageDispatcher::ReplacePort_(std::unique_ptr<MidiInputInterface> port) {
  std::scoped_lock lock(m_portMutex);
  if (m_port) {
    // Closed and shelved, not destroyed: destruction could wait on a delivery that is itself
    // waiting for the lock held here. Shelved ports live until the dispatcher is destroyed.
    m_port->Close();
    m_closedPorts.push_back(std::move(m_port));
  }
  m_port = std::move(port);
}

void MidiMessageDispatcher::ConnectWithSourceIndex(uint8_t index) {
  // Opened before the old port is touched, so a failure leaves the old one current.
  auto port = std::make_unique<MidiInputMme>(*m_backend, index, this);
  ReplacePort_(std::move(port));
}

void MidiMessageDispatcher::Start() {
  std::scoped_lock lock(m_portMutex);
  if (!m_port) {
    std::cerr << "MidiMessageDispatcher::Start called before "
              << "ConnectWithSourceIndex" << std::endl;
    return;
  }
  m_port->Start();
}

void MidiMessageDispatcher::Disconnect() {
  std::scoped_lock lock(m_portMutex);
  if (!m_port) {
    // A second disconnect in a row forgets the index. After connecting to 3, one Disconnect leaves
    // GetPortIndex at 3; another makes it 0 with an error line.
    m_hasRememberedIndex = false;
    return;
  }
  m_rememberedIndex = m_port->GetPortIndex();
  m_hasRememberedIndex = true;
  m_port->Close();
  m_closedPorts.push_back(std::move(m_port));
}

bool MidiMessageDispatcher::GetIsConnected() const {
  std::scoped_lock lock(m_portMutex);
  return m_port != nullptr;
}

uint8_t MidiMessageDispatcher::GetPortIndex() const {
  std::scoped_lock lock(m_portMutex);
  if (m_port) {
    return m_port->GetPortIndex();
  }
  if (m_hasRememberedIndex) {
    return m_rememberedIndex;
  }
  std::cerr << "MidiMessageDispatcher::GetPortIndex requested "
            << " without connection" << std::endl;
  return 0;
}

bool MidiMessageDispatcher::IsLearning() const {
  std::scoped_lock lock(m_mutex);
  return m_learning;
}

// The three queues move in step: position n in each belongs to the same request, and
// ProcessMessage serves them from the front, oldest first.
MidiMessageDispatcher::LearnTicket MidiMessageDispatcher::LearnMidiBinding(Binding binding, LearnCallback learned) {
  std::scoped_lock lock(m_mutex);
  m_pendingBindings.push_back(std::move(binding));
  m_learnCallbacks.push_back(std::move(learned));
  m_learnTickets.push_back(m_nextLearnTicket);
  m_learning = true;
  return m_nextLearnTicket++;
}

MidiMessageDispatcher::LearnTicket MidiMessageDispatcher::LearnMidiBindingNoAssign(LearnCallback learned) {
  return LearnMidiBinding(Binding(), std::move(learned));
}

bool MidiMessageDispatcher::CancelLearning(LearnTicket ticket) {
  LearnCallback withdrawn;  // released outside the lock: it may own anything
  // Declared after withdrawn, so on return the lock is released before the callback is destroyed.
  std::scoped_lock lock(m_mutex);
  const auto at = std::find(m_learnTickets.begin(), m_learnTickets.end(), ticket);
  if (at == m_learnTickets.end()) {
    return false;
  }
  // Taken before the erase invalidates at. With tickets 4, 5 and 6 waiting, cancelling 5 gives 1,
  // and entry 1 leaves all three queues.
  const auto index = at - m_learnTickets.begin();
  m_learnTickets.erase(at);
  m_pendingBindings.erase(m_pendingBindings.begin() + index);
  withdrawn = std::move(m_learnCallbacks[static_cast<std::size_t>(index)]);
  m_learnCallbacks.erase(m_learnCallbacks.begin() + index);
  m_learning = !m_pendingBindings.empty();
  return true;
}

void MidiMessageDispatcher::SetMidiBinding(const BindingKey& key, Binding binding) {
  std::scoped_lock lock(m_mutex);
  m_bindings[key] = std::move(binding);
}

void MidiMessageDispatcher::RemoveMidiBinding(const BindingKey& key) {
  std::scoped_lock lock(m_mutex);
  m_bindings.erase(key);
}

void MidiMessageDispatcher::SetForwardingFunction(ForwardingFunction forward) {
  std::scoped_lock lock(m_mutex);
  m_forward = std::move(forward);
}

void MidiMessageDispatcher::PacketStart() {
  std::scoped_lock lock(m_mutex);
  m_packet.clear();
  m_droppedPacketMessages = 0;
}

void MidiMessageDispatcher::PacketEnd() {
  std::vector<MIDIMessage> packet;
  ForwardingFunction forward;
  {
    std::scoped_lock lock(m_mutex);
    // Copied, not moved, so m_packet keeps the storage reserved in the constructor and later
    // messages need no allocation.
    packet = m_packet;
    forward = m_forward;
    m_packet.clear();
    m_droppedPacketMessages = 0;
  }
  forward(packet);
}

std::size_t MidiMessageDispatcher::GetPacketSize() const {
  std::scoped_lock lock(m_mutex);
  return m_packet.size();
}

std::size_t MidiMessageDispatcher::GetDroppedPacketMessages() const {
  std::scoped_lock lock(m_mutex);
  return m_droppedPacketMessages;
}

void MidiMessageDispatcher::AddToPacket_(const MIDIMessage& message) {
  std::scoped_lock lock(m_mutex);
  if (m_packet.size() < kPacketCapacity) {
    m_packet.push_back(message);
  } else {
    // A full packet keeps its oldest messages; the newcomer is dropped and counted until the next
    // PacketStart or PacketEnd.
    ++m_droppedPacketMessages;
  }
}

void MidiMessageDispatcher::ProcessMessage(const MIDIMessage& message) {
  MidiNotification();
  if (!IsAcceptedMidiMessage(message)) {
    AddToPacket_(message);
    return;
  }
  // The whole status byte is used, channel included, and data2 is ignored: 0x90 with 60 and 0x91
  // with 60 are separate bindings, whatever the third byte holds.
  const BindingKey key{message.status, message.data1};
  LearnCallback learned;
  Binding bound;
  bool learning = false;
  {
    std::scoped_lock lock(m_mutex);
    if (m_learning) {
      learning = true;
      // An empty binding comes from LearnMidiBindingNoAssign: the key is reported and an existing
      // binding for it stays.
      if (m_pendingBindings.front()) {
        m_bindings[key] = std::move(m_pendingBindings.front());
      }
      m_pendingBindings.pop_front();
      learned = std::move(m_learnCallbacks.front());
      m_learnCallbacks.pop_front();
      m_learnTickets.pop_front();
      m_learning = !m_pendingBindings.empty();
    } else {
      const auto found = m_bindings.find(key);
      if (found != m_bindings.end()) {
        // Copied so it can run after the lock is released, even if RemoveMidiBinding erases the
        // entry meanwhile.
        bound = found->second;
      }
    }
  }
  if (learning) {
    // A message that completes learning fires nothing.
    learned(key);
    return;
  }
  if (bound) {
    bound();
    return;
  }
  AddToPacket_(message);
}

void MidiMessageDispatcher::ProcessMscMessage(const MscMessage& /*message*/) { MidiNotification(); }

void MidiMessageDispatcher::MidiNotification() { notify::guiDispatcher.SendMidiNotification(); }

void MidiMessageDispatcher::DisplayCallbackMap(std::ostream& out) const {
  std::scoped_lock lock(m_mutex);
  for (const auto& [key, binding] : m_bindings) {
    // The conversion to unsigned prints the bytes as numbers; a byte would otherwise appear as a
    // character. The address is that of the stored map entry, not of the function it calls.
    out << "\tStatus: " << unsigned{key.first} << " Data: " << unsigned{key.second}
        << " Callback: " << static_cast<const void*>(&binding) << "\n";
  }
}
