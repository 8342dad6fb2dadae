#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "data_folder/data_folder_lock.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/log_file_name.h"
#include "core/show_data.h"
#include "kit/format.h"
#include "security/atomic_file.h"
#include "security/crypt.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/file_system_faults.h"
#include "testing/file_tree.h"
#include "testing/fsync_recorder.h"
#include "testing/killed_copy.h"
#include "testing/temp_dir.h"
#include "tools/midifile/midi_file_reader.h"
#include "tools/showbuild/command_line.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_summary.h"
#include "tools/showbuild/tests/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace qarn::showbuild;
using namespace qarn::showbuild::test;
namespace mf = qarn::midifile;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Song 1: 480 ticks per quarter, two bars of 4/4 then two of 3/4 with a faster tempo
// and a key change, piano on port 0 channel 1 and drums on port 1 channel 10.
MidiFile FirstSong() {
  MidiFile file;
  file.ticksPerQuarter = 480;
  MidiTrack conductor;
  conductor.events = {Tempo(0, 500000),
                      TimeSignature(0, 4, 2),
                      Meta(0, mf::kMetaKeySignature, {0, 0}),
                      Text(3840, mf::kMetaMarker, "Chorus"),
                      Tempo(3840, 400000),
                      TimeSignature(3840, 3, 2),
                      Meta(3840, mf::kMetaKeySignature, {1, 0})};
  conductor.endTick = 6720;
  MidiTrack piano;
  piano.events = {Text(0, mf::kMetaTrackName, "Piano"), Voice(0, 0xC0, {5})};
  for (std::uint32_t beat = 0; beat < 14; ++beat) {
    piano.events.push_back(Voice(beat * 480, 0x90, {static_cast<std::uint8_t>(60 + beat % 5), 90}));
    piano.events.push_back(Voice(beat * 480 + 240, 0x90, {static_cast<std::uint8_t>(60 + beat % 5), 0}));
  }
  piano.endTick = 6720;
  MidiTrack drums;
  drums.events = {Text(0, mf::kMetaTrackName, "Drums"), Meta(0, mf::kMetaPort, {1})};
  for (std::uint32_t eighth = 0; eighth < 28; ++eighth) {
    drums.events.push_back(Voice(eighth * 240, 0x99, {static_cast<std::uint8_t>(eighth % 2 ? 42 : 36), 100}));
    drums.events.push_back(Voice(eighth * 240 + 60, 0x89, {static_cast<std::uint8_t>(eighth % 2 ? 42 : 36), 0}));
  }
  drums.endTick = 6720;
  file.tracks = {conductor, piano, drums};
  return file;
}

// Song 10A: a format 0 file in 6/8 with two channels.
MidiFile SecondSong() {
  MidiFile file;
  file.format = 0;
  file.ticksPerQuarter = 96;
  MidiTrack track;
  track.events = {TimeSignature(0, 6, 3),    Voice(0, 0x90, {48, 80}),   Voice(0, 0x91, {72, 80}),
                  Voice(144, 0x80, {48, 0}), Voice(144, 0x91, {74, 80}), Voice(288, 0x81, {72, 0})};
  track.endTick = 48 * 6 * 3;
  file.tracks = {track};
  return file;
}

std::string TarArchive() {
  std::string tar(512 * 3, '\0');
  tar.replace(0, 9, "score.pdf");
  tar.replace(257, 6, std::string("ustar\0", 6));
  return tar;
}

constexpr const char* kDescription = R"({
  "show": "The Lighthouse", "customer": "Riverside Players", "score": "score.tar",
  "songs": [
    {"number": "10A", "name": "Squall", "midi": "midi/10a.mid"},
    {"number": "1", "name": "Harbour", "midi": "midi/1.mid", "pages": [7, 7, 8],
     "events": [
       {"kind": "vamp", "start": "1", "end": "2", "count": 0},
       {"kind": "repeat", "start": "2", "end": "3", "count": 1},
       {"kind": "cut", "start": "3", "end": "4"},
       {"kind": "fermata", "start": "4:3", "end": "5", "count": 1},
       {"kind": "caesura", "at": "2:4"},
       {"kind": "tempoScale", "start": "1", "end": "3", "factor": 1.1},
       {"kind": "transpose", "start": "3", "end": "5", "semitones": -2},
       {"kind": "click", "start": "1", "end": "2", "value": 4},
       {"kind": "marker", "at": "4", "text": "Bridge"}]}]})";

class ShowBuilderTest : public ::testing::Test {
 protected:
  ShowBuilderTest() {
    fs::create_directories(m_dir.path() / "src" / "midi");
    WriteMidi(Src("midi/1.mid"), FirstSong());
    WriteMidi(Src("midi/10a.mid"), SecondSong());
    WriteText(Src("score.tar"), TarArchive());
    WriteText(Src("show.json"), kDescription);
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  }
  ~ShowBuilderTest() override { qarn::core::SetContentCodec(nullptr); }

  std::string Src(const std::string& name) const { return (m_dir.path() / "src" / name).string(); }
  std::string Out() const { return m_dir.File("show"); }

  // What the parent folder holds: a failed build must leave nothing beside it.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  qarn::test::TempDir m_dir;
};

// Note-ons per track id counted straight from the MIDI file.
std::map<std::uint16_t, std::size_t> CountNoteOns(const MidiFile& file) {
  std::map<std::uint16_t, std::size_t> counts;
  for (const auto& track : file.tracks) {
    std::uint8_t port = 0;
    for (const auto& event : track.events) {
      if (event.IsMeta(mf::kMetaPort))
        port = event.Port();
      if (event.IsNoteOn())
        ++counts[static_cast<std::uint16_t>(port * 16 + event.Channel())];
    }
  }
  return counts;
}

TEST_F(ShowBuilderTest, BuiltShowReadsBackAndMatchesItsMidiFiles) {
  for (bool encipher : {false, true}) {
    SCOPED_TRACE(encipher ? "enciphered" : "plain");
    fs::remove_all(Out());
    BuildOptions options;
    options.encipher = encipher;
    options.updateTime = 1700000000;
    const BuildResult result = BuildShowFolder(ReadShowDescription(Src("show.json")), Out(), options);
    EXPECT_EQ(result.showDataPath, Out() + "/Riverside_Players-The_Lighthouse.showdata");
    EXPECT_EQ(result.changeLogPath, Out() + "/Riverside_Players-The_Lighthouse-1.0.logdata");
    EXPECT_EQ(fs::status(result.keyPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"show", "src"}));

    // The stored form is the one asked for; reading decides by the bytes alone.
    EXPECT_EQ(ReadAll(result.showDataPath).starts_with(qarn_midi::ShowData::magic), !encipher);
    EXPECT_EQ(ReadAll(result.changeLogPath).starts_with(CL::ChangeLog::magic), !encipher);
    const std::string score = ReadAll(result.scorePath);
    if (encipher) {
      ASSERT_EQ(score.size(), TarArchive().size() + 16);
      std::istringstream in(score);
      const auto keys = qarn_sec::GetContentKeyRecord(result.keyPath);
      const auto plain = qarn_sec::generic_decrypt(in, static_cast<std::int64_t>(score.size() - 16), keys->GetKey());
      EXPECT_EQ(std::string(plain.begin(), plain.end()), TarArchive());
    } else {
      EXPECT_EQ(score, TarArchive());
    }

    const qarn_midi::ShowData show(result.showDataPath, result.keyPath);
    EXPECT_EQ(show.GetSongNumbers(), (std::vector<std::string>{"1", "10A"}));
    const auto& song = show.GetSongData("1");
    const auto& timeline = song.GetTimeline();
    EXPECT_EQ(timeline.GetTempos().elements(), (std::vector<TL::Tempo>{{0, 500000}, {3840, 400000}}));
    EXPECT_EQ(timeline.GetMeters().elements(), (std::vector<TL::Meter>{{0, 4, 4}, {3840, 3, 4}}));
    EXPECT_EQ(timeline.GetKeys().elements(), (std::vector<TL::Key>{{0, 0, 0}, {3840, 1, 0}}));
    EXPECT_EQ(timeline.GetPageNums().elements(), (std::vector<TL::PageNum>{{0, 7}, {3840, 8}}));
    EXPECT_EQ(timeline.GetLastTickIndex(), 6720u);
    EXPECT_EQ(song.GetVoiceData().at(0)->GetTrackName(), "Piano");
    EXPECT_EQ(song.GetVoiceData().at(0)->GetDefaultProgramChange(), 5);
    EXPECT_EQ(song.GetVoiceData().at(25)->GetTrackName(), "Drums");
    EXPECT_EQ(song.GetVoiceData().at(25)->GetEvents().size(), 56u);

    // The summary counts what the MIDI files hold: note-ons of velocity above 0 per
    // port and channel, and bars as a musician counts them (2 of 4/4 + 2 of 3/4; 3 of 6/8).
    const auto summary = SummarizeShowFolder(Out());
    ASSERT_EQ(summary.size(), 2u);
    const std::vector<std::pair<MidiFile, std::size_t>> expected = {{FirstSong(), 4}, {SecondSong(), 3}};
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ(summary[s].bars, expected[s].second);
      EXPECT_EQ(summary[s].ticksPerQuarter, expected[s].first.ticksPerQuarter);
      std::map<std::uint16_t, std::size_t> counted;
      for (const auto& track : summary[s].tracks)
        counted[track.id] = track.noteOns;
      EXPECT_EQ(counted, CountNoteOns(expected[s].first));
    }

    const CL::ChangeLog log(result.changeLogPath, result.keyPath);
    EXPECT_EQ(log.GetVersion().GetAsString(), "1.0");
    EXPECT_EQ(log.GetUpdateTime(), 1700000000);
    EXPECT_EQ(log.GetCustomerName(), "Riverside Players");
    EXPECT_EQ(log.GetShowName(), "The Lighthouse");
    EXPECT_TRUE(log.HasSongLog("10A"));
    const auto& songLog = log.GetSongLog("1");
    EXPECT_EQ(songLog.GetVamps().size(), 1u);
    EXPECT_EQ(songLog.GetRepeats().size(), 1u);
    EXPECT_EQ(songLog.GetCuts().size(), 1u);
    ASSERT_EQ(songLog.GetFermatas().size(), 1u);
    EXPECT_EQ(songLog.GetFermatas()[0].start(), 5280u + 2 * 480);  // bar 4 is the second 3/4 bar
    ASSERT_EQ(songLog.GetCaesuras().size(), 1u);
    EXPECT_EQ(songLog.GetCaesuras()[0].abs_time(), 1920u + 3 * 480);
    EXPECT_DOUBLE_EQ(songLog.GetTempoScales()[0].float_value(), 1.1);
    EXPECT_EQ(songLog.GetTranspositions()[0].int_value(), -2);
    EXPECT_EQ(songLog.GetClicks()[0].int_value(), 4);
    ASSERT_EQ(songLog.GetMarkers().size(), 2u);
    EXPECT_EQ(songLog.GetMarkers()[0].value(), "Chorus");  // from the MIDI file
    EXPECT_EQ(songLog.GetMarkers()[1].value(), "Bridge");  // from the description
    EXPECT_EQ(songLog.GetMarkers()[1].abs_time(), 3840u + 1440);
  }
}

// A broken MIDI file stops the build with its path and what is wrong; nothing is
// written, not even a temporary folder.
TEST_F(ShowBuilderTest, BrokenMidiFilesAreRefusedAndNothingIsWritten) {
  MidiFile slow = FirstSong();
  slow.ticksPerQuarter = 12;
  MidiFile empty;
  empty.tracks = {MidiTrack{}};
  const std::string valid = ReadAll(Src("midi/1.mid"));
  const std::vector<std::tuple<const char*, std::string, const char*>> cases = {
      {"truncated header", valid.substr(0, 10), ""},
      {"cut inside a track", valid.substr(0, valid.size() - 7), ""},
      {"not a MIDI file", "RIFF\x10\0\0\0WAVEfmt ", ""},
      {"format 2", valid.substr(0, 8) + std::string("\0\2", 2) + valid.substr(10), ""},
      {"too few ticks per quarter", "", "12 ticks per quarter note"},
      {"no length", "", "the song has no length"},
  };
  for (const auto& [name, bytes, expected] : cases) {
    SCOPED_TRACE(name);
    if (std::string(name) == "too few ticks per quarter") {
      WriteMidi(Src("midi/1.mid"), slow);
    } else if (std::string(name) == "no length") {
      WriteMidi(Src("midi/1.mid"), empty);
    } else {
      WriteText(Src("midi/1.mid"), bytes);
    }
    try {
      BuildShowFolder(ReadShowDescription(Src("show.json")), Out());
      ADD_FAILURE() << "built";
    } catch (const mf::MidiFileError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(Src("midi/1.mid") + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"src"}));
  }
  fs::remove(Src("midi/1.mid"));
  EXPECT_THROW(BuildShowFolder(ReadShowDescription(Src("show.json")), Out()), mf::MidiFileError);
}

TEST_F(ShowBuilderTest, OutputFolderMustBeNewOrEmpty) {
  fs::create_directory(Out());
  WriteText(Out() + "/notes.txt", "keep me");
  EXPECT_THROW(BuildShowFolder(ReadShowDescription(Src("show.json")), Out()), ShowBuildError);
  EXPECT_EQ(ReadAll(Out() + "/notes.txt"), "keep me");
  fs::remove(Out() + "/notes.txt");
  BuildShowFolder(ReadShowDescription(Src("show.json")), Out() + "/");
  EXPECT_TRUE(fs::exists(Out() + "/showkey.json"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"show", "src"}));
}

// The new folder's name reaches the disk: its parent is flushed after the rename.
TEST_F(ShowBuilderTest, TheParentFolderIsFlushedAfterTheFinalRename) {
  std::vector<qarn::test::FsyncRecord> records;
  {
    qarn::test::FsyncRecorder recorder;
    BuildShowFolder(ReadShowDescription(Src("show.json")), Out() + "/");
    records = recorder.Records();
  }
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records.back().folder);
  EXPECT_EQ(records.back().path, fs::canonical(m_dir.path()).string());
  EXPECT_EQ(records.back().entries, (std::vector<std::string>{"show", "src"}));
}

TEST_F(ShowBuilderTest, ScoreMustBeATarArchive) {
  WriteText(Src("score.tar"), std::string(2048, 'x'));
  EXPECT_THROW(BuildShowFolder(ReadShowDescription(Src("show.json")), Out()), ShowBuildError);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"src"}));
}

// The album art is copied plain under the name the main window looks for; a show
// without it gets no such file; an art file that is missing or no JPEG stops the build
// before anything is written.
TEST_F(ShowBuilderTest, AlbumArtIsStoredAsTheShowsArtworkOrRefusedWithItsPath) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(600, 'j') + "\xFF\xD9";
  fs::create_directories(Src("art"));
  WriteText(Src("art/cover.jpg"), jpeg);
  const auto withArt = [&](const std::string& art) {
    ShowDescription description = ReadShowDescription(Src("show.json"));
    description.albumArtPath = art.empty() ? std::string() : Src(art);
    return description;
  };
  {
    SCOPED_TRACE("no album art");
    const BuildResult result = BuildShowFolder(withArt(""), Out());
    EXPECT_TRUE(result.albumArtPath.empty());
    EXPECT_FALSE(fs::exists(Out() + "/AlbumArtwork.jpg"));
  }
  {
    SCOPED_TRACE("album art, enciphered show");
    fs::remove_all(Out());
    BuildOptions options;
    options.encipher = true;
    const BuildResult result = BuildShowFolder(withArt("art/cover.jpg"), Out(), options);
    EXPECT_EQ(result.albumArtPath, Out() + "/AlbumArtwork.jpg");
    EXPECT_EQ(ReadAll(Out() + "/AlbumArtwork.jpg"), jpeg);
    EXPECT_EQ(fs::status(result.albumArtPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  fs::remove_all(Out());
  WriteText(Src("art/cover.png"), std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, 'p'));
  WriteText(Src("art/empty.jpg"), "");
  struct Case {
    std::string art;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{"art/missing.jpg", Src("art/missing.jpg") + ": no such file"},
                                         {"art", Src("art") + ": no such file"},
                                         {"art/cover.png", Src("art/cover.png") + ": not a JPEG image"},
                                         {"art/empty.jpg", Src("art/empty.jpg") + ": not a JPEG image"}}) {
    SCOPED_TRACE(c.art);
    try {
      BuildShowFolder(withArt(c.art), Out());
      ADD_FAILURE() << "built";
    } catch (const ShowBuildError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"src"}));
  }
}

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

CommandRun RunCommand(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunShowBuild(args, out, err);
  return {status, out.str(), err.str()};
}

TEST_F(ShowBuilderTest, CommandLineBuildsAndTellsWhatAShowHolds) {
  const CommandRun build = RunCommand({"build", Src("show.json"), Out(), "--encipher"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(build.err.empty());
  // The format 0 song's tracks carry no names, so the mixer would start both muted and
  // the song would play silent: the build says so.
  const std::string reason =
      "the mixer mutes each track not named \"Bass\", \"Drum Kit\", \"Drums\", \"Guitar\", \"Piano\" or "
      "\"Piano/Conductor\" as a vocal part; name the tracks that should sound in the description's \"trackNames\".\n";
  EXPECT_EQ(build.out, "Built 2 songs into " + Out() +
                           " (enciphered)\n"
                           "Song 10A \"Squall\": every track starts muted (0 \"Port 0 Channel 1\", 1 \"Port 0 Channel 2\"): " +
                           reason);

  const CommandRun text = RunCommand({"info", Out()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "Song 1 \"Harbour\": 480 ticks per quarter note, 4 bars, 2 tracks\n"
            "  Track 0 \"Piano\": 14 note-ons\n"
            "  Track 25 \"Drums\": 28 note-ons\n"
            "Song 10A \"Squall\": 96 ticks per quarter note, 3 bars, 2 tracks\n"
            "  Track 0 \"Port 0 Channel 1\": 1 note-ons, starts muted\n"
            "  Track 1 \"Port 0 Channel 2\": 2 note-ons, starts muted\n"
            "  Every track starts muted: " +
                reason);

  const CommandRun json = RunCommand({"info", Out(), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const JsonValue root = JsonValue::Parse(json.out, "info");
  const auto& songs = root.Get("songs").AsArray();
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[1].Get("number").AsString(), "10A");
  EXPECT_EQ(songs[0].Get("name").AsString(), "Harbour");
  EXPECT_EQ(songs[0].Get("ticksPerQuarter").AsInteger(0, 65535), 480);
  EXPECT_EQ(songs[0].Get("bars").AsInteger(0, 1000), 4);
  const auto& tracks = songs[0].Get("tracks").AsArray();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[1].Get("id").AsInteger(0, 4095), 25);
  EXPECT_EQ(tracks[1].Get("name").AsString(), "Drums");
  EXPECT_EQ(tracks[1].Get("noteOns").AsInteger(0, 1000), 28);
  EXPECT_FALSE(tracks[1].Get("startsMuted").AsBool());
  EXPECT_TRUE(songs[1].Get("tracks").AsArray()[0].Get("startsMuted").AsBool());

  const std::vector<std::pair<std::vector<std::string>, int>> failures = {
      {{}, 2},
      {{"make", "a", "b"}, 2},
      {{"build", Src("show.json")}, 2},
      {{"info", Out(), "--encipher"}, 2},
      {{"build", Src("show.json"), Out()}, 1},  // not empty now
      {{"info", Src("")}, 1},                   // no show data there
      {{"build", Src("missing.json"), m_dir.File("other")}, 1},
  };
  for (const auto& [args, status] : failures) {
    const CommandRun run = RunCommand(args);
    EXPECT_EQ(run.status, status) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(run.err.rfind("qarn-showbuild: ", 0), 0u) << run.err;
  }
}

}  // namespace

namespace {

TEST_F(ShowBuilderTest, SongAudioIsStoredUnderItsNumberAndName) {
  std::string description = kDescription;
  const std::string song = R"("midi": "midi/1.mid",)";
  description.replace(description.find(song), song.size(), song + R"( "audio": "1.ogg",)");
  WriteText(Src("show.json"), description);
  const std::string ogg = std::string("OggS") + std::string(300, 'v');
  WriteText(Src("1.ogg"), ogg);
  for (bool encipher : {false, true}) {
    SCOPED_TRACE(encipher ? "enciphered" : "plain");
    fs::remove_all(Out());
    BuildOptions options;
    options.encipher = encipher;
    const BuildResult result = BuildShowFolder(ReadShowDescription(Src("show.json")), Out(), options);
    EXPECT_EQ(fs::directory_iterator(Out() + "/data")->path().filename(), "1 Harbour.cvd");
    const std::string stored = ReadAll(Out() + "/data/1 Harbour.cvd");
    if (!encipher) {
      EXPECT_EQ(stored, ogg);
      continue;
    }
    // 16 initial-value bytes, then the stream enciphered with the show's key.
    ASSERT_EQ(stored.size(), ogg.size() + 16);
    std::istringstream in(stored);
    const auto keys = qarn_sec::GetContentKeyRecord(result.keyPath);
    const auto plain = qarn_sec::generic_decrypt(in, static_cast<std::int64_t>(ogg.size()), keys->GetKey());
    EXPECT_EQ(std::string(plain.begin(), plain.end()), ogg);
  }
  // Anything but an Ogg stream is refused, and nothing is left behind.
  fs::remove_all(Out());
  WriteText(Src("1.ogg"), "RIFF....WAVE");
  EXPECT_THROW(BuildShowFolder(ReadShowDescription(Src("show.json")), Out()), ShowBuildError);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"src"}));
}

// Which tracks start muted follows the mixer's rule: the six instrument names, exactly
// as written. Named through "trackNames", the tracks of the unnamed song play.
TEST_F(ShowBuilderTest, TheSummaryNamesTheTracksThatStartMuted) {
  struct Case {
    const char* trackNames;
    std::vector<bool> muted;  // tracks 0 and 1 of song 10A
  };
  for (const Case& c :
       {Case{R"({"0": "Melody 1", "1": "Drum"})", {true, true}}, Case{R"({"0": "Acc 1", "1": "Bass"})", {true, false}},
        Case{R"({"0": "drums", "1": "Piano "})", {true, false}},
        Case{R"({"0": "Piano/Conductor", "1": "Drum Kit"})", {false, false}}}) {
    SCOPED_TRACE(c.trackNames);
    fs::remove_all(Out());
    std::string description = kDescription;
    const std::string song = R"("midi": "midi/10a.mid")";
    description.replace(description.find(song), song.size(), song + R"(, "trackNames": )" + c.trackNames);
    WriteText(Src("show.json"), description);
    const CommandRun build = RunCommand({"build", Src("show.json"), Out()});
    ASSERT_EQ(build.status, 0) << build.err;
    const auto songs = SummarizeShowFolder(Out());
    ASSERT_EQ(songs.size(), 2u);
    const SongSummary& squall = songs[1];
    ASSERT_EQ(squall.tracks.size(), 2u);
    EXPECT_EQ((std::vector<bool>{squall.tracks[0].startsMuted, squall.tracks[1].startsMuted}), c.muted);
    const std::string told = FormatMutedTracksText(songs);
    const std::size_t mutedCount = static_cast<std::size_t>(std::count(c.muted.begin(), c.muted.end(), true));
    if (mutedCount == 0) {
      EXPECT_EQ(told, "");
      EXPECT_EQ(build.out.find("muted"), std::string::npos) << build.out;
    } else {
      EXPECT_EQ(told.rfind(mutedCount == 2 ? "Song 10A \"Squall\": every track starts muted (0 \""
                                           : "Song 10A \"Squall\": 1 of 2 tracks starts muted (0 \"",
                           0),
                0u)
          << told;
      EXPECT_NE(told.find("\"trackNames\""), std::string::npos);
      EXPECT_NE(build.out.find(told), std::string::npos) << build.out;
    }
  }
}

// MIDI files pad track names to a fixed width; the show holds them trimmed, as the
// mixer shows them, and the instruments among them play.
TEST_F(ShowBuilderTest, TrackNamesFromMidiFilesAreTrimmed) {
  MidiFile file = FirstSong();
  const std::string padded[] = {"  Piano     ", std::string("Drums\0\0\0", 8)};
  for (std::size_t t = 0; t < 2; ++t) {
    for (auto& event : file.tracks[t + 1].events) {
      if (event.IsMeta(mf::kMetaTrackName))
        event = Text(0, mf::kMetaTrackName, padded[t]);
    }
  }
  WriteMidi(Src("midi/1.mid"), file);
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out()}).status, 0);
  const auto songs = SummarizeShowFolder(Out());
  ASSERT_EQ(songs.size(), 2u);
  ASSERT_EQ(songs[0].tracks.size(), 2u);
  EXPECT_EQ(songs[0].tracks[0].name, "Piano");
  EXPECT_EQ(songs[0].tracks[1].name, "Drums");
  EXPECT_FALSE(songs[0].tracks[0].startsMuted);
  EXPECT_FALSE(songs[0].tracks[1].startsMuted);
}

// A converter's file: a conductor track that ends 8 bars after the music, and a
// channel with only a program change. The build says which track it did not follow,
// and the summary lists the channel without notes as such, not as a vocal part.
TEST_F(ShowBuilderTest, TheBuildTellsOfATrackEndingAfterTheMusicAndOfTracksWithoutNotes) {
  MidiFile file = SecondSong();  // 6/8 at 96 ticks a quarter: bars of 288 ticks
  file.format = 1;
  file.tracks[0].events.insert(file.tracks[0].events.begin(), Voice(0, 0xC2, {40}));
  MidiTrack conductor;
  conductor.events = {Text(0, mf::kMetaTrackName, "Tempo Track"), TimeSignature(0, 6, 3)};
  conductor.endTick = 288 * 11;
  file.tracks.insert(file.tracks.begin(), conductor);
  WriteMidi(Src("midi/10a.mid"), file);
  const CommandRun build = RunCommand({"build", Src("show.json"), Out()});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_NE(build.out.find("Song 10A \"Squall\": file track 1 \"Tempo Track\" holds no notes and ends in bar 11, "
                           "after the song's last bar (3): the song ends with its last note's bar, and what that "
                           "track holds after it is left out.\n"),
            std::string::npos)
      << build.out;
  EXPECT_NE(build.out.find("Song 10A \"Squall\": 2 of 3 tracks start muted (0 \"Port 0 Channel 1\", 1 \"Port 0 "
                           "Channel 2\"): "),
            std::string::npos)
      << build.out;

  const CommandRun text = RunCommand({"info", Out()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Song 10A \"Squall\": 96 ticks per quarter note, 3 bars, 3 tracks\n"
                          "  Track 0 \"Port 0 Channel 1\": 1 note-ons, starts muted\n"
                          "  Track 1 \"Port 0 Channel 2\": 2 note-ons, starts muted\n"
                          "  Track 2 \"Port 0 Channel 3\": no notes\n"
                          "  2 of 3 tracks start muted: "),
            std::string::npos)
      << text.out;
}

class ShowInstallTest : public ShowBuilderTest {
 protected:
  std::string Data() const { return m_dir.File("data"); }
  std::string Installed() const { return Data() + "/velora/the_lighthouse"; }
  std::string Record() const { return Data() + "/velora/current_show.json"; }
  JsonValue ReadRecord() const { return JsonValue::Parse(ReadAll(Record()), "record"); }
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::map<std::string, std::string> Tree(const std::string& folder) { return qarn::test::FileTree(folder); }
};

TEST_F(ShowInstallTest, FolderNamesAreTheShowNameInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {{"Harbour Lights", "harbour_lights"},
                                                       {"  Act One: The Ship!  ", "act_one_the_ship"},
                                                       {"../..", "show"},
                                                       {"", "show"},
                                                       {"Caf\xc3\xa9 2", "caf_2"},
                                                       {"a/b\\c", "a_b_c"}};
  for (const auto& [name, folder] : cases)
    EXPECT_EQ(InstalledFolderName(name), folder) << name;
}

// On a file system with neither hard links nor a rename that refuses to replace or swaps
// two folders, the first install, a second one and the saves made between them all work.
TEST_F(ShowInstallTest, InstallsWorkWhereFoldersCanOnlyBeRenamedPlainly) {
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out(), "--encipher"}).status, 0);
  qarn::test::NoExclusiveNaming plainRenamesOnly;
  const CommandRun first = RunCommand({"install", Out(), Data()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Names(Data() + "/velora"), (std::vector<std::string>{"current_show.json", "the_lighthouse"}));
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  const std::string key = qarn_sec::KeyPathForShow(Installed());
  CL::ChangeLog log(Installed() + "/Riverside_Players-The_Lighthouse-1.0.logdata", key);
  const std::string saved = log.SaveAsNewVersion();
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  const CommandRun again = RunCommand({"install", Out(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NO_THROW(CL::ChangeLog(saved, key));
  EXPECT_EQ(Names(Data() + "/velora"), (std::vector<std::string>{"current_show.json", "the_lighthouse"}));
}

TEST_F(ShowInstallTest, InstallMakesTheShowCurrentUnderItsOwnNames) {
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out(), "--encipher"}).status, 0);
  const CommandRun install = RunCommand({"install", Out(), Data()});
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "Installed \"The Lighthouse\" of Riverside Players as the current show of " + Data() + " (" +
                             Installed() + ")\n");
  const JsonValue record = ReadRecord();
  EXPECT_EQ(record.Get("showFolder").AsString(), "the_lighthouse");
  EXPECT_EQ(record.Get("showName").AsString(), "The Lighthouse");
  EXPECT_EQ(record.Get("customerName").AsString(), "Riverside Players");
  EXPECT_EQ(record.Get("serverBaseUrl").AsString(), "");
  EXPECT_EQ(Names(Installed()), Names(Out()));
  EXPECT_EQ(Names(Data() + "/velora"), (std::vector<std::string>{"current_show.json", "the_lighthouse"}));
  EXPECT_EQ(SummarizeShowFolder(Installed()).size(), 2u);

  // Without a data folder named, the one the program reads.
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string kept = previous != nullptr ? previous : "";
  setenv("XDG_DATA_HOME", m_dir.File("xdg").c_str(), 1);
  const CommandRun byDefault = RunCommand({"install", Out()});
  previous != nullptr ? setenv("XDG_DATA_HOME", kept.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(byDefault.status, 0) << byDefault.err;
  EXPECT_TRUE(fs::is_regular_file(m_dir.File("xdg") + "/velora/current_show.json"));

  const std::vector<std::pair<std::vector<std::string>, int>> failures = {
      {{"install"}, 2},
      {{"install", Out(), Data(), "more"}, 2},
      {{"install", Out(), "--encipher"}, 2},
      {{"install", Src(""), Data()}, 1},  // no show there
      {{"install", m_dir.File("missing"), Data()}, 1},
      {{"install", Installed(), Data()}, 1},  // onto itself
  };
  for (const auto& [args, status] : failures) {
    const CommandRun run = RunCommand(args);
    EXPECT_EQ(run.status, status) << ::testing::PrintToString(args);
    EXPECT_EQ(run.err.rfind("qarn-showbuild: ", 0), 0u) << run.err;
  }
  // None of them touched the installed show or the record.
  EXPECT_EQ(ReadRecord().Get("showName").AsString(), "The Lighthouse");
  EXPECT_EQ(Names(Installed()), Names(Out()));
}

// A rebuilt show (with a fresh key) installed again keeps what was saved with the old
// one: its change logs, rewritten for the new key, the mix and what was kept beside it,
// the output paths' devices, any other file of the user's, and the server address. It
// says that a saved log newer than the description's is kept and played, and where the
// description's events are.
TEST_F(ShowInstallTest, InstallingAgainKeepsSavedLogsTheMixAndTheServer) {
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out(), "--encipher"}).status, 0);
  ASSERT_EQ(RunCommand({"install", Out(), Data()}).status, 0);
  // Nothing saved yet: nothing to say beyond the install.
  const CommandRun plain = RunCommand({"install", Out(), Data()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("Kept"), std::string::npos) << plain.out;
  const std::string first = Installed() + "/Riverside_Players-The_Lighthouse-1.0.logdata";
  const std::string saved = Installed() + "/Riverside_Players-The_Lighthouse-1.1.logdata";
  {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    CL::ChangeLog log(first, qarn_sec::KeyPathForShow(Installed()));
    log.SetVersion(cmn::QARNVersion(1, 1));
    log.Save(saved);
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  }
  WriteText(Installed() + "/mixersettings", "the mix");
  // What the program keeps in the show folder, and a file and a folder of the user's.
  const std::map<std::string, std::string> users = {{"mixersettings.unreadable", "unreadable mix"},
                                                    {"mixersettings.unmatched", "unmatched mix"},
                                                    {"mixersettings.unmatched.2", "older unmatched mix"},
                                                    {"outputpathdevices.json", R"({"outputpaths": []})"},
                                                    {"settings.json", "{}"},
                                                    {"notes/cues.txt", "the cue sheet"}};
  fs::create_directories(Installed() + "/notes");
  for (const auto& [name, text] : users)
    WriteText(Installed() + "/" + name, text);
  fs::create_symlink("mixersettings", Installed() + "/mix-link");
  // What an earlier build made and this one does not: the build's, not the user's.
  WriteText(Installed() + "/Old_Company-The_Lighthouse.showdata", "an older build's show data");
  std::string record = ReadAll(Record());
  record.replace(record.find(R"("serverBaseUrl": "")"), 19, R"("serverBaseUrl": "https://shows.example")");
  WriteText(Record(), record);

  const std::string rebuilt = m_dir.File("rebuilt");
  ASSERT_EQ(RunCommand({"build", Src("show.json"), rebuilt, "--encipher"}).status, 0);
  ASSERT_NE(ReadAll(qarn_sec::KeyPathForShow(rebuilt)), ReadAll(qarn_sec::KeyPathForShow(Installed())));
  const CommandRun again = RunCommand({"install", rebuilt, Data()});
  ASSERT_EQ(again.status, 0) << again.err;

  EXPECT_EQ(ReadAll(qarn_sec::KeyPathForShow(Installed())), ReadAll(qarn_sec::KeyPathForShow(rebuilt)));
  EXPECT_EQ(ReadAll(Installed() + "/mixersettings"), "the mix");
  for (const auto& [name, text] : users)
    EXPECT_EQ(ReadAll(Installed() + "/" + name), text) << name;
  EXPECT_EQ(fs::read_symlink(Installed() + "/mix-link"), "mixersettings");
  EXPECT_FALSE(fs::exists(Installed() + "/Old_Company-The_Lighthouse.showdata"));
  EXPECT_EQ(SummarizeShowFolder(Installed()).size(), 2u);
  EXPECT_EQ(again.out.substr(again.out.find('\n') + 1),
            "Kept the change log Riverside_Players-The_Lighthouse-1.1.logdata saved in " + Installed() +
                ": it is newer than the show description's Riverside_Players-The_Lighthouse-1.0.logdata, and the "
                "program plays Riverside_Players-The_Lighthouse-1.1.logdata. To see the description's events, load "
                "Riverside_Players-The_Lighthouse-1.0.logdata in the past-logs window (menu \"View Past Logs...\").\n");
  EXPECT_EQ(ReadRecord().Get("serverBaseUrl").AsString(), "https://shows.example");
  // The build's own log is the build's; the saved one reads with the new key, still
  // enciphered.
  EXPECT_EQ(ReadAll(first), ReadAll(rebuilt + "/Riverside_Players-The_Lighthouse-1.0.logdata"));
  EXPECT_NE(ReadAll(saved).rfind(CL::ChangeLog::magic, 0), 0u);
  const CL::ChangeLog kept(saved, qarn_sec::KeyPathForShow(Installed()));
  EXPECT_EQ(kept.GetVersion().GetAsString(), "1.1");
  EXPECT_EQ(kept.GetShowName(), "The Lighthouse");
  // Nothing is left beside it.
  EXPECT_EQ(Names(Data() + "/velora"), (std::vector<std::string>{"current_show.json", "the_lighthouse"}));
}

// The saved logs newer than the description's are named oldest first, in version order
// (1.10 after 1.2); an older saved log is kept and not named.
TEST_F(ShowInstallTest, SavedLogsNewerThanTheDescriptionsAreNamedInVersionOrder) {
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out()}).status, 0);
  ASSERT_EQ(RunCommand({"install", Out(), Data()}).status, 0);
  const std::string stem = Installed() + "/Riverside_Players-The_Lighthouse-";
  for (const auto& [major, minor] : std::vector<std::pair<int, int>>{{1, 10}, {1, 2}, {0, 3}}) {
    CL::ChangeLog log(stem + "1.0.logdata", qarn_sec::KeyPathForShow(Installed()));
    log.SetVersion(cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor)));
    log.Save(stem + std::to_string(major) + "." + std::to_string(minor) + ".logdata");
  }
  const InstallResult again = InstallShow(Out(), Data());
  EXPECT_EQ(again.descriptionLog, "Riverside_Players-The_Lighthouse-1.0.logdata");
  EXPECT_EQ(again.newerKeptLogs, (std::vector<std::string>{"Riverside_Players-The_Lighthouse-1.2.logdata",
                                                           "Riverside_Players-The_Lighthouse-1.10.logdata"}));
  EXPECT_TRUE(fs::is_regular_file(stem + "0.3.logdata"));
}

// A show installed on a stick whose file system keeps no file modes (exFAT mounted with
// default options: every file 0777, and chmod changes nothing) plays there: the install
// and the program say that its key cannot be made private, and how the mount keeps it
// so. Where the file system cannot be told (FUSE), the program would refuse the key: the
// install refuses, with the reason and the mount option, and changes nothing. A key
// that came open from such a stick is installed private where modes are kept.
TEST_F(ShowInstallTest, AKeyThatCannotBeMadePrivatePlaysWithANoteOrTheInstallRefuses) {
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out(), "--encipher"}).status, 0);
  const std::string key = qarn_sec::KeyPathForShow(Installed());
  const std::string installed =
      "Installed \"The Lighthouse\" of Riverside Players as the current show of " + Data() + " (" + Installed() + ")\n";
  {
    qarn::test::NoFileModes stick(Data(), qarn::test::kExfatType);
    const CommandRun install = RunCommand({"install", Out(), Data()});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(install.out, "The show key file " + key +
                               " cannot be made private: its file system (exFAT) keeps no file modes, so other users "
                               "of this computer can read and change it (mode 0777). To keep it private, mount the "
                               "file system with the option umask=077.\n" +
                               installed);
    // The program reads the show with that key.
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    EXPECT_NO_THROW(qarn_sec::GetContentKeyRecord(key));
    EXPECT_NO_THROW(CL::ChangeLog(Installed() + "/Riverside_Players-The_Lighthouse-1.0.logdata", key));
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  }
  fs::remove_all(Data());
  {
    qarn::test::NoFileModes stick(Data(), qarn::test::kFuseType);
    const CommandRun refused = RunCommand({"install", Out(), Data()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "qarn-showbuild: the show's key file cannot be made private in " + Data() +
                               "/velora: its file system keeps no file modes (mode 0777 after chmod 600), and the "
                               "program does not use a key that others can change. Mount the file system with the "
                               "option umask=077 and install again (nothing was changed)\n");
    EXPECT_EQ(Names(Data() + "/velora"), std::vector<std::string>{});
  }
  // The built show carried on the stick, installed from there where modes are kept.
  const std::string stick = m_dir.File("stick");
  qarn::test::NoFileModes stickWithoutModes(stick, qarn::test::kExfatType);
  fs::copy(Out(), stick, fs::copy_options::recursive);
  const CommandRun fromStick = RunCommand({"install", stick, Data()});
  ASSERT_EQ(fromStick.status, 0) << fromStick.err;
  EXPECT_EQ(fromStick.out, installed);
  struct stat info {};
  ASSERT_EQ(stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Where only writers lock (a network folder), the data folder's lock file stands for it:
// one that cannot be opened is named in the refusal.
TEST_F(ShowInstallTest, AnInstallNamesALockFileThatCannotBeOpened) {
  ASSERT_EQ(RunCommand({"build", Src("show.json"), Out()}).status, 0);
  const std::string product = Data() + "/velora";
  fs::create_directories(product + "/.data_folder.lock");
  qarn::test::FlockFailure writersOnly(qarn::test::FlockFault::WritersOnly);
  const CommandRun refused = RunCommand({"install", Out(), Data()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "qarn-showbuild: the data folder " + product + " cannot be locked (its lock file " + product +
                             "/.data_folder.lock cannot be opened: Is a directory), so whether the program is running "
                             "on it cannot be told; close the program and install again with --without-lock (nothing "
                             "was changed)\n");
  EXPECT_EQ(Names(product), std::vector<std::string>{".data_folder.lock"});
}

}  // namespace

namespace {

// A show installed with what a user adds to it, and a rebuild of it (with a fresh key) to
// install over it: a saved log, the mix, a score and song notes of the user's beside the
// build's, and a recovery copy of unsaved edits in the product folder.
class ReinstallTest : public ShowInstallTest {
 protected:
  ReinstallTest() {
    std::string description = kDescription;
    const std::string song = R"("midi": "midi/1.mid",)";
    description.replace(description.find(song), song.size(), song + R"( "audio": "1.ogg",)");
    WriteText(Src("show.json"), description);
    WriteText(Src("1.ogg"), std::string("OggS") + std::string(300, 'v'));
    EXPECT_EQ(RunCommand({"build", Src("show.json"), Out(), "--encipher"}).status, 0);
    EXPECT_EQ(RunCommand({"build", Src("show.json"), Rebuilt(), "--encipher"}).status, 0);
    EXPECT_EQ(RunCommand({"install", Out(), Data()}).status, 0);
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    CL::ChangeLog log(Installed() + "/Riverside_Players-The_Lighthouse-1.0.logdata", InstalledKey());
    log.SetVersion(cmn::QARNVersion(1, 1));
    log.Save(Saved());
    // The unsaved edits: another version number than any saved log has.
    log.SetVersion(cmn::QARNVersion(1, 7));
    m_unsaved = log.SaveToVector();
    const std::string stored =
        qarn::core::GetContentCodec()->Encode(qarn::core::ContentKind::ChangeLog, m_unsaved, InstalledKey());
    WriteText(Copy(), stored);
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
    fs::create_directories(Installed() + "/notes");
    for (const auto& [name, text] : Users())
      WriteText(Installed() + "/" + name, text);
  }

  std::string Rebuilt() const { return m_dir.File("rebuilt"); }
  std::string InstalledKey() const { return qarn_sec::KeyPathForShow(Installed()); }
  std::string Saved() const { return Installed() + "/Riverside_Players-The_Lighthouse-1.1.logdata"; }
  std::string Copy() const { return Data() + "/velora/" + CopyName(); }
  static std::string CopyName() { return CL::RecoveryFileName("the_lighthouse", 1767268800); }
  static std::map<std::string, std::string> Users() {
    return {{"mixersettings", "the mix"},
            {"notes/cues.txt", "the cue sheet"},
            {"Riverside_Players-The_Lighthouse.score", "not the build's score"},
            {"rehearsal.score", "the director's score"},
            {"data/1 Harbour.cvd", "not the build's audio"},
            {"data/click track.cvd", "the user's click track"}};
  }

  // Which build the show folder holds, whole: the files each build wrote (the user's
  // in place of two of the first build's), the user's files and a saved log that
  // reads with the folder's key. Empty when there is none there.
  std::string InstalledBuild(const std::string& folder) const {
    if (!fs::exists(folder))
      return {};
    const std::string showData = "/Riverside_Players-The_Lighthouse.showdata";
    std::string build;
    for (const auto& [name, built] : {std::pair{"first", Out()}, std::pair{"rebuilt", Rebuilt()}}) {
      if (ReadAll(folder + showData) == ReadAll(built + showData))
        build = name;
    }
    const std::string from = build == "first" ? Out() : Rebuilt();
    EXPECT_FALSE(build.empty()) << folder << " holds neither build's show data";
    EXPECT_EQ(ReadAll(qarn_sec::KeyPathForShow(folder)), ReadAll(qarn_sec::KeyPathForShow(from))) << build;
    for (const auto& [name, text] : Users()) {
      // Under a name the build writes, the build's file replaces the user's (which the
      // first build's install was followed by).
      const std::string stored = ReadAll(folder + "/" + name);
      const bool builds = name.ends_with("Lighthouse.score") || name == "data/1 Harbour.cvd";
      const bool fromBuild = builds && stored == ReadAll(from + "/" + name);
      EXPECT_TRUE(build == "rebuilt" && builds ? fromBuild : stored == text || fromBuild) << build << ": " << name;
    }
    try {
      const CL::ChangeLog saved(folder + "/Riverside_Players-The_Lighthouse-1.1.logdata",
                                qarn_sec::KeyPathForShow(folder));
      EXPECT_EQ(saved.GetVersion().GetAsString(), "1.1");
    } catch (const std::exception& e) {
      ADD_FAILURE() << build << ": the saved log does not read: " << e.what();
    }
    return build;
  }

  // The recovery copy as Restore reads it: with the installed show's key.
  std::string Unsaved() const {
    try {
      return CL::ChangeLog(Copy(), InstalledKey()).SaveToVector();
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  std::string m_unsaved;
};

// Runs `body` in a child process and returns its wait status; with `stopped`, returns
// as soon as the child stops instead, leaving it to the caller.
template <typename Body>
int InChild(Body body, pid_t* stopped = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, stopped != nullptr ? WUNTRACED : 0);
  if (stopped != nullptr)
    *stopped = pid;
  return status;
}

// An install from `from` into `to` in a child process that first sets `limit`; the
// install must fail there. What it told, as written to `failure`.
template <typename Limit>
std::string FailedInstallInChild(const std::string& from, const std::string& to, const std::string& failure,
                                 Limit limit) {
  const int status = InChild([&] {
    limit();  // in the child only, which ends with it
    try {
      InstallShow(from, to);
    } catch (const std::exception& e) {
      std::ofstream(failure) << e.what();
      return 1;
    }
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the install's child ended with status " << status;
  return ReadAll(failure);
}

// Only the files the build wrote are the rebuild's: a score and song audio of the
// user's under other names stay, and so do the recovery copies, rewritten for the new
// key so that Restore reads them. Nothing is left beside the show.
TEST_F(ReinstallTest, ARebuildReplacesOnlyTheBuildsFilesAndKeepsRecoveryCopiesReadable) {
  ASSERT_EQ(Unsaved(), m_unsaved);
  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_EQ(ReadAll(Installed() + "/Riverside_Players-The_Lighthouse.score"),
            ReadAll(Rebuilt() + "/Riverside_Players-The_Lighthouse.score"));
  EXPECT_EQ(ReadAll(Installed() + "/data/1 Harbour.cvd"), ReadAll(Rebuilt() + "/data/1 Harbour.cvd"));
  EXPECT_EQ(Unsaved(), m_unsaved);
  EXPECT_NE(ReadAll(Copy()).rfind(CL::ChangeLog::magic, 0), 0u) << "the copy is stored plain";
  EXPECT_EQ(Names(Data() + "/velora"),
            (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));
}

// The install says what it did with each recovery copy. One of a newer format than this
// program reads is rewritten for the new key as it is, so the program that wrote it can
// still read it; one the replaced key cannot read is set aside once, with the reason,
// since its key goes with the replaced folder.
TEST_F(ReinstallTest, RecoveryCopiesAreRewrittenOrSetAsideAndTheInstallSaysWhich) {
  const std::string product = Data() + "/velora";
  const std::string newer = product + "/" + CL::RecoveryFileName("the_lighthouse", 1767268900);
  const std::string damaged = product + "/" + CL::RecoveryFileName("the_lighthouse", 1767269000);
  std::string newerPlain = m_unsaved;
  newerPlain[CL::ChangeLog::magic.size()] = 99;  // the file format's major version
  newerPlain += "fields this program does not know";
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  WriteText(newer, qarn::core::GetContentCodec()->Encode(qarn::core::ContentKind::ChangeLog, newerPlain,
                                                         InstalledKey()));
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  WriteText(damaged, "QARN0 cut short");

  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("The recovery copy " + Copy() + " of unsaved edits is rewritten for the new show's key.\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("The recovery copy " + newer + " of unsaved edits is rewritten for the new show's key.\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("The recovery copy " + damaged +
                           " of unsaved edits cannot be read with the replaced show's key ("),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("); it is set aside as " + damaged + ".unreadable.\n"), std::string::npos) << again.out;
  EXPECT_EQ(Unsaved(), m_unsaved);
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  try {
    EXPECT_EQ(qarn::core::ReadContentFile(newer, qarn::core::ContentKind::ChangeLog, InstalledKey()), newerPlain);
  } catch (const std::exception& e) {
    ADD_FAILURE() << newer << ": " << e.what();
  }
  EXPECT_EQ(ReadAll(damaged + ".unreadable"), "QARN0 cut short");
  EXPECT_FALSE(fs::exists(damaged));

  // Set aside once: the next install says nothing more of it.
  const CommandRun third = RunCommand({"install", Out(), Data()});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out.find("cannot be read"), std::string::npos) << third.out;
  EXPECT_EQ(ReadAll(damaged + ".unreadable"), "QARN0 cut short");
}

// A recovery copy that cannot be written for the new key (here larger than the process
// may write a file, as on a full disk) fails the install: the installed show, its key
// and the copy stay as they were, and the install says which copy and why. Only a copy
// the old key cannot decipher is ever set aside; this one is rewritten once the write
// can be made.
TEST_F(ReinstallTest, ARecoveryCopyThatCannotBeRewrittenFailsTheInstallAndChangesNothing) {
  const std::string product = Data() + "/velora";
  // Of a newer program, larger than any file of the show.
  const std::string plain = m_unsaved + std::string(256 * 1024, 'x');
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  WriteText(Copy(), qarn::core::GetContentCodec()->Encode(qarn::core::ContentKind::ChangeLog, plain, InstalledKey()));
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  const std::string copy = ReadAll(Copy());
  const std::string key = ReadAll(InstalledKey());
  const std::string told = FailedInstallInChild(Rebuilt(), Data(), m_dir.File("failure"), [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{128 * 1024, 128 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(
      told.rfind("the recovery copy " + Copy() + " of unsaved edits cannot be rewritten for the new show's key (", 0),
      0u)
      << told;
  EXPECT_NE(told.find("File too large); the installed show and the copy are as they were"), std::string::npos) << told;
  EXPECT_EQ(InstalledBuild(Installed()), "first");
  EXPECT_EQ(ReadAll(InstalledKey()), key);
  EXPECT_TRUE(ReadAll(Copy()) == copy) << "the recovery copy changed";
  EXPECT_EQ(Names(product), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));

  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  EXPECT_TRUE(qarn::core::ReadContentFile(Copy(), qarn::core::ContentKind::ChangeLog, InstalledKey()) == plain)
      << "the recovery copy does not read with the new key";
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
}

// Sets a flag of the file system on an entry (FS_IMMUTABLE_FL or FS_APPEND_FL, as chattr
// +i or +a does) for the time of a scope, and clears it again at its end.
class EntryFlag {
 public:
  EntryFlag(std::string path, int flag) : m_path(std::move(path)), m_flag(flag) { m_set = Change(true); }
  ~EntryFlag() { Clear(); }
  EntryFlag(const EntryFlag&) = delete;
  EntryFlag& operator=(const EntryFlag&) = delete;
  // False where the machine does not allow it (no CAP_LINUX_IMMUTABLE, a file system
  // without the flag).
  bool Set() const { return m_set; }
  bool Clear() {
    if (m_set)
      m_set = !Change(false);
    return !m_set;
  }
  static constexpr const char* kWhyNot =
      "this machine does not let the test set the file system's immutable and append-only flags (chattr +i/+a "
      "needs CAP_LINUX_IMMUTABLE and a file system that keeps them)";

 private:
  bool Change(bool on) const {
    const int fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | m_flag) : (flags & ~m_flag);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }

  std::string m_path;
  int m_flag;
  bool m_set = false;
};

// A recovery copy the install could not replace (one whose renames fail as an immutable
// file's do, and one made immutable where the machine allows it) fails the install before
// it changes anything: the installed show, its key, its logs and the copy stay as they
// were, nothing is left beside the show, and the install names the copy and why. Once
// the copy can be replaced, the install goes through.
TEST_F(ReinstallTest, ACopyTheInstallCannotReplaceFailsItBeforeAnyChange) {
  const std::string product = Data() + "/velora";
  const std::string copy = ReadAll(Copy());
  const std::string key = ReadAll(InstalledKey());
  const std::string saved = ReadAll(Saved());
  const std::string record = ReadAll(product + "/current_show.json");
  bool immutableTried = false;
  for (const bool real : {false, true}) {
    SCOPED_TRACE(real ? "immutable" : "renames fail");
    std::optional<qarn::test::UnchangeableFile> unchangeable;
    std::optional<EntryFlag> immutable;
    if (real) {
      immutable.emplace(Copy(), FS_IMMUTABLE_FL);
      if (!immutable->Set())
        break;
      immutableTried = true;
    } else {
      unchangeable.emplace(Copy());
    }
    const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
    if (real) {
      ASSERT_TRUE(immutable->Clear());
    }
    unchangeable.reset();
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("qarn-showbuild: cannot replace " + Copy() + ": Operation not permitted"),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("the installed show, its key and its recovery copies are as they were"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(InstalledBuild(Installed()), "first");
    EXPECT_EQ(ReadAll(InstalledKey()), key);
    EXPECT_EQ(ReadAll(Saved()), saved);
    EXPECT_TRUE(ReadAll(Copy()) == copy) << "the recovery copy changed";
    EXPECT_EQ(ReadAll(product + "/current_show.json"), record);
    EXPECT_EQ(Names(product), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));
    EXPECT_FALSE(fs::exists(Installed() + "/.install-pending"));
  }
  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_EQ(Unsaved(), m_unsaved);
  if (!immutableTried)
    GTEST_SKIP() << "The immutable copy was not tried: " << EntryFlag::kWhyNot << ".";
}

// A folder of the user's where the new show has a file (the score, a song's audio), or a
// file of the user's where it has a folder, would go with the show folder the install
// replaces: the install fails before it changes anything, naming it, and every file is
// as it was. Once it is moved away, the install goes through.
TEST_F(ReinstallTest, WhatStandsWhereTheNewShowHasAnotherKindOfEntryFailsTheInstall) {
  const std::pair<std::string, bool> cases[] = {
      {"Riverside_Players-The_Lighthouse.score", true}, {"data/1 Harbour.cvd", true}, {"data", false}};
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    const std::string path = Installed() + "/" + name;
    const std::string kept = m_dir.File("kept");
    fs::rename(path, kept);
    if (folder) {
      fs::create_directory(path);
      WriteText(path + "/mine.txt", "the user's file");
    } else {
      WriteText(path, "the user's file named as the show's folder");
    }
    const auto before = Tree(Data());
    const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "qarn-showbuild: cannot replace " + path + ": it is a " + (folder ? "folder" : "file") +
                             " where the new show has a " + (folder ? "file" : "folder") +
                             " of that name; move it elsewhere and install again (the installed show, its key and "
                             "its recovery copies are as they were)\n");
    EXPECT_EQ(Tree(Data()), before);
    fs::remove_all(path);
    fs::rename(kept, path);
  }
  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_EQ(Unsaved(), m_unsaved);
}

// What stands at the show folder's name and is no folder is the user's: an install
// refuses it with the whole data folder as it was, whether it reinstalls (swapping the
// two folders, or stepping the old one aside where they cannot be swapped) or installs
// first. A pipe of the user's inside the show folder cannot be carried into the new one,
// and the install says so.
TEST_F(ReinstallTest, AnEntryOfTheUsersWhereTheShowsFolderGoesIsRefused) {
  const std::string kept = m_dir.File("kept");
  fs::rename(Installed(), kept);
  const std::string fresh = m_dir.File("fresh");
  fs::create_directories(fresh + "/velora");
  struct Case {
    const char* name;
    std::string data;
    bool swaps;
    const char* kind;
  };
  const Case cases[] = {{"a reinstall", Data(), true, "file"},
                        {"a reinstall without the exchange", Data(), false, "file"},
                        {"a first install", fresh, true, "file"},
                        {"a pipe", Data(), true, "pipe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string show = c.data + "/velora/the_lighthouse";
    if (std::string_view(c.kind) == "pipe")
      ASSERT_EQ(mkfifo(show.c_str(), 0600), 0);
    else
      WriteText(show, "the user's notes");
    if (!c.swaps)
      setenv("QARN_SHOWBUILD_INSTALL_NO_EXCHANGE", "1", 1);
    const auto before = Tree(c.data);
    const CommandRun run = RunCommand({"install", Rebuilt(), c.data});
    unsetenv("QARN_SHOWBUILD_INSTALL_NO_EXCHANGE");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qarn-showbuild: cannot install into " + show + ": it is a " + c.kind +
                           " where the show's folder goes; move it elsewhere and install again (nothing was "
                           "changed)\n");
    EXPECT_EQ(Tree(c.data), before);
    fs::remove(show);
  }
  fs::rename(kept, Installed());

  const std::string pipe = Installed() + "/notes/cue-feed";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_NE(again.out.find("Not kept: the pipe " + pipe +
                           ", which went with the replaced show folder (only files, folders and links are carried "
                           "into the new one).\n"),
            std::string::npos)
      << again.out;

  // A link at the folder's name goes as a link: the folder it leads to stays as it was,
  // what it holds is carried into the new folder, and the install says so.
  const std::string linked = m_dir.File("linked");
  fs::rename(Installed(), linked);
  fs::create_directory_symlink(linked, Installed());
  const auto leadsTo = Tree(linked);
  const CommandRun overLink = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(overLink.status, 0) << overLink.err;
  EXPECT_TRUE(IsRealFolder(Installed()));
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_EQ(Tree(linked), leadsTo);
  EXPECT_NE(overLink.out.find("Replaced the link " + Installed() + " (to " + linked +
                              ") with the show's folder; what it led to is as it was.\n"),
            std::string::npos)
      << overLink.out;
}

// A temporary file of the current-show record goes only once its writer is certainly
// gone: one a killed writer left goes at the next install, while one of a writer that
// still runs, of another boot or pid namespace, or named by an earlier program with its
// pid alone stays as it is, at an install and at a start (which lists those it cannot
// know). Once the running writer has ended, the next start removes its file too.
TEST_F(ReinstallTest, TemporariesOfTheRecordGoOnlyOnceTheirWriterIsGone) {
  const std::string product = Data() + "/velora";
  const std::string record = product + "/current_show.json";
  const auto writtenBy = [&](pid_t pid) {
    for (const std::string& name : Names(product)) {
      if (name.starts_with(".current_show.json.") && name.find("." + std::to_string(pid) + ".") != std::string::npos)
        return name;
    }
    return std::string();
  };
  const pid_t gone = qarn::test::KillWriterMidway(
      [&] { qarn_sec::WriteFileAtomically(record, std::vector<std::uint8_t>(4096, ' '), 0644); }, 100);
  ASSERT_GT(gone, 0);
  const std::string killed = writtenBy(gone);
  ASSERT_FALSE(killed.empty());
  int ready[2];
  int stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t running = fork();
  if (running == 0) {
    close(ready[0]);
    close(stop[1]);
    std::ofstream(kit::TemporaryFileName(record, 0)) << "a record being written";
    char byte = 'r';
    _exit(write(ready[1], &byte, 1) == 1 && read(stop[0], &byte, 1) >= 0 ? 0 : 1);
  }
  close(ready[1]);
  close(stop[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  const std::string live = writtenBy(running);
  ASSERT_FALSE(live.empty());
  // ".current_show.json.<boot id>-<pid namespace>.<pid>.<n>.tmp": the same pid, of
  // another boot, of another pid namespace, and without the writer's identity.
  const std::size_t at = std::string(".current_show.json.").size();
  const std::size_t dash = killed.find('-', at);
  ASSERT_EQ(dash, at + 32) << killed;
  std::string otherBoot = killed;
  otherBoot[at] = otherBoot[at] == '0' ? '1' : '0';
  std::string otherSpace = killed;
  otherSpace[dash + 1] = otherSpace[dash + 1] == '1' ? '2' : '1';
  const std::string pidAlone = ".current_show.json." + std::to_string(gone) + ".0.tmp";
  for (const std::string& name : {otherBoot, otherSpace, pidAlone})
    WriteText(product + "/" + name, "a record written elsewhere");
  auto expected = Tree(Data());
  expected.erase("velora/" + killed);

  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  for (const std::string& name : {live, otherBoot, otherSpace, pidAlone})
    EXPECT_EQ(Tree(Data())["velora/" + name], expected["velora/" + name]) << name;
  EXPECT_FALSE(fs::exists(product + "/" + killed));
  const auto installed = Tree(Data());

  // The start, as the program makes it: killed writes first, then installs.
  const qarn::core::KilledWritesSettled atStart = qarn::core::SettleKilledWritesIn(product, true);
  ASSERT_EQ(atStart.log.size(), 1u);
  EXPECT_TRUE(atStart.log.front().starts_with("Left in " + product)) << atStart.log.front();
  for (const std::string& name : {otherBoot, otherSpace, pidAlone})
    EXPECT_NE(atStart.log.front().find(name), std::string::npos) << name;
  {
    qarn::qt::DataFolderLock lock(product);
    EXPECT_EQ(SettleInterruptedInstallsAtStart(product, lock), std::vector<std::string>{});
  }
  EXPECT_EQ(Tree(Data()), installed);

  close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(running, &status, 0), running);
  EXPECT_EQ(qarn::core::SettleKilledWritesIn(product, false).log,
            std::vector<std::string>{"Removed from " + product +
                                     " the temporary files of saves that were cut off (never saved): " + live + "."});
  auto ended = installed;
  ended.erase("velora/" + live);
  EXPECT_EQ(Tree(Data()), ended);
}

// A data folder its file system keeps from any change (append-only or immutable) can take
// no install: the install fails before it changes anything, saying why in the system's
// words, and leaves nothing there, on a clean folder and beside what an install killed
// midway left; a start cannot settle that there either and says why in the same words.
// Once the folder can be changed, the next install removes what the killed install left,
// and installs.
TEST_F(ReinstallTest, AnInstallOnADataFolderThatCannotBeChangedFailsAndLeavesNothing) {
  const std::string product = Data() + "/velora";
  const std::string fresh = product + "/.the_lighthouse.install-new";
  const std::pair<int, const char*> flags[] = {{FS_APPEND_FL, "append-only"}, {FS_IMMUTABLE_FL, "immutable"}};
  for (const bool leftover : {false, true}) {
    if (leftover) {
      const int killed = InChild([&] {
        setenv("QARN_SHOWBUILD_INSTALL_STEP", "6:KILL", 1);
        InstallShow(Rebuilt(), Data());
        return 0;
      });
      ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
      ASSERT_TRUE(fs::is_directory(fresh));
    }
    for (const auto& [flag, name] : flags) {
      SCOPED_TRACE(std::string(name) + (leftover ? ", beside a killed install's new folder" : ""));
      const auto before = Tree(Data());
      EntryFlag unchangeable(product, flag);
      if (!unchangeable.Set())
        GTEST_SKIP() << EntryFlag::kWhyNot << ".";
      for (int attempt = 0; attempt < 2; ++attempt) {
        const CommandRun refused = RunCommand({"install", Rebuilt(), Data()});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "qarn-showbuild: cannot install into " + product +
                                   ": Operation not permitted: the folder is immutable or append-only (nothing was "
                                   "changed)\n");
        EXPECT_EQ(Tree(Data()), before);
      }
      if (leftover) {
        qarn::qt::DataFolderLock lock(product);
        EXPECT_EQ(SettleInterruptedInstallsAtStart(product, lock),
                  std::vector<std::string>{"An install that was stopped midway in " + product +
                                           " could not be settled: cannot remove " + fresh +
                                           ": Operation not permitted"});
      }
      EXPECT_EQ(InstalledBuild(Installed()), "first");
      EXPECT_EQ(Unsaved(), m_unsaved);
    }
  }
  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("An install into " + Installed() +
                           " that was stopped midway has been undone: the show is as it was before it.\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_EQ(Unsaved(), m_unsaved);
  EXPECT_EQ(Names(product), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));
}

// What is named as a recovery copy but is no file (a folder, a named pipe, a link to a
// device) is no one's edits: the install passes over it, naming it, and leaves it as it
// is; the copy beside it is rewritten for the new key.
TEST_F(ReinstallTest, TheInstallPassesOverWhatIsNamedAsACopyButIsNoFile) {
  const std::string product = Data() + "/velora";
  const std::string folder = product + "/" + CL::RecoveryFileName("the_lighthouse", 1767268900);
  const std::string pipe = product + "/" + CL::RecoveryFileName("the_lighthouse", 1767269000);
  const std::string device = product + "/" + CL::RecoveryFileName("the_lighthouse", 1767269100);
  fs::create_directory(folder);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", device);

  const CommandRun again = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(again.status, 0) << again.err;
  for (const std::string& path : {folder, pipe, device}) {
    EXPECT_NE(again.out.find("Passed over " + path + ": named as a recovery copy of unsaved edits, but not a file.\n"),
              std::string::npos)
        << again.out;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(fs::read_symlink(device), "/dev/zero");
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  EXPECT_EQ(Unsaved(), m_unsaved);
}

// An install that cannot copy a file of the user's (a full disk, a file-size limit) says
// why as the system does, and the installed show stays as it was, with nothing beside it.
TEST_F(ReinstallTest, AnInstallThatCannotCopyAFileSaysWhyAsTheSystemDoes) {
  WriteText(Installed() + "/rehearsal recording.wav", std::string(512 * 1024, 'r'));  // past the room
  struct Case {
    const char* name;
    std::function<void()> limit;
    const char* reason;
  };
  const Case cases[] = {
      {"full disk", [&] { new qarn::test::FullDisk(Data(), 128 * 1024); }, "No space left on device"},
      {"file-size limit",
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{128 * 1024, 128 * 1024};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string told = FailedInstallInChild(Rebuilt(), Data(), m_dir.File("failure"), c.limit);
    EXPECT_EQ(told, "cannot copy file " + Installed() + "/rehearsal recording.wav to " + Data() +
                        "/velora/.the_lighthouse.install-new/rehearsal recording.wav: " + c.reason);
    EXPECT_EQ(InstalledBuild(Installed()), "first");
    EXPECT_EQ(Names(Data() + "/velora"), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));
  }
}

// A running copy of the program holds the data folder's lock and saves change logs:
// an install refuses with a line that says so and changes nothing, and once the program
// has ended, it keeps every log the program saved. An install holds the lock itself to
// its end, so a copy started meanwhile learns that the show is open elsewhere.
TEST_F(ReinstallTest, AnInstallBesideARunningProgramRefusesAndLosesNoSave) {
  const std::string product = Data() + "/velora";
  int ready[2];
  int stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t program = fork();
  if (program == 0) {
    close(ready[0]);
    close(stop[1]);
    try {
      qarn::qt::DataFolderLock lock(product);
      qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
      CL::ChangeLog log(Saved(), InstalledKey());
      unsigned saves = 0;
      pollfd stopped{stop[0], POLLIN, 0};
      while (saves < 100 && poll(&stopped, 1, 0) == 0) {
        log.SaveAsNewVersion();
        if (++saves == 1 && write(ready[1], "r", 1) != 1)
          _exit(2);
      }
      // It runs on, holding the lock, until the test is done with it.
      poll(&stopped, 1, -1);
      const unsigned char count = static_cast<unsigned char>(saves);
      _exit(write(ready[1], &count, 1) == 1 && !lock.HeldElsewhere() ? 0 : 3);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the saving program: %s\n", e.what());
      _exit(4);
    }
  }
  close(ready[1]);
  close(stop[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const CommandRun refused = RunCommand({"install", Rebuilt(), Data()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "qarn-showbuild: the program is running on " + product +
                               "; close it and install again (nothing was changed)\n");
  }
  close(stop[1]);
  unsigned char saves = 0;
  ASSERT_EQ(read(ready[0], &saves, 1), 1);
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(InstalledBuild(Installed()), "first");
  EXPECT_EQ(Names(product), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));
  // Every save the program made is there, and still there after the install.
  std::vector<std::string> logs;
  for (unsigned minor = 2; minor < 2u + saves; ++minor)
    logs.push_back(Installed() + "/Riverside_Players-The_Lighthouse-1." + std::to_string(minor) + ".logdata");
  for (const std::string& path : logs)
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  const CommandRun install = RunCommand({"install", Rebuilt(), Data()});
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
  for (const std::string& path : logs)
    EXPECT_NO_THROW(CL::ChangeLog(path, InstalledKey())) << path;

  // An install stopped at its first step holds the lock; once it goes on, it is free.
  pid_t installer = 0;
  const int paused = InChild(
      [&] {
        setenv("QARN_SHOWBUILD_INSTALL_STEP", "1:STOP", 1);
        InstallShow(Out(), Data());
        return 0;
      },
      &installer);
  ASSERT_TRUE(WIFSTOPPED(paused)) << paused;
  EXPECT_TRUE(qarn::qt::DataFolderLock(product).HeldElsewhere());
  kill(installer, SIGCONT);
  ASSERT_EQ(waitpid(installer, &status, 0), installer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(qarn::qt::DataFolderLock(product).HeldElsewhere());
  EXPECT_EQ(InstalledBuild(Installed()), "first");
}

// A data folder that cannot be locked (a file system without locks) hides a running
// program: the install refuses, saying why and how to go on, and changes nothing; asked
// to go on, it installs and says that it did so without the lock.
TEST_F(ReinstallTest, AnInstallOnAFolderThatCannotBeLockedRefusesUnlessAskedToGoOn) {
  const std::string product = Data() + "/velora";
  qarn::test::FlockFailure noLocks(qarn::test::FlockFault::Unsupported);
  const CommandRun refused = RunCommand({"install", Rebuilt(), Data()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "qarn-showbuild: the data folder " + product +
                             " cannot be locked (Operation not supported), so whether the program is running on it "
                             "cannot be told; close the program and install again with --without-lock (nothing was "
                             "changed)\n");
  EXPECT_EQ(InstalledBuild(Installed()), "first");
  EXPECT_EQ(Names(product), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));

  const CommandRun forced = RunCommand({"install", Rebuilt(), Data(), "--without-lock"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out.substr(0, forced.out.find('\n') + 1),
            "The data folder " + product + " could not be locked (Operation not supported): installed without the "
            "lock.\n");
  EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
}

// Installs of earlier builds left copies of the show folder at ".<folder>.build-XXXXXX",
// the old folder stepped aside or a new one being made (with its own key). Beside a
// whole show folder, what only such a copy holds moves into the show folder (a change
// log rewritten for the show's key) and the copy goes; the show's own files stay. A copy
// beside a missing show folder is kept, and so is what is no such copy.
TEST_F(ReinstallTest, CopiesEarlierInstallsLeftAreMergedIntoAWholeShowOrKept) {
  const std::string product = Data() + "/velora";
  const std::string aside = product + "/.the_lighthouse.build-Ab3xY9";
  const std::string made = product + "/.the_lighthouse.build-Q7rT2z";
  const std::string orphan = product + "/.gone.build-Zz9Yy8";
  const std::string notACopy = product + "/.the_lighthouse.build-ab";
  fs::copy(Installed(), aside, fs::copy_options::recursive);
  fs::copy(Rebuilt(), made, fs::copy_options::recursive);
  const auto saveLog = [](const std::string& folder, int minor) {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    CL::ChangeLog log(folder + "/Riverside_Players-The_Lighthouse-1.0.logdata", qarn_sec::KeyPathForShow(folder));
    log.SetVersion(cmn::QARNVersion(1, static_cast<std::uint16_t>(minor)));
    log.Save(folder + "/Riverside_Players-The_Lighthouse-1." + std::to_string(minor) + ".logdata");
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  };
  saveLog(aside, 4);
  saveLog(made, 5);
  WriteText(aside + "/notes/only-here.txt", "the copy's notes");
  WriteText(aside + "/mixersettings", "an older mix");
  fs::create_directories(orphan);
  WriteText(orphan + "/mixersettings", "a mix");
  fs::create_directories(notACopy);

  qarn::qt::DataFolderLock lock(product);
  const std::string moved = ", a copy of the show folder " + Installed() +
                            " that an earlier install left, after moving what only it held into the show folder.";
  EXPECT_EQ(SettleInterruptedInstallsAtStart(product, lock),
            (std::vector<std::string>{"Kept " + orphan + ", a copy of the show folder " + product +
                                          "/gone that an earlier install left: " + product +
                                          "/gone holds no whole show, and the copy may be the only one.",
                                      "Removed " + aside + moved, "Removed " + made + moved}));
  EXPECT_EQ(InstalledBuild(Installed()), "first");
  for (const int minor : {4, 5}) {
    const std::string name = Installed() + "/Riverside_Players-The_Lighthouse-1." + std::to_string(minor) + ".logdata";
    try {
      EXPECT_EQ(CL::ChangeLog(name, InstalledKey()).GetVersion().GetAsString(), "1." + std::to_string(minor));
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
  EXPECT_EQ(ReadAll(Installed() + "/notes/only-here.txt"), "the copy's notes");
  EXPECT_EQ(ReadAll(Installed() + "/mixersettings"), "the mix");
  EXPECT_EQ(Names(product), (std::vector<std::string>{".gone.build-Zz9Yy8", ".the_lighthouse.build-ab",
                                                      "current_show.json", "the_lighthouse", CopyName()}));
}

// What settles an install that was killed: the next install, or the program's start
// (the entry it calls, holding the data folder's lock as the program does).
enum class Settler { NextInstall, ProgramStart };

// An install killed at any of its steps leaves the old or the new show whole at the show
// folder's name (or, where two folders cannot be swapped, the old one beside it), and
// the next install or the program's start finishes or rolls back what it began and
// leaves nothing behind: the user's files and logs kept, the recovery copy readable with
// the installed key. After a start, an install still installs.
class KilledInstallTest : public ReinstallTest, public ::testing::WithParamInterface<std::tuple<bool, Settler>> {};

std::string SettlerName(const ::testing::TestParamInfo<KilledInstallTest::ParamType>& info) {
  return std::get<1>(info.param) == Settler::NextInstall ? "NextInstall" : "ProgramStart";
}

TEST_P(KilledInstallTest, LeavesAWholeShowThatTheNextInstallOrStartFinishes) {
  const auto [swaps, settler] = GetParam();
  const std::string product = Data() + "/velora";
  const std::string start = m_dir.File("start");
  const std::vector<std::string> clean{"current_show.json", "the_lighthouse", CopyName()};
  fs::copy(Data(), start, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    fs::remove_all(Data());
    fs::copy(start, Data(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const int status = InChild([&] {
      setenv("QARN_SHOWBUILD_INSTALL_STEP", (std::to_string(step) + ":KILL").c_str(), 1);
      if (!swaps)
        setenv("QARN_SHOWBUILD_INSTALL_NO_EXCHANGE", "1", 1);
      InstallShow(Rebuilt(), Data());
      return 0;
    });
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      break;  // past the last step
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string build = InstalledBuild(Installed());
    if (build.empty()) {
      EXPECT_FALSE(swaps) << "no show folder";
      EXPECT_EQ(InstalledBuild(product + "/.the_lighthouse.install-old"), "first");
    }
    if (settler == Settler::ProgramStart) {
      const bool leftovers = Names(product) != clean || fs::exists(Installed() + "/.install-pending");
      qarn::qt::DataFolderLock lock(product);
      const std::vector<std::string> told = SettleInterruptedInstallsAtStart(product, lock);
      // The show the kill left, or the old one that had stepped aside.
      EXPECT_EQ(InstalledBuild(Installed()), build.empty() ? "first" : build);
      EXPECT_EQ(told.empty(), !leftovers) << (told.empty() ? "" : told.front());
      for (const std::string& line : told)
        EXPECT_TRUE(line.starts_with("An install into " + Installed() + " that was stopped midway has been ")) << line;
    } else {
      InstallShow(Rebuilt(), Data());
      EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
    }
    EXPECT_EQ(Unsaved(), m_unsaved);
    EXPECT_EQ(ReadRecord().Get("showFolder").AsString(), "the_lighthouse");
    EXPECT_EQ(Names(product), clean);
    EXPECT_FALSE(fs::exists(Installed() + "/.install-pending"));
    if (settler == Settler::ProgramStart) {
      InstallShow(Rebuilt(), Data());
      EXPECT_EQ(InstalledBuild(Installed()), "rebuilt");
      EXPECT_EQ(Unsaved(), m_unsaved);
      EXPECT_EQ(Names(product), clean);
    }
    if (HasFailure())
      break;
  }
  // Every file copied is a step of its own.
  EXPECT_GT(step, 15);
}

INSTANTIATE_TEST_SUITE_P(Swapped, KilledInstallTest,
                         ::testing::Combine(::testing::Values(true),
                                            ::testing::Values(Settler::NextInstall, Settler::ProgramStart)),
                         SettlerName);
INSTANTIATE_TEST_SUITE_P(StepAside, KilledInstallTest,
                         ::testing::Combine(::testing::Values(false),
                                            ::testing::Values(Settler::NextInstall, Settler::ProgramStart)),
                         SettlerName);

// While an install runs (here stopped midway) it holds the data folder: a program that
// starts then touches nothing of it, nor where the lock cannot be taken at all. Once the
// install is gone, the start settles it.
TEST_F(ReinstallTest, AStartBesideARunningInstallSettlesNothing) {
  const std::string product = Data() + "/velora";
  pid_t installer = 0;
  const int paused = InChild(
      [&] {
        setenv("QARN_SHOWBUILD_INSTALL_STEP", "6:STOP", 1);
        InstallShow(Rebuilt(), Data());
        return 0;
      },
      &installer);
  ASSERT_TRUE(WIFSTOPPED(paused)) << paused;
  const std::string fresh = product + "/.the_lighthouse.install-new";
  ASSERT_TRUE(fs::is_directory(fresh));
  {
    qarn::qt::DataFolderLock lock(product);
    EXPECT_EQ(SettleInterruptedInstallsAtStart(product, lock), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory(fresh));
  }
  kill(installer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(installer, &status, 0), installer);
  {
    // A folder that cannot be locked cannot tell whether an install still runs there.
    qarn::qt::DataFolderLock unlockable(product, [](int, int) {
      errno = ENOLCK;
      return -1;
    });
    EXPECT_EQ(SettleInterruptedInstallsAtStart(product, unlockable), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory(fresh));
  }
  qarn::qt::DataFolderLock lock(product);
  EXPECT_EQ(SettleInterruptedInstallsAtStart(product, lock),
            std::vector<std::string>{"An install into " + Installed() +
                                     " that was stopped midway has been undone: the show is as it was before it."});
  EXPECT_EQ(InstalledBuild(Installed()), "first");
  EXPECT_EQ(Names(product), (std::vector<std::string>{"current_show.json", "the_lighthouse", CopyName()}));
}

}  // namespace
