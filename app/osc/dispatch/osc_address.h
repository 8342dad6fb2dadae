#pragma once
// The parts of a remote-command address: "/qarn/" then optional selector pairs
// ("show" <token>, "song" <number>, "event" <id>, "sfx" <key>) and the action last.

#include <string>
#include <string_view>

namespace qarn::osc {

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
