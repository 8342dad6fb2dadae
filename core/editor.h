#pragma once
// The change-log editor: every change of the active change log made by the user goes
// through it, step by step, with undo and redo; it also answers the bar and tick
// questions that the player and the screens ask of a song.
//
// The editor works on the process-wide active change log (core/active_change_log.h).
// Each edit takes the log's exclusive lock, unless the calling thread already holds
// it through an ActiveChangeLogExclusive; each query takes the shared lock unless the
// thread already holds a lock. A thread that holds only the shared lock must not edit
// (the edit throws std::logic_error instead of waiting on itself).
//
// Events are named by reference: to the event in the log, or to an equal copy (the
// edit panel's copies), or to a stale copy with the same kind and event id. An event
// edited in place keeps its address. An edit that moves events (add, delete, a start
// change that changes the order, undo, redo) builds the touched sequence anew and
// keeps the old storage alive in the change log until ReleaseRetiredEvents, so
// pointers that a player still holds never dangle; they show the state before the
// edit until the player reloads the log.
//
// Every edit checks what it is given before it changes anything: a paired event never
// ends before it starts, an event without an end keeps end 0, and values that the
// change-log file cannot hold or that its reader refuses are refused with EditorError.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/change_log.h"
#include "core/editor_errors.h"
#include "core/event_properties.h"
#include "core/events.h"
#include "core/qarn_event.h"
#include "core/sequence.h"
#include "core/versions.h"

namespace qarn_midi {
class ShowData;
}

namespace CL {

// One change of one step of the history, with what undo and redo restore.
struct HistoryItem {
  enum class Action : uint8_t {
    AddEvent,
    DeleteEvent,
    EditEvent,
    UpdateNetworks,
    SetOutputPath,
    DeleteOutputPath,
    AddSoundEffect,
    DeleteSoundEffect,
    EditSoundEffect,
    SetSongState,
  };

  Action action = Action::EditEvent;
  // The event code the change touches; show-wide items name the code whose views they
  // change: OSC cues for networks, sound effects for output paths and effect instances.
  unsigned char code = 0;
  // The song whose log changed; empty for show-wide changes.
  std::string songNumber;
  // The event or effect instance, or the output path's id.
  std::string eventId;
  // A short text such as "Add Vamp vamp.2".
  std::string description;

  // The touched song-log sequence before and after the change.
  std::shared_ptr<const cmn::QARNSequence> sequenceBefore;
  std::shared_ptr<const cmn::QARNSequence> sequenceAfter;
  // The network list, or the output-path map, before and after.
  std::shared_ptr<const NetworkPathVectorT> networksBefore;
  std::shared_ptr<const NetworkPathVectorT> networksAfter;
  std::shared_ptr<const ChangeLog::OutputPathMap> outputPathsBefore;
  std::shared_ptr<const ChangeLog::OutputPathMap> outputPathsAfter;
  // A show-wide effect instance before and after (absent when added or deleted) and its
  // place in the instance list.
  std::shared_ptr<const Sfx> effectBefore;
  std::shared_ptr<const Sfx> effectAfter;
  size_t effectIndex = 0;
  // A song's state (plays, attacca, skip) before and after.
  uint8_t stateBefore = 0;
  uint8_t stateAfter = 0;
};

// The codes that the items touch, ascending, each once.
std::vector<unsigned char> GetAffectedCodes(const std::vector<HistoryItem>& items);

// A click edit that the editor changed or removed, with the reason.
struct ModifiedClick {
  Click click;
  std::string reason;
};

class Editor {
 public:
  // The editor of the active change log over the show's songs; the show data must
  // outlive the editor. No song log is selected yet.
  explicit Editor(const qarn_midi::ShowData& showData);
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor();

  // --- song and log -----------------------------------------------------------------
  // The song whose log the event edits and the song queries without a song number work
  // on, in the show's spelling of its number; an empty number selects none. Throws
  // std::out_of_range for a song that the show does not have. A song that the change
  // log has no log for yet gets one on its first added event.
  void SelectSongLogForEditing(const std::string& songNumber);
  std::string GetSelectedSongNumber() const;
  // The active change log's version.
  cmn::QARNVersion GetVersion() const;
  // Whether the change log or the show data was written in a newer format than this
  // program writes: saving would lose what it cannot read, so every edit is refused.
  bool ChangelogIsReadOnly() const;

  // --- events of the selected song --------------------------------------------------
  // Adds a copy of the event at its tick, after events of the same tick. An empty event
  // id gets the suggestion for its tick; an id that another event of the song holds is
  // refused.
  void AddEvent(const cmn::QarnEvent& event);
  void DeleteEvent(const cmn::QarnEvent& event);
  // Moves the event. With adjustLeft only the start moves and the stored end stays;
  // with adjustRight only the end moves. An event without an end ignores `end`.
  void EditEventStartEndValues(const cmn::QarnEvent& event, uint32_t start, uint32_t end, bool adjustLeft = false,
                               bool adjustRight = false);
  // A marker's text.
  void EditEventStringValue(const cmn::QarnEvent& event, const std::string& value);
  // A count, semitones or click length.
  void EditEventIntValue(const cmn::QarnEvent& event, int value);
  // A tempo scale's factor.
  void EditEventFloatValue(const cmn::QarnEvent& event, double value);
  void EditEventSFXPropertyValues(const cmn::QarnEvent& event, const SfxProperties& properties);
  void EditEventOscPropertyValues(const cmn::QarnEvent& event, const OscProperties& properties);

  // --- song states -------------------------------------------------------------------
  // Sets a song's state (SongLog::state_plays, state_attacca or state_skip), in the
  // show's spelling of its number, as one step of the history. Throws EditorError for a
  // song without a log or a state that is none of the three; the same state records
  // nothing.
  void SetSongState(const std::string& songNumber, uint8_t state);

  // --- show-wide sound-effect instances ------------------------------------------------
  // Appends a copy to the change log's instance list. An id that another instance holds
  // is refused; an empty id takes the next suffix.
  void AddSoundEffect(const Sfx& effect);
  // Removes the instance (found as events are); throws EditorError when there is none.
  void DeleteSoundEffect(const cmn::QarnEvent& effect);
  void EditSoundEffectSFXPropertyValues(const cmn::QarnEvent& effect, const SfxProperties& properties);
  // A suffix n such that no event and no instance has the id "sfx.<n>" and no earlier
  // call gave n; taken, so the next call gives another.
  std::string GetNextSfxEventIdSuffix();
  // The suffix GetNextSfxEventIdSuffix would give now, not taken.
  std::string PreviewNextSfxEventId() const;

  // --- networks and output paths --------------------------------------------------
  // Replaces the OSC network destinations.
  void UpdateNetworks(const NetworkPathVectorT& networks);
  // The active change log's output paths by id; valid until the log is replaced.
  const ChangeLog::OutputPathMap& GetOutputPathMap() const;
  // Adds the path, or replaces the one with its id.
  void SetOutputPath(const OutputPath& path);
  // Removes the path with its id; nothing happens for an unknown id.
  void DeleteOutputPath(const OutputPath& path);

  // --- history ------------------------------------------------------------------------
  bool CanUndo() const;
  bool CanRedo() const;
  // Undoes or redoes one step and returns its items. Throws EditorHistoryNoActionError
  // when there is no step, and EditorError, changing nothing, when the log no longer
  // holds what the step left (it was changed outside the editor).
  std::vector<HistoryItem> Undo();
  std::vector<HistoryItem> Redo();
  // The codes of the step most recently done (GetAffectedCodes of its items); throws
  // EditorHistoryNoActionError when no step is done.
  std::vector<unsigned char> GetEditedCodes() const;
  // The steps that can be undone, oldest first, and those that can be redone, next
  // first.
  std::vector<std::vector<HistoryItem>> GetUndoHistory() const;
  std::vector<std::vector<HistoryItem>> GetRedoHistory() const;
  void ClearHistory();
  // Undoes the step most recently done and forgets it, so no redo brings it back: an
  // edit that the player cannot load is taken back whole. Throws as Undo does.
  void TakeBackLastStep();
  // How many steps edits have recorded since the editor was made: it moves with every
  // new edit, and never with undo or redo.
  uint64_t GetRecordedStepCount() const;

  // --- event ids --------------------------------------------------------------------
  // An id for a new event of the code at the tick in the selected song: "<kind>.<n>"
  // ("vamp", "repeat", "cut", "transpose", "tempo", "marker", "click", "fermata",
  // "caesura", "sfx", "ambient", "osc"), n one more than the events of that code at or
  // before the tick, raised until no event of the song and no effect instance holds
  // the id. Throws std::invalid_argument for an unknown code.
  std::string GetSuggestedEventIdAtTick(uint32_t tick, unsigned char code) const;
  // The selected song's events by event id (the first event of an id); the pointers
  // stay valid as the class comment says.
  std::map<std::string, const cmn::QarnEvent*> GetEventsByEventId() const;

  // --- bars and ticks -----------------------------------------------------------------
  // "<bar>:<beat>" of the score's beat in force at the tick. Throws std::out_of_range
  // for an unknown song.
  std::string GetBarString(const std::string& songNumber, uint32_t tick) const;
  // The tick of the first beat of the bar with that text. Throws std::out_of_range for
  // an unknown song or bar.
  uint32_t GetBarTickIndex(const std::string& songNumber, const std::string& bar) const;
  // Maps a tick into the selected song's log as it now stands: a tick inside a cut
  // becomes the cut's end (and so on through cuts that follow on), otherwise it stays.
  uint32_t GetTickIndexNotBoundedByExistingCut(uint32_t tick) const;
  // The score's beat before the tick, moved before any cut it lies in; the song's start
  // when no beat lies before. The playhead goes there when its cut appears.
  uint32_t GetTickIndexNotBoundedByCutAndOneBeatBefore(uint32_t tick) const;
  // Click edits changed or removed to conform when this editor was made over the
  // active change log (on loading or switching a log), by song number; each with the
  // click as it was and the reason. The rule is the show builder's: a click must lie
  // inside its song and give at least one MIDI clock per click in every meter it
  // spans. One that starts at or after the song's end, or gives no clock in a meter,
  // is removed; one that runs past the song's end ends with the song instead.
  std::map<std::string, std::vector<ModifiedClick>> GetModifiedClickEdits() const;

  // Frees the storage that edits retired. Call once every holder of pointers into the
  // song logs (the players) has reloaded the change log.
  void ReleaseRetiredEvents();

 private:
  struct Step;
  class LogAccess;

  void Record_(std::vector<HistoryItem> items, int64_t updateTimeBefore, int64_t updateTimeAfter);
  void ThrowIfReadOnly_(const ChangeLog& log) const;
  bool IsReadOnly_(const ChangeLog& log) const;
  SongLog& SelectedSongLog_(ChangeLog& log);
  const SongLog* SelectedSongLogOrNull_(const ChangeLog& log) const;
  std::string NextSfxSuffix_(const ChangeLog& log) const;
  std::string SuggestEventId_(const ChangeLog& log, uint32_t tick, unsigned char code) const;
  // Refuses, with EditorError, click edits that would leave the selected song without
  // a whole MIDI clock per click in a meter they span: the player could not load it.
  void CheckClicksPlayable_(const std::vector<Click>& clicks) const;
  // Changes one event of the selected song through `change` (defined beside the edits).
  template <typename Change>
  void EditEvent_(const char* verb, const cmn::QarnEvent& event, Change&& change);
  std::vector<HistoryItem> Apply_(bool undo);
  // Makes the active log's click edits keep the rule of GetModifiedClickEdits.
  void ConformClickEdits_();

  const qarn_midi::ShowData& m_showData;
  mutable std::mutex m_mutex;
  std::string m_songNumber;
  std::vector<Step> m_steps;
  // Steps [0, m_done) are done; [m_done, size) can be redone.
  size_t m_done = 0;
  uint64_t m_recorded = 0;
  // The highest effect suffix handed out.
  uint64_t m_takenSfxSuffix = 0;
  std::map<std::string, std::vector<ModifiedClick>> m_modifiedClicks;
};

}  // namespace CL
