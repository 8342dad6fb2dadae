#pragma once
// One received OSC message: its address and its typed arguments in wire order.

#include "app/osc/codec/osc_param.h"

#include <memory>
#include <string>
#include <vector>

namespace qarn::osc {

class OscMessage {
 public:
  // Parses one datagram of size bytes. Reads nothing at or beyond size, so the
  // bytes need no terminator after them. Throws std::runtime_error when the
  // datagram is malformed or truncated; nothing is partly returned. used gets the
  // bytes the message took (trailing bytes are ignored).
  static OscMessage parse(const uint8_t* data, size_t size, size_t& used);

  std::string address;
  std::vector<std::unique_ptr<OscParam>> params;
};

}  // namespace qarn::osc
