/*
 * Carries the engine's reports to the listeners registered for each item. The public senders only
 * choose an item and place their arguments in the value, text, extra or level of a notification;
 * Send_ builds it and has the registry run the listeners on the calling thread. AddListener wraps
 * each listener so that its exceptions end in the log. PrepareForExit closes the registry those
 * sends go through, and Reopen opens it again.
 */
#include "core/notify/gui_dispatcher.h"

#include <exception>
#include <string>

#include "kit/cout_buffer.h"

namespace notify {

void GuiDispatcher::AddListener(const void* owner, GuiItem item, Listener listener) {
  // The catch sits around each single listener, so the registry sees a normal return even when one
  // throws, and the failure is logged with the item's name.
  m_listeners.Add(owner, item, [listener = std::move(listener)](const GuiNotification& notification) {
    try {
      listener(notification);
    } catch (const std::exception& error) {
      kit::CoutBuffer() << "WARNING: GUI listener failed on " << GuiItemName(notification.item) << ": " << error.what()
                        << kit::endl;
    } catch (...) {
      kit::CoutBuffer() << "WARNING: GUI listener failed on " << GuiItemName(notification.item)
                        << ": Unknown exception." << kit::endl;
    }
  });
}

void GuiDispatcher::AddListenerForAllItems(const void* owner, const Listener& listener) {
  // The cast relies on the GuiItem values running from 0 without gaps up to kGuiItemCount. Each
  // item gets its own copy of the listener, so state held by value inside it is not shared between
  // items.
  for (std::size_t i = 0; i < kGuiItemCount; ++i) {
    AddListener(owner, static_cast<GuiItem>(i), listener);
  }
}

void GuiDispatcher::RemoveListeners(const void* owner) { m_listeners.Remove(owner); }

void GuiDispatcher::PrepareForExit() { m_listeners.Close(); }

void GuiDispatcher::Reopen() { m_listeners.Reopen(); }

void GuiDispatcher::Send_(GuiItem item, std::int64_t value, std::string_view text, std::int64_t extra, double level) {
  // Asked first so that frequent reports nobody listens to do not pay for copying the text into a
  // string.
  if (!m_listeners.HasListeners(item)) {
    return;
  }
  // The notification owns its text, so the sender's view need only last for this call; a listener
  // that posts work to another thread must copy what it needs before returning.
  const GuiNotification notification{item, value, extra, level, std::string(text)};
  m_listeners.Invoke(item, notification);
}

void GuiDispatcher::SendPlayhead(int tick) { Send_(GuiItem::Playhead, tick); }
// The tick is widened to 64 bits, so the whole unsigned range arrives unchanged.
void GuiDispatcher::SendMarker(unsigned int tick, std::string_view text) { Send_(GuiItem::Marker, tick, text); }
void GuiDispatcher::SendSongTitle(std::string_view text) { Send_(GuiItem::SongTitle, 0, text); }
void GuiDispatcher::SendBarBeat(std::string_view text) { Send_(GuiItem::BarBeat, 0, text); }
void GuiDispatcher::SendMeter(std::string_view text) { Send_(GuiItem::Meter, 0, text); }
void GuiDispatcher::SendKey(std::string_view text) { Send_(GuiItem::Key, 0, text); }
void GuiDispatcher::SendTempo(std::string_view text) { Send_(GuiItem::Tempo, 0, text); }
void GuiDispatcher::SendTempoScale(std::string_view text) { Send_(GuiItem::TempoScale, 0, text); }
void GuiDispatcher::SendStatusClickResolution(int notated32PerClick) {
  Send_(GuiItem::StatusClickResolution, notated32PerClick);
}
void GuiDispatcher::SendTransposition(int semitones) { Send_(GuiItem::Transposition, semitones); }
void GuiDispatcher::SendPageNum(int page) { Send_(GuiItem::PageNum, page); }
void GuiDispatcher::SendStatusTargetTempo(int bpm) { Send_(GuiItem::StatusTargetTempo, bpm); }
void GuiDispatcher::SendStatusActualTempo(int bpm) { Send_(GuiItem::StatusActualTempo, bpm); }
void GuiDispatcher::SendStatusTempoDifference(int difference) { Send_(GuiItem::StatusTempoDifference, difference); }
// The count travels as the value and the type as the text.
void GuiDispatcher::SendStatusFlowControl(std::string_view type, int count) {
  Send_(GuiItem::StatusFlowControl, count, type);
}
void GuiDispatcher::SendCaesura(unsigned int tick) { Send_(GuiItem::Caesura, tick); }
void GuiDispatcher::SendVampOn() { Send_(GuiItem::VampOn); }
void GuiDispatcher::SendVampOff() { Send_(GuiItem::VampOff); }
void GuiDispatcher::SendPlaybackStarted() { Send_(GuiItem::PlaybackStarted); }
void GuiDispatcher::SendPlaybackPaused() { Send_(GuiItem::PlaybackPaused); }
void GuiDispatcher::SendPlaybackFading() { Send_(GuiItem::PlaybackFading); }
void GuiDispatcher::SendPlaybackStopped() { Send_(GuiItem::PlaybackStopped); }
void GuiDispatcher::SendNoNextSong() { Send_(GuiItem::NoNextSong); }
void GuiDispatcher::SendPlayerExceptionNotification() { Send_(GuiItem::PlayerExceptionNotification); }
void GuiDispatcher::SendMidiNotification() { Send_(GuiItem::MidiNotification); }
void GuiDispatcher::SendSongLoaded(std::string_view songNumber) { Send_(GuiItem::SongLoaded, 0, songNumber); }
// The volume is the one report that uses level, because value holds whole numbers only;
// EventObserver::ValueOf scales it to an integer later.
void GuiDispatcher::SendVolume(float volume) { Send_(GuiItem::StatusVolume, 0, {}, 0, volume); }
// The track goes in value and the program in extra; EventObserver::ValueOf packs the two into one
// int.
void GuiDispatcher::SendProgramChange(unsigned short trackId, unsigned char program) {
  Send_(GuiItem::ProgramChange, trackId, {}, program);
}
void GuiDispatcher::SendUnrecoverablePlaybackError(std::string_view text) {
  Send_(GuiItem::UnrecoverablePlaybackError, 0, text);
}
void GuiDispatcher::SendLearnedMIDICommand(int value) { Send_(GuiItem::LearnedMIDICommand, value); }
void GuiDispatcher::SendMidiCommandCanceled(int commandId) { Send_(GuiItem::MIDICommandCanceled, commandId); }
void GuiDispatcher::SendSourceConnected(int deviceIndex) { Send_(GuiItem::SourceConnected, deviceIndex); }
void GuiDispatcher::SendMtcOutputPortNotification(int portIndex) {
  Send_(GuiItem::MtcOutputPortNotification, portIndex);
}
void GuiDispatcher::SendGuiDelayMessage(int milliseconds) { Send_(GuiItem::GuiDelayMessage, milliseconds); }
void GuiDispatcher::SendMtcActiveStateNotification(bool active) {
  Send_(GuiItem::MtcActiveStateNotification, active ? 1 : 0);
}
void GuiDispatcher::SendMtcFrameRateNotification(std::string_view frameRate) {
  Send_(GuiItem::MtcFrameRateNotification, 0, frameRate);
}
void GuiDispatcher::SendMidiClockDebugMessage(std::string_view text) { Send_(GuiItem::MidiClockDebugMessage, 0, text); }
void GuiDispatcher::SendStatusNotice(std::string_view text) { Send_(GuiItem::StatusNotice, 0, text); }
// Only the value tells this from a new notice, so a listener must look at it before showing the
// text.
void GuiDispatcher::WithdrawStatusNotice(std::string_view text) { Send_(GuiItem::StatusNotice, 1, text); }

// Bound when this file's globals are initialised, so initialisers of globals in other files must
// not rely on it.
GuiDispatcher& guiDispatcher = *new GuiDispatcher();

void GuiDispatcherPrepareForExit() { guiDispatcher.PrepareForExit(); }

}  // namespace notify
