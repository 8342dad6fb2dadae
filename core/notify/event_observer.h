#pragma once
// Hands chosen GUI-dispatcher items to one C-style callback as (id, value, text),
// under ids that the owner picks per item. The main window's controller holds one
// and re-posts each call to its own thread.
//
// The callback runs on the sending thread, once per Send of each registered item,
// and must not block (it is called from the engine's reporting threads). The text
// is valid only during the call and is never null (empty for items without text).
// Destruction stops delivery and waits for a callback running on another thread.
//
// How items fill (value, text): text items carry their text; StatusFlowControl its
// type and count; Marker its text and tick; int, tick and bool items their value;
// StatusVolume the volume in percent multiplied by 1000 (0.75 gives 75000);
// ProgramChange (track id << 8) | program.

#include <array>
#include <functional>
#include <mutex>
#include <optional>

#include "core/notify/gui_dispatcher.h"

namespace notify {

class EventObserver {
 public:
  using CallbackFunc = std::function<void(int id, int value, const char* text, void* context)>;

  explicit EventObserver(GuiDispatcher& dispatcher = guiDispatcher);
  ~EventObserver();
  EventObserver(const EventObserver&) = delete;
  EventObserver& operator=(const EventObserver&) = delete;

  // Installed before the registrations; items sent while none is installed are dropped.
  void SetCallbackFunc(CallbackFunc func, void* context);

  // Delivers the item under the id; registering an item again changes its id.
  void Register(GuiItem item, int id);

  void RegisterPlaybackStarted(int id) { Register(GuiItem::PlaybackStarted, id); }
  void RegisterPlaybackStopped(int id) { Register(GuiItem::PlaybackStopped, id); }
  void RegisterPlaybackPaused(int id) { Register(GuiItem::PlaybackPaused, id); }
  void RegisterPlaybackFading(int id) { Register(GuiItem::PlaybackFading, id); }
  void RegisterStatusFlowControl(int id) { Register(GuiItem::StatusFlowControl, id); }
  void RegisterKey(int id) { Register(GuiItem::Key, id); }
  void RegisterTempo(int id) { Register(GuiItem::Tempo, id); }
  void RegisterMeter(int id) { Register(GuiItem::Meter, id); }
  void RegisterTransposition(int id) { Register(GuiItem::Transposition, id); }
  void RegisterTempoScale(int id) { Register(GuiItem::TempoScale, id); }
  void RegisterBarBeat(int id) { Register(GuiItem::BarBeat, id); }
  void RegisterPageNum(int id) { Register(GuiItem::PageNum, id); }
  void RegisterPlayhead(int id) { Register(GuiItem::Playhead, id); }
  void RegisterSongTitle(int id) { Register(GuiItem::SongTitle, id); }
  void RegisterSongLoaded(int id) { Register(GuiItem::SongLoaded, id); }
  void RegisterLearnedMIDICommand(int id) { Register(GuiItem::LearnedMIDICommand, id); }
  void RegisterMIDICommandCanceled(int id) { Register(GuiItem::MIDICommandCanceled, id); }
  void RegisterMidiNotification(int id) { Register(GuiItem::MidiNotification, id); }
  void RegisterVampOn(int id) { Register(GuiItem::VampOn, id); }
  void RegisterVampOff(int id) { Register(GuiItem::VampOff, id); }
  void RegisterStatusVolume(int id) { Register(GuiItem::StatusVolume, id); }
  void RegisterStatusNotice(int id) { Register(GuiItem::StatusNotice, id); }

  // The int value an item is delivered with (see above).
  static int ValueOf(const GuiNotification& notification);

 private:
  void Deliver_(const GuiNotification& notification);

  GuiDispatcher& m_dispatcher;
  std::mutex m_mutex;  // guards the callback, context and ids
  CallbackFunc m_func;
  void* m_context = nullptr;
  std::array<std::optional<int>, kGuiItemCount> m_ids{};
};

}  // namespace notify
