/*
 * Runs two ALSA sequencer clients, one for output and one for input, each behind its own mutex so
 * that a send that blocks does not hold up reading. Port listing shares the output client and its
 * lock. To use a listed port, a port of our own is created and connected to it; Send then encodes
 * a buffer's events for whatever is connected to that port, and ReadInput decodes what arrived and
 * hands it on with the number of the receiving port.
 */
#include "platform/mme/alsa/alsa_sequencer.h"

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "platform/mme/alsa/alsa_event_codec.h"

namespace qarn::mme::alsa {

namespace {

// Capabilities are named from the outside: we send to writable ports and receive from readable
// ones. The SUBS bits also let a connection be made.
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
// The kernel's loop-back client (snd-seq-dummy), present on every stock system.
constexpr const char* kThroughClientName = "Midi Through";

snd_seq_t* OpenClient(int streams, int mode, const char* name) {
  snd_seq_t* handle = nullptr;
  if (snd_seq_open(&handle, "default", streams, mode) < 0) {
    return nullptr;
  }
  snd_seq_set_client_name(handle, name);
  return handle;
}

}  // namespace

// Output blocks when the sequencer is full. Input must not, because ReadInput reads until nothing
// is left and would otherwise hang there with the input lock held.
std::unique_ptr<AlsaSequencer> AlsaSequencer::Open() {
  snd_seq_t* output = OpenClient(SND_SEQ_OPEN_OUTPUT, 0, "QARN");
  if (output == nullptr) {
    return nullptr;
  }
  snd_seq_t* input = OpenClient(SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK, "QARN Input");
  if (input == nullptr) {
    snd_seq_close(output);
    return nullptr;
  }
  return std::unique_ptr<AlsaSequencer>(new AlsaSequencer(output, input));
}

AlsaSequencer::AlsaSequencer(snd_seq_t* output, snd_seq_t* input) : m_output(output), m_input(input) {
  // Clearing keeps this room, so bursts of up to 256 messages need no allocation while reading.
  m_arrived.reserve(256);
}

AlsaSequencer::~AlsaSequencer() {
  snd_seq_close(m_input);
  snd_seq_close(m_output);
}

// Takes an ALSA return value as it is: zero and above, such as a port number, is success, and
// -EBUSY becomes kAllocated.
Result AlsaSequencer::ResultOf(int alsaError) {
  if (alsaError >= 0) {
    return kNoError;
  }
  switch (-alsaError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kNoDevice;
    case ENOMEM:
    case ENOSPC:
      return kNoMemory;
    case EBUSY:
      return kAllocated;
    case EINVAL:
      return kInvalidParameter;
    default:
      return kError;
  }
}

std::vector<AlsaSequencer::Port> AlsaSequencer::List_(unsigned capabilities) {
  std::vector<Port> ports;
  std::scoped_lock lock(m_outputMutex);
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  if (snd_seq_client_info_malloc(&client) < 0) {
    return ports;
  }
  if (snd_seq_port_info_malloc(&port) < 0) {
    snd_seq_client_info_free(client);
    return ports;
  }
  // The query looks for the next higher number, so -1 starts at client 0.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(m_output, client) >= 0) {
    const int clientId = snd_seq_client_info_get_client(client);
    // The system client offers timer and announcement ports, not MIDI devices.
    if (clientId == SND_SEQ_CLIENT_SYSTEM) {
      continue;
    }
    snd_seq_port_info_set_client(port, clientId);
    // Has to start again for each client, or the search would go on from the last client's port.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(m_output, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      // All the requested bits must be there, not just one of them.
      if ((caps & capabilities) != capabilities || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
        continue;
      }
      ports.push_back({clientId, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port),
                       snd_seq_client_info_get_name(client), snd_seq_port_info_get_type(port)});
    }
  }
  snd_seq_port_info_free(port);
  snd_seq_client_info_free(client);
  OrderPorts(ports, snd_seq_client_id(m_output), snd_seq_client_id(m_input));
  return ports;
}

void AlsaSequencer::OrderPorts(std::vector<Port>& ports, int ownOutputClient, int ownInputClient) {
  // Our own ports come and go as devices open and close; listed last, they never
  // shift the index of another device. Through ports only pass events on to whatever
  // is connected to them, by default nothing.
  auto key = [&](const Port& p) {
    const bool own = p.client == ownOutputClient || p.client == ownInputClient;
    const bool through = p.clientName == kThroughClientName;
    // False sorts before true. With our client at 130, a through port at 14 and a device at 20,
    // the order is 20, 14, 130. Client and port number settle the rest, so the same ports get the
    // same indices each time.
    return std::tuple(own, through, p.client, p.port);
  };
  std::sort(ports.begin(), ports.end(), [&](const Port& a, const Port& b) { return key(a) < key(b); });
}

std::vector<AlsaSequencer::Port> AlsaSequencer::Destinations() { return List_(kWritable); }

std::vector<AlsaSequencer::Port> AlsaSequencer::Sources() { return List_(kReadable); }

int AlsaSequencer::CreateOutputPort(const std::string& name, const Port& destination) {
  std::scoped_lock lock(m_outputMutex);
  // Readable, although we send from it: the destination subscribes to this port as its source.
  const int port = snd_seq_create_simple_port(m_output, name.c_str(), kReadable,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) {
    return port;
  }
  // A port that could not be connected is deleted again, so a failed open leaves nothing behind.
  if (const int error = snd_seq_connect_to(m_output, port, destination.client, destination.port); error < 0) {
    snd_seq_delete_simple_port(m_output, port);
    return error;
  }
  return port;
}

int AlsaSequencer::CreateInputPort(const std::string& name, const Port& source) {
  std::scoped_lock lock(m_inputMutex);
  // Writable, the mirror image of an output port: the source delivers into it.
  const int port = snd_seq_create_simple_port(m_input, name.c_str(), kWritable,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) {
    return port;
  }
  if (const int error = snd_seq_connect_from(m_input, port, source.client, source.port); error < 0) {
    snd_seq_delete_simple_port(m_input, port);
    return error;
  }
  return port;
}

void AlsaSequencer::DeleteOutputPort(int port) {
  std::scoped_lock lock(m_outputMutex);
  snd_seq_delete_simple_port(m_output, port);
}

void AlsaSequencer::DeleteInputPort(int port) {
  std::scoped_lock lock(m_inputMutex);
  snd_seq_delete_simple_port(m_input, port);
}

// Sends the whole buffer at once and looks at no event times. `bytesUsed` must be a multiple of
// kStreamEventBytes, as each step reads a full event.
Result AlsaSequencer::Send(int port, const StreamHeader& header) {
  std::scoped_lock lock(m_outputMutex);
  for (std::uint32_t at = 0; at < header.bytesUsed; at += kStreamEventBytes) {
    const StreamEvent event = ReadStreamEvent(header.data + at);
    if (EventType(event.event) != kEventShortMessage) {
      continue;  // tempo, no-operation and callback events carry nothing to play
    }
    snd_seq_event_t out;
    snd_seq_ev_clear(&out);
    // The message is packed with the status lowest: 0x00403C90 gives 0x90, 0x3C and 0x40. One that
    // cannot be encoded is skipped and the rest still goes out.
    if (!EncodeShortMessage(static_cast<std::uint8_t>(event.event), static_cast<std::uint8_t>(event.event >> 8),
                            static_cast<std::uint8_t>(event.event >> 16), out)) {
      continue;
    }
    snd_seq_ev_set_source(&out, port);
    // Addressed to the port's subscribers, which is the destination CreateOutputPort connected.
    snd_seq_ev_set_subs(&out);
    snd_seq_ev_set_direct(&out);
    if (const int error = snd_seq_event_output(m_output, &out); error < 0) {
      // Throws away what is still buffered, so the rest of a failed buffer does not go out with
      // the next one.
      snd_seq_drop_output(m_output);
      return ResultOf(error);
    }
  }
  // Until here events may merely sit in the library's buffer; draining hands them to the
  // sequencer.
  const int drained = snd_seq_drain_output(m_output);
  if (drained < 0) {
    snd_seq_drop_output(m_output);
  }
  return ResultOf(drained);
}

std::vector<pollfd> AlsaSequencer::InputPollFds() {
  std::scoped_lock lock(m_inputMutex);
  const int count = snd_seq_poll_descriptors_count(m_input, POLLIN);
  // A negative count is an error and gives an empty list.
  std::vector<pollfd> fds(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (!fds.empty()) {
    snd_seq_poll_descriptors(m_input, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
  }
  return fds;
}

// Collects under the lock and delivers after it. The backend's sink takes its own mutex, which
// OpenIn holds while it waits for the input lock, so calling the sink from inside could deadlock.
void AlsaSequencer::ReadInput(const std::function<void(int port, const InputMessage& message)>& sink) {
  {
    std::scoped_lock lock(m_inputMutex);
    m_arrived.clear();
    snd_seq_event_t* event = nullptr;
    // Non-blocking: ends with -EAGAIN once everything that arrived is read; -ENOSPC
    // means the kernel dropped events on overrun, and reading goes on.
    for (;;) {
      const int result = snd_seq_event_input(m_input, &event);
      if (result == -ENOSPC) {
        continue;
      }
      if (result < 0 || event == nullptr) {
        break;
      }
      InputMessage message;
      // Decoded at once, because the event belongs to the library and lasts only until the next
      // read.
      if (DecodeShortMessage(*event, message)) {
        // The time is that of reading, not a stamp from the event.
        message.time = MonotonicNow();
        m_arrived.push_back({event->dest.port, message});
      }
    }
  }
  // m_arrived is read without the lock here, so ReadInput must run on one thread at a time and the
  // sink must not call it.
  for (const Arrived& arrived : m_arrived) {
    sink(arrived.port, arrived.message);
  }
}

}  // namespace qarn::mme::alsa
