/*
 * Decodes a datagram in one forward pass: the address, then the type-tag string, then one argument
 * per tag. A single offset carries the position from each reader to the next, and a reader that
 * throws abandons the whole message.
 */
#include "app/osc/codec/osc_message.h"

#include <stdexcept>

namespace qarn::osc {

OscMessage OscMessage::parse(const uint8_t* data, size_t size, size_t& used) {
  OscMessage message;
  size_t offset = 0;
  message.address = readOscString(data, size, offset);
  if (message.address == "#bundle") {
    throw std::runtime_error("OSC Bundle detected. OSC Bundles unsupported at this time.");
  }
  // Without a tag string the message is accepted with no arguments, and used stops after the
  // address.
  if (offset >= size || data[offset] != ',') {
    used = offset;
    return message;
  }
  size_t tagLength = 0;
  const std::string_view tags = readOscString(data + offset, size - offset, tagLength);
  offset += tagLength;
  // Starts at 1 to skip the comma.
  for (size_t i = 1; i < tags.size(); ++i) {
    size_t itemLength = 0;
    const uint8_t* item = data + offset;
    const size_t left = size - offset;
    switch (oscTypeFromTag(tags[i])) {
      case OscInt32Type:
        message.params.push_back(OscInt32(item, left, itemLength));
        break;
      case OscFloat32Type:
        message.params.push_back(OscFloat32(item, left, itemLength));
        break;
      case OscStringType:
        message.params.push_back(OscString(item, left, itemLength));
        break;
      default:
        throw std::runtime_error("Unsupported or unknown OSC Type.");
    }
    offset += itemLength;
  }
  used = offset;
  return message;
}

}  // namespace qarn::osc
