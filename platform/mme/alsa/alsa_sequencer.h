#pragma once
// The program's connection to the ALSA sequencer: two clients, "QARN" for output
// (blocking, so a send completes before "done") and "QARN Input" (non-blocking,
// read by the backend's callback thread). Internal to the sequencer backend.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mme/mme_types.h"
#include "platform/mme/stream_header.h"

namespace qarn::mme::alsa {

class AlsaSequencer {
 public:
  struct Port {
    int client = 0;
    int port = 0;
    std::string name;
    std::string clientName;
    unsigned type = 0;  // SND_SEQ_PORT_TYPE_* bits
  };

  // The order of both device lists: every other device by client and port, then the
  // kernel's through ports ("Midi Through", which play nothing), then our own ports.
  // Output device 0, what the program plays to, is thus a synthesiser or a hardware
  // port wherever one exists, and the same devices always get the same indices.
  static void OrderPorts(std::vector<Port>& ports, int ownOutputClient, int ownInputClient);

  // Null when the sequencer cannot be opened.
  static std::unique_ptr<AlsaSequencer> Open();
  ~AlsaSequencer();
  AlsaSequencer(const AlsaSequencer&) = delete;
  AlsaSequencer& operator=(const AlsaSequencer&) = delete;

  // Ports we can send to and ports we can receive from, in OrderPorts' order; the
  // system client is left out.
  std::vector<Port> Destinations();
  std::vector<Port> Sources();

  // A port of ours connected to the device; its number, or a negative error.
  int CreateOutputPort(const std::string& name, const Port& destination);
  int CreateInputPort(const std::string& name, const Port& source);
  void DeleteOutputPort(int port);
  void DeleteInputPort(int port);

  // Sends every short message of the header from our port and drains the output.
  Result Send(int port, const StreamHeader& header);

  // The input client's poll descriptors, for the callback thread.
  std::vector<pollfd> InputPollFds();
  // Reads what has arrived and hands each short message with the port it reached to
  // `sink`, after the input lock is released.
  void ReadInput(const std::function<void(int port, const InputMessage& message)>& sink);

  static Result ResultOf(int alsaError);

 private:
  AlsaSequencer(snd_seq_t* output, snd_seq_t* input);
  std::vector<Port> List_(unsigned capabilities);

  std::mutex m_outputMutex;
  snd_seq_t* m_output;
  std::mutex m_inputMutex;
  snd_seq_t* m_input;
  struct Arrived {
    int port;
    InputMessage message;
  };
  std::vector<Arrived> m_arrived;  // reused by ReadInput
};

}  // namespace qarn::mme::alsa
