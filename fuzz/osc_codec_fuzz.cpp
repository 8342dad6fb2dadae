// Feeds datagrams to the OSC parser and what it parses to the command dispatcher,
// whose handler checks that every number it is given is finite; and text to the
// message builder, whose output the parser must then read back.
#include "app/osc/codec/osc_message.h"
#include "app/osc/codec/osc_packet.h"
#include "app/osc/dispatch/osc_command_dispatcher.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

using namespace qarn::osc;

void requireFinite(float value) {
  if (!std::isfinite(value)) {
    std::abort();
  }
}

class CheckingHandler : public OscProcInterface {
 public:
  void fadeOut(std::string, std::string, float seconds) override { requireFinite(seconds); }
  void fadeTo(std::string, std::string, float seconds, float level, bool) override {
    requireFinite(seconds);
    requireFinite(level);
  }
  void setVolume(float level) override { requireFinite(level); }
  void fadeSfxTo(std::string, std::string, float level, float milliseconds) override {
    requireFinite(level);
    requireFinite(milliseconds);
  }
  void reportError(std::string, std::string) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OscCommandDispatcher dispatcher(std::make_unique<CheckingHandler>());
  // An exact heap copy: a read past the datagram's end is an ASan report.
  std::vector<uint8_t> datagram(data, data + size);
  try {
    size_t used = 0;
    const OscMessage message = OscMessage::parse(datagram.data(), datagram.size(), used);
    if (used > size) {
      std::abort();
    }
    dispatcher.dispatch(message);
  } catch (const std::runtime_error&) {
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Bundles are refused by design, so a text naming one is not a round trip; nor is
  // a text with more arguments than a message holds.
  if (text.find('\0') == std::string_view::npos && text.substr(0, text.find(' ')) != "#bundle") {
    const std::string packet = buildOscPacket(text);
    if (!packet.empty()) {
      size_t used = 0;
      try {
        const OscMessage message =
            OscMessage::parse(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), used);
        if (used != packet.size() || message.address != text.substr(0, text.find(' '))) {
          std::abort();
        }
      } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "OSC message has more arguments than supported.") != 0) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
