#include "app/timeline/edit_model.h"

#include <algorithm>

#include "app/shell/show_manager.h"
#include "app/timeline/bar_list_model.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/codes.h"
#include "core/editor.h"
#include "core/events.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "player_core/interface.h"

namespace qarn::qt {

EditModel::EditModel(std::shared_ptr<ShowManager> manager, bool osc) : showManager(std::move(manager)) {
  songNumber = showManager->getCurrentSongNumber();
  showManager->selectSongLogForEditing(songNumber);
  // An empty sequence stands until the song's bars are read, so readers never see null.
  barsBeats = std::make_shared<BarsBeatsEventSequence>(TL::TimelineSequence<TL::BarsBeats>{});
  reloadBarsBeats();
  oscEnabled = osc;
  CL::Editor* editor = showManager->pauseAndGetEditor();
  needsUpload = editor != nullptr && editor->GetVersion().GetMinor() != 0;
  const bool value = needsUpload;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsUpload, value);
}

void EditModel::setSelected_(cmn::QarnEvent* e) {
  selectedEvent = e;
  notify::callbackDispatcher.Notify(notify::names::editModelUpdatedSelectedQarnEvent);
}

void EditModel::selectEvent(cmn::QarnEvent* e) {
  if (e == selectedEvent) {
    return;
  }
  const bool isMarker = std::find(markers.begin(), markers.end(), e) != markers.end();
  if (e != nullptr && (isSelectable(e) || isMarker)) {
    setSelected_(e);
  } else if (selectedEvent != nullptr) {
    setSelected_(nullptr);
  }
}

bool EditModel::isSelectable(const cmn::QarnEvent* e) const {
  if (e == nullptr) {
    return false;
  }
  // By code, not by type: a copied cue is still an OSC cue.
  if (e->code() == codes::OSC && !oscEnabled) {
    return false;
  }
  return std::any_of(panelEvents.begin(), panelEvents.end(), [e](const auto& p) { return p && *p == *e; });
}

void EditModel::deleteSelectedEvent() {
  if (selectedEvent == nullptr) {
    return;
  }
  if (selectedEvent->code() == codes::OSC && !oscEnabled) {
    return;
  }
  const std::unique_ptr<cmn::QarnEvent> copy = CL::CopyQarnEvent(*selectedEvent);
  CL::Editor* editor = showManager->pauseAndGetEditor();
  if (editor == nullptr) {
    return;
  }
  editor->DeleteEvent(*copy);
  if (selectedEvent != nullptr) {
    setSelected_(nullptr);
  }
}

const std::vector<cmn::QarnEvent*>& EditModel::loadMarkers() {
  // Without their bar texts: the marker list reads those for the rows it shows.
  const std::shared_ptr<Interface> face = showManager->getInterface();
  markers = face ? face->GetMarkers() : std::vector<cmn::QarnEvent*>{};
  std::erase(markers, nullptr);
  return markers;
}

std::string EditModel::getBarString(unsigned tick, bool withClicks, bool nearest) {
  // The song's end lies after its last beat: named as the edit tools name it, the bar
  // after the last, not as the last beat.
  if (barsBeats && !barsBeats->entries().empty() && tick > barsBeats->entries().back().tick) {
    if (const auto face = showManager->getInterface()) {
      const std::optional<TL::BarsBeats> end = SongEndPosition(barsBeats->entries(), face->GetSongLength(songNumber));
      if (end.has_value() && tick >= end->tick) {
        return TL::as_string(*end);
      }
    }
  }
  // The bar or beat the edit tools open the event at (the nearest one, the click edits
  // applied), as the timeline draws it: the beat in force would name the beat before an
  // event that lies a few ticks short of the next one.
  if (auto face = showManager->getInterface()) {
    const TL::BarsBeats found = face->GetBarBeatByTick(tick, withClicks, nearest);
    if (!found.bar_number().empty()) {
      return TL::as_string(found);
    }
  }
  return showManager->getBarString(tick);
}

namespace {

// The content of the active change log as a save would write it, without the update
// time that every edit sets and an undo restores but an attacca change does not.
std::optional<std::string> ActiveContent() {
  if (!HasActiveChangeLog()) {
    return std::nullopt;
  }
  ActiveChangeLogShared access;
  CL::ChangeLog copy(access.Get());
  copy.SetUpdateTime(0);
  return copy.SaveToVector();
}

}  // namespace

void EditModel::rememberSavedContent() { m_savedContent = ActiveContent(); }

bool EditModel::differsFromSaved() const {
  if (!m_savedContent.has_value()) {
    return true;
  }
  return ActiveContent() != m_savedContent;
}

void EditModel::reloadBarsBeats() {
  auto face = showManager->getInterface();
  if (!face) {
    return;
  }
  barsBeats = std::make_shared<BarsBeatsEventSequence>(face->GetBarsBeats(songNumber));
}

unsigned EditModel::songAudioEndTick() {
  auto face = showManager->getInterface();
  return face ? face->GetSongAudioEndTick(songNumber) : 0;
}

}  // namespace qarn::qt
