#pragma once
// The update publisher of a MIDI show: its position source is the MIDI player. While
// the output plays, downbeats queued by the output (SendGuiUpdateWithTickIndex) are
// published in order; between them the tick of the last buffer sent. While stopped,
// or while waiting for the conductor, the publisher's own tick.

#include "player_core/gui_update.h"

class MidiPlayer;

namespace gui {

class MidiAppGuiUpdate : public GuiUpdate {
 public:
  explicit MidiAppGuiUpdate(MidiPlayer& player);
  ~MidiAppGuiUpdate() override;

  // The position source, asked on the publishing thread.
  bool GetNextTickIndex(unsigned* tick);

 private:
  bool GetNextGuiUpdateTickIndex(unsigned* tick);

  MidiPlayer& m_player;
};

}  // namespace gui
