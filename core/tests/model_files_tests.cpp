// Show data and change log files: round trips, broken input, saving.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <set>
#include <string>
#include <thread>

#include "core/binary_io.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/log_file_name.h"
#include "core/marker_text.h"
#include "core/show_data.h"
#include "core/testing/builders.h"
#include "testing/bounded_call.h"
#include "testing/fsync_recorder.h"
#include "testing/temp_dir.h"

namespace {

using qarn::core::FileFormatError;
using qarn::core::test::BuildChangeLog;
using qarn::core::test::BuildShow;
using qarn::core::test::BuildSong;
using testing::HasSubstr;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(ShowDataFile, RoundTripKeepsEverySongAndIsByteIdentical) {
  qarn::test::TempDir dir;
  qarn_midi::ShowData show = BuildShow(3);
  qarn::core::test::SongSpec odd;
  odd.number = "10A";
  odd.bars = 3;
  odd.beatsPerBar = 6;
  odd.tracks = 20;  // a second port
  qarn_midi::SongData song = BuildSong(odd);
  song.GetTimeline().GetClickValues().push_back(TL::ClickValues(0, {4, 8, 12}));
  song.GetTimeline().GetTempos().push_back(TL::Tempo::FromBpm(960, 90));
  show.AddSong(song);

  show.Save(dir.File("show.showdata"), dir.File("show.key"));
  const qarn_midi::ShowData read(dir.File("show.showdata"), dir.File("show.key"));
  EXPECT_TRUE(read == show);
  EXPECT_EQ(read.GetSongNumbers(), (std::vector<std::string>{"1", "2", "3", "10A"}));
  EXPECT_EQ(read.GetSongData("10A").GetVoiceData().count(19), 1u);
  read.Save(dir.File("again.showdata"), dir.File("show.key"));
  EXPECT_EQ(ReadAll(dir.File("again.showdata")), ReadAll(dir.File("show.showdata")));
}

TEST(ChangeLogFile, RoundTripWithEveryEventKindIsByteIdentical) {
  qarn::test::TempDir dir;
  CL::ChangeLog log = BuildChangeLog(BuildShow(2));
  const std::string first = log.Save(dir.File("show-1.2.logdata"));
  EXPECT_EQ(first, dir.File("show-1.2.logdata"));

  CL::ChangeLog read(first, dir.File("show.key"));
  EXPECT_TRUE(read == log);
  const CL::SongLog& song = read.GetSongLog("2");
  EXPECT_EQ(song.GetState(), CL::SongLog::state_attacca);
  int kinds = 0;
  song.ForEachSequence([&](const cmn::QARNSequence& sequence) { kinds += sequence.size() > 0 ? 1 : 0; });
  EXPECT_EQ(kinds, 12);
  EXPECT_EQ(song.GetSfxAmbients()[0].sfx_properties().repeats(), -1);
  EXPECT_EQ(song.GetOscs()[0].osc_properties().NetworkId(), "net.1");
  EXPECT_EQ(read.GetNetworks()[1].IsTcp(), true);
  EXPECT_EQ(read.GetSoundEffects()[1]->sfx_properties().repeats(), 3);

  read.Save(dir.File("copy.logdata"));
  EXPECT_EQ(ReadAll(dir.File("copy.logdata")), ReadAll(first));
  EXPECT_EQ(read.SaveToVector(), ReadAll(first));
}

TEST(ChangeLogFile, SaveWithoutPathIsNamedAfterTheVersion) {
  qarn::test::TempDir dir;
  CL::ChangeLog log = BuildChangeLog(BuildShow(1));
  log.Save(dir.File("show-1.2.logdata"));
  log.SetVersion(cmn::QARNVersion(2, 0));
  EXPECT_EQ(log.Save(), dir.File("show-2.0.logdata"));
  EXPECT_EQ(log.GetPath(), dir.File("show-2.0.logdata"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("show-1.2.logdata")));

  CL::ChangeLog unnamed;
  EXPECT_THROW(unnamed.Save(), std::invalid_argument);
}

// The one reading of a version from a change-log file name, which the player's folder
// scan, the save's numbering and the builder's install share; a saved log's own name
// reads back as its version.
TEST(ChangeLogFile, VersionsAreReadFromNamesOfTwoNumbersUpTo255) {
  const struct {
    const char* name;
    const char* version;
  } cases[] = {{"A-2.3.logdata", "2.3"},       {"Co-Show-2.10.logdata", "2.10"}, {"X-11.1.logdata", "11.1"},
               {"A-255.255.logdata", "255.255"}, {"A-0.0.logdata", "0.0"},       {"A-300.1.logdata", "none"},
               {"A-a.b.logdata", "none"},      {"A-1.logdata", "none"},          {"A.logdata", "none"},
               {"2.0.logdata", "none"},        {"A-1.0.LOGDATA", "none"},        {"A-1.0.logdata.tmp", "none"},
               {"A-1.-2.logdata", "none"},     {"A-.1.logdata", "none"},         {"A-1.2.3.logdata", "none"},
               {"A-0001.2.logdata", "none"},   {"A-1.0.x.logdata", "none"},      {"A-1.2", "none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto version = CL::VersionOfLogFileName(c.name);
    EXPECT_EQ(version ? version->GetAsString() : "none", c.version);
  }

  qarn::test::TempDir dir;
  CL::ChangeLog log = BuildChangeLog(BuildShow(1));
  log.Save(dir.File("Co-Show-1.0.logdata"));
  log.SetVersion(cmn::QARNVersion(12, 255));
  const auto read = CL::VersionOfLogFileName(std::filesystem::path(log.Save()).filename().string());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, cmn::FileVersion(12, 255));
}

// Recovery copies of unsaved edits: named after the show and the moment (in UTC), never
// read as a saved version, and found for their own show only, oldest first (two in one
// second told apart by a number). Names of earlier programs, in local time, still count.
TEST(ChangeLogFile, RecoveryCopiesAreNamedApartFromSavedVersions) {
  // 2026-12-15 13:40:05 UTC.
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 40;
  when.tm_sec = 5;
  const std::time_t at = timegm(&when);
  EXPECT_EQ(CL::RecoveryFileName("harbour_lights", at), "harbour_lights-unsaved-20261215-134005Z.recovery");
  EXPECT_EQ(CL::RecoveryFileName("harbour_lights", at, 2), "harbour_lights-unsaved-20261215-134005Z-2.recovery");
  EXPECT_EQ(CL::RecoveryFileTime(CL::RecoveryFileName("harbour_lights", at, 2), "harbour_lights"), at);
  // A show whose folder name looks like a version.
  const std::string versionLike = CL::RecoveryFileName("Co-Show-1.2", at);
  for (const std::string& name : {CL::RecoveryFileName("harbour_lights", at), versionLike}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CL::VersionOfLogFileName(name).has_value());
    EXPECT_NE(std::filesystem::path(name).extension(), CL::kLogFileExtension);
  }
  EXPECT_TRUE(CL::IsRecoveryFileName(versionLike, "Co-Show-1.2"));
  // A copy kept current while its program runs carries the program's mark.
  const std::string writer = "0123456789abcdef0123456789abcdef-4026531836.4242";
  const std::string marked = CL::RecoveryFileName("harbour_lights", at, 2, writer);
  EXPECT_EQ(marked, "harbour_lights-unsaved-20261215-134005Z-2." + writer + ".recovery");
  EXPECT_EQ(CL::RecoveryFileWriter(marked, "harbour_lights"), writer);
  EXPECT_EQ(CL::RecoveryFileTime(marked, "harbour_lights"), at);
  EXPECT_EQ(CL::RecoveryFileWriter(CL::RecoveryFileName("harbour_lights", at), "harbour_lights"), "");

  qarn::test::TempDir dir;
  const std::string taken[] = {"harbour_lights-unsaved-20261215-134005Z-2.recovery",
                               "harbour_lights-unsaved-20261215-134005Z.recovery",
                               "harbour_lights-unsaved-20250101-000000.recovery",
                               "harbour_lights-unsaved-20261215-134005Z-10.recovery",
                               "harbour_lights-unsaved-20261215-134005Z-3.4242.recovery",
                               // Not the show's, or not such a name.
                               "harbour_lights-unsaved-20261215-134005Z.x.4242.recovery",
                               "harbour_lights-unsaved-20261215-134005Z.4242.7.recovery",
                               "harbour-unsaved-20261215-134005Z.recovery",
                               "harbour_lights_2-unsaved-20261215-134005Z.recovery",
                               "harbour_lights-unsaved-2026121-134005Z.recovery",
                               "harbour_lights-unsaved-20261215-134005Z-1.recovery",
                               "harbour_lights-unsaved-20261215-134005ZZ.recovery",
                               "harbour_lights-unsaved-20261215-134005Z.recovery.tmp",
                               "harbour_lights-unsaved-20261215-134005Z.recovery.unreadable",
                               "harbour_lights-1.0.logdata"};
  for (const std::string& name : taken)
    WriteAll(dir.File(name), "x");
  EXPECT_EQ(CL::RecoveryFileNames(dir.str(), "harbour_lights"),
            (std::vector<std::string>{"harbour_lights-unsaved-20250101-000000.recovery",
                                      "harbour_lights-unsaved-20261215-134005Z.recovery",
                                      "harbour_lights-unsaved-20261215-134005Z-2.recovery",
                                      "harbour_lights-unsaved-20261215-134005Z-3.4242.recovery",
                                      "harbour_lights-unsaved-20261215-134005Z-10.recovery"}));
  EXPECT_TRUE(CL::RecoveryFileNames(dir.File("missing"), "harbour_lights").empty());
}

// Copies made under different time zones sort by the moment they were made: an hour
// later in UTC, though its local clock (UTC-10 after UTC+10) read earlier.
TEST(ChangeLogFile, RecoveryCopiesSortByTheMomentWhateverTheZone) {
  const char* old = std::getenv("TZ");
  const std::string kept = old != nullptr ? old : "";
  const auto zone = [](const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  };
  const std::time_t first = 1'800'000'000;
  const std::time_t later = first + 3600;
  qarn::test::TempDir dir;
  zone("AEST-10");
  const std::string early = CL::RecoveryFileName("harbour_lights", first);
  zone("HST10");
  const std::string late = CL::RecoveryFileName("harbour_lights", later);
  WriteAll(dir.File(late), "x");
  WriteAll(dir.File(early), "x");
  // A copy of an earlier program, named in local time (here UTC-10), half an hour
  // between the two.
  std::tm local{};
  const std::time_t between = first + 1800;
  localtime_r(&between, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string oldName = std::string("harbour_lights-unsaved-") + stamp + ".recovery";
  WriteAll(dir.File(oldName), "x");
  EXPECT_EQ(CL::RecoveryFileNames(dir.str(), "harbour_lights"), (std::vector<std::string>{early, oldName, late}));
  EXPECT_EQ(CL::RecoveryFileTime(oldName, "harbour_lights"), between);
  if (old != nullptr)
    zone(kept.c_str());
  else {
    ::unsetenv("TZ");
    ::tzset();
  }
}

// A new version never replaces a file: a number already taken (by a file of any
// content) moves the save to the next free minor version of the same major, and the
// file holds the version it is named after.
TEST(ChangeLogFile, SaveAsNewVersionTakesTheNextFreeNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;
    cmn::QARNVersion asked;
    std::string expected;
  };
  const Case cases[] = {
      {"free", {}, {1, 3}, "show-1.3.logdata"},
      {"taken", {"show-1.3.logdata"}, {1, 3}, "show-1.4.logdata"},
      {"several taken", {"show-1.3.logdata", "show-1.4.logdata", "show-1.6.logdata"}, {1, 3}, "show-1.5.logdata"},
      {"another major's file is no clash", {"show-2.3.logdata"}, {1, 3}, "show-1.3.logdata"},
      {"the last number", {"show-1.254.logdata"}, {1, 254}, "show-1.255.logdata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    CL::ChangeLog log = BuildChangeLog(BuildShow(1));
    log.Save(dir.File("show-1.2.logdata"));
    for (const std::string& name : c.taken)
      WriteAll(dir.File(name), "another save's " + name);
    log.SetVersion(c.asked);
    EXPECT_EQ(log.SaveAsNewVersion(), dir.File(c.expected));
    EXPECT_EQ(log.GetPath(), dir.File(c.expected));
    for (const std::string& name : c.taken)
      EXPECT_EQ(ReadAll(dir.File(name)), "another save's " + name);
    const CL::ChangeLog read(dir.File(c.expected), dir.File("show.key"));
    EXPECT_EQ(read.GetVersion().GetAsString() + ".logdata", c.expected.substr(5));
    EXPECT_EQ(log.GetVersion(), read.GetVersion());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<std::ptrdiff_t>(c.taken.size() + 2));
  }
}

// With every number up to 255 taken there is none to give: the log keeps its version and
// nothing is written.
TEST(ChangeLogFile, SaveAsNewVersionPastTheLastNumberFails) {
  qarn::test::TempDir dir;
  CL::ChangeLog log = BuildChangeLog(BuildShow(1));
  log.Save(dir.File("show-1.2.logdata"));
  WriteAll(dir.File("show-1.254.logdata"), "254");
  WriteAll(dir.File("show-1.255.logdata"), "255");
  log.SetVersion(cmn::QARNVersion(1, 254));
  try {
    log.SaveAsNewVersion();
    ADD_FAILURE() << "a save past version 1.255 was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No further version number is available for this log.");
  }
  EXPECT_EQ(log.GetVersion(), cmn::QARNVersion(1, 254));
  EXPECT_EQ(log.GetPath(), dir.File("show-1.2.logdata"));
  EXPECT_EQ(ReadAll(dir.File("show-1.255.logdata")), "255");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// Saves of the same version in the same moment (as from two programs on one show) each
// get a file of their own, holding their own edits.
TEST(ChangeLogFile, SavesInTheSameMomentNeverShareANumber) {
  constexpr int kSavers = 6;
  for (int round = 0; round < 5; ++round) {
    qarn::test::TempDir dir;
    CL::ChangeLog first = BuildChangeLog(BuildShow(1));
    first.Save(dir.File("show-1.0.logdata"));
    std::vector<CL::ChangeLog> logs(kSavers, first);
    std::vector<std::string> paths(kSavers);
    std::atomic<int> ready{0};
    {
      std::vector<std::jthread> savers;
      for (int i = 0; i < kSavers; ++i) {
        savers.emplace_back([&, i] {
          logs[i].SetCustomerName("saver " + std::to_string(i));
          logs[i].SetVersion(cmn::QARNVersion(1, 1));
          ready.fetch_add(1);
          while (ready.load() < kSavers) {
          }
          paths[i] = logs[i].SaveAsNewVersion();
        });
      }
    }
    std::set<std::string> names;
    for (int i = 0; i < kSavers; ++i) {
      names.insert(paths[i]);
      const CL::ChangeLog read(paths[i], dir.File("show.key"));
      EXPECT_EQ(read.GetCustomerName(), "saver " + std::to_string(i)) << paths[i];
      EXPECT_EQ(read.GetVersion(), logs[i].GetVersion()) << paths[i];
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kSavers));
    for (int minor = 1; minor <= kSavers; ++minor)
      EXPECT_TRUE(names.count(dir.File("show-1." + std::to_string(minor) + ".logdata"))) << minor;
  }
}

// A value the reader would refuse is refused before anything is written: the file
// already saved stays as it was and still opens.
TEST(ChangeLogFile, ValuesTheReaderRefusesAreNotStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, std::function<void(CL::ChangeLog&)>> cases[] = {
      {"NaN tempo scale", [&](CL::ChangeLog& l) { l.GetSongLog("1").GetTempoScales()[0].SetFloatValue(nan); }},
      {"infinite tempo scale", [&](CL::ChangeLog& l) { l.GetSongLog("1").GetTempoScales()[0].SetFloatValue(-inf); }},
      {"NaN effect volume",
       [&](CL::ChangeLog& l) {
         auto properties = l.GetSongLog("1").GetSfxs()[0].sfx_properties();
         properties.setVolume(static_cast<float>(nan));
         l.GetSongLog("1").GetSfxs()[0].SetSfxProperties(properties);
       }},
      {"infinite ambient pan",
       [&](CL::ChangeLog& l) {
         auto properties = l.GetSongLog("1").GetSfxAmbients()[0].sfx_properties();
         properties.setPan(static_cast<float>(inf));
         l.GetSongLog("1").GetSfxAmbients()[0].SetSfxProperties(properties);
       }},
      {"NaN show-wide effect reverb",
       [&](CL::ChangeLog& l) {
         auto properties = l.GetSoundEffects()[0]->sfx_properties();
         properties.setReverb(static_cast<float>(nan));
         l.GetSoundEffects()[0]->SetSfxProperties(properties);
       }},
      {"a click of no 32nd notes", [&](CL::ChangeLog& l) { l.GetSongLog("1").GetClicks()[0].SetIntValue(0); }},
  };
  for (const auto& [name, breakIt] : cases) {
    SCOPED_TRACE(name);
    qarn::test::TempDir dir;
    CL::ChangeLog log = BuildChangeLog(BuildShow(1));
    const std::string path = log.Save(dir.File("show-1.2.logdata"));
    const std::string before = ReadAll(path);
    breakIt(log);
    EXPECT_THROW(log.Save(path), std::invalid_argument);
    EXPECT_THROW(log.Save(dir.File("other.logdata")), std::invalid_argument);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.logdata")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_NO_THROW(CL::ChangeLog(path, dir.File("show.key")));
  }
}

// A save goes to a hidden ".tmp" file beside the target, is flushed, renamed, and then
// the folder is flushed so that a power cut cannot bring the old file back. New files
// take the process's umask.
TEST(StoredFiles, SavingFlushesTheFileThenTheFolderAfterTheRename) {
  namespace fs = std::filesystem;
  for (const auto& [mask, mode] : {std::pair{mode_t{027}, fs::perms{0640}}, {mode_t{002}, fs::perms{0664}}}) {
    SCOPED_TRACE(mask);
    qarn::test::TempDir dir;
    const std::string path = dir.File("show-1.2.logdata");
    std::vector<qarn::test::FsyncRecord> records;
    const mode_t before = umask(mask);
    {
      qarn::test::FsyncRecorder recorder;
      qarn::core::WriteFileAtomically(path, "first");
      qarn::core::WriteFileAtomically(path, "second");
      records = recorder.Records();
    }
    umask(before);
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_EQ(fs::status(path).permissions(), mode);
    const std::string folder = fs::canonical(dir.path()).string();
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < 4; i += 2) {
      const fs::path temporary = records[i].path;
      EXPECT_FALSE(records[i].folder);
      EXPECT_EQ(temporary.parent_path().string(), folder);
      EXPECT_EQ(temporary.filename().string().rfind(".show-1.2.logdata.", 0), 0u) << temporary;
      EXPECT_EQ(temporary.extension().string(), ".tmp") << temporary;
      EXPECT_TRUE(records[i + 1].folder);
      EXPECT_EQ(records[i + 1].path, folder);
      EXPECT_EQ(records[i + 1].entries, std::vector<std::string>{"show-1.2.logdata"});
    }
  }
}

// Every prefix of a valid file is refused with an error that names the file; none
// crashes or reads out of bounds (the sanitizers watch).
TEST(BrokenFiles, EveryTruncationIsAClearError) {
  qarn::core::test::SongSpec small;
  small.bars = 1;
  small.tracks = 1;
  qarn_midi::ShowData show;
  show.AddSong(BuildSong(small));
  const std::string showBytes = show.ToBytes();
  for (size_t length = 0; length < showBytes.size(); ++length) {
    try {
      qarn_midi::ShowData::FromBytes(std::string_view(showBytes).substr(0, length), "cut.showdata");
      ADD_FAILURE() << "a show data file cut at " << length << " bytes was accepted";
    } catch (const FileFormatError& error) {
      EXPECT_THAT(error.what(), HasSubstr("cut.showdata")) << length;
    }
  }
  const std::string logBytes = BuildChangeLog(show).SaveToVector();
  for (size_t length = 0; length < logBytes.size(); ++length) {
    try {
      CL::ChangeLog::FromBytes(std::string_view(logBytes).substr(0, length), "cut.logdata");
      ADD_FAILURE() << "a change log cut at " << length << " bytes was accepted";
    } catch (const FileFormatError& error) {
      EXPECT_THAT(error.what(), HasSubstr("cut.logdata")) << length;
    }
  }
}

// A song that would divide by zero (or never find its position) when played is
// refused at load with the reason.
TEST(BrokenFiles, UnplayableSongsAreRefusedAtLoad) {
  struct Case {
    const char* name;
    std::function<void(qarn_midi::SongData&)> breakIt;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"coarse resolution",
       [](qarn_midi::SongData& s) {
         s = qarn_midi::SongData("1", "x", 23);
         s.SetTimeline(BuildSong().GetTimeline());
       },
       "23 ticks per quarter"},
      {"no tempo", [](qarn_midi::SongData& s) { s.GetTimeline().GetTempos().clear(); }, "no tempo"},
      {"no meter", [](qarn_midi::SongData& s) { s.GetTimeline().GetMeters().clear(); }, "no meter"},
      {"no key", [](qarn_midi::SongData& s) { s.GetTimeline().GetKeys().clear(); }, "no key"},
      {"no bars", [](qarn_midi::SongData& s) { s.GetTimeline().GetBarsBeats().clear(); }, "no bars and beats"},
      {"zero tempo", [](qarn_midi::SongData& s) { s.GetTimeline().GetTempos()[0].us_per_quarter = 0; }, "zero tempo"},
      {"no clocks per click", [](qarn_midi::SongData& s) { s.GetTimeline().GetMeters()[0].clocks_per_click = 0; },
       "clocks per click"},
      {"no 32nds", [](qarn_midi::SongData& s) { s.GetTimeline().GetMeters()[0].notated_32_per_quarter = 0; },
       "notated 32nd"},
      // 2 clocks × 11 32nds per quarter note is less than one 32nd note per click.
      {"no 32nds per click",
       [](qarn_midi::SongData& s) {
         s.GetTimeline().GetMeters()[0].clocks_per_click = 2;
         s.GetTimeline().GetMeters()[0].notated_32_per_quarter = 11;
       },
       "no notated 32nd notes per click"},
      {"unordered bars",
       [](qarn_midi::SongData& s) { std::swap(s.GetTimeline().GetBarsBeats()[0], s.GetTimeline().GetBarsBeats()[1]); },
       "out of tick order"},
      {"start after end", [](qarn_midi::SongData& s) { s.SetSongStartTickIndex(1u << 30); }, "start tick"},
  };
  for (const auto& c : cases) {
    qarn_midi::SongData song = BuildSong();
    c.breakIt(song);
    qarn_midi::ShowData show;
    show.AddSong(song);
    try {
      qarn_midi::ShowData::FromBytes(show.ToBytes(), "bad.showdata");
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const FileFormatError& error) {
      EXPECT_THAT(error.what(), HasSubstr("bad.showdata")) << c.name;
      EXPECT_THAT(error.what(), HasSubstr("song 1 cannot be played")) << c.name;
      EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.name;
    }
    qarn::test::TempDir dir;
    EXPECT_THROW(show.Save(dir.File("bad.showdata"), ""), std::invalid_argument) << c.name;
  }
}

// A click edit that gives no MIDI clocks per click is refused where the show and its
// change log meet, naming the song; one of no 32nd notes already when the log is read.
TEST(BrokenFiles, ClicksWithoutClocksPerClickAreRefusedAtLoad) {
  struct Case {
    const char* name;
    CL::Click click;
    const char* reason;  // nullptr: plays
  };
  // The song's second bar (from tick 1920) is notated 32 32nds to the quarter note,
  // where a click of one 32nd note comes to less than one MIDI clock.
  const std::vector<Case> cases = {
      {"32nd click in the first bar", CL::Click(0, 1920, "c", 1), nullptr},
      {"32nd click into the second bar", CL::Click(0, 1921, "c", 1), "a click every 1 notated 32nd notes at tick 0"},
      {"32nd click inside the second bar", CL::Click(2400, 2880, "c", 1), "in the meter at tick 1920"},
      {"16th click in the second bar", CL::Click(1920, 3840, "c", 2), nullptr},
      {"an empty click", CL::Click(2400, 2400, "c", 1), nullptr},
      {"no 32nds", CL::Click(0, 480, "c", 0), "a click every 0 notated 32nd notes"},
      {"a value near the int limit", CL::Click(0, 3840, "c", std::numeric_limits<int>::max()), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qarn_midi::SongData song = BuildSong();
    song.GetTimeline().GetMeters().push_back(TL::Meter(1920, 4, 4, 24, 32));
    qarn_midi::ShowData show;
    show.AddSong(song);
    CL::ChangeLog log = BuildChangeLog(show, false);
    log.GetSongLog("1").GetClicks().push_back(c.click);
    const std::string found = show.FindUnplayableSong(log);
    if (c.reason == nullptr) {
      EXPECT_EQ(found, "");
      continue;
    }
    EXPECT_THAT(found, HasSubstr("song 1 \"Overture\" cannot be played: "));
    EXPECT_THAT(found, HasSubstr(c.reason));
  }

  // The writer refuses such a click, so its value is patched into stored bytes: the
  // event's int value lies before its factor, version target, empty text and id.
  qarn_midi::ShowData show = BuildShow(1);
  CL::ChangeLog log = BuildChangeLog(show, false);
  log.GetSongLog("1").GetClicks().push_back(CL::Click(0, 480, "zero-click", 4));
  std::string bytes = log.SaveToVector();
  const size_t id = bytes.find("zero-click");
  ASSERT_NE(id, std::string::npos);
  bytes.replace(id - 4 - 4 - 1 - 8 - 4, 4, std::string(4, '\0'));
  try {
    CL::ChangeLog::FromBytes(bytes, "zero.logdata");
    ADD_FAILURE() << "a click of no 32nd notes was read";
  } catch (const FileFormatError& error) {
    EXPECT_THAT(error.what(), HasSubstr("zero.logdata"));
    EXPECT_THAT(error.what(), HasSubstr("song 1 cannot be played: a click every 0 notated 32nd notes at tick 0"));
  }
}

// A marker text is a name: one at the limit is stored and read back; a longer one (the
// editor refuses to type it, but a file from elsewhere may hold one) is read and saved
// whole, so it is neither taken for a damaged file nor lost. The longer text is grown
// into stored bytes.
TEST(BrokenFiles, AMarkerTextBeyondTheLimitIsReadAndSavedWhole) {
  const qarn_midi::ShowData show = BuildShow(1);
  CL::ChangeLog log = BuildChangeLog(show, false);
  const std::string longest(CL::kMaxMarkerTextBytes, 'a');
  log.GetSongLog("1").GetMarkers().push_back(CL::Marker(960, longest, "marker.long"));
  const std::string bytes = log.SaveToVector();
  const CL::ChangeLog read = CL::ChangeLog::FromBytes(bytes, "ok.logdata");
  ASSERT_EQ(read.GetSongLog("1").GetMarkers().size(), 1u);
  EXPECT_EQ(read.GetSongLog("1").GetMarkers().begin()->value(), longest);

  CL::ChangeLog tooLong = log;
  tooLong.GetSongLog("1").GetMarkers().begin()->SetValue(longest + "b");
  const CL::ChangeLog again = CL::ChangeLog::FromBytes(tooLong.SaveToVector(), "again.logdata");
  EXPECT_EQ(again.GetSongLog("1").GetMarkers().begin()->value(), longest + "b");

  // The text's u32 length lies just before it: one byte more, and the byte itself.
  std::string grown = bytes;
  const size_t text = grown.find(longest);
  ASSERT_NE(text, std::string::npos);
  const uint32_t length = CL::kMaxMarkerTextBytes + 1;
  for (int i = 0; i < 4; ++i)
    grown[text - 4 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
  grown.insert(text, "b");
  const CL::ChangeLog grownLog = CL::ChangeLog::FromBytes(grown, "long.logdata");
  ASSERT_EQ(grownLog.GetSongLog("1").GetMarkers().size(), 1u);
  const std::string held = grownLog.GetSongLog("1").GetMarkers().begin()->value();
  EXPECT_EQ(held, "b" + longest);

  // Shown shortened, at a character boundary and within the limit, so it can be stored.
  const std::string shown = CL::ShortenedMarkerText(held);
  EXPECT_EQ(shown, "b" + std::string(CL::kMaxMarkerTextBytes - 4, 'a') + "\u2026");
  EXPECT_EQ(shown.size(), CL::kMaxMarkerTextBytes);
  const std::string wide = std::string(CL::kMaxMarkerTextBytes - 4, 'a') + "\u00e9\u00e9\u00e9";  // é across the cut
  EXPECT_EQ(CL::ShortenedMarkerText(wide), std::string(CL::kMaxMarkerTextBytes - 4, 'a') + "\u2026");
  EXPECT_EQ(CL::ShortenedMarkerText(longest), longest);
}

TEST(BrokenFiles, CorruptedFieldsAreClearErrors) {
  const std::string good = BuildChangeLog(BuildShow(1)).SaveToVector();
  auto patched = [&](size_t offset, std::string bytes) {
    std::string copy = good;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  };
  EXPECT_THROW(CL::ChangeLog::FromBytes(patched(0, "XXXX"), "x.logdata"), FileFormatError);
  // A newer format is a version error, which the program explains differently.
  EXPECT_THROW(CL::ChangeLog::FromBytes(patched(8, "\x02"), "x.logdata"), CL::ChangeLogVersionError);
  // A count far beyond the file's size is refused before anything is allocated.
  const size_t songCountOffset =
      8 + 2 + 4 + 8 + 4 + std::string("Riverside Players").size() + 4 + std::string("The Lighthouse").size();
  try {
    CL::ChangeLog::FromBytes(patched(songCountOffset, "\xff\xff\xff\x7f"), "x.logdata");
    ADD_FAILURE();
  } catch (const FileFormatError& error) {
    EXPECT_THAT(error.what(), HasSubstr("corrupted count"));
  }
  // Trailing bytes are not silently ignored.
  EXPECT_THROW(CL::ChangeLog::FromBytes(good + "x", "x.logdata"), FileFormatError);
  EXPECT_THROW(qarn_midi::ShowData::FromBytes("QARNSHOW\x02", "x.showdata"), FileFormatError);
}

TEST(ChangeLogFile, EventsOutOfOrderAreOrderedOnLoad) {
  qarn_midi::ShowData show = BuildShow(1);
  CL::ChangeLog log = BuildChangeLog(show, false);
  auto& markers = log.GetSongLog("1").GetMarkers();
  markers.push_back(CL::Marker(900, "B", "m.2"));
  markers.push_back(CL::Marker(100, "A", "m.1"));
  markers.push_back(CL::Marker(900, "C", "m.3"));
  const CL::ChangeLog read = CL::ChangeLog::FromBytes(log.SaveToVector(), "x.logdata");
  const auto& sorted = read.GetSongLog("1").GetMarkers();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].value(), "A");
  EXPECT_EQ(sorted[1].value(), "B");  // equal ticks keep their stored order
  EXPECT_EQ(sorted[2].value(), "C");
}

class FailingCodec : public qarn::core::ContentCodec {
 public:
  std::string Name() const override { return "FAIL"; }
  std::string Decode(qarn::core::ContentKind, std::string_view stored, const std::string&) const override {
    return std::string(stored);
  }
  std::string Encode(qarn::core::ContentKind, std::string_view, const std::string&) const override {
    throw std::runtime_error("no key");
  }
};

// A save that fails leaves the previous file as it was and no temporary file behind.
TEST(Saving, FailedSaveLosesNothing) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("show-1.0.logdata");
  WriteAll(path, "previous");
  CL::ChangeLog log = BuildChangeLog(BuildShow(1));

  qarn::core::SetContentCodec(std::make_shared<FailingCodec>());
  EXPECT_THROW(log.Save(path), std::runtime_error);
  qarn::core::SetContentCodec(nullptr);
  EXPECT_EQ(ReadAll(path), "previous");

  // The rename fails when a folder stands where the file should go.
  std::filesystem::create_directory(dir.File("taken.logdata"));
  try {
    log.Save(dir.File("taken.logdata"));
    ADD_FAILURE();
  } catch (const kit::IoError& error) {
    EXPECT_THAT(error.what(), HasSubstr(dir.File("taken.logdata")));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  EXPECT_THROW(log.Save(dir.File("no/such/folder.logdata")), kit::IoError);
}

TEST(Saving, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("show.showdata");
  WriteAll(path, std::string(100000, 'x'));
  BuildShow(1).Save(path, "");
  EXPECT_NO_THROW(qarn_midi::ShowData(path, ""));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_THROW(qarn_midi::ShowData(dir.File("missing.showdata"), ""), kit::IoError);
}

// Show files read whole are refused before they are read when something else lies in
// their place: a device that never ends, a sparse file far past the kind's limit.
TEST(BrokenFiles, DevicesAndHugeFilesAreRefusedAtOnceNamingTheFile) {
  qarn::test::TempDir dir;
  struct Case {
    std::string name;
    std::function<void(const std::string&)> damage;
    std::function<void(const std::string&)> read;
    std::string error;  // after the path
  };
  const auto readShow = [](const std::string& path) { qarn_midi::ShowData(path, ""); };
  const auto readLog = [](const std::string& path) { CL::ChangeLog(path, ""); };
  const auto sparse = [](const std::string& path) { qarn::test::MakeSparse(path, qarn::test::kThreeGiB); };
  const Case cases[] = {
      {"endless.showdata", qarn::test::LinkToEndless, readShow, ": not a regular file."},
      {"huge.showdata", sparse, readShow, ": larger than 67108864 bytes."},
      {"endless-1.0.logdata", qarn::test::LinkToEndless, readLog, ": not a regular file."},
      {"huge-1.0.logdata", sparse, readLog, ": larger than 268435456 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    c.damage(path);
    const std::string error = qarn::test::BoundedCall("reading the file", [&]() -> std::string {
      try {
        c.read(path);
      } catch (const kit::IoError& error) {
        return error.what();
      }
      return "read";
    });
    EXPECT_EQ(error, "Cannot read " + path + c.error);
  }
}

// The security library plugs in here; the files on disk are what the codec made of them.
class ReversingCodec : public qarn::core::ContentCodec {
 public:
  std::string Name() const override { return "TEST"; }
  std::string Decode(qarn::core::ContentKind, std::string_view stored, const std::string& keyPath) const override {
    if (keyPath != "the.key")
      throw std::runtime_error("wrong key path");
    return {stored.rbegin(), stored.rend()};
  }
  std::string Encode(qarn::core::ContentKind kind, std::string_view plain, const std::string& keyPath) const override {
    return Decode(kind, plain, keyPath);
  }
};

TEST(Saving, ContentPassesThroughTheInstalledCodec) {
  qarn::test::TempDir dir;
  qarn::core::SetContentCodec(std::make_shared<ReversingCodec>());
  const qarn_midi::ShowData show = BuildShow(1);
  show.Save(dir.File("s.showdata"), "the.key");
  CL::ChangeLog log = BuildChangeLog(show);
  log.SetKeyPath("the.key");
  log.Save(dir.File("s-1.2.logdata"));
  const std::string stored = ReadAll(dir.File("s.showdata"));
  EXPECT_EQ(std::string(stored.rbegin(), stored.rend()), show.ToBytes());
  EXPECT_TRUE(qarn_midi::ShowData(dir.File("s.showdata"), "the.key") == show);
  EXPECT_TRUE(CL::ChangeLog(dir.File("s-1.2.logdata"), "the.key") == log);
  EXPECT_THROW(CL::ChangeLog(dir.File("s-1.2.logdata"), "other.key"), std::runtime_error);
  qarn::core::SetContentCodec(nullptr);
  EXPECT_EQ(qarn::core::GetContentCodec()->Name(), "NONE");
}

}  // namespace
