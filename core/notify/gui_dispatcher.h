#pragma once
// The engine's reports to the user interface: playhead, bar and beat, tempo, flow
// control, transport state, errors and the rest, one item per Send call.
//
// Send may be called from any thread. It runs the item's listeners at once on the
// sending thread and never waits for the user interface: a listener that updates a
// window posts the work to the window's thread (see EventObserver). An exception of
// a listener is logged and does not reach the sender, so a fault on the screen side
// never stops the engine's reporting thread. With no listener for an item, a Send
// costs a lock and builds nothing.
//
// Listener removal waits for calls running on other threads, and a listener may
// remove itself, as for the callback dispatcher (notify/callback_dispatcher.h).

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/notify/gui_notification.h"
#include "core/notify/listener_registry.h"

namespace notify {

class GuiDispatcher {
 public:
  using Listener = std::function<void(const GuiNotification&)>;

  GuiDispatcher() = default;
  GuiDispatcher(const GuiDispatcher&) = delete;
  GuiDispatcher& operator=(const GuiDispatcher&) = delete;

  void AddListener(const void* owner, GuiItem item, Listener listener);
  void AddListenerForAllItems(const void* owner, const Listener& listener);
  // Returns once none of the owner's listeners runs on another thread.
  void RemoveListeners(const void* owner);
  // How many removals are waiting for a listener to return right now (diagnostics).
  std::size_t PendingRemovals() const { return m_listeners.PendingRemovals(); }

  // Before shut-down: delivers nothing from now on and returns once no listener runs
  // on another thread. Reopen delivers again (a show loaded after all).
  void PrepareForExit();
  void Reopen();
  bool IsPreparedForExit() const { return m_listeners.IsClosed(); }

  void SendPlayhead(int tick);
  void SendMarker(unsigned int tick, std::string_view text);
  void SendSongTitle(std::string_view text);
  void SendBarBeat(std::string_view text);
  void SendMeter(std::string_view text);
  void SendKey(std::string_view text);
  void SendTempo(std::string_view text);
  void SendTempoScale(std::string_view text);
  void SendStatusClickResolution(int notated32PerClick);
  void SendTransposition(int semitones);
  void SendPageNum(int page);
  void SendStatusTargetTempo(int bpm);
  void SendStatusActualTempo(int bpm);
  void SendStatusTempoDifference(int difference);
  void SendStatusFlowControl(std::string_view type, int count);
  void SendCaesura(unsigned int tick);
  void SendVampOn();
  void SendVampOff();
  void SendPlaybackStarted();
  void SendPlaybackPaused();
  void SendPlaybackFading();
  void SendPlaybackStopped();
  void SendNoNextSong();
  void SendPlayerExceptionNotification();
  void SendMidiNotification();
  void SendSongLoaded(std::string_view songNumber);
  void SendVolume(float volume);
  void SendProgramChange(unsigned short trackId, unsigned char program);
  void SendUnrecoverablePlaybackError(std::string_view text);
  void SendLearnedMIDICommand(int value);
  void SendMidiCommandCanceled(int commandId);
  void SendSourceConnected(int deviceIndex);
  void SendMtcOutputPortNotification(int portIndex);
  void SendGuiDelayMessage(int milliseconds);
  void SendMtcActiveStateNotification(bool active);
  void SendMtcFrameRateNotification(std::string_view frameRate);
  void SendMidiClockDebugMessage(std::string_view text);
  // One whole sentence for the status line of the main window (value 0).
  void SendStatusNotice(std::string_view text);
  // A sentence sent before that no longer holds (a save failure, once a save succeeds):
  // the window drops it from its status line. The same item, with value 1.
  void WithdrawStatusNotice(std::string_view text);

 private:
  void Send_(GuiItem item, std::int64_t value = 0, std::string_view text = {}, std::int64_t extra = 0,
             double level = 0.0);

  detail::ListenerRegistry<GuiItem, const GuiNotification&> m_listeners;
};

// The process-wide dispatcher; never destroyed, like notify::callbackDispatcher.
extern GuiDispatcher& guiDispatcher;

// Called once before shut-down: guiDispatcher.PrepareForExit().
void GuiDispatcherPrepareForExit();

}  // namespace notify
