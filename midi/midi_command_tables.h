#pragma once
// The library's twelve MIDI remote commands: ids, names and the notification each
// fires. Built at load time and read-only afterwards.
//
//   0 "Conduct Beat"  1 "Continuous Mode"  2 "Play"  3 "Pause"  4 "Stop"
//   5 "Next Song"  6 "Previous Song"  7 "Next Marker"  8 "Previous Marker"
//   9 "Continue"  10 "NextPatch"  11 "PreviousPatch"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace midi_commands {

// Id to a callable that notifies the command's name on notify::callbackDispatcher
// with no payload; the only place that ties an id to its notification.
extern const std::map<uint8_t, std::function<void()>> commandIds;
// The eight commands the player offers (ids 2 to 9).
extern const std::map<uint8_t, std::string> commandNames;
// Ids 0 to 9.
extern const std::map<uint8_t, std::string> ostrelCommandNames;
// Ids 0 to 11.
extern const std::map<uint8_t, std::string> keysCommandNames;

}  // namespace midi_commands
