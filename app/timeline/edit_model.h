#pragma once
// The shared editing state: the song being edited, the selected event, the unsaved
// and unshared flags, the song's markers and change-log panel events, and its bars
// and beats. Held by shared pointer by the main controller, the timeline, the edit
// controller and the lists, which read and write the fields directly. GUI thread
// only; the edit controller's lock guards its refresh.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/timeline/bars_beats_event_sequence.h"

namespace cmn {
class QarnEvent;
}

namespace qarn {
class ShowManager;
}

namespace qarn::qt {

class EditModel {
 public:
  // Takes the current song, selects its log for editing, loads its bars and beats, and
  // takes the editor (playback pauses) to read whether the log is unshared (a minor
  // version other than 0), which it publishes.
  EditModel(std::shared_ptr<ShowManager> showManager, bool oscEnabled);

  // Selects e when it is selectable or one of the markers; otherwise clears the
  // selection. Publishes editModelUpdatedSelectedQarnEvent on every change only.
  void selectEvent(cmn::QarnEvent* e);
  // False for an OSC cue while OSC is off; else whether a panel event equals e.
  bool isSelectable(const cmn::QarnEvent* e) const;
  // Deletes a copy of the selected event through the editor (playback pauses) and
  // clears the selection; an OSC cue while OSC is off stays.
  void deleteSelectedEvent();
  // Reads the song's markers into markers and returns them.
  const std::vector<cmn::QarnEvent*>& loadMarkers();
  // "bar:beat" of the bar or beat nearest to the tick, the click edits applied (a tie
  // goes to the later one), where the edit tools open an event at that tick.
  std::string getBarString(unsigned tick) { return getBarString(tick, true, true); }
  // The same with or without the click edits, and the nearest bar or beat or the one at
  // or before the tick.
  std::string getBarString(unsigned tick, bool withClicks, bool nearest);
  // Replaces the bars and beats with the edited song's. When the song's bars are
  // refused, the exception passes and the previous sequence stays.
  void reloadBarsBeats();
  unsigned songAudioEndTick();
  // The active change log's content as it stands now is the saved one (called on load,
  // save, share and log switch).
  void rememberSavedContent();
  // Whether the active change log differs from the one last saved, its update time
  // aside: edits undone, or attacca states cycled back, leave nothing unsaved. True
  // when nothing was remembered.
  bool differsFromSaved() const;

  std::shared_ptr<ShowManager> showManager;
  cmn::QarnEvent* selectedEvent = nullptr;
  bool needsSave = false;
  bool needsUpload = false;
  std::string songNumber;
  std::vector<std::unique_ptr<cmn::QarnEvent>> panelEvents;
  std::vector<cmn::QarnEvent*> markers;
  std::shared_ptr<BarsBeatsEventSequence> barsBeats;
  bool oscEnabled = false;

 private:
  void setSelected_(cmn::QarnEvent* e);

  std::optional<std::string> m_savedContent;
};

}  // namespace qarn::qt
