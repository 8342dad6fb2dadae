/*
 * Picks the tick to publish: a queued downbeat first, then the output's position while playing,
 * otherwise the publisher's own tick.
 */
#include "midi_app_core/midi_app_gui_update.h"

#include <mutex>

#include "midi/midi_output.h"
#include "midi_app_core/midi_player.h"

namespace gui {

// The player reference is bound after the base is built, so the callback must not run before then.
MidiAppGuiUpdate::MidiAppGuiUpdate(MidiPlayer& player)
    : GuiUpdate(player, [this](unsigned* tick) { return GetNextTickIndex(tick); }), m_player(player) {}

// The publishing thread asks this object for positions: it ends before the object goes.
MidiAppGuiUpdate::~MidiAppGuiUpdate() { Quit(); }

bool MidiAppGuiUpdate::GetNextTickIndex(unsigned* tick) {
  if (GetNextGuiUpdateTickIndex(tick))
    return true;
  if (!UseCurrentPosition()) {
    if (!m_player.IsPlaying()) {
      *tick = GetTickIndex();
      // False tells the caller that nothing is playing, though the tick is still filled in.
      return false;
    }
    if (!m_player.IsWaitingForConductor()) {
      MidiOutput* output = m_player.GetMidiOutput();
      if (output != nullptr) {
        *tick = output->GetTickIndex();
        return true;
      }
    }
  }
  *tick = GetTickIndex();
  return true;
}

bool MidiAppGuiUpdate::GetNextGuiUpdateTickIndex(unsigned* tick) {
  // One lock covers the empty check and the removal, so the front entry cannot change between
  // them.
  std::scoped_lock lock(GetMutex());
  std::deque<unsigned>& queue = GetTickQueue();
  if (queue.empty())
    return false;
  *tick = queue.front();
  queue.pop_front();
  return true;
}

}  // namespace gui
