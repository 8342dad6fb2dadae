#pragma once
// One received OSC message: its address and its typed arguments in wire order.

#include "app/osc/codec/osc_param.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qarn::osc {

class OscMessage {
 public:
  // Parses one datagram of size bytes. Reads nothing at or beyond size, so the
  // bytes need no terminator after them. Throws std::runtime_error when the
  // datagram is malformed or truncated; nothing is partly returned. used gets the
  // bytes the message took (trailing bytes are ignored). The message views the
  // datagram's bytes and allocates nothing: keep the bytes while it is in use.
  static OscMessage parse(const uint8_t* data, size_t size, size_t& used);

  std::string_view address;
  OscParams params;
};

}  // namespace qarn::osc
