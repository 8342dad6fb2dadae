#pragma once
// The named events of the callback dispatcher and what each one carries.
//
// A name is typed by its payload, so that listener and notifier agree on it at
// compile time: `Name<const double>` carries a double that listeners only read,
// `Name<void>` carries nothing. The payload lives on the notifier's stack and is
// valid only during the call.

#include <cstdint>
#include <map>
#include <string_view>

namespace cmn {
class QarnEvent;
}

namespace notify {

template <typename Payload>
struct Name {
  std::string_view text;
};

// Programs that the MIDI output last sent, by track id.
using ProgramIds = std::map<std::uint16_t, std::uint8_t>;

// The marker chosen in the marker list and whether the player was playing then.
struct MarkerListSelection {
  std::uint32_t tick = 0;
  bool isPlaying = false;
};

namespace names {

// Engine events.
inline constexpr Name<const std::uint32_t> internal_cut{"internal_cut"};  // the cut's end tick
inline constexpr Name<const ProgramIds> currentProgramIds{"currentProgramIds"};
inline constexpr Name<const double> reportTargetTempo{"reportTargetTempo"};  // beats per minute
inline constexpr Name<const double> reportActualTempo{"reportActualTempo"};  // beats per minute
inline constexpr Name<void> disarmedPlayback{"disarmedPlayback"};
// The user stopped the show (the Stop button, its key, a pedal, a remote command):
// everything the program plays is silenced, effects included.
inline constexpr Name<void> userRequestedStop{"userRequestedStop"};
inline constexpr Name<void> stopped_at_end_of_song{"stopped_at_end_of_song"};
inline constexpr Name<void> songLoaded{"songLoaded"};
inline constexpr Name<void> jumpToCaesura{"jumpToCaesura"};
inline constexpr Name<void> hit_caesura{"hit_caesura"};
inline constexpr Name<void> statusPulse{"statusPulse"};

// Learned MIDI commands and MIDI input.
inline constexpr Name<void> midiCommandPlay{"midiCommandPlay"};
inline constexpr Name<void> midiCommandPause{"midiCommandPause"};
inline constexpr Name<void> midiCommandStop{"midiCommandStop"};
inline constexpr Name<void> midiCommandContinue{"midiCommandContinue"};
inline constexpr Name<void> midiCommandNextSong{"midiCommandNextSong"};
inline constexpr Name<void> midiCommandPreviousSong{"midiCommandPreviousSong"};
inline constexpr Name<void> midiCommandNextMarker{"midiCommandNextMarker"};
inline constexpr Name<void> midiCommandPreviousMarker{"midiCommandPreviousMarker"};
inline constexpr Name<void> midiCommandNextPatch{"midiCommandNextPatch"};
inline constexpr Name<void> midiCommandPreviousPatch{"midiCommandPreviousPatch"};
inline constexpr Name<void> midiCommandConductBeat{"midiCommandConductBeat"};
inline constexpr Name<void> midiCommandContinuousMode{"midiCommandContinuousMode"};
inline constexpr Name<void> midiCommandLearned{"midiCommandLearned"};
inline constexpr Name<void> midiSourceConnected{"midiSourceConnected"};

// Selections and edits between the screens.
inline constexpr Name<const MarkerListSelection> editControllerMarkerListSelected{"editControllerMarkerListSelected"};
inline constexpr Name<const int> EVT_MARKER_PANEL_SELECTED{"EVT_MARKER_PANEL_SELECTED"};          // row
inline constexpr Name<const int> EVT_CHANGE_LOG_PANEL_SELECTED{"EVT_CHANGE_LOG_PANEL_SELECTED"};  // row
inline constexpr Name<const bool> editModelChangeLogNeedsSave{"editModelChangeLogNeedsSave"};
inline constexpr Name<const bool> editModelChangeLogNeedsUpload{"editModelChangeLogNeedsUpload"};
inline constexpr Name<void> editModelUpdatedSelectedQarnEvent{"editModelUpdatedSelectedQarnEvent"};
inline constexpr Name<cmn::QarnEvent> qarnEventWidgetSelected{"qarnEventWidgetSelected"};  // the event itself
inline constexpr Name<void> editControllerShowEditor{"editControllerShowEditor"};

}  // namespace names
}  // namespace notify
