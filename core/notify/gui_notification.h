#pragma once
// One report of the engine to the user interface, as the GUI dispatcher hands it to
// its listeners.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace notify {

// One value per Send operation of the GUI dispatcher.
enum class GuiItem {
  Playhead,
  Marker,
  SongTitle,
  BarBeat,
  Meter,
  Key,
  Tempo,
  TempoScale,
  StatusClickResolution,
  Transposition,
  PageNum,
  StatusTargetTempo,
  StatusActualTempo,
  StatusTempoDifference,
  StatusFlowControl,
  Caesura,
  VampOn,
  VampOff,
  PlaybackStarted,
  PlaybackPaused,
  PlaybackFading,
  PlaybackStopped,
  NoNextSong,
  PlayerExceptionNotification,
  MidiNotification,
  SongLoaded,
  StatusVolume,
  ProgramChange,
  UnrecoverablePlaybackError,
  LearnedMIDICommand,
  MIDICommandCanceled,
  SourceConnected,
  MtcOutputPortNotification,
  GuiDelayMessage,
  MtcActiveStateNotification,
  MtcFrameRateNotification,
  MidiClockDebugMessage,
  // A line for the main window's status line, such as a settings file that could not
  // be read or saved.
  StatusNotice,
};

inline constexpr std::size_t kGuiItemCount = static_cast<std::size_t>(GuiItem::StatusNotice) + 1;

// The item's name as written above, for logs and test messages.
std::string_view GuiItemName(GuiItem item);

// What each field holds, by item:
// - value: the int of the int items, the tick of Marker and Caesura, 1 or 0 for
//   MtcActiveStateNotification, the track id of ProgramChange, the count of
//   StatusFlowControl;
// - extra: the program of ProgramChange;
// - level: the volume of StatusVolume (a linear factor, 1.0 is full);
// - text: the text of the text items, Marker and StatusFlowControl.
// Fields an item does not use stay zero or empty.
struct GuiNotification {
  GuiItem item = GuiItem::Playhead;
  std::int64_t value = 0;
  std::int64_t extra = 0;
  double level = 0.0;
  std::string text;
};

}  // namespace notify
