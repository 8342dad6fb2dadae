#pragma once
// The parts of a remote-command address: "/qarn/" then optional selector pairs
// ("show" <token>, "song" <number>, "event" <id>, "sfx" <key>) and the action last.

#include <string>
#include <string_view>

namespace qarn::osc {

// The same parts as views into the address text, for the dispatcher, which copies
// only what it hands on.
struct OscAddressView {
  // Same grammar and failures as OscAddress::parse.
  static OscAddressView parse(std::string_view address);

  std::string_view show;
  std::string_view song;
  std::string_view id;
  std::string_view action;
  bool isEvent = false;
  bool isSfx = false;
};

struct OscAddress {
  // Throws std::runtime_error for an address that is too short, lacks the "/qarn/"
  // prefix or has an unknown part before the action.
  static OscAddress parse(std::string_view address);

  std::string show;
  std::string song;
  std::string id;
  std::string action;
  bool isEvent = false;
  bool isSfx = false;
};

// The form of a name inside an address: lower case, with the bytes OSC reserves (and
// spaces and non-ASCII bytes) replaced by '_'. Handlers compare the show selector with it.
std::string toOscToken(std::string_view name);

}  // namespace qarn::osc
