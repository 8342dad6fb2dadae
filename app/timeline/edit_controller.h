#pragma once
// The controller of the edit panel: owns the edit bar's and the three lists'
// controllers, applies every change of the change log through the editor (which pauses
// playback first), and after each change brings the player, the lists, the bars and
// beats and the timeline up to date, rebuilding only what the touched codes need.
// Wraps the edit panel item of the main window. GUI thread only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/qml_controller.h"
#include "app/timeline/edit_target.h"
#include "app/timeline/event_info_item.h"
#include "core/event_properties.h"
#include "core/qarn_event.h"

class Interface;

namespace CL {
class Editor;
}

namespace qarn {
class ShowManager;
}

namespace qarn::qt {

class EditModel;
class EventListController;
class MarkerListController;
class SongListController;
class TimelineController;
class TimelineEditController;

class EditController : public QmlController, public EditTarget {
  Q_OBJECT
  Q_PROPERTY(bool enableOsc READ enableOsc CONSTANT)

 public:
  // `timeline` may be null (a window without a timeline); `editAllowed` is the main
  // controller's flag, read whenever a list row is chosen.
  EditController(QQmlEngine* engine, std::shared_ptr<ShowManager> showManager, std::shared_ptr<EditModel> editModel,
                 std::shared_ptr<Interface> player, QObject* editPanel, TimelineController* timeline,
                 const bool& editAllowed, bool listEffectEvents, bool oscEnabled);
  ~EditController() override;

  // The refresh after an edit: codes empty means the editor's last step (or, with no
  // step, everything).
  void onChangeLogEdited(std::vector<unsigned char> codes);
  void reloadChangeLog();
  void onSongLoaded(const std::string& songNumber);
  // With `unlessBackToSaved`, a log back where it was saved is left saved.
  void markChangeLogModified(bool unlessBackToSaved = false);
  void markChangeLogSaved();
  void markChangeLogSavedAndShared();
  void updateLogVersionText();
  void clearEventSelection();
  void clearMarkerSelection();
  // The event of this kind and id chosen again in the lists that show it, after an edit
  // made in its tool rebuilt them: the edit may have moved it, and the keyboard goes on
  // from its row. Nothing when no event has that id.
  void selectEditedEvent(unsigned char code, const std::string& eventId);

  bool enableOsc() const { return m_enableOsc; }
  TimelineEditController* editBar() const { return m_editBar.get(); }
  SongListController* songList() const { return m_songList.get(); }
  MarkerListController* markerList() const { return m_markerList.get(); }
  EventListController* eventList() const { return m_eventList.get(); }

 signals:
  void AttaccaStateChanged(std::string songNum, uint8_t status);
  void EditButtonSignal(cmn::QarnEvent* qarnEvent);
  void EventItemChangedSignal(qarn::qt::EventInfoItem item);
  void MarkerItemChangedSignal(qarn::qt::MarkerInfoItem item);
  void UpdateUndoRedoState(bool canUndo, bool canRedo, bool canSave, bool canShare);
  void AdminPermissionSet(bool admin);

 public slots:
  void onQarnMakeEvent(cmn::QarnEvent& event) override;
  void onQarnMoveEvent(cmn::QarnEvent& event, uint32_t startValue, uint32_t endValue, bool adjustLeft = false,
                       bool adjustRight = false);
  void onQarnEditEventStartEndValues(cmn::QarnEvent& event, uint32_t startValue, uint32_t endValue) override;
  void onQarnEditEventStringValues(cmn::QarnEvent& event, std::string value) override;
  void onQarnEditEventIntValues(cmn::QarnEvent& event, int value) override;
  void onQarnEditEventFloatValues(cmn::QarnEvent& event, float value) override;
  void EditEventSFXPropertyValues(cmn::QarnEvent& event, CL::SfxProperties properties) override;
  void EditEventOscPropertyValues(cmn::QarnEvent& event, CL::OscProperties properties) override;
  void onQarnEditSelectedExternally(const cmn::QarnEvent& event);
  // An item dragged on the timeline: moved inside the song through the editor and the
  // views brought up to date; nothing while editing is not allowed. The timeline's drag
  // signal arrives here.
  void onQarnEditDragged(const cmn::QarnEvent* event, int start, int end, bool adjustLeft, bool adjustRight);
  void onQarnMarkerSelectedExternally(const cmn::QarnEvent& event);
  void UndoRequested();
  void RedoRequested();
  void DeleteRequested();
  void TriggerAttaccaUpdate();

 private slots:
  void OnMarkerSelected_(int index);
  void OnUpdatedSelectedQarnEvent_();
  void onQarnEditSelectedEvent();
  // A song's state cycled in the song list: recorded through the editor, so that it is
  // undone and redone as the edits are, then passed on as AttaccaStateChanged.
  void onSongStateChosen_(std::string songNumber, uint8_t state);

 private:
  void clearSelection_();
  void suspendTimeline_(int ms);
  // Undo or redo one step and refresh with what it touched.
  void applyHistory_(bool undo);
  // After a failure: the message, then every view rebuilt from the log as it stands.
  void reportAndRebuild_(const std::exception& e);
  // Takes back the edit made since the player last loaded the log; false when there is
  // none to take back.
  bool takeBackUnloadedEdit_();
  void refreshViews_(const std::vector<unsigned char>& codes);

  std::recursive_mutex m_lock;
  const bool& m_editAllowed;
  std::shared_ptr<ShowManager> m_showManager;
  std::shared_ptr<Interface> m_player;
  std::shared_ptr<EditModel> m_editModel;
  std::unique_ptr<SongListController> m_songList;
  std::unique_ptr<MarkerListController> m_markerList;
  std::unique_ptr<EventListController> m_eventList;
  std::unique_ptr<TimelineEditController> m_editBar;
  TimelineController* m_timeline = nullptr;
  bool m_enableOsc = true;
  // The editor and its recorded steps when the player last loaded the log.
  const CL::Editor* m_loadedEditor = nullptr;
  uint64_t m_loadedSteps = 0;
};

// Where a dragged region lands: inside the song, its length kept on a whole-region drag
// and only the dragged edge moved on an edge drag. An event without an end ends where
// it starts.
std::pair<uint32_t, uint32_t> ClampDraggedRegion(int64_t start, int64_t end, bool adjustLeft, bool adjustRight,
                                                 int64_t songStart, int64_t songLength, bool paired);

// Every edit code, ascending: what a refresh rebuilds when it cannot tell what changed.
std::vector<unsigned char> AllEditCodes();

}  // namespace qarn::qt
