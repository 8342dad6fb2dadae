/*
 * Carries edits from the panel, the timeline and the tools into the change log and then brings the
 * player and the views into step with it. A change is recorded by the editor first;
 * onChangeLogEdited then reloads the log into the player, works out which event codes were touched
 * and refreshes the lists and the timeline. The slots that set single values stop after the first
 * half and leave the refresh to their caller. The edit model holds the shared selection, and
 * m_loadedEditor with m_loadedSteps marks the last state the player could load, so that an edit it
 * refuses can be taken back.
 */
#include "app/timeline/edit_controller.h"

#include <QVariant>

#include <algorithm>
#include <iostream>

#include "app/shell/show_manager.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/list_controllers.h"
#include "app/timeline/timeline_controller.h"
#include "app/timeline/timeline_edit_controller.h"
#include "core/codes.h"
#include "core/editor.h"
#include "core/events.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "player_core/interface.h"

namespace qarn::qt {

namespace {

// A null panel, or a panel without a property of that name, gives null, so the controllers built
// from the result have to accept a null item.
QObject* PanelChild(QObject* panel, const char* name) {
  return panel != nullptr ? panel->property(name).value<QObject*>() : nullptr;
}

const std::string kEditFailed = "Edit Failed";

}  // namespace

std::vector<unsigned char> AllEditCodes() {
  std::vector<unsigned char> all;
  for (const auto& entry : codes::editNameByQarnEventCode) {
    all.push_back(entry.first);
  }
  return all;
}

// The start and the end are clamped separately, each leaving room for the span. With a song of 0
// to 10000, a whole region dragged to -100..300 has a span of 400 and lands on 0..400; dragged to
// 9800..10200 it lands on 9600..10000.
std::pair<uint32_t, uint32_t> ClampDraggedRegion(int64_t start, int64_t end, bool adjustLeft, bool adjustRight,
                                                 int64_t songStart, int64_t songLength, bool paired) {
  // Signed: a region dragged past the song's start arrives with a negative start.
  const int64_t span = end - start;
  // On a left edge drag the end has to stay put, so it is not pushed right to make room for the
  // span: -100..300 becomes 0..300, not 0..400.
  const int64_t newEnd = std::min(std::max(end, adjustLeft ? int64_t{0} : span + songStart), songLength);
  // The upper bound never falls below the lower one, also for a span longer than the song.
  const int64_t upper = std::max(songLength - (adjustRight ? int64_t{0} : span), songStart);
  // A right edge drag likewise drops the span from the upper bound. 9000..10500 in a song of 10000
  // becomes 9000..10000; with the span of 1500 kept, the start would slide back to 8500.
  const int64_t newStart = std::min(std::max(start, songStart), upper);
  // Clamped before the cast, as a negative value would wrap round to a huge tick.
  auto tick = [](int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX)); };
  return {tick(newStart), paired ? tick(newEnd) : tick(newStart)};
}

// m_editAllowed is a reference to the caller's flag, so later changes are seen here and the flag
// has to outlive this controller.
EditController::EditController(QQmlEngine* engine, std::shared_ptr<ShowManager> showManager,
                               std::shared_ptr<EditModel> editModel, std::shared_ptr<Interface> player,
                               QObject* editPanel, TimelineController* timeline, const bool& editAllowed,
                               bool listEffectEvents, bool oscEnabled)
    : QmlController(editPanel, engine),
      m_editAllowed(editAllowed),
      m_showManager(std::move(showManager)),
      m_player(std::move(player)),
      m_editModel(std::move(editModel)),
      m_timeline(timeline),
      m_enableOsc(oscEnabled) {
  // From here on the members are used, not the parameters of the same meaning: the shared pointers
  // have been moved out of those and they are null.
  m_markerList = std::make_unique<MarkerListController>(PanelChild(editPanel, "markerListControl"), m_editModel);
  m_eventList =
      std::make_unique<EventListController>(PanelChild(editPanel, "eventListControl"), m_editModel, listEffectEvents);
  m_songList = std::make_unique<SongListController>(PanelChild(editPanel, "songListControl"), m_player);
  m_editBar = std::make_unique<TimelineEditController>(m_editModel, PanelChild(editPanel, "editBarControl"), engine,
                                                       editAllowed);
  // An editor that already exists counts as loaded with the steps it has now, so a load that fails
  // later does not take back a step recorded before this controller was made.
  if (const CL::Editor* editor = m_showManager->getEditor()) {
    m_loadedEditor = editor;
    m_loadedSteps = editor->GetRecordedStepCount();
  }

  // The inner scope releases m_lock before the notification, so this callback does not hold it
  // while the listeners run.
  notify::callbackDispatcher.AddCallback(this, notify::names::qarnEventWidgetSelected, [this](cmn::QarnEvent& e) {
    {
      std::scoped_lock lock(m_lock);
      m_editModel->selectEvent(&e);
    }
    notify::callbackDispatcher.Notify(notify::names::editControllerShowEditor);
  });
  // Runs for a cleared selection too, as clearSelection_ sends the same notification.
  notify::callbackDispatcher.AddCallback(this, notify::names::editModelUpdatedSelectedQarnEvent, [this] {
    suspendTimeline_(250);
    OnUpdatedSelectedQarnEvent_();
  });
  // The row is used directly as an index into panelEvents, so the list shown has to keep the order
  // of that vector.
  notify::callbackDispatcher.AddCallback(this, notify::names::EVT_CHANGE_LOG_PANEL_SELECTED, [this](const int& row) {
    if (!m_editAllowed) {
      return;
    }
    std::scoped_lock lock(m_lock);
    // A row beyond the panel events (a list not yet rebuilt) selects nothing.
    if (row >= 0 && static_cast<size_t>(row) < m_editModel->panelEvents.size()) {
      m_editModel->selectEvent(m_editModel->panelEvents[static_cast<size_t>(row)].get());
    }
  });
  notify::callbackDispatcher.AddCallback(this, notify::names::EVT_MARKER_PANEL_SELECTED, [this](const int& row) {
    if (!m_editAllowed) {
      return;
    }
    std::scoped_lock lock(m_lock);
    if (row >= 0 && static_cast<size_t>(row) < m_editModel->markers.size()) {
      m_editModel->selectEvent(m_editModel->markers[static_cast<size_t>(row)]);
    }
  });

  connect(m_editBar.get(), &TimelineEditController::DeleteRequested, this, &EditController::DeleteRequested);
  connect(m_editBar.get(), &TimelineEditController::UndoRequested, this, &EditController::UndoRequested);
  connect(m_editBar.get(), &TimelineEditController::RedoRequested, this, &EditController::RedoRequested);
  connect(m_editBar.get(), &TimelineEditController::UndoRedoStateUpdated, this, &EditController::UpdateUndoRedoState);
  connect(m_editBar.get(), &TimelineEditController::EditButtonSignal, this, &EditController::EditButtonSignal);
  connect(this, &EditController::AdminPermissionSet, m_editBar.get(), &TimelineEditController::OnAdminPermissionSet);
  // Connected by name because the panel's signals are declared in QML. Both edit signals share one
  // slot, as the model holds a single selection whichever list it came from.
  if (editPanel != nullptr) {
    connect(editPanel, SIGNAL(markerSelected(int)), this, SLOT(OnMarkerSelected_(int)));
    connect(editPanel, SIGNAL(editSelectedMarkerItem()), this, SLOT(onQarnEditSelectedEvent()));
    connect(editPanel, SIGNAL(editSelectedEventItem()), this, SLOT(onQarnEditSelectedEvent()));
  }
  // The song list's signal is not forwarded directly: onSongStateChosen_ records the state first
  // and emits this class's own AttaccaStateChanged once that has worked.
  connect(m_songList.get(), &SongListController::AttaccaStateChanged, this, &EditController::onSongStateChosen_);
  connect(m_songList.get(), &QmlController::error, this, &QmlController::error);
  connect(m_eventList.get(), &EventListController::CurrentItemChangedSignal, this,
          &EditController::EventItemChangedSignal);
  connect(m_eventList.get(), &EventListController::EditSelectedItem, this, &EditController::onQarnEditSelectedEvent);
  connect(m_markerList.get(), &MarkerListController::CurrentItemChangedSignal, this,
          &EditController::MarkerItemChangedSignal);
  if (m_timeline != nullptr) {
    connect(m_timeline, &TimelineController::EditDraggedSignal, this, &EditController::onQarnEditDragged);
  }
}

// The callbacks go first. They capture this and reach the edit bar and the marker list, so one
// that arrived during the resets below would use a controller already gone.
EditController::~EditController() {
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  m_editBar.reset();
  m_eventList.reset();
  m_markerList.reset();
  m_songList.reset();
}

// --- the refresh -----------------------------------------------------------------------

void EditController::clearSelection_() {
  // The pointer is null before anyone is told, so listeners read the new state. With nothing
  // selected no notification goes out, which lets applyHistory_ and onChangeLogEdited both call
  // this for one step.
  if (m_editModel->selectedEvent != nullptr) {
    m_editModel->selectedEvent = nullptr;
    notify::callbackDispatcher.Notify(notify::names::editModelUpdatedSelectedQarnEvent);
  }
}

void EditController::suspendTimeline_(int ms) {
  if (m_timeline != nullptr) {
    m_timeline->suspendViewFollow(ms);
  }
}

// The selection is dropped first because selectedEvent is a bare pointer to an event that the
// refresh below may replace. There are two levels of failure: a log the player cannot load is
// handled by taking the edit back, and anything else ends in reportAndRebuild_.
void EditController::onChangeLogEdited(std::vector<unsigned char> codes) {
  try {
    clearSelection_();
    // An empty list stands for the editor's last step. Without an editor, or with a history that
    // holds no step, there is nothing to narrow the refresh by and every code is used.
    if (codes.empty()) {
      CL::Editor* editor = m_showManager->pauseAndGetEditor();
      try {
        codes = editor != nullptr ? editor->GetEditedCodes() : AllEditCodes();
      } catch (const CL::EditorHistoryNoActionError&) {
        codes = AllEditCodes();
      }
    }
    try {
      reloadChangeLog();
    } catch (const std::exception& e) {
      // With no edit to take back, the log itself is what failed to load, and the rethrow hands
      // the failure to the outer handler.
      if (!takeBackUnloadedEdit_()) {
        throw;
      }
      // The player cannot load the log as the edit left it: the edit is taken back, so
      // the log, the views and the next save stay as they were. What the user is told
      // follows the player's load of the log as it was, which can fail too.
      std::string message = std::string("The edit could not be completed because: ") + e.what();
      // A second failure is caught here so that the user gets one message holding both reasons and
      // the views are still refreshed.
      try {
        reloadChangeLog();
        message += "\n\nThe edit was taken back; the change log is as it was.";
      } catch (const std::exception& again) {
        message += std::string("\n\nThe edit was taken back, but the player could not load the change log as it "
                               "was either: ") +
                   again.what();
      }
      emit error(message, kEditFailed);
      // The codes found above belong to a step that has just been removed, so they no longer say
      // what the views need.
      codes = AllEditCodes();
    }
    refreshViews_(codes);
    m_editBar->updateUndoRedoState();
  } catch (const std::exception& e) {
    reportAndRebuild_(e);
  }
}

// The step count tells a new edit from an old one. With 5 steps at the last load and 6 now, the
// last step is taken back; with 5 and still 5, the edit is not to blame and the result is false.
// An editor other than the one last loaded has no count to compare with, so there CanUndo alone
// decides. The stored count is left alone, as the caller's next reloadChangeLog sets it.
bool EditController::takeBackUnloadedEdit_() {
  CL::Editor* editor = m_showManager->getEditor();
  // Only an edit made since the player last loaded the log: that load worked.
  if (editor == nullptr || (editor == m_loadedEditor && editor->GetRecordedStepCount() == m_loadedSteps) ||
      !editor->CanUndo()) {
    return false;
  }
  editor->TakeBackLastStep();
  return true;
}

// The codes choose what is rebuilt. MARKER alone refreshes the marker list; CLICK alone counts as
// an event and as a change of bars, so the bars and beats, the event list and the marker list all
// follow. The timeline is rebuilt whatever the codes are, even when there are none.
void EditController::refreshViews_(const std::vector<unsigned char>& codes) {
  const bool markers = std::find(codes.begin(), codes.end(), codes::MARKER) != codes.end();
  const bool events = std::any_of(codes.begin(), codes.end(), [](unsigned char c) { return c != codes::MARKER; });
  const bool bars = std::find(codes.begin(), codes.end(), codes::CLICK) != codes.end();
  std::scoped_lock lock(m_lock);
  // Has to come before the lists, whose bar texts depend on the new numbering.
  if (bars) {
    m_editModel->reloadBarsBeats();
  }
  if (events) {
    m_eventList->refresh();
  }
  // A click edit renumbers the beats it divides, and the markers' bar texts with them.
  if (markers || bars) {
    m_markerList->refresh();
  }
  if (m_timeline != nullptr) {
    m_timeline->rebuildSongItems();
  }
}

// The message goes out before the rebuild, so the user hears of the first failure even if the
// rebuild fails as well. That second failure is just logged: the slots call this from their own
// handlers, where another exception would escape them.
void EditController::reportAndRebuild_(const std::exception& e) {
  emit error(std::string("The edit could not be completed because: ") + e.what(), kEditFailed);
  // The views are rebuilt from the log as it now stands, whatever the failure left.
  try {
    clearSelection_();
    reloadChangeLog();
    refreshViews_(AllEditCodes());
    m_songList->refreshAttacca();
    m_editBar->updateUndoRedoState();
  } catch (const std::exception& again) {
    std::cerr << "Rebuilding the edit views failed: " << again.what() << std::endl;
  }
}

// The player loads first, and a throw there skips everything below. m_loadedEditor and
// m_loadedSteps then still describe the last load that worked, which is what takeBackUnloadedEdit_
// compares against; recording them earlier would make a refused edit look loaded.
void EditController::reloadChangeLog() {
  if (auto face = m_showManager->getInterface()) {
    face->LoadNewChangeLog();
  }
  if (const CL::Editor* editor = m_showManager->getEditor()) {
    m_loadedEditor = editor;
    m_loadedSteps = editor->GetRecordedStepCount();
  }
  // Unsaved only when the log now differs from the saved one: an undo can bring it back.
  m_editModel->needsSave = m_editModel->differsFromSaved();
  const bool needsSave = m_editModel->needsSave;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, needsSave);
  const bool yes = true;
  // There is no comparison for the upload: a reload sets this flag even when the log is back at
  // its saved state.
  m_editModel->needsUpload = true;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsUpload, yes);
}

// --- changes ---------------------------------------------------------------------------

void EditController::onQarnMakeEvent(cmn::QarnEvent& event) {
  suspendTimeline_(250);
  if (!m_editAllowed) {
    return;
  }
  try {
    // The timeline lets go of its items before the editor changes the events. refreshViews_ builds
    // them again.
    if (m_timeline != nullptr) {
      m_timeline->clearEventItems();
    }
    CL::Editor* editor = m_showManager->pauseAndGetEditor();
    if (editor == nullptr) {
      throw std::runtime_error("No change log is loaded.");
    }
    editor->AddEvent(event);
  } catch (const std::exception& e) {
    emit error(std::string("The edit could not be made on this song. ") + e.what(), kEditFailed);
  }
  // Runs after a failure as well, because the timeline was emptied above and would otherwise stay
  // empty.
  onChangeLogEdited({});
}

// Changes the log and nothing else; the caller runs onChangeLogEdited afterwards. An EditorError
// is reported here and not passed on, so the caller goes on in both cases.
void EditController::onQarnMoveEvent(cmn::QarnEvent& event, uint32_t startValue, uint32_t endValue, bool adjustLeft,
                                     bool adjustRight) {
  try {
    if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
      editor->EditEventStartEndValues(event, startValue, endValue, adjustLeft, adjustRight);
    }
  } catch (const CL::EditorError& e) {
    emit error(std::string("The edit could not be completed because: ") + e.what(), kEditFailed);
  }
}

void EditController::onQarnEditDragged(const cmn::QarnEvent* event, int start, int end, bool adjustLeft,
                                       bool adjustRight) {
  if (event == nullptr || !m_editAllowed || !m_player) {
    return;
  }
  // The limits are those of the song the player is on, in the same ticks as the drag.
  const std::string song = m_player->GetCurrentSongNumber();
  const auto [newStart, newEnd] =
      ClampDraggedRegion(start, end, adjustLeft, adjustRight, m_showManager->getSongStartTickIndex(song),
                         m_showManager->getSongLength(song), event->IsPairedEvent());
  // A copy names the event to the editor; the timeline's pointer goes with its rebuild.
  const std::unique_ptr<cmn::QarnEvent> copy = CL::CopyQarnEvent(*event);
  onQarnMoveEvent(*copy, newStart, newEnd, adjustLeft, adjustRight);
  // Needed even when the move was refused: the timeline is rebuilt from the log, which puts the
  // dragged item back where the log has it.
  onChangeLogEdited({});
}

void EditController::onQarnEditEventStartEndValues(cmn::QarnEvent& event, uint32_t startValue, uint32_t endValue) {
  try {
    if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
      // Both flags are false because the two values are given outright and neither edge is being
      // dragged.
      editor->EditEventStartEndValues(event, startValue, endValue, false, false);
    }
  } catch (const CL::EditorError& e) {
    emit error(std::string("A change to the start or end time could not be completed: ") + e.what(), kEditFailed);
  }
}

// An exception from the editor is not caught here and reaches the caller, as with the other value
// setters below. Without an editor the call does nothing.
void EditController::onQarnEditEventStringValues(cmn::QarnEvent& event, std::string value) {
  if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
    editor->EditEventStringValue(event, value);
  }
}

void EditController::onQarnEditEventIntValues(cmn::QarnEvent& event, int value) {
  if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
    editor->EditEventIntValue(event, value);
  }
}

void EditController::onQarnEditEventFloatValues(cmn::QarnEvent& event, float value) {
  if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
    // Widening keeps the float's own rounding: 0.1f reaches the editor as about 0.100000001, not
    // as 0.1, which matters to anyone comparing the stored value.
    editor->EditEventFloatValue(event, static_cast<double>(value));
  }
}

void EditController::EditEventSFXPropertyValues(cmn::QarnEvent& event, CL::SfxProperties properties) {
  if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
    editor->EditEventSFXPropertyValues(event, properties);
  }
}

void EditController::EditEventOscPropertyValues(cmn::QarnEvent& event, CL::OscProperties properties) {
  if (CL::Editor* editor = m_showManager->pauseAndGetEditor()) {
    editor->EditEventOscPropertyValues(event, properties);
  }
}

// Undo and redo differ in the editor call alone. The touched codes are taken from the returned
// history items and handed to onChangeLogEdited, since an empty list would make it ask the editor
// for its last step, which need not be the one just undone.
void EditController::applyHistory_(bool undo) {
  suspendTimeline_(100);
  if (!m_editAllowed) {
    return;
  }
  try {
    CL::Editor* editor = m_showManager->pauseAndGetEditor();
    if (editor == nullptr || !(undo ? editor->CanUndo() : editor->CanRedo())) {
      return;
    }
    const std::vector<CL::HistoryItem> items = undo ? editor->Undo() : editor->Redo();
    std::vector<unsigned char> touched = CL::GetAffectedCodes(items);
    clearSelection_();
    // Song states are shown in the song list, which refreshViews_ does not touch, so a step that
    // sets one has to refresh it here.
    if (std::any_of(items.begin(), items.end(), [](const CL::HistoryItem& item) {
          return item.action == CL::HistoryItem::Action::SetSongState;
        })) {
      m_songList->refreshAttacca();
    }
    // A step that names no code still changed the log: everything is rebuilt.
    onChangeLogEdited(touched.empty() ? AllEditCodes() : std::move(touched));
  } catch (const std::exception& e) {
    reportAndRebuild_(e);
  }
}

void EditController::UndoRequested() { applyHistory_(true); }

void EditController::RedoRequested() { applyHistory_(false); }

// Checked before the timeline is emptied, so a request with nothing selected leaves the items in
// place.
void EditController::DeleteRequested() {
  suspendTimeline_(250);
  if (m_editModel->selectedEvent == nullptr || !m_editAllowed) {
    return;
  }
  try {
    if (m_timeline != nullptr) {
      m_timeline->clearEventItems();
    }
    m_editModel->deleteSelectedEvent();
  } catch (const std::exception& e) {
    reportAndRebuild_(e);
    // reportAndRebuild_ has already rebuilt the views, so the normal refresh is skipped.
    return;
  }
  onChangeLogEdited({});
}

void EditController::TriggerAttaccaUpdate() { m_songList->refreshAttacca(); }

// The state is recorded before it is announced. If recording fails, the song list, which already
// shows the chosen state, is read again and AttaccaStateChanged is not sent.
void EditController::onSongStateChosen_(std::string songNumber, uint8_t state) {
  try {
    // Not through pauseAndGetEditor: whether a song runs on into the next is set while
    // the show plays, and nothing that plays now changes.
    CL::Editor* editor = m_showManager->getEditor();
    if (editor == nullptr) {
      throw std::runtime_error("No change log is loaded.");
    }
    editor->SetSongState(songNumber, state);
  } catch (const std::exception& e) {
    emit error(std::string("The edit could not be completed because: ") + e.what(), kEditFailed);
    m_songList->refreshAttacca();
    return;
  }
  emit AttaccaStateChanged(songNumber, state);
}

// --- selection -------------------------------------------------------------------------

void EditController::onQarnEditSelectedExternally(const cmn::QarnEvent& event) { m_eventList->selectEvent(event); }

void EditController::onQarnMarkerSelectedExternally(const cmn::QarnEvent& event) { m_markerList->selectMarker(event); }

void EditController::OnMarkerSelected_(int index) {
  // A row beyond the markers (a list not yet rebuilt) is ignored.
  if (index < 0 || static_cast<size_t>(index) >= m_editModel->markers.size()) {
    return;
  }
  cmn::QarnEvent* marker = m_editModel->markers[static_cast<size_t>(index)];
  // Copied before the seek and the selection, so the notification at the end does not depend on
  // the marker still being there.
  const uint32_t tick = marker->abs_time();
  if (m_player) {
    m_player->Seek(tick);
  }
  {
    std::scoped_lock lock(m_lock);
    m_editModel->selectEvent(marker);
  }
  // Read after the seek, so listeners learn whether the show is playing from the new position.
  // Without a player it counts as stopped.
  const notify::MarkerListSelection selection{tick, m_player ? m_player->GetIsPlaying() : false};
  notify::callbackDispatcher.Notify(notify::names::editControllerMarkerListSelected, selection);
}

void EditController::OnUpdatedSelectedQarnEvent_() {
  const cmn::QarnEvent* selected = m_editModel->selectedEvent;
  if (selected != nullptr && selected->code() == codes::MARKER) {
    const auto& markers = m_editModel->markers;
    // Compared by address, not by content, so the selection has to be one of the model's own
    // markers. The second of three gives row 1; one not found gives -1, which leaves no row
    // chosen.
    const auto found = std::find(markers.begin(), markers.end(), selected);
    m_markerList->setCurrentIndex(found == markers.end() ? -1 : static_cast<int>(found - markers.begin()));
  }
  m_editBar->updateEditDeleteEnabled();
}

// The selection is passed on as it is, so receivers of EditButtonSignal have to expect null when
// nothing is selected.
void EditController::onQarnEditSelectedEvent() { emit EditButtonSignal(m_editModel->selectedEvent); }

// --- song, flags and version -------------------------------------------------------------

void EditController::onSongLoaded(const std::string& songNumber) {
  // The lock is recursive because clearSelection_ notifies while it is held, and a callback that
  // locks it again on this thread must not block.
  std::scoped_lock lock(m_lock);
  clearSelection_();
  // The song and its log are chosen before the bars, the markers and the events are read again; in
  // another order those would still be the previous song's.
  m_editModel->songNumber = songNumber;
  m_showManager->selectSongLogForEditing(songNumber);
  m_editModel->reloadBarsBeats();
  m_markerList->refresh();
  m_eventList->refresh();
  m_songList->selectSong(songNumber);
  m_editBar->updateUndoRedoState();
  // The timeline may have let the selection go first, without telling anyone.
  m_editBar->updateEditDeleteEnabled();
  updateLogVersionText();
}

void EditController::markChangeLogModified(bool unlessBackToSaved) {
  m_editBar->setChangeLogModified(unlessBackToSaved);
}

void EditController::markChangeLogSaved() {
  m_editBar->markSaved();
  updateLogVersionText();
}

void EditController::markChangeLogSavedAndShared() {
  m_editBar->markSavedAndUploaded();
  updateLogVersionText();
}

void EditController::updateLogVersionText() {
  if (QObject* panel = qmlObject()) {
    panel->setProperty("logVersionText",
                       QStringLiteral("Log v") + QString::fromStdString(m_showManager->getLogVersion()));
  }
}

void EditController::clearEventSelection() { m_eventList->setCurrentIndex(-1); }

// The event is found by code and id because the pointers held before the edit do not survive the
// rebuild of the lists.
void EditController::selectEditedEvent(unsigned char code, const std::string& eventId) {
  if (eventId.empty()) {
    return;
  }
  cmn::QarnEvent* found = nullptr;
  {
    std::scoped_lock lock(m_lock);
    const auto same = [&](const cmn::QarnEvent* e) { return e != nullptr && e->code() == code && e->EventId() == eventId; };
    for (const auto& e : m_editModel->panelEvents) {
      if (same(e.get())) {
        found = e.get();
        break;
      }
    }
    // Markers are searched as a fallback: a match among the panel events is kept, and the
    // selection stays unchanged when neither holds the id.
    for (cmn::QarnEvent* marker : m_editModel->markers) {
      if (found == nullptr && same(marker)) {
        found = marker;
      }
    }
    if (found == nullptr) {
      return;
    }
    m_editModel->selectEvent(found);
  }
  // A marker gets its row in the marker list and is then offered to the event list too.
  if (code == codes::MARKER) {
    m_markerList->selectMarker(*found);
  }
  m_eventList->selectEvent(*found);
}

void EditController::clearMarkerSelection() { m_markerList->setCurrentIndex(-1); }

}  // namespace qarn::qt
