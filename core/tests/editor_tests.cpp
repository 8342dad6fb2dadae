// The change-log editor: edits with undo and redo, refusals, ids, bars and ticks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/marker_text.h"
#include "core/show_data.h"
#include "core/testing/builders.h"
#include "testing/temp_dir.h"

namespace {

using qarn::core::test::BuildChangeLog;
using qarn::core::test::BuildShow;
using ::testing::ElementsAre;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Binary mode keeps the bytes as they are on disk, so two saves can be compared exactly. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Song "1" and "2" of eight 4/4 bars at 480 ticks per quarter (bar b, beat k at
// ((b-1)*4 + k-1)*480); song "1" has an event of every kind, song "2" no log at all.
class EditorTest : public ::testing::Test {
 protected:
  // The order matters: the log is finished and made the active one before the editor is built, and
  // a song is selected last, because the tests' edits act on the selected song.
  EditorTest() : m_show(BuildShow(2)) {
    auto log = std::make_shared<CL::ChangeLog>(BuildChangeLog(m_show));
    log->GetSongLogs().erase("2");
    // Taken before the move below, which leaves the local pointer empty. From then on the active
    // log owns the object, and this pointer only looks at it.
    m_log = log.get();
    SetActiveChangeLog(std::move(log));
    m_editor = std::make_unique<CL::Editor>(m_show);
    m_editor->SelectSongLogForEditing("1");
  }

  // The log as it would be saved.
  std::string Bytes() { return ActiveChangeLogShared().Get().SaveToVector(); }
  // Looks the log up anew on each call and goes past the editor, so tests can read what an edit
  // left behind or change the log behind the editor's back. It takes no access lock of its own.
  CL::SongLog& Song() { return m_log->GetSongLog("1"); }

  // Declared before the editor that is built from it, so it is also destroyed after it.
  qarn_midi::ShowData m_show;
  // Not owned. It stays usable as long as the log it points to is held elsewhere; a test that
  // makes another log active has to set it again before using it.
  CL::ChangeLog* m_log = nullptr;
  std::unique_ptr<CL::Editor> m_editor;
};

// One edit together with the event code it should report. A code of 0 means that the edit reports
// no code at all. The editor and the log come in as arguments, so one case can run against a fresh
// pair each time.
struct EditCase {
  const char* name;
  unsigned char code;
  std::function<void(CL::Editor&, CL::ChangeLog&)> edit;
};

// Only the name and the volume vary, so a case that needs another bad value, such as the pan or
// the repeats, sets it on the result.
CL::SfxProperties Props(const char* name, float volume) {
  return CL::SfxProperties(name, "path.1", "door", 0, volume, 0.5f, 0.0f);
}

// Shared by the undo test and the read-only test, so a case added here is checked for both. Each
// case runs on a newly built log and may rely on the events that log starts with, but not on
// another case having run.
std::vector<EditCase> EveryEdit() {
  // The return type is spelled out because a plain lambda would return a copy of the song log, and
  // the cases would then name events outside the log. The cases capture this helper by value, as
  // it is gone once the function returns.
  auto song = [](CL::ChangeLog& log) -> CL::SongLog& { return log.GetSongLog("1"); };
  return {
      {"add vamp", codes::VAMP, [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Vamp(960, 1920, "", 2)); }},
      {"add repeat", codes::REPEAT, [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Repeat(0, 480, "r", 1)); }},
      {"add cut", codes::CUT, [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Cut(7680, 9600, "c", 0)); }},
      {"add transpose", codes::TRANSPOSE,
       [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Transpose(0, 960, "t", 3)); }},
      {"add tempo", codes::TEMPO_SCALE,
       [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::TempoScale(0, 960, "", 0.95)); }},
      {"add marker at a taken tick", codes::MARKER,
       [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Marker(3840, "Bridge", "")); }},
      {"add click", codes::CLICK, [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Click(1920, 3840, "", 8)); }},
      {"add fermata", codes::FERMATA, [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Fermata(0, 10, "", 0)); }},
      {"add caesura", codes::CAESURA, [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Caesura(100, "", 0)); }},
      {"add effect cue", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::Sfx(4000, "", Props("Bang", 0.5f))); }},
      {"add ambient cue", codes::SFX_AMBIENT,
       [](CL::Editor& e, CL::ChangeLog&) { e.AddEvent(CL::SfxAmbient(0, 960, "", Props("Wind", 0.5f))); }},
      {"add OSC cue", codes::OSC,
       [](CL::Editor& e, CL::ChangeLog&) {
         e.AddEvent(CL::Osc(1440, "", CL::OscProperties("/qarn/fadeout 2", "net.2")));
       }},
      {"add to a song without a log", codes::MARKER,
       [](CL::Editor& e, CL::ChangeLog&) {
         // The song has no log at this point, so the add has to bring one into being, and the undo
         // has to return to the bytes saved without it.
         e.SelectSongLogForEditing("2");
         e.AddEvent(CL::Marker(0, "Top", ""));
       }},
      {"delete vamp", codes::VAMP, [song](CL::Editor& e, CL::ChangeLog& l) { e.DeleteEvent(song(l).GetVamps()[0]); }},
      {"delete first marker by copy", codes::MARKER,
       [song](CL::Editor& e, CL::ChangeLog& l) {
         // The copy lives at another address than the event in the log, so the delete can only
         // succeed by matching what the event holds, not where it is.
         CL::Marker copy = song(l).GetMarkers()[0];
         e.DeleteEvent(copy);
       }},
      {"delete ambient cue", codes::SFX_AMBIENT,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.DeleteEvent(song(l).GetSfxAmbients()[0]); }},
      {"move vamp in place", codes::VAMP,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.EditEventStartEndValues(song(l).GetVamps()[0], 1440, 4000); }},
      {"move marker past another", codes::MARKER,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.EditEventStartEndValues(song(l).GetMarkers()[0], 5000, 5000); }},
      {"move only the start", codes::CUT,
       [song](CL::Editor& e, CL::ChangeLog& l) {
         // The end of 1 is a decoy: with the last flag false it must be ignored, so the cut
         // 5760..7680 becomes 6000..7680. Were it used, the cut would be inverted and refused.
         e.EditEventStartEndValues(song(l).GetCuts()[0], 6000, 1, true, false);
       }},
      {"move only the end", codes::CUT,
       [song](CL::Editor& e, CL::ChangeLog& l) {
         // The mirror case: the start of 1 is ignored and 5760..7680 becomes 5760..9000. A start
         // that was wrongly taken over would still give a valid cut, so the exact values are
         // checked in a later test.
         e.EditEventStartEndValues(song(l).GetCuts()[0], 1, 9000, false, true);
       }},
      {"marker text", codes::MARKER,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.EditEventStringValue(song(l).GetMarkers()[1], "Chorus"); }},
      {"vamp count", codes::VAMP,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.EditEventIntValue(song(l).GetVamps()[0], 4); }},
      {"click length", codes::CLICK,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.EditEventIntValue(song(l).GetClicks()[0], 2); }},
      {"tempo factor", codes::TEMPO_SCALE,
       [song](CL::Editor& e, CL::ChangeLog& l) { e.EditEventFloatValue(song(l).GetTempoScales()[0], 0.95f); }},
      {"effect cue properties", codes::SFX,
       [song](CL::Editor& e, CL::ChangeLog& l) {
         e.EditEventSFXPropertyValues(song(l).GetSfxs()[0], Props("Quiet", 0.1f));
       }},
      {"OSC properties", codes::OSC,
       [song](CL::Editor& e, CL::ChangeLog& l) {
         e.EditEventOscPropertyValues(song(l).GetOscs()[0], CL::OscProperties("/qarn/volume -3", "net.2"));
       }},
      {"add effect instance", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog&) { e.AddSoundEffect(CL::Sfx(0, "", Props("Gong", 1.0f))); }},
      {"delete first effect instance", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog& l) { e.DeleteSoundEffect(*l.GetSoundEffects()[0]); }},
      {"effect instance through DeleteEvent", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog& l) { e.DeleteEvent(*l.GetSoundEffects()[1]); }},
      {"effect instance properties", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog& l) {
         e.EditSoundEffectSFXPropertyValues(*l.GetSoundEffects()[1], Props("Loud", 0.9f));
       }},
      {"networks", codes::OSC,
       [](CL::Editor& e, CL::ChangeLog&) {
         // No event is touched here, yet the edit is expected to report the OSC code, in the same
         // way as the output path cases report the effect code.
         e.UpdateNetworks({CL::NetworkPath("Video", "net.9", "10.0.0.5", 9000, 0)});
       }},
      {"new output path", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog&) { e.SetOutputPath(CL::OutputPath("id-3", "Pit", "dev-2", "Card")); }},
      {"renamed output path", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog& l) {
         // A copy, so that the new name reaches the log only through the editor. Its id stays the
         // same, which makes the call a rename and not an added path.
         CL::OutputPath path = l.GetOutputPaths().begin()->second;
         path.SetName("Stage right");
         e.SetOutputPath(path);
       }},
      {"deleted output path", codes::SFX,
       [](CL::Editor& e, CL::ChangeLog& l) { e.DeleteOutputPath(l.GetOutputPaths().begin()->second); }},
      // A song's state names no event code.
      {"song state", 0, [](CL::Editor& e, CL::ChangeLog&) { e.SetSongState("1", CL::SongLog::state_skip); }},
  };
}

// Each edit gets its own log and editor, so its history holds exactly one step. The test then
// walks undo, redo and undo again and compares the whole saved log each time, which also catches
// side effects outside the edited event.
TEST_F(EditorTest, EveryEditUndoesAndRedoesToTheExactBytes) {
  for (const auto& edit : EveryEdit()) {
    SCOPED_TRACE(edit.name);
    auto log = std::make_shared<CL::ChangeLog>(BuildChangeLog(m_show));
    log->GetSongLogs().erase("2");
    // Points the fixture at this round's log, because the edit below and the comparison after
    // reading back both go through it.
    m_log = log.get();
    SetActiveChangeLog(log);
    CL::Editor editor(m_show);
    editor.SelectSongLogForEditing("1");

    const std::string before = Bytes();
    edit.edit(editor, *m_log);
    const std::string after = Bytes();
    // Guards the rest of the round: if the edit did nothing, the comparisons after undo and redo
    // would hold without proving anything.
    ASSERT_NE(after, before);
    const std::vector<unsigned char> codes = edit.code == 0 ? std::vector<unsigned char>{}
                                                            : std::vector<unsigned char>{edit.code};
    EXPECT_EQ(editor.GetEditedCodes(), codes);
    // The file the edit leaves can be read back.
    EXPECT_EQ(CL::ChangeLog::FromBytes(after, "edited"), *m_log);

    ASSERT_TRUE(editor.CanUndo());
    // The undo hands back the items it reverted, and they must name the same codes as the edit
    // did, so a caller can refresh the same things either way.
    EXPECT_EQ(CL::GetAffectedCodes(editor.Undo()), codes);
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(editor.CanUndo());
    ASSERT_TRUE(editor.CanRedo());
    editor.Redo();
    EXPECT_EQ(Bytes(), after);
    // A second undo shows that the step is still complete after it has been redone.
    editor.Undo();
    EXPECT_EQ(Bytes(), before);
  }
}

// A save must not clear the history or alter what the steps hold. The log is saved before the
// edits, after them and after both undos, and the first and last files must be equal byte for
// byte.
TEST_F(EditorTest, UndoWorksAcrossASave) {
  qarn::test::TempDir dir;
  const std::string original = dir.File("show-1.2.logdata");
  const std::string edited = dir.File("edited.logdata");
  const std::string undone = dir.File("undone.logdata");
  {
    // The access lasts only for this block, so it is released before the editor makes its changes.
    ActiveChangeLogExclusive access;
    access.Get().Save(original);
  }
  m_editor->EditEventIntValue(Song().GetVamps()[0], 7);
  m_editor->DeleteEvent(Song().GetMarkers()[0]);
  {
    ActiveChangeLogExclusive access;
    access.Get().Save(edited);
  }
  m_editor->Undo();
  m_editor->Undo();
  {
    ActiveChangeLogExclusive access;
    access.Get().Save(undone);
  }
  // Without this check, two edits that never reached the file would let the next comparison pass.
  EXPECT_NE(ReadFile(edited), ReadFile(original));
  EXPECT_EQ(ReadFile(undone), ReadFile(original));
}

// The history is followed through one example: vamp and marker edits give two steps, an undo
// leaves one step to undo and one to redo, and the repeat edit replaces the latter, which makes
// two steps again.
TEST_F(EditorTest, ANewEditDropsTheRedoStepsAndAnEmptyHistoryHasNoAction) {
  EXPECT_THROW(m_editor->GetEditedCodes(), CL::EditorHistoryNoActionError);
  EXPECT_THROW(m_editor->Undo(), CL::EditorHistoryNoActionError);
  EXPECT_THROW(m_editor->Redo(), CL::EditorHistoryNoActionError);

  m_editor->EditEventIntValue(Song().GetVamps()[0], 3);
  m_editor->EditEventStringValue(Song().GetMarkers()[0], "Top");
  EXPECT_THAT(m_editor->GetEditedCodes(), ElementsAre(codes::MARKER));
  m_editor->Undo();
  // The codes are those of the last step still in force, so after the marker edit is undone they
  // are the vamp's again.
  EXPECT_THAT(m_editor->GetEditedCodes(), ElementsAre(codes::VAMP));
  EXPECT_TRUE(m_editor->CanRedo());
  m_editor->EditEventIntValue(Song().GetRepeats()[0], 5);
  EXPECT_FALSE(m_editor->CanRedo());
  EXPECT_EQ(m_editor->GetUndoHistory().size(), 2u);
  // The first index picks the step, oldest first, and the second an item within that step.
  EXPECT_EQ(m_editor->GetUndoHistory()[1][0].description, "Change Repeat repeat.1");

  // An edit that changes nothing is no step.
  m_editor->EditEventIntValue(Song().GetRepeats()[0], 5);
  EXPECT_EQ(m_editor->GetUndoHistory().size(), 2u);
}

TEST_F(EditorTest, UndoRefusesWhenTheLogWasChangedOutsideTheEditor) {
  m_editor->EditEventIntValue(Song().GetVamps()[0], 3);
  // The editor left a count of 3 and now finds 9. Undoing would silently throw the 9 away, so the
  // step no longer fits the log.
  Song().GetVamps()[0].SetIntValue(9);
  const std::string before = Bytes();
  EXPECT_THROW(m_editor->Undo(), CL::EditorError);
  EXPECT_EQ(Bytes(), before);
  // A refused undo keeps its step; it is not used up by the failure.
  EXPECT_TRUE(m_editor->CanUndo());
}

// A song's state is a step of the history as the edits are: the same state is no step,
// a state the log cannot hold or a song without a log is refused, and a state changed
// outside the editor is not undone over.
TEST_F(EditorTest, ASongStateIsAStepOfTheHistory) {
  // Read from the log instead of assumed, so the test holds whatever state the builder gives the
  // song.
  const uint8_t first = Song().GetState();
  m_editor->SetSongState("1", first);
  EXPECT_FALSE(m_editor->CanUndo());
  const std::string before = Bytes();
  EXPECT_THROW(m_editor->SetSongState("1", 3), CL::EditorError);
  EXPECT_THROW(m_editor->SetSongState("2", CL::SongLog::state_skip), CL::EditorError);
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(m_editor->CanUndo());

  m_editor->SetSongState("1", CL::SongLog::state_skip);
  // An edit of another kind on top shows that both share one history: the first undo takes back
  // this count, the second the song's state.
  m_editor->EditEventIntValue(Song().GetVamps()[0], 3);
  m_editor->Undo();
  const std::vector<CL::HistoryItem> undone = m_editor->Undo();
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(undone[0].action, CL::HistoryItem::Action::SetSongState);
  EXPECT_EQ(undone[0].songNumber, "1");
  EXPECT_EQ(Song().GetState(), first);
  EXPECT_EQ(Bytes(), before);
  // One redo brings back the state alone, since it was the last step undone. The vamp edit stays
  // waiting as the next redo.
  m_editor->Redo();
  EXPECT_EQ(Song().GetState(), CL::SongLog::state_skip);

  // The redone step left the skip state, so finding another one tells the editor that the log has
  // moved on.
  Song().SetState(CL::SongLog::state_attacca);
  EXPECT_THROW(m_editor->Undo(), CL::EditorError);
  EXPECT_EQ(Song().GetState(), CL::SongLog::state_attacca);
}

TEST_F(EditorTest, ReadOnlyLogsRefuseEveryEdit) {
  // Either side can make the log read-only: a newer version of the change log or one of the show
  // data. Each is tried alone, with the other left as built.
  for (const bool newerShow : {false, true}) {
    SCOPED_TRACE(newerShow ? "newer show data" : "newer change log");
    for (const auto& edit : EveryEdit()) {
      SCOPED_TRACE(edit.name);
      // A show of its own, because one pass changes its version and the fixture's show must stay
      // editable for the last check.
      qarn_midi::ShowData show = BuildShow(2);
      auto log = std::make_shared<CL::ChangeLog>(BuildChangeLog(show));
      log->GetSongLogs().erase("2");
      (newerShow ? show.SetFileVersion({1, 1}) : log->SetFileVersion({1, 1}));
      SetActiveChangeLog(log);
      CL::Editor editor(show);
      editor.SelectSongLogForEditing("1");
      EXPECT_TRUE(editor.ChangelogIsReadOnly());
      const std::string before = Bytes();
      // The refusal has to come before anything is written: the bytes stay the same and no step is
      // left to undo.
      EXPECT_THROW(edit.edit(editor, *log), CL::EditorError);
      EXPECT_EQ(Bytes(), before);
      EXPECT_FALSE(editor.CanUndo());
    }
  }
  // The version changes were made to local shows and logs. The log that is active now comes from
  // the second pass, in which only the show was made newer.
  EXPECT_FALSE(m_editor->ChangelogIsReadOnly());
}

// The cases share one log, since a refusal must leave it unchanged. Any case that slipped through
// would also show up in the checks of the cases after it, because the history has to stay empty
// throughout.
TEST_F(EditorTest, ValuesThatCannotBeStoredAreRefusedAndLeaveLogAndFileAlone) {
  // Called only when a case runs, so each case looks its event up in the log as it is then.
  auto song = [this]() -> CL::SongLog& { return Song(); };
  // The cases capture these properties by reference, so they have to outlive the list below.
  CL::SfxProperties infVolume = Props("Bad", kInf);
  CL::SfxProperties nanPan = Props("Bad", 0.5f);
  // Set afterwards because the helper fixes the pan at 0.5.
  nanPan.setPan(std::numeric_limits<float>::quiet_NaN());
  CL::SfxProperties infReverb = Props("Bad", 0.5f);
  infReverb.setReverb(-kInf);
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"NaN tempo factor", [&] { m_editor->EditEventFloatValue(song().GetTempoScales()[0], kNaN); }},
      {"infinite tempo factor", [&] { m_editor->AddEvent(CL::TempoScale(0, 960, "", kInf)); }},
      {"infinite cue volume", [&] { m_editor->EditEventSFXPropertyValues(song().GetSfxs()[0], infVolume); }},
      {"NaN cue pan", [&] { m_editor->AddEvent(CL::SfxAmbient(0, 960, "", nanPan)); }},
      {"infinite instance reverb",
       [&] { m_editor->EditSoundEffectSFXPropertyValues(*m_log->GetSoundEffects()[0], infReverb); }},
      {"NaN instance pan", [&] { m_editor->AddSoundEffect(CL::Sfx(0, "", nanPan)); }},
      {"click of 0", [&] { m_editor->EditEventIntValue(song().GetClicks()[0], 0); }},
      {"click of 33", [&] { m_editor->AddEvent(CL::Click(0, 960, "", 33)); }},
      {"negative vamp count", [&] { m_editor->EditEventIntValue(song().GetVamps()[0], -1); }},
      {"repeats below endless",
       [&] {
         CL::SfxProperties p = Props("Bad", 0.5f);
         p.setRepeats(-2);
         m_editor->EditEventSFXPropertyValues(song().GetSfxs()[0], p);
       }},
      {"cut ending before it starts", [&] { m_editor->AddEvent(CL::Cut(4000, 3000, "", 0)); }},
      {"vamp moved past its end", [&] { m_editor->EditEventStartEndValues(song().GetVamps()[0], 5000, 4000); }},
      {"start only, past the end",
       [&] { m_editor->EditEventStartEndValues(song().GetVamps()[0], 4000, 0, true, false); }},
      {"taken event id", [&] { m_editor->AddEvent(CL::Marker(10, "Again", "marker.2")); }},
      {"taken instance id", [&] { m_editor->AddSoundEffect(CL::Sfx(0, "sfx.2", Props("Dup", 1.0f))); }},
      {"event not in the log", [&] { m_editor->DeleteEvent(CL::Vamp(1, 2, "vamp.77", 0)); }},
      {"properties on a marker",
       [&] { m_editor->EditEventOscPropertyValues(song().GetMarkers()[0], CL::OscProperties("/x", "net.1")); }},
      {"new marker text beyond the limit",
       [&] { m_editor->AddEvent(CL::Marker(10, std::string(CL::kMaxMarkerTextBytes + 1, 'm'), "")); }},
      {"marker text changed beyond the limit",
       [&] {
         // One byte over, so the limit itself is tested and not merely some very long text.
         m_editor->EditEventStringValue(song().GetMarkers()[0], std::string(CL::kMaxMarkerTextBytes + 1, 'm'));
       }},
  };
  qarn::test::TempDir dir;
  const std::string file = dir.File("show-1.2.logdata");
  {
    ActiveChangeLogExclusive access;
    // Saved before the attempts and again to the same name after them: equal bytes show that the
    // refusals left nothing behind that only a save would bring out.
    access.Get().Save(file);
  }
  const std::string saved = ReadFile(file);
  for (const auto& [name, edit] : refused) {
    SCOPED_TRACE(name);
    const std::string before = Bytes();
    EXPECT_THROW(edit(), CL::EditorError);
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(m_editor->CanUndo());
  }
  {
    ActiveChangeLogExclusive access;
    access.Get().Save(file);
  }
  EXPECT_EQ(ReadFile(file), saved);
  // The file must also load, which a value that cannot be stored could have prevented.
  EXPECT_NO_THROW(CL::ChangeLog(file, ""));
}

// A marker text past the limit read from a log (not typed here) stays whole through
// every other edit, its undo and a save; only a new or changed text keeps to the limit.
TEST_F(EditorTest, AMarkerTextPastTheLimitFromALogStaysWholeThroughOtherEdits) {
  const std::string text(5001, 'w');
  // Set on the log directly, since the editor would refuse this length. It puts the log in the
  // state that reading such a file gives.
  Song().GetMarkers()[0].SetValue(text);
  // The index will not do from here on: the move to 5000 takes this marker past the one at 3840,
  // so it is no longer the first.
  const std::string id = Song().GetMarkers()[0].EventId();
  m_editor->EditEventStartEndValues(Song().GetMarkers()[0], 5000, 5000);
  m_editor->AddEvent(CL::Vamp(960, 1920, "", 2));
  // Returns a copy, so it can be passed to an edit that changes the log. A marker that is not
  // found is reported and an empty one returned, because a fatal assertion cannot be used in a
  // function that returns a value.
  const auto marker = [&] {
    for (const auto& m : Song().GetMarkers())
      if (m.EventId() == id)
        return m;
    ADD_FAILURE() << "no marker " << id;
    return CL::Marker();
  };
  EXPECT_EQ(marker().start(), 5000u);
  EXPECT_EQ(marker().value(), text);
  // Starting from a text already too long gives no exemption: a changed text is measured like a
  // new one.
  EXPECT_THROW(m_editor->EditEventStringValue(marker(), text + "x"), CL::EditorError);
  m_editor->Undo();
  m_editor->Undo();
  EXPECT_EQ(marker().value(), text);
  // Brings back only the first step, the move to 5000, which the search in the saved file relies
  // on. The added vamp stays undone.
  m_editor->Redo();

  qarn::test::TempDir dir;
  const std::string file = dir.File("show-1.3.logdata");
  {
    ActiveChangeLogExclusive access;
    access.Get().Save(file);
  }
  const CL::ChangeLog read(file, "");
  bool found = false;
  for (const auto& m : read.GetSongLog("1").GetMarkers())
    found = found || (m.EventId() == id && m.value() == text && m.start() == 5000u);
  EXPECT_TRUE(found);

  // The long text does not lock the marker: it can still be replaced by one within the limit.
  m_editor->EditEventStringValue(marker(), "Coda");
  EXPECT_EQ(marker().value(), "Coda");
}

TEST_F(EditorTest, PointEventsKeepEndZeroAndEdgeMovesKeepTheOtherEdge) {
  CL::Caesura caesura(100, "", 0);
  // Gives a point event an end on purpose, to show that the add stores 0 whatever the caller's
  // object holds.
  caesura.SetEnd(700);
  m_editor->AddEvent(caesura);
  EXPECT_EQ(Song().GetCaesuras()[0].start(), 100u);
  EXPECT_EQ(Song().GetCaesuras()[0].end(), 0u);

  // A drag reports end = start + width for a point event: the end is ignored.
  m_editor->EditEventStartEndValues(Song().GetMarkers()[1], 4000, 4800);
  EXPECT_EQ(Song().GetMarkers()[1].start(), 4000u);
  // The absolute time has to follow the start when the event moves.
  EXPECT_EQ(Song().GetMarkers()[1].abs_time(), 4000u);
  EXPECT_EQ(Song().GetMarkers()[1].end(), 0u);

  // Cut 5760..7680: only the start, then only the end.
  m_editor->EditEventStartEndValues(Song().GetCuts()[0], 6000, 1, true, false);
  EXPECT_EQ(Song().GetCuts()[0].start(), 6000u);
  EXPECT_EQ(Song().GetCuts()[0].end(), 7680u);
  m_editor->EditEventStartEndValues(Song().GetCuts()[0], 1, 9000, false, true);
  EXPECT_EQ(Song().GetCuts()[0].start(), 6000u);
  EXPECT_EQ(Song().GetCuts()[0].end(), 9000u);
  // A paired event may be empty, but not inverted.
  EXPECT_NO_THROW(m_editor->EditEventStartEndValues(Song().GetCuts()[0], 9000, 9000));
}

TEST_F(EditorTest, EventsKeepTheirAddressesUntilTheRetiredStorageIsReleased) {
  // Held through the whole test as a caller would hold it, to show when the address stays current,
  // when it becomes stale but readable, and when it may no longer be used.
  const CL::Vamp* vamp = &Song().GetVamps()[0];
  // In place: same address, new values, and the next edit can use the same pointer.
  m_editor->EditEventStartEndValues(*vamp, 1440, 3840);
  // Fatal on failure, because the lines after it read the new values through this pointer.
  ASSERT_EQ(&Song().GetVamps()[0], vamp);
  EXPECT_EQ(vamp->start(), 1440u);
  m_editor->EditEventIntValue(*vamp, 6);
  EXPECT_EQ(vamp->int_value(), 6);
  EXPECT_EQ(m_log->GetRetiredCount(), 0u);

  // An add rebuilds the sequence; the old storage stays readable and unchanged.
  m_editor->AddEvent(CL::Vamp(0, 480, "", 1));
  // The new vamp at 0 sorts before the moved one at 1440, so the old event is now at index 1, in
  // new storage.
  EXPECT_NE(&Song().GetVamps()[1], vamp);
  EXPECT_EQ(vamp->EventId(), "vamp.1");
  EXPECT_EQ(vamp->int_value(), 6);
  // A stale pointer still names its event: edits find it by id.
  m_editor->EditEventIntValue(*vamp, 8);
  // The live event takes the 8, although the pointer passed in leads to the old storage, which
  // last held 6.
  EXPECT_EQ(Song().GetVamps()[1].int_value(), 8);

  const CL::Sfx* instance = m_log->GetSoundEffects()[0].get();
  m_editor->DeleteSoundEffect(*instance);
  EXPECT_EQ(instance->EventId(), "sfx.1");
  // At least the replaced vamp storage and the deleted effect are waiting. The exact number
  // depends on how many sequences the edits rebuilt.
  EXPECT_GE(m_log->GetRetiredCount(), 2u);
  // Ends the life of both old pointers; neither is read after this call.
  m_editor->ReleaseRetiredEvents();
  EXPECT_EQ(m_log->GetRetiredCount(), 0u);
}

TEST_F(EditorTest, SuggestedIdsCountEventsUpToTheTickAndSkipTakenIds) {
  // Song "1": vamp.1 at 1920, marker.1 at 0, marker.2 at 3840, osc.1 at 1440, sfx.1 (a
  // cue) and sfx.2 (an ambient cue), and the instances sfx.1 and sfx.2.
  const struct {
    uint32_t tick;
    unsigned char code;
    const char* id;
  } cases[] = {
      {0, codes::VAMP, "vamp.2"},         // vamp.1 is taken
      {5000, codes::VAMP, "vamp.2"},      // one vamp before
      {100, codes::MARKER, "marker.3"},   // marker.2 is taken
      {9000, codes::MARKER, "marker.3"},  // after both
      {0, codes::TEMPO_SCALE, "tempo.2"}, {0, codes::SFX, "sfx.3"},         {0, codes::SFX_AMBIENT, "ambient.1"},
      {0, codes::OSC, "osc.2"},           {0, codes::CAESURA, "caesura.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The number starts one above the count of such events up to the tick and rises while the id
    // is taken. For a marker at 100 one lies before, giving 2, which is taken, so 3; at 9000 two
    // lie before, which gives 3 directly.
    EXPECT_EQ(m_editor->GetSuggestedEventIdAtTick(c.tick, c.code), c.id);
  }
  EXPECT_THROW(m_editor->GetSuggestedEventIdAtTick(0, 'z'), std::invalid_argument);

  // An added event without an id takes the suggestion; then the next one moves on.
  m_editor->AddEvent(CL::Marker(9000, "End", ""));
  EXPECT_EQ(Song().GetMarkers()[2].EventId(), "marker.3");
  // Three markers now lie at or before 9000, so the count alone gives 4.
  EXPECT_EQ(m_editor->GetSuggestedEventIdAtTick(9000, codes::MARKER), "marker.4");

  const auto byId = m_editor->GetEventsByEventId();
  ASSERT_EQ(byId.count("vamp.1"), 1u);
  // The map points into the log itself and does not hold copies, so its pointers age like any
  // other when the log is edited.
  EXPECT_EQ(byId.at("vamp.1"), &Song().GetVamps()[0]);
  EXPECT_EQ(byId.at("marker.3")->value(), "End");
}

// Previewing leaves the counter alone and taking moves it on. The instances sfx.1 and sfx.2 make
// the first suffix 3; adding sfx.10 lifts the counter past 10, so the next one taken is 11.
TEST_F(EditorTest, EffectSuffixesAreTakenOnceAndNeverReused) {
  EXPECT_EQ(m_editor->PreviewNextSfxEventId(), "3");
  EXPECT_EQ(m_editor->PreviewNextSfxEventId(), "3");
  EXPECT_EQ(m_editor->GetNextSfxEventIdSuffix(), "3");
  EXPECT_EQ(m_editor->PreviewNextSfxEventId(), "4");
  m_editor->AddSoundEffect(CL::Sfx(0, "sfx.10", Props("Ten", 1.0f)));
  EXPECT_EQ(m_editor->GetNextSfxEventIdSuffix(), "11");
  m_editor->Undo();
  // Undone, but 11 was handed out.
  EXPECT_EQ(m_editor->PreviewNextSfxEventId(), "12");
  m_editor->AddSoundEffect(CL::Sfx(0, "", Props("Auto", 1.0f)));
  EXPECT_EQ(m_log->GetSoundEffects().back()->EventId(), "sfx.12");
}

TEST_F(EditorTest, BarAndTickQueries) {
  EXPECT_EQ(m_editor->GetBarString("1", 0), "1:1");
  // Tick 2410 is five whole beats and 10 ticks in: four beats fill bar 1, so it falls in the
  // second beat of bar 2, and the rest is dropped.
  EXPECT_EQ(m_editor->GetBarString("1", 5 * 480 + 10), "2:2");
  EXPECT_EQ(m_editor->GetBarTickIndex("1", "3"), 3840u);
  EXPECT_THROW(m_editor->GetBarTickIndex("1", "99"), std::out_of_range);
  EXPECT_THROW(m_editor->GetBarString("7", 0), std::out_of_range);

  // Cut 5760..7680, then a second one straight after it and one before it.
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByExistingCut(5000), 5000u);
  // A tick inside a cut moves to the cut's end, while one outside, such as 5000 above, is returned
  // as it is.
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByExistingCut(6000), 7680u);
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByCutAndOneBeatBefore(5760), 5280u);
  m_editor->AddEvent(CL::Cut(7680, 8640, "", 0));
  m_editor->AddEvent(CL::Cut(4800, 5760, "", 0));
  // The search goes on through touching cuts: 6000 leads to 7680, where the next cut starts, and
  // that one leads to 8640.
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByExistingCut(6000), 8640u);
  // A cut's end lies outside it, otherwise this tick would not count as free.
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByExistingCut(8640), 8640u);
  // The beat before 5760 (5280) lies in the cut 4800..5760: the beat before that one.
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByCutAndOneBeatBefore(5760), 4320u);
  // There is no beat before the start of the song, so 0 stays 0 instead of wrapping round below
  // zero.
  EXPECT_EQ(m_editor->GetTickIndexNotBoundedByCutAndOneBeatBefore(0), 0u);
  EXPECT_TRUE(m_editor->GetModifiedClickEdits().empty());
}

TEST_F(EditorTest, AWriterThatHoldsTheLogCanEditAndAReaderCannot) {
  {
    // Edits made while this thread holds exclusive access must work under it and not wait for the
    // lock a second time.
    ActiveChangeLogExclusive writer;
    const CL::Sfx& first = *writer.Get().GetSoundEffects()[0];
    m_editor->EditSoundEffectSFXPropertyValues(first, Props("Held", 0.3f));
    // Fetched again instead of reusing the reference from above, since the edit in between may
    // have moved the effect to new storage.
    m_editor->DeleteEvent(*writer.Get().GetSoundEffects()[0]);
    EXPECT_EQ(m_editor->GetEventsByEventId().count("vamp.1"), 1u);
  }
  EXPECT_EQ(m_log->GetSoundEffects().size(), 1u);
  {
    ActiveChangeLogShared reader;
    EXPECT_EQ(m_editor->GetVersion(), cmn::QARNVersion(1, 2));
    // Shared access is not enough for an edit. It fails with an error at once, where waiting for
    // exclusive access would mean waiting for this thread's own read to end.
    EXPECT_THROW(m_editor->EditEventIntValue(Song().GetVamps()[0], 2), std::logic_error);
  }
  EXPECT_FALSE(ActiveChangeLogHeldByThisThread());
}

TEST_F(EditorTest, ReadersOnOtherThreadsNeverSeeAHalfMadeEdit) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // Taken anew for each pass, so the writer gets its turn in between. The reference to the
      // vamps is used only while this access lasts.
      ActiveChangeLogShared access;
      const auto& vamps = access.Get().GetSongLog("1").GetVamps();
      // Every state the editor leaves has its vamps in tick order and ending after they start.
      for (size_t i = 0; i < vamps.size(); ++i) {
        ASSERT_LE(vamps[i].start(), vamps[i].end());
        if (i > 0) {
          ASSERT_LE(vamps[i - 1].start(), vamps[i].start());
        }
      }
      reads.fetch_add(1);
    }
  });
  // Waits for one complete read, so that the edits below really run beside a working reader and
  // not before it has started.
  while (reads.load() == 0)
    std::this_thread::yield();
  const CL::Vamp* held = &Song().GetVamps()[0];
  // Each round makes two edits and takes both back, so the next starts from the same log. In round
  // 0 the new vamp 0..5 comes first and is then moved to 7000, past vamp.1 at 1920, so the reader
  // also meets changes of order.
  for (int round = 0; round < 200; ++round) {
    m_editor->AddEvent(CL::Vamp(static_cast<uint32_t>(round * 10), static_cast<uint32_t>(round * 10 + 5), "", 1));
    m_editor->EditEventStartEndValues(m_log->GetSongLog("1").GetVamps()[0], 7000, 7100);
    m_editor->Undo();
    m_editor->Undo();
    EXPECT_EQ(held->EventId(), "vamp.1");  // the first vamp's old storage is still readable
  }
  // The reader uses locals of this test by reference, so it has to be stopped and joined before
  // they go.
  stop = true;
  reader.join();
}

TEST_F(EditorTest, SongSelectionUsesTheShowsSpelling) {
  // The leading zero is accepted, but the selection keeps the number as the show writes it, so
  // later lookups by song number match.
  m_editor->SelectSongLogForEditing("01");
  EXPECT_EQ(m_editor->GetSelectedSongNumber(), "1");
  EXPECT_THROW(m_editor->SelectSongLogForEditing("9"), std::out_of_range);
  // A failed selection leaves the earlier one in force.
  EXPECT_EQ(m_editor->GetSelectedSongNumber(), "1");
  m_editor->SelectSongLogForEditing("");
  EXPECT_THROW(m_editor->AddEvent(CL::Marker(0, "x", "")), CL::EditorError);
}

}  // namespace
