// The interface object over show folders written by the builders and over the demo
// show: finding the show's files, the lifecycle, every forwarded operation against a
// recording player, the timeline queries, and the change-log files and reports.

#include "player_core/interface.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "core/content_codec.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "kit/files.h"
#include "kit/logging.h"
#include "kit/path.h"
#include "kit/thread_names.h"
#include "midi/midi_commands.h"
#include "midi/midi_message_dispatcher.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/tests/interface_fixture.h"
#include "security/show_content_codec.h"
#include "testing/killed_copy.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"

namespace qarn::player_test {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Binary mode keeps the bytes as they are on disk, with no newline translation. A path that cannot
// be opened gives an empty string rather than an error, so two equal results prove something only
// where a file is known to exist.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two songs of 8 bars 4/4 at 480 ticks per quarter (beat k at k × 480), pages 1 and 2
// in each song, one change log at version `version`.
struct BuiltShow : ShowFolder {
  // `edit` runs after the version is set and before the log is written, so it can override what
  // was built here and its changes are in the file when the interface opens. The file name and the
  // version inside the log are independent: another `logName` still gets 3.4 inside.
  explicit BuiltShow(std::function<void(CL::ChangeLog&)> edit = {}, const std::string& logName = "show-3.4.logdata") {
    data = core::test::BuildShow(2);
    WriteShow(data);
    CL::ChangeLog log = core::test::BuildChangeLog(data, false);
    log.SetVersion(cmn::QARNVersion(3, 4));
    if (edit)
      edit(log);
    WriteLog(log, logName);
  }
  // A second call opens a new interface on the same two folders and so sees what the first one
  // saved. `face = folder.Open()` builds the new object before it destroys the old one, which is
  // why tests that reopen reset the pointer first.
  std::unique_ptr<TestInterface> Open() { return std::make_unique<TestInterface>(show(), settings()); }
  qarn_midi::ShowData data;
};

// --- construction and show folder ---------------------------------------------------------

TEST(InterfaceFolderTest, AFolderWithoutShowDataOrChangeLogIsRefused) {
  // With neither file present the show data error is the one expected, so the show data has to be
  // looked for before the change log.
  struct Case {
    std::vector<std::string> files;
    std::string error;
  };
  // Extensions match in exact case: "show.SHOWDATA" counts as no show data and "show-1.0.LOGDATA"
  // as no change log. "x.logdata.bak" does not count either, since its last extension is ".bak".
  const Case cases[] = {
      {{}, "Cannot locate showdata file"},
      {{"show-1.0.logdata"}, "Cannot locate showdata file"},
      {{"show.showdata"}, "Cannot locate change log file."},
      {{"show.showdata", "show-1.0.LOGDATA", "x.logdata.bak"}, "Cannot locate change log file."},
      {{"show.SHOWDATA", "show-1.0.logdata"}, "Cannot locate showdata file"},
  };
  const qarn_midi::ShowData data = core::test::BuildShow(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " " + std::to_string(c.files.size()));
    ShowFolder folder;
    // The first case writes no file, so the folder has to be made here for the refusal to be about
    // its content and not about a missing folder.
    fs::create_directories(folder.show());
    for (const std::string& name : c.files) {
      // Names with another extension get show data as their content, "show-1.0.LOGDATA" and
      // "x.logdata.bak" included. That does no harm here, because the expected errors come from
      // looking for names and not from reading what is in the files.
      if (kit::path::extension(name) == ".logdata")
        folder.WriteLog(core::test::BuildChangeLog(data, false), name);
      else
        folder.WriteShow(data, name);
    }
    // Either exception type is accepted for a row; the text is what tells the two refusals apart.
    // An exception of another type passes both handlers and fails the test.
    try {
      TestInterface face(folder.show(), folder.settings());
      ADD_FAILURE() << "no throw";
    } catch (const NoShowData& error) {
      EXPECT_EQ(c.error, error.what());
    } catch (const NoChangeLog& error) {
      EXPECT_EQ(c.error, error.what());
    }
    // The active change log is reached without an interface object, so a constructor that throws
    // must not leave one behind for whoever opens a show next.
    EXPECT_FALSE(HasActiveChangeLog());
  }
}

TEST(InterfaceFolderTest, TheNewestChangeLogBecomesActive) {
  BuiltShow folder;  // show-3.4
  // Writes the version into the log as well as into the name, so the test holds whether a version
  // is taken from the file name or from the content. The caller has to keep the two in step.
  const auto writeVersion = [&](uint16_t major, uint16_t minor, const std::string& name) {
    CL::ChangeLog log = core::test::BuildChangeLog(folder.data, false);
    log.SetVersion(cmn::QARNVersion(major, minor));
    folder.WriteLog(log, name);
  };
  // Numeric order, not text order: 3.10 is newer than 3.9 and 3.4. Names that carry no
  // version a save could number past are not the show's logs: the save would write a
  // lower version than the one loaded, and the next start would load the older edits.
  writeVersion(3, 10, "show-3.10.logdata");
  writeVersion(3, 9, "show-3.9.logdata");
  writeVersion(2, 0, "2.logdata");
  writeVersion(300, 0, "show-300.0.logdata");
  writeVersion(9, 0, "show-9.x.logdata");
  writeVersion(0, 0, "notes.txt");
  std::ofstream(folder.File("show.score")) << "score";
  auto face = folder.Open();
  EXPECT_EQ(face->GetChangelogFilename(), folder.File("show-3.10.logdata"));
  EXPECT_EQ(face->GetLogVersion(), "3.10");
  EXPECT_EQ(face->GetLogMap(), (Interface::LogMap{{"3.4", "show-3.4.logdata"},
                                                  {"3.9", "show-3.9.logdata"},
                                                  {"3.10", "show-3.10.logdata"}}));
  EXPECT_EQ(face->GetShowDataFilename(), "show.showdata");
  EXPECT_EQ(face->GetScoreFilename(), "show.score");
  EXPECT_EQ(face->GetShowDirectory(), folder.show());
  EXPECT_EQ(face->GetSettingsFilename(), folder.File("settings.json"));
  // Opening also has effects outside the object: the calling thread gets a name, and the log for
  // exceptions in threads is pointed into the settings folder.
  EXPECT_EQ(kit::threadNames.GetNameOfCurrentThread(), "Parent");
  EXPECT_EQ(kit::GetThreadExceptionLogPath(), kit::path::Join(folder.settings(), "qarn.threaderr"));
}

// A damaged newest change log does not stop the show: the newest one that reads plays,
// the status line says which was skipped and why, and the damaged file is left alone.
TEST(InterfaceFolderTest, TheNewestChangeLogThatReadsBecomesActive) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  // Half a file keeps a valid beginning, so the damage shows up while the content is read and not
  // at the first bytes. The next case covers a file that is wrong from its start.
  const auto cutShort = [](const std::string& path) {
    const auto size = fs::file_size(path);
    fs::resize_file(path, size / 2);
  };
  const Case cases[] = {
      {"cut short", cutShort},
      {"random bytes",
       [](const std::string& path) {
         std::string bytes(600, '\0');
         // The bytes look random but are the same in each run, so a failure can be repeated. The
         // values start 7, 138, 18, 149; as 251 is prime, the values 0 to 250 all occur before the
         // pattern repeats, and 600 bytes hold it more than twice.
         for (size_t i = 0; i < bytes.size(); ++i)
           bytes[i] = static_cast<char>((i * 131 + 7) % 251);
         std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"empty", [](const std::string& path) { std::ofstream(path, std::ios::trunc); }},
      {"a folder in its place",
       [](const std::string& path) {
         // The file has to go first, since a folder cannot be made under a name that a file holds.
         // The folder inside makes it non-empty, so the check at the end also notices if the start
         // cleared it out.
         fs::remove(path);
         fs::create_directories(path + "/inside");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltShow folder;  // show-3.4
    CL::ChangeLog newer = core::test::BuildChangeLog(folder.data, false);
    newer.SetVersion(cmn::QARNVersion(3, 5));
    folder.WriteLog(newer, "show-3.5.logdata");
    const std::string damaged = folder.File("show-3.5.logdata");
    c.damage(damaged);
    // A folder has no bytes to compare, so `before` stays empty for that case and the end of the
    // loop checks for the inner folder instead.
    const std::string before = fs::is_regular_file(damaged) ? ReadBytes(damaged) : std::string();

    // The observer and the log capture must exist before `Open`, because the notice and the
    // warning are sent while the interface is being constructed.
    qarn::test::RecordingGuiObserver gui;
    qarn::test::LogCapture log;
    auto face = folder.Open();
    EXPECT_EQ(face->GetChangelogFilename(), folder.File("show-3.4.logdata"));
    EXPECT_EQ(face->GetLogVersion(), "3.4");
    // Still listed: a later save numbers past it.
    EXPECT_EQ(face->GetLogMap().at("3.5"), "show-3.5.logdata");
    // This must stop the test on failure: with no notice sent, `Last` would have nothing to give
    // and the next line would dereference it.
    ASSERT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
    const std::string notice = gui.Last(notify::GuiItem::StatusNotice)->text;
    // The text is searched and not compared whole, because the reason in it depends on the kind of
    // damage.
    EXPECT_NE(notice.find("The change log show-3.5.logdata cannot be read, so the older show-3.4.logdata is loaded"),
              std::string::npos)
        << notice;
    EXPECT_TRUE(log.Contains("WARNING: The change log show-3.5.logdata cannot be read"));
    // Closing the interface first extends the check to the shutdown: neither opening nor closing
    // may touch the damaged file.
    face.reset();
    if (fs::is_regular_file(damaged))
      EXPECT_EQ(ReadBytes(damaged), before);
    else
      EXPECT_TRUE(fs::is_directory(damaged + "/inside"));
  }
}

// An undo back to an older step brings back that step's update time; the version saved
// then is still listed as modified when it was saved.
TEST(InterfaceFolderTest, AVersionSavedAfterAnUndoIsModifiedWhenSaved) {
  BuiltShow folder([](CL::ChangeLog& log) { log.SetUpdateTime(1000000000); });
  auto face = folder.Open();
  {
    // The block ends the exclusive access before `SaveChangelog` is called, so the save does not
    // run while the test still holds the log.
    ActiveChangeLogExclusive access;
    access.Get().SetUpdateTime(1000000000);  // as the undo leaves it
  }
  // Taken before the save and in whole seconds, so a save within the same second gives an equal
  // time. That is why the check below is "greater or equal".
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(face->SaveChangelog(false), "3.5");
  // Both logs are read back from disk, because the rule is about what the files list: the new
  // version carries the time of its save, and the file of 3.4 keeps the old time.
  EXPECT_GE(CL::ChangeLog(folder.File("show-3.5.logdata"), "").GetUpdateTime(), before);
  EXPECT_EQ(CL::ChangeLog(folder.File("show-3.4.logdata"), "").GetUpdateTime(), 1000000000);
}

// A save killed while it filled the log's name, where the file system can only make a
// name and fill it, left the newest log short beside its whole copy: the start puts the
// whole log back, says so on the status line, and plays it; the next save numbers past
// it. Another save, killed while it wrote its temporary file, left that file: the start
// removes it and says so.
TEST(InterfaceFolderTest, ALogLeftShortByAKilledSaveIsPutBackAtTheStart) {
  BuiltShow folder;  // show-3.4
  CL::ChangeLog newer = core::test::BuildChangeLog(folder.data, false);
  newer.SetVersion(cmn::QARNVersion(3, 5));
  const std::string temporary = ".show-3.5.logdata.4242.0.tmp";  // as the save names it
  // Writing the log under the temporary name gives the complete bytes of a 3.5 log without a
  // finished save. They serve as the copy to recover from and as the expected content of the
  // recovered file.
  folder.WriteLog(newer, temporary);
  const std::string whole = ReadBytes(folder.File(temporary));
  const std::string log35 = folder.File("show-3.5.logdata");
  ASSERT_GT(qarn::test::KillCopyMidway(folder.File(temporary), log35, whole.size() / 2), 0);
  // Makes sure that the kill really left half a file. If the copy had run to its end, the rest of
  // the test would pass without a recovery having taken place.
  ASSERT_EQ(fs::file_size(log35), whole.size() / 2);
  // The second leftover differs from the first in what can be saved. Here the temporary file
  // itself holds just a third of the log and nothing stands under the final name, so there is
  // nothing whole to put back and the start has to delete it.
  ASSERT_GT(qarn::test::KillWriterMidway([&] { core::WriteNewFileAtomically(folder.File("show-3.6.logdata"), whole); },
                                         whole.size() / 3),
            0);

  qarn::test::RecordingGuiObserver gui;
  qarn::test::LogCapture log;
  auto face = folder.Open();
  EXPECT_EQ(face->GetLogVersion(), "3.5");
  EXPECT_EQ(ReadBytes(log35), whole);
  // Told where the user looks, not only on the terminal.
  const std::string said = "show-3.5.logdata was left short by a save that was cut off; its whole copy is put back.";
  // One notice is expected although two leftovers were handled: the log put back goes to the
  // status line, while the removed temporary file is looked for in the log output below.
  ASSERT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
  EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text, said);
  EXPECT_TRUE(log.Contains("WARNING: " + said));
  // The expected text ends inside the temporary file's name, right after ".show-3.6.logdata.", so
  // the rest of that name, which the test does not know, need not match.
  EXPECT_TRUE(log.Contains("Removed from " + folder.show() +
                           " the temporary files of saves that were cut off (never saved): .show-3.6.logdata."));
  EXPECT_EQ(face->SaveChangelog(false), "3.6");
  face.reset();
  // Comparing the whole folder listing, with the show data left out, shows that both temporary
  // files are gone and that the new save left none of its own.
  std::vector<std::string> logs;
  for (const std::string& name : kit::listdir(folder.show())) {
    if (name != "show.showdata")
      logs.push_back(name);
  }
  EXPECT_EQ(logs, (std::vector<std::string>{"show-3.4.logdata", "show-3.5.logdata", "show-3.6.logdata"}));
}

// A log saved before songs were added to the show plays them without edits, whether it
// is loaded at the start or switched to; the status line names the songs and the file,
// and the file itself is left as it is.
TEST(InterfaceFolderTest, SongsALogLacksPlayWithoutEditsAndAreNamed) {
  BuiltShow folder([](CL::ChangeLog& log) { log.GetSongLogs().erase("2"); });  // show-3.4
  CL::ChangeLog whole = core::test::BuildChangeLog(folder.data);
  // Version 3.3 is older than the 3.4 log that lacks song 2, so the start picks the incomplete log
  // and the complete one is reached by switching.
  whole.SetVersion(cmn::QARNVersion(3, 3));
  folder.WriteLog(whole, "show-3.3.logdata");

  qarn::test::RecordingGuiObserver gui;
  qarn::test::LogCapture log;
  auto face = folder.Open();
  const std::string said = "The change log show-3.4.logdata does not have song 2, so it plays without edits.";
  ASSERT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
  EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text, said);
  EXPECT_TRUE(log.Contains("WARNING: " + said));
  // The lambda returns a copy made while the shared access is held, so the result stays valid
  // after the access ends and after the active log is switched.
  const auto songLogOf = [](const std::string& number) {
    ActiveChangeLogShared access;
    return access.Get().GetSongLog(number);
  };
  // The missing song gets an empty song log in memory, made from its number and the name it has in
  // the show data, so code that asks for the song's log finds one.
  EXPECT_EQ(songLogOf("2"), CL::SongLog("2", folder.data.GetSongData("2").GetSongName()));
  face->LoadSong("2");
  EXPECT_EQ(face->GetCurrentSongNumber(), "2");

  // A log that has every song says nothing; switching back to the one lacking song 2 does.
  face->SetChangelogFilename("show-3.3.logdata");
  EXPECT_EQ(songLogOf("2"), whole.GetSongLog("2"));
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
  face->SetChangelogFilename("show-3.4.logdata");
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 2u);
  EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text, said);
  // The file is read afresh: filling the gap in memory, twice by now, must not have reached the
  // disk.
  EXPECT_FALSE(CL::ChangeLog(folder.File("show-3.4.logdata"), "").HasSongLog("2"));
}

TEST(InterfaceFolderTest, WhenNoChangeLogReadsTheNewestOnesErrorPasses) {
  BuiltShow folder;  // show-3.4
  // Both logs are unreadable but in different ways, an empty file and a folder, so that their
  // errors can be told apart and the test can see which of the two is passed on.
  std::ofstream(folder.File("show-3.4.logdata"), std::ios::trunc);
  fs::create_directories(folder.File("show-3.5.logdata"));
  std::string newestError;
  // The expected text comes from loading the folder directly, so the test does not depend on how
  // the reader or the system words it.
  try {
    CL::ChangeLog(folder.File("show-3.5.logdata"), "");
  } catch (const std::exception& e) {
    newestError = e.what();
  }
  // Without this check, a log that loaded without an error would leave an empty text, and the
  // comparison below would fail for a misleading reason.
  ASSERT_FALSE(newestError.empty());
  try {
    folder.Open();
    ADD_FAILURE() << "no throw";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), newestError);
  }
  EXPECT_FALSE(HasActiveChangeLog());
}

TEST(InterfaceFolderTest, ThePageMapGivesARepeatedPageToTheLaterSong) {
  BuiltShow folder;
  auto face = folder.Open();
  // Both songs carry pages 1 (tick 0) and 2 (bar 5, tick 7680).
  EXPECT_EQ(face->LookupPage(1), (std::pair<std::string, unsigned>{"2", 0}));
  EXPECT_EQ(face->LookupPage(2), (std::pair<std::string, unsigned>{"2", 7680}));
  EXPECT_EQ(face->GetPageMap().size(), 2u);
  try {
    face->LookupPage(3);
    ADD_FAILURE() << "no throw";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid map<K, T> key");
  }
}

TEST(InterfaceFolderTest, BaseOperationsThatAreNotOfferedSaySo) {
  BuiltShow folder;
  auto face = folder.Open();
  // The inner handler checks the text and throws the exception on, so that the outer macro can
  // check that it came and has the right type.
  EXPECT_THROW(
      {
        try {
          face->GetScoreTar();
        } catch (const kit::NotImplementedError& error) {
          EXPECT_STREQ(error.what(), "The base class Interface does not load the score file.");
          throw;
        }
      },
      kit::NotImplementedError);
  try {
    face->SetOscControlDefaultPort(9000);
    ADD_FAILURE();
  } catch (const MethodNotImplemented& error) {
    EXPECT_STREQ(error.what(), "Method SetOscControlDefaultPort Not Implemented.");
  }
  try {
    face->DoOscProcessing(true);
    ADD_FAILURE();
  } catch (const MethodNotImplemented& error) {
    EXPECT_STREQ(error.what(), "Method DoOscProcessing Not Implemented.");
  }
  EXPECT_FALSE(face->GetCommandNames().empty());
  EXPECT_FALSE(face->GetHasConductBeat());
}

// --- lifecycle and learned MIDI commands ----------------------------------------------------

TEST(InterfaceLifecycleTest, LearnedCommandsReachThePlayerOnlyWhileItExists) {
  BuiltShow folder;
  // A pedal press while the show loads: no listener yet, nothing is called.
  TestInterface face(folder.show(), folder.settings(),
                     [] { notify::callbackDispatcher.Notify(notify::names::midiCommandPlay); });
  // The press made during loading is dropped and not kept for later: nothing has reached the
  // player once construction is over.
  EXPECT_TRUE(face.Recorder().Calls().empty());

  struct Case {
    notify::Name<void> name;
    std::string call;
  };
  const Case cases[] = {
      {notify::names::midiCommandPlay, "Play"},
      {notify::names::midiCommandPause, "Pause(0)"},
      {notify::names::midiCommandStop, "StopAndReset"},  // then the volume the cues set there
      {notify::names::midiCommandNextSong, "NextSong"},
      {notify::names::midiCommandPreviousSong, "PreviousSong"},
      {notify::names::midiCommandNextMarker, "SeekRight"},
      {notify::names::midiCommandPreviousMarker, "SeekLeft"},
      {notify::names::midiCommandContinue, "Continue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    face.Recorder().ClearCalls();
    notify::callbackDispatcher.Notify(c.name);
    // Just the first call is compared, because Stop is followed by a volume call. `at` throws when
    // nothing was recorded, so a command that reached nobody fails the test instead of reading
    // past the end.
    EXPECT_EQ(face.Recorder().Calls().at(0), c.call);
  }

  face.Recorder().ClearCalls();
  face.Shutdown();
  // The player is stopped before it is shut down. The second `Shutdown` and the command sent after
  // it add no calls, so shutting down can be repeated and also ends the listening for learned
  // commands.
  EXPECT_EQ(face.Recorder().Calls(), (Calls{"Stop", "Shutdown"}));
  face.Shutdown();  // the program and the destructor may both call it
  notify::callbackDispatcher.Notify(notify::names::midiCommandPlay);
  EXPECT_EQ(face.Recorder().Calls(), (Calls{"Stop", "Shutdown"}));
  EXPECT_FALSE(face.HasMidiSource());
}

// Conducting is not offered: learning or binding its two commands is refused, and a
// binding saved by an earlier version is forgotten when the show opens, so Play never
// waits for a conductor's beat.
TEST(InterfaceLifecycleTest, TheConductingCommandsAreRefusedAndForgotten) {
  BuiltShow folder;
  {
    // The three objects are destroyed in reverse order, the commands before the dispatcher and
    // backend they were built on. The block must close before the show opens, so that the saved
    // bindings are in the settings file by then.
    qarn::mme::VirtualMidiBackend backend;
    MidiMessageDispatcher dispatcher(backend);
    midi_commands::MidiCommands saved(dispatcher, kit::path::Join(folder.settings(), "midiCommandSettings"));
    saved.SetMidiCommand(0, 0x90, 0, 60);
    saved.SetMidiCommand(1, 0x90, 0, 61);
    saved.SetMidiCommand(2, 0x90, 0, 62);
  }
  qarn::test::LogCapture log;
  auto face = folder.Open();
  EXPECT_EQ(log.Count("is not offered by this player; forgotten"), 2u);
  // The ids are widened from bytes to `unsigned`, so that a failure prints them as numbers and not
  // as control characters.
  auto learnedIds = [&face] {
    std::vector<unsigned> ids;
    for (const auto& [id, command] : face->GetLearnedCommands())
      ids.push_back(id);
    return ids;
  };
  EXPECT_EQ(learnedIds(), std::vector<unsigned>{2});
  EXPECT_FALSE(face->GetHasConductBeat());

  // Both ways to bind are tried for each of the two conducting commands. A refused
  // `LearnMidiCommand` must not leave the command waiting for a message either.
  for (const unsigned char id : {0, 1}) {
    SCOPED_TRACE(int{id});
    const std::string text = "MIDI command " + std::to_string(id) + " is not offered by this player.";
    try {
      face->SetMidiCommand(id, 0x90, 0, 70);
      ADD_FAILURE();
    } catch (const std::out_of_range& error) {
      EXPECT_EQ(error.what(), text);
    }
    try {
      face->LearnMidiCommand(id);
      ADD_FAILURE();
    } catch (const std::out_of_range& error) {
      EXPECT_EQ(error.what(), text);
    }
    EXPECT_FALSE(face->IsMidiCommandLearning(id));
  }
  // The offered ones still bind; the refused ones took no message away from them.
  face->SetMidiCommand(3, 0x90, 0, 70);
  EXPECT_EQ(learnedIds(), (std::vector<unsigned>{2, 3}));

  // What the file held is kept before the save at the end drops the forgotten ones.
  const std::string path = kit::path::Join(folder.settings(), "midiCommandSettings");
  // Read while the interface is still open, because closing replaces this content. Afterwards the
  // same bytes have to be found under the added ".unreadable" ending, and different ones under the
  // original name.
  const std::string held = ReadBytes(path);
  face.reset();
  EXPECT_EQ(ReadBytes(path + ".unreadable"), held);
  EXPECT_NE(ReadBytes(path), held);
}

// Editing comes back to a copy of the program when the other copy ends: from then on it
// plays by the learned commands and the time code the other copy saved, with what was
// changed here kept (a conducting command in that file forgotten), and its close writes
// both over the files.
TEST(InterfaceLifecycleTest, ReloadingTheMidiSettingsTakesWhatAnotherCopySaved) {
  BuiltShow folder;
  const std::string commandsPath = kit::path::Join(folder.settings(), "midiCommandSettings");
  const std::string timeCodePath = kit::path::Join(folder.settings(), "midiTimeCodeSettings");
  auto face = folder.Open();
  // These two changes are made before the other copy writes its files, and they collide with it on
  // command 4 and on the frame rate. On both points the change made here has to win over the file.
  face->SetMidiCommand(4, 0x90, 0, 70);
  face->SetFrameRate(static_cast<unsigned char>(FrameRate::Fps24));
  {
    // The other copy, on a MIDI system of its own, saves as it closes.
    qarn::mme::VirtualMidiBackend backend;
    MidiMessageDispatcher dispatcher(backend);
    midi_commands::MidiCommands commands(dispatcher, commandsPath);
    commands.SetMidiCommand(0, 0x90, 0, 60);
    commands.SetMidiCommand(2, 0x90, 0, 62);
    commands.SetMidiCommand(4, 0x90, 0, 64);
    MidiTimeCodeController timeCode(timeCodePath);
    timeCode.SetOutputPortIndex(5);
    timeCode.SetFrameRate(FrameRate::Fps25);
    // The time code settings are shut down explicitly, while the commands are left to the end of
    // the block. Both files have to be written before `ReloadMidiSettings` reads them.
    timeCode.Shutdown();
  }
  // The merged result: command 2 and output port 5 come from the other copy's files. Command 4
  // keeps note 70 over the file's 64, and the frame rate stays at 24 over the file's 25. Command
  // 0, a conducting command, is dropped.
  const auto expectTaken = [](TestInterface& face) {
    std::map<unsigned char, midi_commands::LearnedCommand> learned;
    learned[2] = {2, 0x90, 0, 62};
    learned[4] = {4, 0x90, 0, 70};
    EXPECT_EQ(face.GetLearnedCommands(), learned);
    EXPECT_FALSE(face.GetHasConductBeat());
    EXPECT_TRUE(face.GetHasMidiTimeCodeOutputPortIndex());
    EXPECT_EQ(face.GetMidiTimeCodeOutputPortIndex(), 5u);
    EXPECT_EQ(face.GetFrameRateAsString(), "24 fps");
  };
  {
    qarn::test::LogCapture log;
    face->ReloadMidiSettings();
    EXPECT_EQ(log.Count("learned MIDI command 0 is not offered by this player; forgotten"), 1u);
  }
  expectTaken(*face);
  face->Shutdown();
  // The old interface must be gone before the new one is built. The second check then reads the
  // merged settings from disk, which shows that closing wrote them over what the other copy had
  // saved.
  face.reset();
  face = folder.Open();
  expectTaken(*face);
}

TEST(InterfaceLifecycleTest, PrepareForExitReachesThePlayer) {
  BuiltShow folder;
  auto face = folder.Open();
  face->PrepareForExit();
  EXPECT_EQ(face->Recorder().Calls(), Calls{"PrepareForExit"});
  // The GUI dispatcher is shared by the tests of the process, so it is opened again for those that
  // run after this one.
  notify::guiDispatcher.Reopen();
}

// --- transport and navigation ------------------------------------------------------------

TEST(InterfaceTransportTest, EachOperationReachesItsTarget) {
  BuiltShow folder;
  auto face = folder.Open();
  struct Case {
    std::function<void(Interface&)> run;
    Calls calls;
  };
  // The rows run in order on one interface, and the checks after the loop rely on what the last
  // two leave behind. Stop makes two calls, since it also sets the volume again. Bar 3 starts at
  // (3 - 1) × 4 × 480 = 3840; bar 99 does not exist, so `SeekToBar` returns false and no seek is
  // sent.
  const Case cases[] = {
      {[](Interface& i) { i.Play(); }, {"Play"}},
      {[](Interface& i) { i.Pause(true); }, {"Pause(1)"}},
      {[](Interface& i) { i.Stop(); }, {"StopAndReset", "SetVolume(1.00,0)"}},
      {[](Interface& i) { i.Continue(); }, {"Continue"}},
      {[](Interface& i) { i.FlowControlExit(); }, {"FlowControlExit"}},
      {[](Interface& i) { i.Fade([] {}, 2.5f); }, {"Fade(2.50)"}},
      {[](Interface& i) { i.FadeTo([] {}, 1.0f, 0.25f); }, {"FadeTo(1.00,0.25)"}},
      {[](Interface& i) { i.CancelFade(); }, {"CancelFade(1)"}},
      {[](Interface& i) { i.NextSong(); }, {"NextSong"}},
      {[](Interface& i) { i.PrevSong(); }, {"PreviousSong"}},
      {[](Interface& i) { i.Seek(960); }, {"Seek(960)"}},
      {[](Interface& i) { i.SeekLeft(); }, {"SeekLeft"}},
      {[](Interface& i) { i.SeekRight(); }, {"SeekRight"}},
      {[](Interface& i) { i.SeekToPreviousMeasure(); }, {"SeekToPreviousMeasure"}},
      {[](Interface& i) { i.SeekToNextMeasure(); }, {"SeekToNextMeasure"}},
      {[](Interface& i) { EXPECT_TRUE(i.SeekToBar("3")); }, {"Seek(3840)"}},
      {[](Interface& i) { EXPECT_FALSE(i.SeekToBar("99")); }, {}},
      {[](Interface& i) { i.SetTempoScale(1.25); }, {"SetTempoScale(1.25)"}},
      {[](Interface& i) { i.SetTransposition(-2); }, {"SetTransposition(-2)"}},
      {[](Interface& i) { EXPECT_TRUE(i.SetVolume(0.75)); }, {"SetVolume(0.75,1)"}},
      {[](Interface& i) { EXPECT_DOUBLE_EQ(i.GetVolume(), 0.5); }, {"GetVolume(1)"}},
      {[](Interface& i) { i.SetOutputDeviceUid("dev-2"); }, {"SetOutputDeviceUid(dev-2)"}},
      {[](Interface& i) { i.LoadSong("2"); }, {"LoadSong(2)"}},
      {[](Interface& i) { i.SetAttacca("2", 1); }, {"SetAttaccaState(2,1)"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index++);
    // Without clearing, a row would also see the calls of the rows before it, as they share one
    // recorder.
    face->Recorder().ClearCalls();
    c.run(*face);
    EXPECT_EQ(face->Recorder().Calls(), c.calls);
  }
  EXPECT_EQ(face->GetCurrentSongNumber(), "2");
  EXPECT_EQ(face->GetAttacca("2"), 1);
  EXPECT_EQ(face->GetAttacca("1"), 0);
  EXPECT_TRUE(face->SongExists("2"));
  EXPECT_FALSE(face->SongExists("7"));
}

TEST(InterfaceTransportTest, StateQueriesCountAFadedPlayerAsNotPlaying) {
  BuiltShow folder;
  auto face = folder.Open();
  struct Case {
    PlayerState state;
    bool stopped, playing, paused, faded;
  };
  // Exactly one of the four queries is true for each state. Code that asks "not playing" therefore
  // gets yes for a faded player too, although that player is neither stopped nor paused.
  const Case cases[] = {
      {PlayerState::Stopped, true, false, false, false},
      {PlayerState::Playing, false, true, false, false},
      {PlayerState::Paused, false, false, true, false},
      {PlayerState::Faded, false, false, false, true},
  };
  for (const Case& c : cases) {
    face->Recorder().SetPlayerState(c.state);
    EXPECT_EQ(face->GetState(), static_cast<unsigned char>(c.state));
    EXPECT_EQ(face->GetIsStopped(), c.stopped);
    EXPECT_EQ(face->GetIsPlaying(), c.playing);
    EXPECT_EQ(face->GetIsPaused(), c.paused);
    EXPECT_EQ(face->GetIsFaded(), c.faded);
  }
}

TEST(InterfaceTransportTest, PauseAtAPendingCaesuraReleasesItUnlessFaded) {
  // Tick 2880 is the third beat of bar 2: 2880 / 480 = 6 beats from the start, four of them in bar
  // 1.
  BuiltShow folder([](CL::ChangeLog& log) { log.GetSongLog("1").GetCaesuras().push_back(CL::Caesura(2880, "c", 0)); });
  auto face = folder.Open();
  // The seek goes to the player's control directly and not through the interface, so it leaves no
  // recorded call and the first check below can expect an empty list.
  face->Recorder().Control().Seek(2880);
  ASSERT_TRUE(face->Recorder().HasPendingCaesura());

  face->Recorder().SetPlayerState(PlayerState::Playing);
  face->Pause(false);
  // While the player is playing, Pause at the caesura turns into a request to end the wait: the
  // player gets no Pause call and its state stays Playing. Passing the call on would pause the
  // music where the user meant to go on.
  EXPECT_TRUE(face->Recorder().Calls().empty());
  EXPECT_TRUE(face->Recorder().GetCaesuraCancelRequested());
  EXPECT_EQ(face->GetState(), static_cast<unsigned char>(PlayerState::Playing));

  face->Recorder().SetPlayerState(PlayerState::Faded);
  face->Pause(true);
  EXPECT_EQ(face->Recorder().Calls(), Calls{"Pause(1)"});
}

TEST(InterfaceTransportTest, LoadSongAtTimeRestartsAPlayerThatWasPlayingOrFaded) {
  struct Case {
    PlayerState state;
    Calls calls;
  };
  // The seek has to follow the load, since the tick belongs to the new song. Play comes last, so
  // that the music starts at tick 1920 and not at the beginning of the song. A stopped player
  // stays silent.
  const Case cases[] = {
      {PlayerState::Stopped, {"LoadSong(2)", "Seek(1920)"}},
      {PlayerState::Playing, {"LoadSong(2)", "Seek(1920)", "Play"}},
      {PlayerState::Faded, {"LoadSong(2)", "Seek(1920)", "Play"}},
  };
  BuiltShow folder;
  auto face = folder.Open();
  for (const Case& c : cases) {
    // The state is set anew for each row, because the rows share one interface and the row before
    // may have changed it.
    face->Recorder().SetPlayerState(c.state);
    face->Recorder().ClearCalls();
    face->LoadSongAtTime("2", 1920);
    EXPECT_EQ(face->Recorder().Calls(), c.calls);
  }
}

TEST(InterfaceTransportTest, LoadingASongStopsTheDisplayOnlyWhileTheOutputRuns) {
  BuiltShow folder;
  auto face = folder.Open();
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running);
    // A new observer in each round starts counting at zero, so the notice of one round cannot be
    // taken for that of the other.
    qarn::test::RecordingGuiObserver observer;
    face->Recorder().outputRunning = running;
    face->Recorder().ClearCalls();
    face->LoadSong("2");
    EXPECT_EQ(observer.Count(notify::GuiItem::PlaybackStopped), running ? 1u : 0u);
    EXPECT_EQ(face->Recorder().Calls(), Calls{"LoadSong(2)"});
  }
}

TEST(InterfaceTransportTest, MidiSourceIndicesOutsideAByteAreRefused) {
  BuiltShow folder;
  auto face = folder.Open();
  // Forced into a byte, these values would turn into valid indices: -1 into 255, -255 into 1, and
  // 256 below into 0. Without the range check a wrong source would be opened with no error.
  // Negative and too large values are refused with different exception types.
  for (int index : {-1, -255}) {
    try {
      face->SetMidiSource(index);
      ADD_FAILURE() << index;
    } catch (const MidiPortError& error) {
      EXPECT_STREQ(error.what(), "Invalid MIDI source.");
    }
  }
  try {
    face->SetMidiSource(256);
    ADD_FAILURE();
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "256 is higher than max allowable source index (255)");
  }
  EXPECT_FALSE(face->HasMidiSource());
  const std::vector<int> statuses = face->GetAllowedCommandStatuses();
  EXPECT_FALSE(statuses.empty());
  EXPECT_TRUE(std::is_sorted(statuses.begin(), statuses.end()));
  EXPECT_FALSE(face->GetFrameRateStrings().empty());
  // A name from the offered list must be accepted back and read the same, so the list, the setter
  // and the getter have to agree on the wording.
  face->SetFrameRateFromString(face->GetFrameRateStrings().front());
  EXPECT_EQ(face->GetFrameRateAsString(), face->GetFrameRateStrings().front());
}

// --- timeline queries ----------------------------------------------------------------------

std::string Beats(const TL::TimelineSequence<TL::BarsBeats>& items, uint32_t from, uint32_t to) {
  std::string text;
  for (const TL::BarsBeats& item : items) {
    if (item.tick >= from && item.tick < to)
      text += std::to_string(item.tick) + "=" + TL::as_string(item) + " ";
  }
  return text;
}

TEST(InterfaceTimelineTest, ClickEditsSubdivideTheBeats) {
  struct Case {
    std::string name;
    CL::Click click;
    uint32_t from, to;
    std::string beats;
    bool warned;
  };
  // Click value 4 makes steps of 240 ticks, 16 steps of 960. Eighths from 480 to 1440 add beats at
  // 720 and 1200, so the score's beat at 1440 moves from 1:4 to 1:6. The half-note step drops the
  // beat at 480 instead. Numbering starts again at the barline, so 1920 stays 2:1. A click that
  // cannot be applied leaves the beats alone and is warned about.
  const Case cases[] = {
      {"eighths from beat 2", CL::Click(480, 1440, "k", 4), 0, 2400,
       "0=1:1 480=1:2 720=1:3 960=1:4 1200=1:5 1440=1:6 1920=2:1 ", false},
      {"one half-note step", CL::Click(0, 960, "k", 16), 0, 2400, "0=1:1 960=1:2 1440=1:3 1920=2:1 ", false},
      {"eighths over a barline", CL::Click(1440, 2400, "k", 4), 1440, 2880,
       "1440=1:4 1680=1:5 1920=2:1 2160=2:2 2400=2:3 ", false},
      {"value 0", CL::Click(480, 1440, "k", 0), 0, 1920, "0=1:1 480=1:2 960=1:3 1440=1:4 ", true},
      {"after the last beat", CL::Click(15000, 15300, "k", 4), 14400, 20000, "14400=8:3 14880=8:4 ", true},
      {"past the last beat", CL::Click(14400, 16000, "k", 4), 14400, 20000,
       "14400=8:3 14640=8:4 14880=8:5 15120=8:6 15360=8:7 15600=8:8 15840=8:9 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put into the loaded log, since a stored change log cannot hold a click of 0.
    BuiltShow folder;
    auto face = folder.Open();
    {
      ActiveChangeLogExclusive access;
      access.Get().GetSongLog("1").GetClicks().push_back(c.click);
    }
    // The capture starts after the show is open and the click is in place, so the first line it
    // holds comes from the query itself.
    test::LogCapture log;
    EXPECT_EQ(Beats(face->GetBarsBeats("1"), c.from, c.to), c.beats);
    // `rfind` with position 0 can match just at the start of the line, so this asks whether the
    // first captured line begins with the warning prefix. With no lines the answer is false.
    EXPECT_EQ(!log.Lines().empty() && log.Lines().front().rfind("WARNING: ", 0) == 0, c.warned);
    // Without clicks, and for the other song, the score's own beats.
    EXPECT_EQ(face->GetBarsBeats("1", false), folder.data.GetSongData("1").GetTimeline().GetBarsBeats());
    EXPECT_EQ(face->GetBarsBeats("2"), folder.data.GetSongData("2").GetTimeline().GetBarsBeats());
  }
}

TEST(InterfaceTimelineTest, BeatQueriesByTick) {
  BuiltShow folder([](CL::ChangeLog& log) { log.GetSongLog("1").GetClicks().push_back(CL::Click(480, 1440, "k", 4)); });
  auto face = folder.Open();
  struct Case {
    unsigned tick;
    std::string nearest, left;
    unsigned shift;
  };
  // With the click, the beats lie at 0, 480, 720, 960, 1200, 1440 and 1920. Tick 240 is as far
  // from 0 as from 480, and the tie goes to the later beat. The shift is the number of ticks left
  // before the next beat: for 600 it is 720 - 600 - 1 = 119. From the last beat at 14880 on, it is
  // 0.
  const Case cases[] = {
      {0, "1:1", "1:1", 479},   {240, "1:2", "1:1", 239},  {239, "1:1", "1:1", 240}, {600, "1:3", "1:2", 119},
      {720, "1:3", "1:3", 239}, {1680, "2:1", "1:6", 239}, {14880, "8:4", "8:4", 0}, {15000, "8:4", "8:4", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_EQ(TL::as_string(face->GetBarBeatByTick(c.tick)), c.nearest);
    EXPECT_EQ(TL::as_string(face->GetBarBeatLeftByTick(c.tick)), c.left);
    EXPECT_EQ(face->GetAvailableShiftAfterBarBeat(c.tick, true), c.shift);
  }
  // Without clicks the beats around 600 are 480 and 960, so the nearest is 1:2 and not the 1:3
  // that the click adds at 720.
  EXPECT_EQ(TL::as_string(face->GetBarBeatByTick(600, false, true)), "1:2");
  // The cache follows an edit of the click.
  {
    ActiveChangeLogExclusive access;
    access.Get().GetSongLog("1").GetClicks().clear();
  }
  EXPECT_EQ(TL::as_string(face->GetBarBeatByTick(1680)), "2:1");
  // This is the query that would show an outdated cache: the beat at 1440 is 1:6 with the click
  // and 1:4 without it, while tick 1680 gives 2:1 in both cases.
  EXPECT_EQ(TL::as_string(face->GetBarBeatByTick(1440)), "1:4");
}

TEST(InterfaceTimelineTest, ClickValueInForce) {
  BuiltShow folder([](CL::ChangeLog& log) {
    log.GetSongLog("1").GetClicks().push_back(CL::Click(480, 1440, "k", 4));
    log.GetSongLog("1").GetClicks().push_back(CL::Click(1920, 2880, "l", 16));
  });
  auto face = folder.Open();
  // A click holds from its start tick up to, but not including, its end: 1439 still gives 4, and
  // 1440 is back at the meter's 8, as is the gap before the second click at 1920.
  const std::pair<unsigned, int> cases[] = {{0, 8}, {480, 4}, {1439, 4}, {1440, 8}, {1920, 16}, {2880, 8}};
  for (const auto& [tick, value] : cases)
    EXPECT_EQ(face->GetClickValueAt(tick), value) << tick;
  // Named on the beats the clicks subdivide, as the ruler names it: eighths, then quarters from 480.
  EXPECT_EQ(face->GetBarString(1000), "1:4");
  // Eight bars of four beats at 480 ticks: 8 × 4 × 480 = 15360.
  EXPECT_EQ(face->GetSongLength("1"), 15360u);
  EXPECT_EQ(face->GetSongStartTickIndex("1"), 0u);
  EXPECT_EQ(face->GetClickValues(0, 99),
            folder.data.GetSongData("1").GetTimeline().GetAllowedClickValuesAtTickIndex(0));
}

// Our show data always has bars and beats (the loader refuses a song without), but the
// queries still answer an empty list, here made by emptying the loaded song's: no
// items, a default item, no shift, whatever the tick and with or without clicks.
TEST(InterfaceTimelineTest, AnEmptyBarsAndBeatsListGetsEmptyAnswers) {
  BuiltShow folder([](CL::ChangeLog& log) { log.GetSongLog("1").GetClicks().push_back(CL::Click(480, 1440, "k", 4)); });
  auto face = folder.Open();
  // The queries by tick take no song number and work on the current song, so the song emptied
  // below has to be that one.
  ASSERT_EQ(face->GetCurrentSongNumber(), "1");
  // The interface gives out its show data as const. The cast reaches the loaded data itself, so
  // the list can be emptied after the loader has accepted the song.
  const_cast<qarn_midi::SongData&>(face->GetShowData_().GetSongData("1")).GetTimeline().GetBarsBeats().clear();
  struct Case {
    unsigned tick;
    bool withClicks;
    bool nearest;
  };
  const Case cases[] = {{0, true, true}, {600, true, false}, {600, false, true}, {15000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_TRUE(face->GetBarsBeats("1", c.withClicks).empty());
    const TL::BarsBeats item = face->GetBarBeatByTick(c.tick, c.withClicks, c.nearest);
    // The comparison with a default item is followed by checks of the tick and bar number, which
    // pin down what a default item holds.
    EXPECT_EQ(item, TL::BarsBeats());
    EXPECT_EQ(item.tick, 0u);
    EXPECT_EQ(item.bar_number(), "");
    EXPECT_EQ(face->GetAvailableShiftAfterBarBeat(c.tick, c.withClicks), 0u);
  }
}

// Before the song's first meter the click value is the first meter's.
TEST(InterfaceTimelineTest, TheClickValueBeforeTheFirstMeterIsTheFirstMetersOwn) {
  ShowFolder folder;
  qarn_midi::SongData song = core::test::BuildSong();
  TL::TimelineSequence<TL::Meter> meters = song.GetTimeline().GetMeters();
  ASSERT_FALSE(meters.empty());
  // Moving the meters by 960 ticks opens a stretch at the start of the song where no meter is in
  // force yet.
  for (TL::Meter& meter : meters)
    meter.tick += 960;
  song.GetTimeline().SetMeters(meters);
  qarn_midi::ShowData data;
  data.AddSong(song);
  folder.WriteShow(data);
  folder.WriteLog(core::test::BuildChangeLog(data, false), "show-1.0.logdata");
  TestInterface face(folder.show(), folder.settings());
  const TL::Meter& first = meters.front();
  // The click value counts thirty-seconds. MIDI has 24 clocks to a quarter, so clocks per click
  // times thirty-seconds per quarter, divided by 24, gives it: 24 clocks at 8 per quarter make 8,
  // a quarter note.
  const int value = first.clocks_per_click * first.notated_32_per_quarter / 24;
  ASSERT_GT(value, 0);
  // Ticks 0 and 959 lie before the moved meters and 960 is the earliest tick one can have, so the
  // value must be the same on both sides of that border.
  for (const unsigned tick : {0u, 959u, 960u})
    EXPECT_EQ(face.GetClickValueAt(tick), value) << tick;
}

TEST(InterfaceTimelineTest, TheTimelineKeepsTheFirstAndLastTempoChangeOfEachBar) {
  ShowFolder folder;
  qarn_midi::SongData song = core::test::BuildSong();
  TL::TimelineSequence<TL::Tempo> tempos;
  // A bar is 1920 ticks long, so 0, 100 and 200 lie in bar 1, and 2000, 2500 and 3000 in bar 2.
  // From each of these two bars the first and last change are kept and the middle one goes.
  for (const auto& [tick, us] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 500000}, {100, 510000}, {200, 520000}, {2000, 530000}, {2500, 540000}, {3000, 550000}, {14000, 560000}})
    tempos.push_back(TL::Tempo(tick, us));
  song.GetTimeline().SetTempos(tempos);
  qarn_midi::ShowData data;
  data.AddSong(song);
  folder.WriteShow(data);
  folder.WriteLog(core::test::BuildChangeLog(data, false), "show-1.0.logdata");
  TestInterface face(folder.show(), folder.settings());
  std::vector<uint32_t> ticks;
  // The timeline is held in a local variable, so the tempo list the loop walks over lives as long
  // as the loop, even where `GetTimeline` returns a temporary.
  const TL::Timeline timeline = face.GetTimeline();
  for (const TL::Tempo& tempo : timeline.GetTempos())
    ticks.push_back(tempo.tick);
  // 100 and 2500 lie between others of their bar; 14000 lies in the last bar.
  EXPECT_EQ(ticks, (std::vector<uint32_t>{0, 200, 2000, 3000}));
  EXPECT_EQ(timeline.GetBarsBeats(), song.GetTimeline().GetBarsBeats());
}

// --- change log and reports ----------------------------------------------------------------

TEST(InterfaceChangeLogTest, SavesNameTheNewVersionAndTheFile) {
  struct Case {
    std::function<std::string(Interface&)> save;
    std::string version;
  };
  // Starting from 3.4, `true` raises the major number and sets the minor to 0, and `false` raises
  // the minor. The copy raises the major number and keeps the minor, which gives 4.4, and an
  // explicit version is taken as it is.
  const Case cases[] = {
      {[](Interface& i) { return i.SaveChangelog(true); }, "4.0"},
      {[](Interface& i) { return i.SaveChangelog(false); }, "3.5"},
      {[](Interface& i) { return i.SaveChangelogCopy(); }, "4.4"},
      {[](Interface& i) { return i.SaveChangelog(7, 2); }, "7.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Each row gets a folder of its own, since a save changes both the files and the version that
    // the next save would count from.
    BuiltShow folder;
    auto face = folder.Open();
    EXPECT_EQ(c.save(*face), c.version);
    const std::string saved = kit::path::basename(face->GetChangelogFilename());
    EXPECT_TRUE(fs::exists(face->GetChangelogFilename()));
    EXPECT_EQ(face->GetLogMap().at(c.version), saved);
    EXPECT_EQ(face->GetLogMap().at("3.4"), "show-3.4.logdata");
    // The saved file reads back as that version.
    face.reset();
    auto again = folder.Open();
    // The results are all above 3.4, so opening the folder again picks the new file by the rule of
    // the newest version.
    EXPECT_EQ(again->GetLogVersion(), c.version);
  }
}

// A file another save wrote under the version asked for stays; the save says the
// version it got.
TEST(InterfaceChangeLogTest, ASaveNeverReplacesAFileOfItsVersion) {
  BuiltShow folder;
  auto face = folder.Open();
  // The file appears after the interface has opened, so the list of logs made at the start does
  // not hold it. The save has to notice it on disk and go on to 7.3.
  std::ofstream(folder.File("show-7.2.logdata")) << "another copy's save";
  EXPECT_EQ(face->SaveChangelog(7, 2), "7.3");
  EXPECT_EQ(kit::path::basename(face->GetChangelogFilename()), "show-7.3.logdata");
  EXPECT_EQ(face->GetLogVersion(), "7.3");
  std::ifstream other(folder.File("show-7.2.logdata"));
  std::string text;
  std::getline(other, text);
  EXPECT_EQ(text, "another copy's save");
}

TEST(InterfaceChangeLogTest, SwitchingChangeLogsAcceptsOnlyLogsOfTheShowFolder) {
  BuiltShow folder;
  CL::ChangeLog older = core::test::BuildChangeLog(folder.data, false);
  older.SetVersion(cmn::QARNVersion(2, 0));
  older.GetSongLog("1").GetVamps().push_back(CL::Vamp(1920, 960, "v", 0));  // inverted
  folder.WriteLog(older, "show-2.0.logdata");
  std::ofstream(folder.File("y-2.1.logdata")) << "not a change log";
  std::ofstream(folder.File("x.txt")) << "text";
  // This file really exists beside the show folder, so refusing it has to rest on where it lies
  // and not on its absence.
  std::ofstream(folder.dir.File("outside.logdata")) << "x";
  auto face = folder.Open();
  const std::string current = face->GetChangelogFilename();

  const std::vector<std::string> names = {
      "../outside.logdata", folder.dir.File("outside.logdata"), "a/b.logdata", "x.txt", "", "..", "missing-9.0.logdata",
      "y-2.1.logdata"};
  // A refused switch must leave the active log in place. That matters most for names that pass the
  // folder check but then fail to load, such as "y-2.1.logdata", whose content is not a change
  // log.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_ANY_THROW(face->SetChangelogFilename(name));
    EXPECT_EQ(face->GetChangelogFilename(), current);
    EXPECT_EQ(face->GetLogVersion(), "3.4");
  }
  EXPECT_THROW(face->SetChangelogFilename("../outside.logdata"), InterfaceError);

  CL::Editor* before = face->GetChangeLogEditor();
  face->Recorder().ClearCalls();
  face->SetChangelogFilename("show-2.0.logdata");
  // The player is stopped for the switch, and it is not started again or given a song to load.
  EXPECT_EQ(face->Recorder().Calls(), Calls{"Stop"});
  EXPECT_EQ(face->GetChangelogFilename(), folder.File("show-2.0.logdata"));
  EXPECT_EQ(face->GetLogVersion(), "2.0");
  // The switch puts another editor in place, so a caller has to ask for the editor again after it
  // and not keep the old pointer.
  EXPECT_NE(face->GetChangeLogEditor(), before);
  // Counts the vamp written above, whose start at 1920 lies after its end at 960. Such a log still
  // loads; the interface reports the event.
  EXPECT_EQ(face->GetInvertedLoopEventCount(), 1u);
  EXPECT_FALSE(face->GetInvertedLoopEventDescription().empty());
  face->LoadNewChangeLog();
}

TEST(InterfaceChangeLogTest, QueriesOfTheActiveLog) {
  BuiltShow folder([](CL::ChangeLog& log) {
    CL::SongLog& song = log.GetSongLog("1");
    song.GetMarkers().push_back(CL::Marker(960, "A", "m1"));
    song.GetMarkers().push_back(CL::Marker(3840, "B", "m2"));
    song.GetCuts().push_back(CL::Cut(1920, 2880, "cut", 0));
    song.GetClicks().push_back(CL::Click(960, 1920, "k", 4));
    song.GetVamps().push_back(CL::Vamp(960, 1920, "v", 0));
    CL::Caesura ignored(480, "c2", 0);
    // This caesura lies at the same tick as "c0" and differs in its version target, so the target
    // alone decides that it is left out of the list below.
    ignored.SetVersionTarget(2);
    song.GetCaesuras().push_back(ignored);
    song.GetCaesuras().push_back(CL::Caesura(480, "c0", 0));
  });
  auto face = folder.Open();
  // The two markers are not among these events; they have a query of their own.
  std::vector<std::string> ids;
  for (const auto& event : face->GetChangeLogPanelEvents())
    ids.push_back(event->EventId());
  // By tick, then by code; the caesura for the other product is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{"c0", "v", "k", "cut"}));
  ASSERT_EQ(face->GetMarkers().size(), 2u);
  EXPECT_EQ(face->GetMarkers()[1]->EventId(), "m2");
  ASSERT_NE(face->GetSongLog(), nullptr);
  EXPECT_EQ(face->GetSongLog()->GetSongNumber(), "1");
  const auto& networks = face->GetNetworks();
  ASSERT_FALSE(networks.empty());
  // The addresses are compared: `GetNetwork` has to return a reference to the entry in the list
  // and not to a copy of it.
  EXPECT_EQ(&face->GetNetwork(networks.back().NetworkId()), &networks.back());
  try {
    face->GetNetwork("none");
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "No such network ID");
  }
  EXPECT_EQ(face->GetChangeLogSoundEffects().size(), 2u);
  EXPECT_FALSE(face->GetShowName().empty());
  face->SetLogVersion("5.6");
  EXPECT_EQ(face->GetLogVersion(), "5.6");
  // Setting a version changes the loaded log but writes no file, so the map of log files does not
  // know 5.6.
  EXPECT_EQ(face->GetLogMap().count("5.6"), 0u);
  const size_t paths = face->GetOutputPathMap().size();
  // The path is copied out of the map, so it stays valid when its entry is removed and can be used
  // to add it again.
  CL::OutputPath path = face->GetOutputPathMap().begin()->second;
  face->onRemoveOutputhPath(path);
  EXPECT_EQ(face->GetOutputPathMap().size(), paths - 1);
  face->onAddOutputhPath(path);
  EXPECT_EQ(face->GetOutputPathMap().size(), paths);
}

TEST(InterfaceChangeLogTest, ReportsAreEmptyUnlessSomethingQualifies) {
  BuiltShow plain;
  // The limits are 50% and 200%: 0.4 and 2.5 lie outside and are reported as 40.00% and 250.00%,
  // while 1.0 is not mentioned. The report covers both songs, not just the loaded one.
  BuiltShow folder([](CL::ChangeLog& log) {
    log.GetSongLog("1").GetTempoScales().push_back(CL::TempoScale(0, 960, "t", 1.0));
    log.GetSongLog("1").GetTempoScales().push_back(CL::TempoScale(960, 1920, "u", 0.4));
    log.GetSongLog("2").GetTempoScales().push_back(CL::TempoScale(0, 960, "w", 2.5));
  });
  auto face = plain.Open();
  EXPECT_EQ(face->GetModifiedClickEditLog(), "");
  EXPECT_EQ(face->GetTempoScaleWarnings(), "");
  // The first interface is closed before the second opens, because plain assignment would have
  // both alive for a moment, and the active change log is shared between them.
  face.reset();

  face = folder.Open();
  EXPECT_EQ(face->GetTempoScaleWarnings(),
            "Song 1 contains an out-of-range tempo edit of 40.00%\n"
            "This software will play the closest possible value of 50.00%\n\n"
            "Song 2 contains an out-of-range tempo edit of 250.00%\n"
            "This software will play the closest possible value of 200.00%\n\n");
}

// --- the demo show -------------------------------------------------------------------------

TEST(InterfaceDemoTest, OpensTheDemoShow) {
  // The content codec is set for the whole process. It goes in before the show is opened and comes
  // out after the inner block has destroyed the interface, so what the shutdown still reads or
  // writes goes through it as well.
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  {
    test::TempDir settings;
    // A copy: what a run saves beside the show never reaches the next.
    std::filesystem::copy(QARN_DEMO_SHOW, settings.File("show"), std::filesystem::copy_options::recursive);
    TestInterface face(settings.File("show"), settings.str());
    const auto songs = face.GetSongNamesBySongNumber();
    ASSERT_EQ(songs.size(), 4u);
    EXPECT_EQ(songs.begin()->first, "1");
    EXPECT_FALSE(face.GetLogVersion().empty());
    // The last entry of the map has to be the newest version, since that is the log the start
    // loads.
    EXPECT_EQ(face.GetLogMap().rbegin()->second, kit::path::basename(face.GetChangelogFilename()));
    EXPECT_FALSE(face.GetPageMap().empty());
    for (const auto& [page, place] : face.GetPageMap())
      EXPECT_TRUE(face.SongExists(place.first)) << page;
    for (const auto& [number, name] : songs) {
      face.LoadSong(number);
      const auto beats = face.GetBarsBeats(number);
      ASSERT_FALSE(beats.empty()) << number;
      // One tick after the last beat still belongs to that beat: with no later beat to round to,
      // the query stays on the last one.
      EXPECT_EQ(face.GetBarBeatByTick(beats.back().tick + 1).tick, beats.back().tick);
      EXPECT_TRUE(face.SeekToBar(beats.front().bar_number()));
      // The timeline given out thins the tempo changes within a bar, so it may have fewer than the
      // show data but not more.
      EXPECT_LE(face.GetTimeline().GetTempos().size(),
                face.GetShowData_().GetSongData(number).GetTimeline().GetTempos().size());
    }
    face.Shutdown();
  }
  // Later tests in the same process must find no codec installed, as it was for the tests that
  // write plain show folders.
  qarn::core::SetContentCodec(nullptr);
}

}  // namespace
}  // namespace qarn::player_test
