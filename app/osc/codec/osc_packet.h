#pragma once
// Building one outgoing OSC message from a line of text: an address, then
// arguments separated by spaces; double quotes make one string argument.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::osc {

// The bytes of one message from UTF-8 text, always with a type-tag string (","
// alone when there are no arguments); empty text gives no bytes. Never fails.
std::string buildOscPacket(std::string_view text);

// Classifies one unquoted token (int32, else a finite float32, else a string),
// appends its type code to types and its encoded bytes to arguments.
void appendOscArgument(std::string_view token, std::vector<int32_t>& types, std::string& arguments);

}  // namespace qarn::osc
