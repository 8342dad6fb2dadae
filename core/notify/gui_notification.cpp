/*
 * Maps each GuiItem enumerator to its own spelling through a single switch, with a fixed fallback
 * text for values outside the enum. The function keeps no state and allocates nothing, so several
 * threads can call it at once.
 */
#include "core/notify/gui_notification.h"

namespace notify {

// The returned view refers to a string literal, which lives as long as the program, so callers may
// keep it without copying the text.
std::string_view GuiItemName(GuiItem item) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new item without a case here. kGuiItemCount is computed from StatusNotice, so a new item
  // belongs before that one in the enum.
  switch (item) {
    case GuiItem::Playhead:
      return "Playhead";
    case GuiItem::Marker:
      return "Marker";
    case GuiItem::SongTitle:
      return "SongTitle";
    case GuiItem::BarBeat:
      return "BarBeat";
    case GuiItem::Meter:
      return "Meter";
    case GuiItem::Key:
      return "Key";
    case GuiItem::Tempo:
      return "Tempo";
    case GuiItem::TempoScale:
      return "TempoScale";
    case GuiItem::StatusClickResolution:
      return "StatusClickResolution";
    case GuiItem::Transposition:
      return "Transposition";
    case GuiItem::PageNum:
      return "PageNum";
    case GuiItem::StatusTargetTempo:
      return "StatusTargetTempo";
    case GuiItem::StatusActualTempo:
      return "StatusActualTempo";
    case GuiItem::StatusTempoDifference:
      return "StatusTempoDifference";
    case GuiItem::StatusFlowControl:
      return "StatusFlowControl";
    case GuiItem::Caesura:
      return "Caesura";
    case GuiItem::VampOn:
      return "VampOn";
    case GuiItem::VampOff:
      return "VampOff";
    case GuiItem::PlaybackStarted:
      return "PlaybackStarted";
    case GuiItem::PlaybackPaused:
      return "PlaybackPaused";
    case GuiItem::PlaybackFading:
      return "PlaybackFading";
    case GuiItem::PlaybackStopped:
      return "PlaybackStopped";
    case GuiItem::NoNextSong:
      return "NoNextSong";
    case GuiItem::PlayerExceptionNotification:
      return "PlayerExceptionNotification";
    case GuiItem::MidiNotification:
      return "MidiNotification";
    case GuiItem::SongLoaded:
      return "SongLoaded";
    case GuiItem::StatusVolume:
      return "StatusVolume";
    case GuiItem::ProgramChange:
      return "ProgramChange";
    case GuiItem::UnrecoverablePlaybackError:
      return "UnrecoverablePlaybackError";
    case GuiItem::LearnedMIDICommand:
      return "LearnedMIDICommand";
    case GuiItem::MIDICommandCanceled:
      return "MIDICommandCanceled";
    case GuiItem::SourceConnected:
      return "SourceConnected";
    case GuiItem::MtcOutputPortNotification:
      return "MtcOutputPortNotification";
    case GuiItem::GuiDelayMessage:
      return "GuiDelayMessage";
    case GuiItem::MtcActiveStateNotification:
      return "MtcActiveStateNotification";
    case GuiItem::MtcFrameRateNotification:
      return "MtcFrameRateNotification";
    case GuiItem::MidiClockDebugMessage:
      return "MidiClockDebugMessage";
    case GuiItem::StatusNotice:
      return "StatusNotice";
  }
  // Reached only when the item holds a number that matches no enumerator, for example
  // static_cast<GuiItem>(kGuiItemCount), which is one past StatusNotice.
  return "unknown";
}

}  // namespace notify
