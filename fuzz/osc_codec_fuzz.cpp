// Feeds datagrams to the OSC parser, and text to the message builder whose
// output the parser must then read back.
#include "app/osc/codec/osc_message.h"
#include "app/osc/codec/osc_packet.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qarn::osc;
  // An exact heap copy: a read past the datagram's end is an ASan report.
  std::vector<uint8_t> datagram(data, data + size);
  try {
    size_t used = 0;
    const OscMessage message = OscMessage::parse(datagram.data(), datagram.size(), used);
    if (used > size) {
      std::abort();
    }
  } catch (const std::runtime_error&) {
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Bundles are refused by design, so a text naming one is not a round trip.
  if (text.find('\0') == std::string_view::npos && text.substr(0, text.find(' ')) != "#bundle") {
    const std::string packet = buildOscPacket(text);
    if (!packet.empty()) {
      size_t used = 0;
      const OscMessage message =
          OscMessage::parse(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), used);
      if (used != packet.size() || message.address != text.substr(0, text.find(' '))) {
        std::abort();
      }
    }
  }
  return 0;
}
