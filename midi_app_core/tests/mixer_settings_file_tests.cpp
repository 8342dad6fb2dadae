// The mixer settings file: its exact bytes, what a malformed file gives, the
// 255-byte limit of names, and that no save or load ever loses a user's mix.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/directories.h"
#include "core/keep_file.h"
#include "midi_app_core/mixer_errors.h"
#include "midi_app_core/tests/mixer_test_support.h"
#include "player_core/active_song_number.h"
#include "testing/copies_at_once.h"
#include "testing/eventually.h"
#include "testing/lock_holder.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"
#include "velora/velora_mixer.h"

namespace {

using mixer_test::ReadFile;
using mixer_test::WriteFile;
using namespace std::string_literals;

// One song "1" with track 0x0102 (port 16, channel 2) "Bass", default program 33,
// every setting at its default.
const std::string kOneTrackFile =
    "\x13VeloraMixerSettings"s  // header
    "\x01\x00"s                 // one song
    "\x0FVeloraSongMixer"s      // section tag
    "\x01"s
    "1"s         // song number
    "\x01"s      // vocal tracks are muted
    "\x01\x00"s  // one track
    "\x02\x01"s  // track id 0x0102
    "\x04"s
    "Bass"s           // name
    "\x5A"s           // volume 90
    "\x40"s           // pan 64
    "\xFF\xFF"s       // no program
    "\x21"s           // default program 33
    "\x00\x00\x00"s;  // muted, soloed, muted by other solo

class MixerFileTest : public ::testing::Test {
 protected:
  MixerFileTest() {
    directories.SetShowDirectory(m_dir.str());
    m_activeSong.Set("1");
  }

  std::unique_ptr<VeloraMixer> MakeMixer(const qarn_midi::ShowData& show) {
    return std::make_unique<VeloraMixer>(m_activeSong, show, m_player);
  }
  std::string FilePath() const { return m_dir.File("mixersettings"); }

  qarn::test::TempDir m_dir;
  ActiveSongNumber m_activeSong;
  mixer_test::RecordingMixerPlayer m_player;
  const qarn_midi::ShowData m_oneTrackShow = mixer_test::BuildShow({{"1", {{0x0102, "Bass", 33}}}});
};

TEST_F(MixerFileTest, OneSongOneTrackIsWrittenByteForByteAndReadBack) {
  MakeMixer(m_oneTrackShow)->SaveToFile();
  EXPECT_EQ(ReadFile(FilePath()), kOneTrackFile);

  // The same file with the user's values, and bytes after the last section.
  std::string edited = kOneTrackFile + "trailing";
  edited[50] = '\x7F';                     // volume 127
  edited[51] = '\x10';                     // pan 16
  edited[52] = '\xC8', edited[53] = '\0';  // program 200
  edited[56] = '\x01';                     // soloed
  WriteFile(FilePath(), edited);
  auto mixer = MakeMixer(m_oneTrackShow);
  EXPECT_EQ(mixer->GetTrackVolume(0x0102), 127);
  EXPECT_EQ(mixer->GetTrackPan(0x0102), 16);
  EXPECT_EQ(mixer->GetTrackProgramId(0x0102), 200);
  EXPECT_TRUE(mixer->GetTrackIsSoloed(0x0102));
  EXPECT_FALSE(mixer->GetTrackIsMuted(0x0102));
  EXPECT_NO_THROW(mixer->TestSerialization());
}

TEST_F(MixerFileTest, AnEmptyShowWritesAHeaderAndNoSongs) {
  const qarn_midi::ShowData empty;
  MakeMixer(empty)->SaveToFile();
  EXPECT_EQ(ReadFile(FilePath()), "\x13VeloraMixerSettings\x00\x00"s);
  EXPECT_NO_THROW(MakeMixer(empty)->LoadFromFile());
}

// The close writes the file only when this mixer changed its settings, so a second
// copy of the program that only read them leaves the file to the copy that changed
// them; while another copy has the show open, a write says so first.
TEST_F(MixerFileTest, TheCloseWritesOnlyWhatThisMixerChanged) {
  struct Case {
    const char* name;
    std::string file;  // empty: none at the start, another copy's meanwhile; "none": none at all
    std::function<void(VeloraMixer&)> use;
    bool written;
    bool changed;  // written over another copy's settings, which is said while one runs
  };
  const Case cases[] = {
      {"read and left alone", kOneTrackFile, [](VeloraMixer&) {}, false, false},
      {"no file, left alone", "", [](VeloraMixer&) {}, false, false},
      {"no file, and none meanwhile: the first run makes it", "none", [](VeloraMixer&) {}, true, false},
      {"muted", kOneTrackFile, [](VeloraMixer& m) { m.SetTrackIsMuted(0x0102, true); }, true, true},
      {"no file, volume set", "", [](VeloraMixer& m) { m.SetTrackVolume(0x0102, 100); }, true, true},
      {"muted and unmuted", kOneTrackFile,
       [](VeloraMixer& m) {
         m.SetTrackIsMuted(0x0102, true);
         m.SetTrackIsMuted(0x0102, false);
       },
       false, false},
      {"saved, then left alone", kOneTrackFile,
       [](VeloraMixer& m) {
         m.SetTrackPan(0x0102, 10);
         m.SaveToFile();
       },
       false, false},
      {"only the click level (not a file setting)", kOneTrackFile, [](VeloraMixer& m) { m.SetClickVolume(20); }, false,
       false},
  };
  for (const bool anotherCopy : {false, true}) {
    qarn::core::SetOpenInAnotherCopy(anotherCopy);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (anotherCopy ? ", another copy open" : ""));
      std::filesystem::remove(FilePath());
      if (!c.file.empty() && c.file != "none")
        WriteFile(FilePath(), c.file);
      auto mixer = MakeMixer(m_oneTrackShow);
      c.use(*mixer);
      // What another copy saved meanwhile.
      const std::string theirs = c.file == "none" ? "" : c.file + "theirs";
      if (!theirs.empty())
        WriteFile(FilePath(), theirs);
      qarn::test::RecordingGuiObserver gui;
      mixer.reset();
      const std::string now = std::filesystem::exists(FilePath()) ? ReadFile(FilePath()) : "";
      EXPECT_EQ(now != theirs, c.written);
      const auto notices = gui.Of(notify::GuiItem::StatusNotice);
      EXPECT_EQ(std::any_of(notices.begin(), notices.end(),
                            [](const auto& notice) {
                              return notice.text ==
                                     "This show is open in another copy of the program: the mixer settings changed "
                                     "here are written over that copy's.";
                            }),
                c.changed && anotherCopy);
    }
  }
  qarn::core::SetOpenInAnotherCopy(false);
}

// Two copies of the program on one show: each writes only the settings it changed,
// over what the other saved meanwhile (a setting both changed is the later one's); and a
// copy that takes the file as it is now (editing handed over) shows and plays the other's
// mix under its own changes.
TEST_F(MixerFileTest, ACopyWritesOnlyItsOwnChangesOverTheOthersAndCanTakeThem) {
  const qarn_midi::ShowData show = mixer_test::BuildShow({{"1", {{0x0100, "Bass", 33}, {0x0101, "Piano", 1}}}});
  MakeMixer(show)->SaveToFile();
  auto second = MakeMixer(show);
  second->SetTrackPan(0x0101, 10);
  second->SetTrackVolume(0x0100, 70);
  {
    auto first = MakeMixer(show);
    first->SetTrackIsMuted(0x0100, true);
    first->SetTrackVolume(0x0100, 50);
  }
  m_player.mutedTracks.clear();
  second->ReloadFromFile();
  EXPECT_TRUE(second->GetTrackIsMuted(0x0100));
  EXPECT_EQ(m_player.mutedTracks[0x0100], true);
  EXPECT_EQ(second->GetTrackPan(0x0101), 10);
  EXPECT_EQ(second->GetTrackVolume(0x0100), 70);
  // Changed here after the reload: the first copy's mute is undone on purpose.
  second->SetTrackIsMuted(0x0100, false);
  {
    auto first = MakeMixer(show);
    first->SetTrackProgramId(0x0101, 5);
  }
  second.reset();
  auto read = MakeMixer(show);
  EXPECT_FALSE(read->GetTrackIsMuted(0x0100));
  EXPECT_EQ(read->GetTrackVolume(0x0100), 70);
  EXPECT_EQ(read->GetTrackPan(0x0101), 10);
  EXPECT_EQ(read->GetTrackProgramId(0x0101), 5);

  // Without the reload: a close still writes its change over what is there now.
  auto late = MakeMixer(show);
  late->SetTrackPan(0x0100, 99);
  {
    auto first = MakeMixer(show);
    first->SetTrackIsMuted(0x0101, true);
  }
  late.reset();
  read = MakeMixer(show);
  EXPECT_TRUE(read->GetTrackIsMuted(0x0101));
  EXPECT_EQ(read->GetTrackPan(0x0100), 99);
  EXPECT_EQ(read->GetTrackProgramId(0x0101), 5);
}

// Muted by another solo is worked out from the solos the file holds, never taken from
// the flag stored beside them: a stored flag on a track that is soloed, or with no solo
// at all, silences nothing; a solo stored without the flags on the other tracks
// silences them.
TEST_F(MixerFileTest, MutedByAnotherSoloFollowsTheSolosWhateverTheFileStored) {
  for (const bool soloed : {false, true}) {
    SCOPED_TRACE(soloed ? "soloed" : "not soloed");
    std::string file = kOneTrackFile;
    file[56] = soloed ? '\x01' : '\x00';
    file[57] = '\x01';  // muted by other solo
    WriteFile(FilePath(), file);
    m_player.mutedTracks.clear();
    auto mixer = MakeMixer(m_oneTrackShow);
    EXPECT_FALSE(mixer->GetTrackIsMutedByOtherSolo(0x0102));
    EXPECT_EQ(m_player.mutedTracks[0x0102], false);
  }

  const qarn_midi::ShowData show = mixer_test::BuildShow({{"1", {{0x0100, "Bass", 33}, {0x0101, "Piano", 1}}}});
  std::filesystem::remove(FilePath());
  MakeMixer(show)->SetTrackIsSoloed(0x0100, true);  // the solo alone, no flag on the piano
  m_player.mutedTracks.clear();
  auto mixer = MakeMixer(show);
  EXPECT_TRUE(mixer->GetTrackIsMutedByOtherSolo(0x0101));
  EXPECT_FALSE(mixer->GetTrackIsMutedByOtherSolo(0x0100));
  EXPECT_EQ(m_player.mutedTracks[0x0101], true);
  EXPECT_EQ(m_player.mutedTracks[0x0100], false);
}

TEST_F(MixerFileTest, MalformedFilesGiveTheirErrors) {
  const std::string section = kOneTrackFile.substr(22);       // from the section tag on
  const std::string track = kOneTrackFile.substr(43);         // the track record
  const std::string songHead = kOneTrackFile.substr(22, 19);  // tag, number, vocal switch
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    bool invalidFile;   // MixerInvalidFileError rather than a plain MixerIoError
    const char* message;
  };
  const Case cases[] = {
      {"no file", "", false, "Unable to read from mixer settings file."},
      {"a header that ends early", "\x13VeloraMixer"s, false, "Error occurred while reading mixer settings from file."},
      {"no song count", "\x13VeloraMixerSettings"s, false, "Error occurred while reading mixer settings from file."},
      {"a track cut short", kOneTrackFile.substr(0, kOneTrackFile.size() - 1), false,
       "Error occurred while reading mixer settings from file."},
      {"more songs than there are", "\x13VeloraMixerSettings\x02\x00"s + section, false,
       "Error occurred while reading mixer settings from file."},
      {"another header", "\x13VeloraMixerSettingz\x00\x00"s, true, "Not a valid mixer settings file."},
      {"another section tag", "\x13VeloraMixerSettings\x01\x00\x0FVeloraSongMixed"s + section.substr(16), true,
       "Found invalid SongMixer section."},
      {"a track twice", "\x13VeloraMixerSettings\x01\x00"s + songHead + "\x02\x00"s + track + track, true,
       "Found two tracks with the same trackId"},
      {"a song twice", "\x13VeloraMixerSettings\x02\x00"s + section + section, true,
       "Found two SongMixers with the same songNumber"},
  };
  auto mixer = MakeMixer(m_oneTrackShow);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FilePath());
    if (!c.bytes.empty())
      WriteFile(FilePath(), c.bytes);
    try {
      mixer->LoadFromFile();
      ADD_FAILURE() << "no error";
    } catch (const MixerInvalidFileError& error) {
      EXPECT_TRUE(c.invalidFile);
      EXPECT_STREQ(error.what(), c.message);
    } catch (const MixerIoError& error) {
      EXPECT_FALSE(c.invalidFile);
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  std::filesystem::remove(FilePath());
}

// A 255-byte name is stored; a 256-byte name cannot be, and the failed save leaves
// the previous file whole, so the next start still has the user's mix.
TEST_F(MixerFileTest, NameLengthLimitAndAFailedSaveKeepsTheOldFile) {
  const std::string name255(255, 'n');
  const auto show255 = mixer_test::BuildShow({{"1", {{0, "Bass", 1}, {1, name255, 2}}}});
  {
    auto mixer = MakeMixer(show255);
    mixer->SetTrackVolume(0, 33);
  }
  {
    auto mixer = MakeMixer(show255);
    EXPECT_EQ(mixer->GetTrackVolume(0), 33);
    EXPECT_EQ(mixer->GetTrackName(1), name255);
  }
  const std::string saved = ReadFile(FilePath());

  const auto show256 = mixer_test::BuildShow({{"1", {{0, "Bass", 1}, {1, std::string(256, 'n'), 2}}}});
  {
    qarn::test::LogCapture log;
    auto mixer = MakeMixer(show256);
    EXPECT_THROW(mixer->SaveToFile(), std::length_error);
    mixer.reset();
    EXPECT_TRUE(log.Contains("WARNING: mixer settings not saved: String length is limited to 256 characters"));
  }
  EXPECT_EQ(ReadFile(FilePath()), saved);
  EXPECT_EQ(MakeMixer(show255)->GetTrackVolume(0), 33);
  // Nothing but the settings file (and what was kept of it) is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("mixersettings", 0), 0u) << entry.path();
}

// A save that fails on a show folder removed while running, and one whose damaged
// file cannot be kept, are each said once: one log line with the reason, and one
// line for the window's status line.
TEST_F(MixerFileTest, AFailedSaveIsSaidOnceAndReachesTheStatusLine) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* reason;
  };
  const Case cases[] = {
      {"show folder removed", [&] { std::filesystem::remove_all(m_dir.path()); }, "No such file or directory"},
      {"damaged file that cannot be kept",
       [&] {
         WriteFile(FilePath(), "damaged");
         WriteFile(FilePath() + ".unreadable", "older");
         for (int n = 2; n <= 100; ++n)
           WriteFile(FilePath() + ".unreadable." + std::to_string(n), "older");
       },
       "every name is taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(m_dir.path());
    c.prepare();
    auto mixer = MakeMixer(m_oneTrackShow);
    mixer->SetTrackIsMuted(0x0102, true);  // something to save
    qarn::test::LogCapture log;
    qarn::test::RecordingGuiObserver gui;
    mixer.reset();
    EXPECT_EQ(log.Count("mixer settings not saved"), 1u);
    EXPECT_EQ(log.Count(c.reason), 1u) << (log.Lines().empty() ? "" : log.Lines().front());
    ASSERT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
    EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text.rfind("Mixer settings not saved: ", 0), 0u);
    EXPECT_NE(gui.Last(notify::GuiItem::StatusNotice)->text.find(c.reason), std::string::npos);
  }
  EXPECT_EQ(ReadFile(FilePath()), "damaged");
}

// The close's save when its lock cannot be had: with none to be had at all (a folder at
// the lock's name) the mix is saved without it, as the general settings are, and the
// next start says so; held by another copy of the program (a process of its own) far
// past a save's moment, the close waits for it and then saves. Never lost without a word.
TEST_F(MixerFileTest, TheClosesSaveIsMadeWhenItsLockCannotBeHadAtAllOrIsHeldLong) {
  {
    SCOPED_TRACE("a folder at the lock's name");
    std::filesystem::create_directories(FilePath() + ".lock/inside");
    auto mixer = MakeMixer(m_oneTrackShow);
    mixer->SetTrackVolume(0x0102, 33);
    qarn::test::LogCapture log;
    mixer.reset();
    EXPECT_TRUE(log.Contains("The mixer settings were saved without it."));
    qarn::test::RecordingGuiObserver next;
    EXPECT_EQ(MakeMixer(m_oneTrackShow)->GetTrackVolume(0x0102), 33) << "the mix was lost";
    const auto told = next.Last(notify::GuiItem::StatusNotice);
    ASSERT_TRUE(told.has_value()) << "the next start said nothing";
    EXPECT_EQ(told->text, "When the program last closed, the settings lock " + FilePath() +
                              ".lock cannot be taken: it is a folder. The mixer settings were saved without it.");
    std::filesystem::remove_all(FilePath() + ".lock");
  }
  SCOPED_TRACE("held by another copy for 3 s");
  int release[2];
  int held[2];
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::pipe(held), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open((FilePath() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(held[1], "h", 1) != 1)
      ::_exit(1);
    ::usleep(3'000'000);
    ::_exit(0);
  }
  ASSERT_GT(holder, 0);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  auto mixer = MakeMixer(m_oneTrackShow);
  mixer->SetTrackVolume(0x0102, 44);
  mixer.reset();
  int status = 0;
  EXPECT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(MakeMixer(m_oneTrackShow)->GetTrackVolume(0x0102), 44) << "the mix was lost";
}

// The close's save made before the window goes (SaveLater) while another copy of the
// program (a process of its own) holds the lock: the call returns at once, the wait is
// told once and named for the close's question, and the mix is saved once the lock is
// free. Closed without it: the mixer goes at once, the old file stays, and the next
// start says the mix was not saved.
TEST_F(MixerFileTest, TheClosesSaveWaitsOffTheWindowsThreadOrIsGivenUpWhenAsked) {
  const std::string waiting = "The mixer settings are not saved yet: another copy of the program holds their lock " +
                              FilePath() + ".lock; they are saved once it lets go.";
  auto holder = std::make_unique<qarn::test::LockHolder>(FilePath() + ".lock");
  auto mixer = MakeMixer(m_oneTrackShow);
  mixer->SetTrackVolume(0x0102, 55);
  qarn::test::RecordingGuiObserver gui;
  const auto start = std::chrono::steady_clock::now();
  mixer->SaveLater();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "the caller waited";
  // Told once the save has waited a moment, and not again as it waits on.
  ASSERT_TRUE(qarn::test::Eventually([&] { return !mixer->PendingSaveProblem().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(mixer->PendingSaveProblem(), waiting);
  ASSERT_EQ(gui.Of(notify::GuiItem::StatusNotice).size(), 1u);
  EXPECT_EQ(gui.Of(notify::GuiItem::StatusNotice).front().text, waiting);
  holder->Release();
  EXPECT_TRUE(qarn::test::Eventually([&] { return !mixer->SavesPending(); }));
  EXPECT_EQ(MakeMixer(m_oneTrackShow)->GetTrackVolume(0x0102), 55) << "not saved once the lock was free";

  // Closed without it.
  holder = std::make_unique<qarn::test::LockHolder>(FilePath() + ".lock");
  mixer->SetTrackVolume(0x0102, 66);
  mixer->SaveLater();
  mixer->CloseWithoutWaiting();
  const auto closing = std::chrono::steady_clock::now();
  mixer.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1)) << "the close waited on";
  holder->Release();
  qarn::test::RecordingGuiObserver next;
  EXPECT_EQ(MakeMixer(m_oneTrackShow)->GetTrackVolume(0x0102), 55);
  const auto told = next.Last(notify::GuiItem::StatusNotice);
  ASSERT_TRUE(told.has_value()) << "the next start said nothing";
  EXPECT_NE(told->text.find("When the program last closed, the mixer settings were not saved"), std::string::npos)
      << told->text;
}

// What stands at the file's name and is no file (a folder, a pipe, a link in a loop),
// found at the start or put there while the mixer runs, is never replaced: a run that
// changed nothing has nothing to save, and a change waits with the one reason that names
// what stands there.
TEST_F(MixerFileTest, AFolderAPipeOrALoopAtTheFilesNameIsNeverReplacedAndNamedAsTheReason) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string thing;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { std::filesystem::create_directories(FilePath() + "/inside"); }, "a folder"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(FilePath().c_str(), 0644), 0); }, "something other than a file"},
      {"a loop", [&] { std::filesystem::create_symlink("mixersettings", FilePath()); },
       "a link that leads round in a loop"},
  };
  for (const Case& c : cases) {
    for (const bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (atStart ? " at the start" : " put there while running"));
      std::filesystem::remove_all(FilePath());
      if (atStart)
        c.make();
      else
        WriteFile(FilePath(), kOneTrackFile);
      auto mixer = MakeMixer(m_oneTrackShow);
      if (!atStart) {
        std::filesystem::remove(FilePath());
        c.make();
      }
      mixer->SaveLater();
      EXPECT_FALSE(mixer->SavesPending()) << "nothing changed, yet a save is waited for";
      mixer->SetTrackVolume(0x0102, 55);
      mixer->SaveLater();
      const std::string reason =
          "The mixer settings cannot be saved while " + c.thing + " stands in place of " + FilePath() + ".";
      EXPECT_TRUE(qarn::test::Eventually([&] { return mixer->PendingSaveProblem() == reason; }))
          << mixer->PendingSaveProblem();
      mixer->CloseWithoutWaiting();
      mixer.reset();
      EXPECT_NE(std::filesystem::symlink_status(FilePath()).type(), std::filesystem::file_type::regular);
      EXPECT_EQ(std::filesystem::symlink_status(FilePath() + ".unreadable").type(),
                std::filesystem::file_type::not_found);
    }
  }
}

// A show whose song 1 changed its tracks: song 1 starts from defaults, song 2 keeps
// the user's mix, and the file as it was is kept before it is replaced.
TEST_F(MixerFileTest, AMismatchResetsThatSongOnlyAndKeepsTheOldFile) {
  const auto before = mixer_test::BuildShow({{"1", {{0, "Bass", 1}, {1, "Alto", 2}}}, {"2", {{0, "Piano", 5}}}});
  {
    auto mixer = MakeMixer(before);
    mixer->SetTrackVolume(0, 11);
    m_activeSong.Set("2");
    mixer->SetTrackVolume(0, 22);
    m_activeSong.Set("1");
  }
  const std::string old = ReadFile(FilePath());
  struct Case {
    const char* name;
    qarn_midi::ShowData show;
  };
  const Case cases[] = {
      {"a track renamed", mixer_test::BuildShow({{"1", {{0, "Bass", 1}, {1, "Tenor", 2}}}, {"2", {{0, "Piano", 5}}}})},
      {"a track added",
       mixer_test::BuildShow({{"1", {{0, "Bass", 1}, {1, "Alto", 2}, {2, "Drums", 0}}}, {"2", {{0, "Piano", 5}}}})},
      {"a track removed", mixer_test::BuildShow({{"1", {{0, "Bass", 1}}}, {"2", {{0, "Piano", 5}}}})},
      {"a default program changed",
       mixer_test::BuildShow({{"1", {{0, "Bass", 9}, {1, "Alto", 2}}}, {"2", {{0, "Piano", 5}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(FilePath(), old);
    qarn::test::LogCapture log;
    {
      auto mixer = MakeMixer(c.show);
      EXPECT_EQ(mixer->GetTrackVolume(0), VeloraTrackSettings::kDefaultVolume);
      m_activeSong.Set("2");
      EXPECT_EQ(mixer->GetTrackVolume(0), 22);
      m_activeSong.Set("1");
    }
    EXPECT_EQ(ReadFile(FilePath() + ".unmatched"), old);
    EXPECT_EQ(log.Count("WARNING: the previous mixer settings file is kept as " + FilePath() + ".unmatched"), 1u);
    std::filesystem::remove(FilePath() + ".unmatched");
  }
  // A song the show no longer has is dropped, and that too keeps the old file.
  WriteFile(FilePath(), old);
  MakeMixer(mixer_test::BuildShow({{"2", {{0, "Piano", 5}}}})).reset();
  EXPECT_EQ(ReadFile(FilePath() + ".unmatched"), old);
  // A song added to the show takes defaults and sets nothing aside.
  std::filesystem::remove(FilePath() + ".unmatched");
  WriteFile(FilePath(), old);
  MakeMixer(mixer_test::BuildShow({{"1", {{0, "Bass", 1}, {1, "Alto", 2}}}, {"2", {{0, "Piano", 5}}}, {"3", {}}}))
      .reset();
  EXPECT_FALSE(std::filesystem::exists(FilePath() + ".unmatched"));
}

// A file that cannot be read is kept under a name of its own before defaults are
// saved over it; a second one does not replace the first.
TEST_F(MixerFileTest, AnUnreadableFileIsKeptBeforeItIsReplaced) {
  WriteFile(FilePath(), "first damaged file");
  MakeMixer(m_oneTrackShow).reset();
  EXPECT_EQ(ReadFile(FilePath()), kOneTrackFile);
  EXPECT_EQ(ReadFile(FilePath() + ".unreadable"), "first damaged file");

  WriteFile(FilePath(), kOneTrackFile.substr(0, 30));
  qarn::test::LogCapture log;
  MakeMixer(m_oneTrackShow).reset();
  EXPECT_EQ(ReadFile(FilePath() + ".unreadable"), "first damaged file");
  EXPECT_EQ(ReadFile(FilePath() + ".unreadable.2"), kOneTrackFile.substr(0, 30));
  EXPECT_TRUE(log.Contains("kept as " + FilePath() + ".unreadable.2"));
  EXPECT_EQ(ReadFile(FilePath()), kOneTrackFile);

  // A show opened for the first time keeps nothing: there is nothing to keep.
  std::filesystem::remove(FilePath());
  MakeMixer(m_oneTrackShow).reset();
  EXPECT_FALSE(std::filesystem::exists(FilePath() + ".unreadable.3"));
}

// A file damaged while the mixer runs (empty, far past a settings file's size, another
// header) is kept beside itself before the close saves over it, as one found damaged at
// the start is, and the window is told where; the program's window being gone by then,
// the next start tells it too, once.
TEST_F(MixerFileTest, AFileDamagedWhileTheMixerRunsIsKeptBeforeTheCloseReplacesIt) {
  std::string random(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::string damage;
  };
  const Case cases[] = {
      {"zero bytes", ""}, {"10 MB of random bytes", random}, {"another header", "\x13VeloraMixerSettingz\x00\x00"s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_dir.path());
    std::filesystem::create_directories(m_dir.path());
    WriteFile(FilePath(), kOneTrackFile);
    auto mixer = MakeMixer(m_oneTrackShow);
    mixer->SetTrackVolume(0x0102, 33);
    WriteFile(FilePath(), c.damage);
    qarn::test::RecordingGuiObserver gui;
    mixer.reset();
    EXPECT_TRUE(ReadFile(FilePath() + ".unreadable") == c.damage) << "the damaged file was not kept";
    ASSERT_TRUE(gui.Last(notify::GuiItem::StatusNotice).has_value());
    EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text.rfind("The mixer settings file " + FilePath(), 0), 0u);
    EXPECT_NE(gui.Last(notify::GuiItem::StatusNotice)->text.find("kept as mixersettings.unreadable before"),
              std::string::npos)
        << gui.Last(notify::GuiItem::StatusNotice)->text;

    qarn::test::RecordingGuiObserver next;
    EXPECT_EQ(MakeMixer(m_oneTrackShow)->GetTrackVolume(0x0102), 33);
    ASSERT_EQ(next.Count(notify::GuiItem::StatusNotice), 1u) << "the next start did not tell what the close found";
    const std::string told = next.Last(notify::GuiItem::StatusNotice)->text;
    EXPECT_EQ(
        told.rfind("When the program last closed, the mixer settings file " + FilePath() + " could not be read (", 0),
        0u)
        << told;
    EXPECT_NE(told.find("); it is kept as mixersettings.unreadable, and that run's mix was saved in its place."),
              std::string::npos)
        << told;
    qarn::test::RecordingGuiObserver later;
    MakeMixer(m_oneTrackShow).reset();
    EXPECT_EQ(later.Count(notify::GuiItem::StatusNotice), 0u) << "told again";
  }
}

// Damage found when the mixer takes the file as it is now (editing handed over from
// another copy) is kept and told then, while the window shows it, not at the close; the
// close then replaces the file by this copy's mix, keeping it no second time.
TEST_F(MixerFileTest, AFileFoundDamagedWhenTakenAsItIsNowIsKeptAndToldThen) {
  WriteFile(FilePath(), kOneTrackFile);
  auto mixer = MakeMixer(m_oneTrackShow);
  mixer->SetTrackVolume(0x0102, 33);
  const std::string damage = "\x13VeloraMixerSettingz\x00\x00"s;
  WriteFile(FilePath(), damage);
  qarn::test::RecordingGuiObserver gui;
  mixer->ReloadFromFile();
  EXPECT_EQ(mixer->GetTrackVolume(0x0102), 33);
  EXPECT_EQ(ReadFile(FilePath() + ".unreadable"), damage);
  ASSERT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
  EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text,
            "The mixer settings file " + FilePath() +
                " cannot be read (Not a valid mixer settings file.), so this copy's mix stays; the file is kept as "
                "mixersettings.unreadable.");
  mixer->ReloadFromFile();
  mixer.reset();
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
  EXPECT_FALSE(std::filesystem::exists(FilePath() + ".unreadable.2"));
  EXPECT_EQ(MakeMixer(m_oneTrackShow)->GetTrackVolume(0x0102), 33);
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
}

// The same damage found at the start is kept at once, and the window is told which file
// could not be read, why, and where it is kept; the close then replaces it, keeping it
// no second time.
TEST_F(MixerFileTest, AFileDamagedAtTheStartIsKeptAtOnceAndTheWindowIsTold) {
  WriteFile(FilePath(), "\x13VeloraMixerSettingz\x00\x00"s);
  qarn::test::RecordingGuiObserver gui;
  auto mixer = MakeMixer(m_oneTrackShow);
  EXPECT_EQ(ReadFile(FilePath() + ".unreadable"), "\x13VeloraMixerSettingz\x00\x00"s);
  ASSERT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
  EXPECT_EQ(gui.Last(notify::GuiItem::StatusNotice)->text,
            "The mixer settings file " + FilePath() +
                " cannot be read (Not a valid mixer settings file.), so the mix starts from defaults; the file is "
                "kept as mixersettings.unreadable.");
  mixer.reset();
  EXPECT_EQ(ReadFile(FilePath()), kOneTrackFile);
  EXPECT_FALSE(std::filesystem::exists(FilePath() + ".unreadable.2"));
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 1u);
}

}  // namespace

namespace {

// Two copies of the program on one show, each moving a track of its own and saving at the
// same moment, round after round, the first round from no file at all: the file keeps
// both levels of every round, and each copy holds its own as the file does.
TEST_F(MixerFileTest, TwoCopiesSavingAtTheSameMomentKeepEveryChange) {
  const qarn_midi::ShowData show = mixer_test::BuildShow({{"1", {{0x0102, "Bass", 33}, {0x0203, "Keys", 1}}}});
  const uint16_t trackOf[2] = {0x0102, 0x0203};
  const auto level = [](int round) { return static_cast<uint8_t>(1 + round % 120); };
  const std::string problem = qarn::test::RunCopiesAtOnce(
      2, 60,
      [&](int copy) -> qarn::test::CopyTurn {
        std::shared_ptr<VeloraMixer> mixer = MakeMixer(show);
        return [=](int round) {
          mixer->SetTrackVolume(trackOf[copy], level(round));
          mixer->SaveToFile();
          if (mixer->GetTrackVolume(trackOf[copy]) != level(round))
            throw std::runtime_error("the copy's own level changed");
        };
      },
      [&](int round) {
        ActiveSongNumber song;
        song.Set("1");
        mixer_test::RecordingMixerPlayer player;
        VeloraMixer saved(song, show, player);
        for (const int copy : {0, 1})
          EXPECT_EQ(int{saved.GetTrackVolume(trackOf[copy])}, int{level(round)})
              << "copy " << copy << "'s level lost in round " << round;
        return saved.GetTrackVolume(trackOf[0]) == level(round) && saved.GetTrackVolume(trackOf[1]) == level(round);
      });
  EXPECT_EQ(problem, "");
}

}  // namespace
