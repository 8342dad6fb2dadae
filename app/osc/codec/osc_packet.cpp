/*
 * Turns a typed line of text into the bytes of one OSC message. The address is encoded first; the
 * rest is split into tokens, whose type codes and encoded values collect in two separate buffers,
 * because every tag must precede the first argument on the wire. For example, "/cue 7" gives 8
 * bytes of address, 4 of tags (",i") and 4 of integer.
 */
#include "app/osc/codec/osc_packet.h"

#include "app/osc/codec/osc_param.h"

#include <charconv>
#include <cmath>

namespace qarn::osc {

namespace {

// from_chars takes no leading '+', which people do write in front of numbers.
std::string_view withoutPlus(std::string_view token) {
  // A second sign blocks the stripping: otherwise "+-5" would be read as -5 instead of staying
  // text.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') {
    token.remove_prefix(1);
  }
  return token;
}

void appendString(std::string_view value, std::vector<int32_t>& types, std::string& arguments) {
  types.push_back(OscStringType);
  appendOscString(arguments, value);
}

}  // namespace

void appendOscArgument(std::string_view token, std::vector<int32_t>& types, std::string& arguments) {
  const std::string_view number = withoutPlus(token);
  const char* end = number.data() + number.size();
  int32_t asInt = 0;
  auto intResult = std::from_chars(number.data(), end, asInt, 10);
  // The number must use up the whole token, so "7.5" stops at the point and falls through to the
  // float attempt. So does 2147483648, which is too large for int32.
  if (intResult.ec == std::errc() && intResult.ptr == end) {
    types.push_back(OscInt32Type);
    appendOscInt32(arguments, asInt);
    return;
  }
  // Only plain decimal spellings count as numbers; "inf", "nan" and hex stay text.
  float asFloat = 0;
  auto floatResult = std::from_chars(number.data(), end, asFloat, std::chars_format::general);
  if (floatResult.ec == std::errc() && floatResult.ptr == end && std::isfinite(asFloat)) {
    types.push_back(OscFloat32Type);
    appendOscFloat32(arguments, asFloat);
    return;
  }
  // Passes the original token, so text such as "+abc" keeps its plus.
  appendString(token, types, arguments);
}

std::string buildOscPacket(std::string_view text) {
  std::string packet;
  if (text.empty()) {
    return packet;
  }
  const size_t space = text.find(' ');
  const std::string_view address = text.substr(0, space);
  const std::string_view argumentText = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  appendOscString(packet, address);

  std::vector<int32_t> types;
  std::string arguments;
  std::string token;
  bool inQuotes = false;
  // True while no token is open, so runs of spaces add no empty arguments.
  bool tokenStart = true;
  for (const char c : argumentText) {
    if (inQuotes) {
      if (c == '"') {
        // Quoted text skips number detection: "12" in quotes stays a string, and an empty pair of
        // quotes gives an empty string argument.
        appendString(token, types, arguments);
        token.clear();
        inQuotes = false;
        tokenStart = true;
      } else {
        token.push_back(c);
      }
    } else if (c == ' ') {
      if (!tokenStart) {
        appendOscArgument(token, types, arguments);
        token.clear();
        tokenStart = true;
      }
    } else if (c == '"') {
      inQuotes = true;
      tokenStart = false;
    } else {
      token.push_back(c);
      tokenStart = false;
    }
  }
  // An unclosed quote takes the rest of the line as its string, even if that is empty.
  if (inQuotes) {
    appendString(token, types, arguments);
  } else if (!token.empty()) {
    appendOscArgument(token, types, arguments);
  }

  // The type-tag string goes out even without arguments: common OSC receivers
  // drop a message that has none, so an argument-less cue would never arrive.
  std::string tags = ",";
  for (const int32_t type : types) {
    tags.push_back(oscTagFromType(type));
  }
  appendOscString(packet, tags);
  packet += arguments;
  return packet;
}

}  // namespace qarn::osc
