// The command-line player over a copy of the demo show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/show_data.h"
#include "core/song_data.h"
#include "platform/mme/manual_timer.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"
#include "tools/play/audio_play.h"
#include "tools/play/play_session.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora2_interface/velora2_interface.h"

namespace {

using qarn::play::CapturedMidiEvent;
using qarn::play::ParsePlayArguments;
using qarn::play::PlayOptions;
using qarn::play::RunPlay;

class QarnPlayTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy(QARN_DEMO_SHOW, Show(), std::filesystem::copy_options::recursive); }
  void TearDown() override { SetActiveChangeLog(nullptr); }
  std::string Show() const { return (m_dir.path() / "show").string(); }
  std::string File(const std::string& name) const { return (m_dir.path() / name).string(); }

  qarn_midi::ShowData ReadShow() const {
    for (const auto& entry : std::filesystem::directory_iterator(Show())) {
      if (entry.path().extension() == ".showdata")
        return qarn_midi::ShowData(entry.path().string(), qarn_sec::KeyPathForShow(Show()));
    }
    throw std::runtime_error("no show data");
  }

  qarn::test::TempDir m_dir;
};

TEST(QarnPlayArgumentsTest, ParsesTheOptionsAndRefusesWhatItDoesNotKnow) {
  const PlayOptions options = ParsePlayArguments(
      {"show", "--song", "2", "--from", "3", "--seconds", "1.5", "--fast", "--capture", "out.csv", "--audio"});
  EXPECT_EQ(options.showFolder, "show");
  EXPECT_EQ(options.song, "2");
  EXPECT_EQ(options.fromBar, "3");
  EXPECT_EQ(options.seconds, 1.5);
  EXPECT_TRUE(options.fast);
  EXPECT_EQ(options.capturePath, "out.csv");
  EXPECT_TRUE(options.audio);
  EXPECT_FALSE(ParsePlayArguments({"show"}).audio);
  EXPECT_FALSE(ParsePlayArguments({"show"}).help);
  // Asking for help needs no show and reads nothing after it.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"-h"}, {"show", "--help"}, {"--help", "--loud"}}) {
    EXPECT_TRUE(ParsePlayArguments(help).help) << ::testing::PrintToString(help);
  }
  // The usage's first line names each option as it is taken.
  const std::string usage = qarn::play::PlayUsage();
  const std::string synopsis = usage.substr(0, usage.find('\n'));
  for (const char* option : {"[--song NUMBER]", "[--from BAR[:BEAT]]", "[--seconds S]", "[--capture FILE]"})
    EXPECT_NE(synopsis.find(option), std::string::npos) << option << " in " << synopsis;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{},
                                              {"show", "--seconds", "0"},
                                              {"show", "--seconds", "x"},
                                              {"show", "--song"},
                                              {"show", "--loud"},
                                              {"show", "other"}}) {
    EXPECT_THROW(ParsePlayArguments(bad), std::invalid_argument) << ::testing::PrintToString(bad);
  }
}

// Song "10A" is 4/4 at 120 quarter notes per minute, 480 ticks per quarter: one
// MIDI clock every 20 ticks and 20833.3 µs. An event at tick t goes out with the
// buffer of clock t / 20.
TEST_F(QarnPlayTest, FastPlayCapturesTheSongsNotesAtTheirIdealTimesAndEndsWithAllNotesOff) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "10A";
  options.fast = true;
  options.capturePath = File("capture.csv");
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song");
  EXPECT_NE(out.str().find("song 10A"), std::string::npos);
  EXPECT_NE(out.str().find("playing"), std::string::npos);

  using Note = std::tuple<int64_t, int, int, int>;  // time, status, data1, data2
  std::vector<Note> expected;
  const qarn_midi::ShowData show = ReadShow();
  const qarn_midi::SongData& song = show.GetSongData("10A");
  const uint32_t end = song.GetTimeline().GetLastTickIndex() / 20 * 20;
  for (const auto& [track, voice] : song.GetVoiceData()) {
    for (const auto& event : voice->GetEvents()) {
      const int kind = event.GetStatus() & 0xF0;
      if ((kind == 0x80 || kind == 0x90) && event.GetTime() < end) {
        const int64_t time = static_cast<int64_t>(event.GetTime() / 20) * 62500 / 3;
        expected.emplace_back(time, event.GetStatus(), event.GetData1(), event.GetData2());
      }
    }
  }
  std::vector<Note> played;
  for (const CapturedMidiEvent& event : result.captured) {
    const int kind = event.status & 0xF0;
    if (kind == 0x80 || kind == 0x90)
      played.emplace_back(event.timeUs, event.status, event.data1, event.data2);
  }
  ASSERT_FALSE(expected.empty());
  // Times within a microsecond of the grid (the timer carries the fractions).
  ASSERT_EQ(played.size(), expected.size());
  std::sort(expected.begin(), expected.end());
  std::vector<Note> sorted = played;
  std::sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) {
    return std::make_tuple(std::get<0>(a) / 2, std::get<1>(a), std::get<2>(a), std::get<3>(a)) <
           std::make_tuple(std::get<0>(b) / 2, std::get<1>(b), std::get<2>(b), std::get<3>(b));
  });
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(std::get<0>(sorted[i]), std::get<0>(expected[i]), 1) << i;
    EXPECT_EQ(std::get<1>(sorted[i]), std::get<1>(expected[i])) << i;
    EXPECT_EQ(std::get<2>(sorted[i]), std::get<2>(expected[i])) << i;
    EXPECT_EQ(std::get<3>(sorted[i]), std::get<3>(expected[i])) << i;
  }
  // Sent in time order, closed by all notes off on every port.
  EXPECT_TRUE(std::is_sorted(result.captured.begin(), result.captured.end(),
                             [](const auto& a, const auto& b) { return a.timeUs < b.timeUs; }));
  std::vector<unsigned> closingPorts;
  for (auto it = result.captured.rbegin(); it != result.captured.rend() && (it->status & 0xF0) == 0xB0; ++it) {
    if (it->data1 == 123)
      closingPorts.push_back(it->port);
  }
  EXPECT_NE(std::find(closingPorts.begin(), closingPorts.end(), 0u), closingPorts.end());
  EXPECT_NE(std::find(closingPorts.begin(), closingPorts.end(), 1u), closingPorts.end());

  std::ifstream file(File("capture.csv"));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), qarn::play::FormatCapture(result.captured));
}

// Every file under a folder with its bytes, by path inside the folder.
std::map<std::string, std::string> ReadTree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
  }
  return files;
}

TEST_F(QarnPlayTest, RunsLeaveTheShowFolderByteForByteAsItWas) {
  const auto before = ReadTree(Show());
  ASSERT_FALSE(before.empty());
  PlayOptions fast;
  fast.showFolder = Show();
  fast.song = "2";
  fast.fast = true;
  fast.capturePath = File("capture.csv");
  PlayOptions firstSong;
  firstSong.showFolder = Show();
  firstSong.fast = true;
  firstSong.seconds = 2.0;
  PlayOptions audio;
  audio.showFolder = Show();
  audio.song = "10A";
  audio.seconds = 0.2;
  audio.audio = true;
  for (const auto& [name, options] : {std::pair{"fast", fast}, {"first song", firstSong}, {"audio", audio}}) {
    SCOPED_TRACE(name);
    std::ostringstream out, err;
    const auto result = options.audio ? qarn::play::RunAudioPlay(options, out, err) : RunPlay(options, out, err);
    ASSERT_EQ(result.exitCode, 0) << err.str();
    EXPECT_EQ(ReadTree(Show()), before);
  }
}

// What the player sends as a song ends comes after the last clock: the output's
// all-notes-off with the last buffer, then whatever ending the song does (the next
// song loaded with its mix, or at the end of the show the seek to its start with
// its all-notes-off). A capture holds all of it, at the last clock's time, in every
// run.
TEST_F(QarnPlayTest, TheEndOfASongIsCapturedWholeAndTheSameInEveryRun) {
  for (const std::string song : {"10A", "2"}) {
    SCOPED_TRACE(song);
    std::vector<std::string> captures;
    for (int run = 0; run < 4; ++run) {
      PlayOptions options;
      options.showFolder = Show();
      options.song = song;
      options.fast = true;
      options.capturePath = File("capture.csv");
      std::ostringstream out, err;
      const auto result = RunPlay(options, out, err);
      ASSERT_EQ(result.exitCode, 0) << err.str();
      ASSERT_EQ(result.endReason, "end of song");
      ASSERT_FALSE(result.captured.empty());
      captures.push_back(qarn::play::FormatCapture(result.captured));
      // One all-notes-off per receiver channel at the last clock's time, the last
      // buffer's: 16 on port 0, one on port 1 (whose channels all arrive on channel
      // 16). Loading the next song or going back to the start sends none again:
      // nothing was played since.
      const int64_t last = result.captured.back().timeUs;
      int notesOff = 0;
      for (const CapturedMidiEvent& event : result.captured) {
        if (event.timeUs == last && (event.status & 0xF0) == 0xB0 && event.data1 == 123)
          ++notesOff;
      }
      EXPECT_EQ(notesOff, 16 + 1) << "run " << run;
      // The run's own closing line stands alone.
      EXPECT_NE(("\n" + out.str()).find("\nend: end of song\n"), std::string::npos) << out.str();
    }
    for (int run = 1; run < 4; ++run)
      EXPECT_EQ(captures[run], captures[0]) << "run " << run;
  }
}

// A track the mix starts muted (a name the mixer takes for a vocal part) plays
// nothing: the run says so before it plays.
TEST_F(QarnPlayTest, TheTracksTheMixMutesAreNamedBeforePlaying) {
  struct Case {
    std::string song;
    std::vector<std::string> muted;
  };
  for (const Case& c : {Case{"2", {"muted track 0 \"Melody\""}}, Case{"10A", {}}}) {
    SCOPED_TRACE(c.song);
    PlayOptions options;
    options.showFolder = Show();
    options.song = c.song;
    options.fast = true;
    options.seconds = 0.5;
    std::ostringstream out, err;
    ASSERT_EQ(RunPlay(options, out, err).exitCode, 0) << err.str();
    std::vector<std::string> muted;
    std::istringstream lines(out.str());
    bool playing = false;
    for (std::string line; std::getline(lines, line);) {
      playing = playing || line == "playing";
      if (line.rfind("muted ", 0) == 0) {
        muted.push_back(line);
        EXPECT_FALSE(playing) << line;
      }
    }
    EXPECT_EQ(muted, c.muted) << out.str();
  }
}

// A driver fires the clock timer's earliest request. The delayed position reports
// ask their timer for times a fifth of a second ahead, and the clock's first step runs
// on the clock's own thread: on one shared timer a report's request could be the
// earliest before that step asked for its next clock, and firing it moved time past
// the clock, every later note 200 ms late. With a timer of their own, the clock's
// timer holds only clock requests, each less than a clock ahead.
TEST_F(QarnPlayTest, PositionReportsKeepOffTheClocksTimer) {
  qarn::mme::ManualTimer clock;
  qarn::mme::ManualTimer reports;
  qarn::mme::VirtualMidiBackend backend;
  qarn::test::TempDir settings;
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  {
    qarn::Velora2Interface show(Show(), settings.str(), nullptr, MidiPlayerDevices{&clock, &backend, &reports});
    show.LoadSong("10A");
    show.Play();
    for (int step = 0; step < 100; ++step) {
      ASSERT_TRUE(qarn::test::Eventually([&] { return clock.HasPending(); })) << step;
      qarn::play::WaitForFullRing(show.GetVeloraMidiPlayer());
      clock.FireNext();
    }
    // Two seconds of song: downbeats were reported, on the reports' timer.
    EXPECT_TRUE(qarn::test::Eventually([&] { return reports.HasPending(); }));
    show.Shutdown();
  }
  const auto requests = clock.History();
  ASSERT_GE(requests.size(), 100u);
  for (const auto& request : requests)
    EXPECT_LT(request.deadline - request.requestedAt, std::chrono::milliseconds(25)) << request.id;
}

TEST_F(QarnPlayTest, RealTimePlayStopsAtTheTimeLimit) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "10A";
  options.seconds = 0.3;
  options.capturePath = File("capture.csv");
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "time limit");
  ASSERT_FALSE(result.captured.empty());
  EXPECT_EQ(result.captured.front().timeUs, 0);
  EXPECT_LT(result.captured.back().timeUs, 1'000'000);
}

TEST_F(QarnPlayTest, FromABarAndUntilPlaybackRestsAtACaesura) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "1";
  options.fromBar = "9";
  options.fast = true;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "resting");
  EXPECT_NE(out.str().find("caesura"), std::string::npos);
  // The banner's flow-control reports read as words, never as the engine's own texts.
  EXPECT_NE(out.str().find("\nflow control caesura\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("status "), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("PickupBeat"), std::string::npos) << out.str();
}

// --from takes a bar and beat as the banner shows them.
TEST_F(QarnPlayTest, FromABarAndBeatStartsOnThatBeat) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "1";
  options.fromBar = "6:3";
  options.fast = true;
  options.seconds = 0.2;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  const std::string said = out.str();
  const std::size_t bar = said.find("\nbar ");
  ASSERT_NE(bar, std::string::npos) << said;
  EXPECT_EQ(said.substr(bar, 9), "\nbar 6:3\n") << said;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A run of song "10" (a vamp of two passes over bars 5 and 6) reports that song, not
// the show's first song that the show opens on (which starts in a vamp), and a state
// when it changes: the engine repeats the flow control and the transport at every
// step, and clears the marker and the status as it loads and starts.
TEST_F(QarnPlayTest, ARunReportsItsOwnSongAndEachStateWhenItChanges) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "10";
  options.fast = true;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  ASSERT_EQ(result.endReason, "end of song");
  const std::vector<std::string> lines = Lines(out.str());
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("song 10") && has("title 10 Tide Waltz")) << out.str();
  EXPECT_FALSE(has("song 1") || has("title 1 Overture")) << out.str();
  // The flow control as the music reaches it; while playing, each beat once but those
  // of the vamp's two passes.
  std::vector<std::string> flow;
  std::map<std::string, int> beats;
  bool playing = false;
  for (const std::string& line : lines) {
    if (line.rfind("vamp ", 0) == 0 || line.rfind("flow control ", 0) == 0)
      flow.push_back(line);
    playing = (playing || line == "playing") && line != "stopped";
    if (playing && line.rfind("bar ", 0) == 0)
      ++beats[line.substr(4)];
    EXPECT_NE(line, "marker ") << "an empty marker says nothing";
  }
  EXPECT_EQ(flow, (std::vector<std::string>{"flow control vamp 1", "flow control vamp 2", "flow control cleared"}))
      << out.str().substr(0, 4000);
  ASSERT_FALSE(beats.empty());
  for (const auto& [beat, count] : beats)
    EXPECT_EQ(count, beat[0] == '5' || beat[0] == '6' ? 2 : 1) << beat;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "playing"), 1) << out.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "stopped"), 1) << out.str();
}

// Fast mode outruns the display: each song's run reports it to its last beat, as
// real time does, and stops there: nothing of the next song the end loads (or of the
// seek to the start at the end of the show) follows.
TEST_F(QarnPlayTest, AFastRunReportsItsSongToItsLastBeatAndNothingAfter) {
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  const qarn_midi::ShowData show = ReadShow();
  for (const std::string song : {"10A", "2", "10"}) {
    SCOPED_TRACE(song);
    const auto& beats = show.GetSongData(song).GetTimeline().GetBarsBeats();
    ASSERT_FALSE(beats.empty());
    const std::string lastBeat = "bar " + beats.back().bar_number() + ":" + std::to_string(beats.back().beat);
    PlayOptions options;
    options.showFolder = Show();
    options.song = song;
    options.fast = true;
    std::ostringstream out, err;
    const auto result = RunPlay(options, out, err);
    ASSERT_EQ(result.exitCode, 0) << err.str();
    ASSERT_EQ(result.endReason, "end of song");
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], lastBeat) << out.str();
    EXPECT_EQ(lines[lines.size() - 2], "stopped") << out.str();
    EXPECT_EQ(lines.back(), "end: end of song");
  }
}

// A fermata (a skip region the performer may leave early) reads as the engine names
// it, when the music reaches it and when it ends; the vamp indicator, sent as the
// engine fills ahead of the music, is not printed.
TEST_F(QarnPlayTest, AFermataReadsAsASkipRegionInMusicalOrder) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "1";
  options.fromBar = "8";
  options.fast = true;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  ASSERT_EQ(result.endReason, "resting");
  // From a beat on (the seek's clearing of the vamp the show opened in may be told as
  // late as the first beat played).
  std::vector<std::string> played;
  bool from = false;
  for (const std::string& line : Lines(out.str())) {
    from = from || line == "bar 8:3";
    if (from && (line.rfind("bar ", 0) == 0 || line.rfind("flow control ", 0) == 0 || line.rfind("vamp ", 0) == 0))
      played.push_back(line);
  }
  // The fermata runs from 8:4 to bar 9; the caesura's countdown starts in bar 9, whose
  // beats are named as the ruler names them (the click subdivides its end).
  const std::vector<std::string> expected = {
      "bar 8:3", "bar 8:4", "flow control skip", "bar 9:1", "flow control cleared", "bar 9:2",
      "bar 9:3", "bar 9:4", "bar 9:5",           "bar 9:6", "flow control caesura", "bar 10:1"};
  EXPECT_EQ(played, expected) << out.str();
}

TEST(QarnPlayLinesTest, FlowControlReportsReadAsWords) {
  const struct {
    const char* text;
    int count;
    const char* line;
  } cases[] = {
      {"Vamp", 3, "flow control vamp 3"},
      {"Repeat", 1, "flow control repeat 1"},
      {"Skip", 0, "flow control skip"},
      {"Caesura ", 0, "flow control caesura"},
      {"ClearPickupBeat", 4, "flow control cleared"},
      {"PickupBeat", 2, "waiting for the pickup beat 2"},
      {"PickupBeat", 0, "waiting for the pickup beat"},
      {"", 0, "flow control cleared"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qarn::play::FlowControlLine(c.text, c.count), c.line) << c.text;
}

// The capture file's lines: time_us,port,status,data1,data2 as plain decimals, whatever
// their size (readers of the file split on commas and read whole numbers).
TEST(QarnPlayLinesTest, CapturedEventsReadAsDecimalLines) {
  EXPECT_EQ(qarn::play::FormatCapture({}), "");
  EXPECT_EQ(qarn::play::FormatCapture({{0, 0, 0x90, 60, 100},
                                       {1'234'567'890'123, 1, 0xB0, 123, 0},
                                       {-1, 4294967295u, 255, 255, 255},
                                       {INT64_MAX, 10, 0x80, 9, 10}}),
            "0,0,144,60,100\n"
            "1234567890123,1,176,123,0\n"
            "-1,4294967295,255,255,255\n"
            "9223372036854775807,10,128,9,10\n");
}

TEST_F(QarnPlayTest, ABrokenShowOrAnUnknownSongOrBarExitsNonZeroWithAClearMessage) {
  std::filesystem::create_directories(File("broken"));
  std::ofstream(File("broken/show.showdata")) << "not a show";
  std::ofstream(File("broken/show-1.0.logdata")) << "not a log";
  struct Case {
    std::string folder;
    std::optional<std::string> song;
    std::optional<std::string> bar;
    std::string message;
  };
  for (const Case& c :
       {Case{File("broken"), {}, {}, "cannot open the show"}, Case{File("missing"), {}, {}, "cannot open the show"},
        Case{Show(), "99", {}, "the show has no song 99"}, Case{Show(), "2", "77", "song 2 has no bar 77"},
        Case{Show(), "2", "77:1", "song 2 has no bar 77 (--from takes BAR or BAR:BEAT)"},
        Case{Show(), "1", "6:9", "bar 6 of song 1 has beats 1 to 4, not 9"},
        Case{Show(), "1", "6:x", "--from takes BAR or BAR:BEAT, as the banner shows them (6 or 6:3), not 6:x"}}) {
    SCOPED_TRACE(c.message);
    PlayOptions options;
    options.showFolder = c.folder;
    options.song = c.song;
    options.fromBar = c.bar;
    options.fast = true;
    std::ostringstream out, err;
    EXPECT_EQ(RunPlay(options, out, err).exitCode, 1);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

}  // namespace

// The demo show carries its songs' audio too; the null backend paces it in real time.
TEST_F(QarnPlayTest, AudioPlayPlaysTheDemoSongsAudioAndRefusesMidiOnlyOptions) {
  PlayOptions options;
  options.showFolder = Show();
  options.song = "2";
  options.seconds = 0.3;
  options.audio = true;
  std::ostringstream out, err;
  const auto result = qarn::play::RunAudioPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_NE(out.str().find("song 2"), std::string::npos) << out.str();
  EXPECT_EQ(result.endReason, "time limit");

  options.fast = true;
  std::ostringstream out2, err2;
  EXPECT_EQ(qarn::play::RunAudioPlay(options, out2, err2).exitCode, 2);
  EXPECT_NE(err2.str().find("MIDI shows only"), std::string::npos);
}

namespace {

using qarn::showbuild::test::BuildBarNotesShow;

// Note-ons sent per bar of a BuildBarNotesShow song.
std::map<unsigned, int> NoteOnsPerBar(const std::vector<CapturedMidiEvent>& captured) {
  std::map<unsigned, int> perBar;
  for (const CapturedMidiEvent& event : captured) {
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      ++perBar[event.data1 - 60u];
  }
  return perBar;
}

// Plays a BuildBarNotesShow song of `bars` bars with one loop or cut from bar `first` up
// to bar line `end` (a loop of `passes` passes; a cut without) through qarn-play --fast,
// for at most `seconds`: the run must end at the song's end. Returns the note-ons per bar.
// For a loop, the flow control told its last pass and no pass after it.
std::map<unsigned, int> PlayOneJump(const std::filesystem::path& folder, std::uint16_t ticksPerQuarter, unsigned bars,
                                    const char* kind, unsigned first, unsigned end, int passes, double seconds) {
  PlayOptions options;
  options.showFolder = BuildBarNotesShow(
      folder, ticksPerQuarter, bars,
      std::string(R"({"kind": ")") + kind + R"(", "start": ")" + std::to_string(first) + R"(", "end": ")" +
          std::to_string(end) + (passes == 0 ? R"("})" : R"(", "count": )" + std::to_string(passes) + "}"));
  options.fast = true;
  options.seconds = seconds;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  EXPECT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song") << out.str().substr(0, 3000);
  if (passes != 0) {
    const std::string flow = std::string("\nflow control ") + kind + " ";
    for (int pass = 1; pass <= passes; ++pass)
      EXPECT_NE(out.str().find(flow + std::to_string(pass) + "\n"), std::string::npos) << out.str().substr(0, 3000);
    EXPECT_EQ(out.str().find(flow + std::to_string(passes + 1) + "\n"), std::string::npos);
  }
  return NoteOnsPerBar(result.captured);
}

struct LoopCase {
  std::uint16_t ticksPerQuarter;
  const char* kind;  // "repeat", "vamp" or "cut"
  unsigned first;    // the loop's (or cut's) bars, first to last
  unsigned last;
  bool Cut() const { return std::string_view(kind) == "cut"; }
};

std::string PrintLoopCase(const ::testing::TestParamInfo<LoopCase>& info) {
  return std::to_string(info.param.ticksPerQuarter) + "_" + info.param.kind + "_" + std::to_string(info.param.first) +
         "_" + std::to_string(info.param.last);
}

// A run of a built show per case, in a scratch folder of its own; the run's change log
// is let go after it.
template <class Case>
class BuiltShowRun : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { SetActiveChangeLog(nullptr); }
  qarn::test::TempDir m_dir;
};

using JumpsAtEveryResolution = BuiltShowRun<LoopCase>;

// A repeat, or a vamp of two passes, over whole bars plays its bars twice and the song
// goes on to its end, at any resolution: a bar line lies on the MIDI clock's grid at
// 256 ticks a quarter too (clocks of 10 and 11 ticks), so the loops turn at a clock.
// Each bar's note is struck once a pass, and a jump back never strikes again the
// note that ended on the loop's first bar line. A cut's bars are not played, and the
// note that ended on the line it jumps to is not struck.
TEST_P(JumpsAtEveryResolution, EachBarPlaysAsTheJumpsSayAndTheSongEnds) {
  const LoopCase& c = GetParam();
  constexpr unsigned kBars = 14;
  // Beyond the song with its loop (at most 21 bars of about 2 s): a loop that never
  // ends meets the limit.
  const std::map<unsigned, int> played = PlayOneJump(m_dir.path(), c.ticksPerQuarter, kBars, c.kind, c.first,
                                                     c.last + 1, c.Cut() ? 0 : 2, 2.0 * kBars * 2.0);
  std::map<unsigned, int> expected;
  for (unsigned b = 1; b <= kBars; ++b) {
    const bool inside = b >= c.first && b <= c.last;
    if (!(inside && c.Cut()))
      expected[b] = inside ? 2 : 1;
  }
  EXPECT_EQ(played, expected);
}

std::vector<LoopCase> LoopCases() {
  std::vector<LoopCase> cases;
  for (const std::uint16_t resolution : {96, 100, 120, 128, 192, 200, 240, 256, 384, 480, 512, 960, 1024}) {
    for (const auto& [first, last] : {std::pair{2u, 3u}, {4u, 7u}, {5u, 9u}, {7u, 13u}})
      cases.push_back({resolution, "repeat", first, last});
    cases.push_back({resolution, "vamp", 5, 9});
    cases.push_back({resolution, "cut", 5, 9});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, JumpsAtEveryResolution, ::testing::ValuesIn(LoopCases()), PrintLoopCase);

struct TempoCase {
  std::uint16_t ticksPerQuarter;
  std::uint8_t numerator;
  std::uint8_t power;  // the meter's denominator is 2^power
  bool cutBar2;        // a cut over bar 2: bar 3 follows bar 1
};

std::string PrintTempoCase(const ::testing::TestParamInfo<TempoCase>& info) {
  const TempoCase& c = info.param;
  return std::to_string(c.ticksPerQuarter) + "_" + std::to_string(c.numerator) + "_" + std::to_string(1 << c.power) +
         (c.cutBar2 ? "_cut" : "");
}

using TempoAtEveryResolution = BuiltShowRun<TempoCase>;

// Four bars at 120 quarter notes a minute with a note on every beat of the meter (a
// beat of 256 ticks at 256 ticks a quarter takes 10 or 11 ticks a MIDI clock): each
// note goes out at its beat's time on the MIDI clock, so the song keeps its tempo and
// the clock's click falls on the beats. Over a cut (whose end, at 256, lies between
// two clocks of whole ticks) the bars after it keep their beats too.
TEST_P(TempoAtEveryResolution, EveryBeatsNoteGoesOutAtItsTime) {
  const TempoCase& c = GetParam();
  qarn::showbuild::test::NotesSong song;
  song.ticksPerQuarter = c.ticksPerQuarter;
  song.bars = 4;
  song.numerator = c.numerator;
  song.power = c.power;
  song.perBeat = true;
  if (c.cutBar2)
    song.events = R"({"kind": "cut", "start": "2", "end": "3"})";
  const unsigned denominator = 1u << c.power;
  const unsigned beats = song.bars * c.numerator;
  PlayOptions options;
  options.showFolder = qarn::showbuild::test::BuildNotesShow(m_dir.path(), song);
  options.fast = true;
  options.seconds = 4.0 * song.bars;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song");

  // The beats that play, in order, each where the music puts it after the first.
  std::vector<unsigned> expected;
  for (unsigned beat = 0; beat < beats; ++beat) {
    if (!(c.cutBar2 && beat / c.numerator == 1))
      expected.push_back(beat);
  }
  std::vector<std::pair<unsigned, std::int64_t>> played;  // beat, time
  for (const CapturedMidiEvent& event : result.captured) {
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      played.emplace_back(event.data1 - 40u, event.timeUs);
  }
  ASSERT_EQ(played.size(), expected.size());
  const double beatUs = 500000.0 * 4 / denominator;
  for (size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE("beat " + std::to_string(expected[i]));
    EXPECT_EQ(played[i].first, expected[i]);
    // A MIDI clock is 20833 us: a note a clock early or late is far outside.
    EXPECT_NEAR(static_cast<double>(played[i].second - played[0].second), static_cast<double>(i) * beatUs, 50.0);
  }
}

std::vector<TempoCase> TempoCases() {
  std::vector<TempoCase> cases;
  for (const std::uint16_t resolution : {96, 120, 128, 192, 256, 384, 480, 512, 960, 1024}) {
    for (const auto& [numerator, power] : {std::pair<std::uint8_t, std::uint8_t>{4, 2}, {3, 2}, {6, 3}, {7, 3}, {5, 4}})
      cases.push_back({resolution, numerator, power, false});
    cases.push_back({resolution, 4, 2, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TempoAtEveryResolution, ::testing::ValuesIn(TempoCases()), PrintTempoCase);

using qarn::showbuild::test::BuildNotesShow;
using qarn::showbuild::test::MidiTrack;
using qarn::showbuild::test::NoteEnd;
using qarn::showbuild::test::NoteEnds;
using qarn::showbuild::test::NoteOn;
using qarn::showbuild::test::NotesSong;
using qarn::showbuild::test::Text;

std::string PrintNoteEnds(NoteEnds ends) { return ends == NoteEnds::NoteOff ? "note_offs" : "velocity_0"; }

struct NoteEndCase {
  std::uint16_t ticksPerQuarter;
  NoteEnds ends;
  const char* play;  // "from" bar 3, a "repeat" or "vamp" of bars 3 and 4, or a "cut" of them
};

using NoteEndsAtEveryResolution = BuiltShowRun<NoteEndCase>;

// Eight whole-bar chords of three notes, each ended on the next bar line by note-off
// messages or by note-ons of velocity 0 (as most files end notes). Wherever playback
// lands on a bar line (a start there, a repeat's or vamp's jump back, a cut's end) the
// chord that ended on it is not struck again: each bar's chord sounds once a pass.
TEST_P(NoteEndsAtEveryResolution, TheChordThatEndedWherePlaybackLandsIsNotStruck) {
  const NoteEndCase& c = GetParam();
  const std::string_view play = c.play;
  NotesSong song;
  song.ticksPerQuarter = c.ticksPerQuarter;
  song.chord = 3;
  song.ends = c.ends;
  if (play == "cut")
    song.events = R"({"kind": "cut", "start": "3", "end": "5"})";
  else if (play != "from")
    song.events = R"({"kind": ")" + std::string(play) + R"(", "start": "3", "end": "5", "count": 2})";
  PlayOptions options;
  options.showFolder = BuildNotesShow(m_dir.path(), song);
  if (play == "from")
    options.fromBar = "3";
  options.fast = true;
  options.seconds = 60.0;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song");

  std::map<unsigned, int> expected;
  for (unsigned bar = play == "from" ? 3 : 1; bar <= song.bars; ++bar) {
    const bool inside = bar == 3 || bar == 4;
    if (!(inside && play == "cut"))
      expected[bar] = inside && play != "from" ? 6 : 3;
  }
  std::map<unsigned, int> struck;  // chord notes struck per bar
  for (const CapturedMidiEvent& event : result.captured) {
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      ++struck[(event.data1 - 60u) % 24];
  }
  EXPECT_EQ(struck, expected);
}

std::vector<NoteEndCase> NoteEndCases() {
  std::vector<NoteEndCase> cases;
  for (const std::uint16_t resolution : {96, 100, 256, 480, 1024}) {
    for (const NoteEnds ends : {NoteEnds::NoteOff, NoteEnds::VelocityZero}) {
      for (const char* play : {"from", "repeat", "vamp", "cut"})
        cases.push_back({resolution, ends, play});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, NoteEndsAtEveryResolution, ::testing::ValuesIn(NoteEndCases()),
                         [](const ::testing::TestParamInfo<NoteEndCase>& info) {
                           return std::to_string(info.param.ticksPerQuarter) + "_" + PrintNoteEnds(info.param.ends) +
                                  "_" + info.param.play;
                         });

using TranspositionAtEveryResolution = BuiltShowRun<std::tuple<std::uint16_t, NoteEnds>>;

// Note-ons per MIDI channel, in the order sent; a note struck again while it sounds
// on its channel is counted apart.
struct Struck {
  std::map<int, std::vector<int>> pitches;
  int whileSounding = 0;
};

Struck StruckNotes(const std::vector<CapturedMidiEvent>& captured) {
  Struck struck;
  std::set<std::pair<int, int>> sounding;
  for (const CapturedMidiEvent& event : captured) {
    const int kind = event.status & 0xF0;
    const std::pair<int, int> note{event.status & 0x0F, event.data1};
    if (kind == 0x90 && event.data2 > 0) {
      struck.pitches[note.first].push_back(event.data1);
      struck.whileSounding += sounding.insert(note).second ? 0 : 1;
    } else if (kind == 0x80 || kind == 0x90) {
      sounding.erase(note);
    }
  }
  return struck;
}

// A transposition of 2 over bars 3 and 4, while a snare (channel 10) and a bass note
// (channel 2) are held over bars 1 to 6 beside the piano's whole-bar notes. Drum notes
// are never transposed, so the snare is struck once; the held bass note is released
// and struck again at each change of transposition, at the pitch in force; the piano's
// notes that end on a bar line where the transposition changes are not struck again
// (it takes effect at its own tick, not a clock before); no note is struck while it
// sounds.
TEST_P(TranspositionAtEveryResolution, AHeldDrumNoteIsStruckOnceAndPitchedNotesFollowTheTransposition) {
  const auto [resolution, ends] = GetParam();
  NotesSong song;
  song.ticksPerQuarter = resolution;
  song.ends = ends;
  song.events = R"({"kind": "transpose", "start": "3", "end": "5", "semitones": 2})";
  const std::uint32_t bar7 = 6 * song.BarTicks();
  MidiTrack drums;
  drums.events = {Text(0, qarn::midifile::kMetaTrackName, "Drums"), NoteOn(0, 9, 38), NoteEnd(bar7, 9, 38, ends)};
  MidiTrack bass;
  bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass"), NoteOn(0, 1, 40), NoteEnd(bar7, 1, 40, ends)};
  song.moreTracks = {drums, bass};
  PlayOptions options;
  options.showFolder = BuildNotesShow(m_dir.path(), song);
  options.fast = true;
  options.seconds = 60.0;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song");

  const Struck struck = StruckNotes(result.captured);
  EXPECT_EQ(struck.pitches.at(9), std::vector<int>{38});
  EXPECT_EQ(struck.pitches.at(1), (std::vector<int>{40, 42, 40}));
  EXPECT_EQ(struck.pitches.at(0), (std::vector<int>{61, 62, 65, 66, 65, 66, 67, 68}));
  EXPECT_EQ(struck.whileSounding, 0);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TranspositionAtEveryResolution,
                         ::testing::Combine(::testing::Values(100, 256, 480, 1024),
                                            ::testing::Values(NoteEnds::NoteOff, NoteEnds::VelocityZero)),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "_" +
                                  PrintNoteEnds(std::get<1>(info.param));
                         });

// A run from a bar reports the state where it starts: not the bar and the flow
// control of the song's start (here a vamp over bars 1 and 2) that the seek leaves.
TEST(QarnPlayFromABarTest, ReportsOnlyTheStateWhereItStarts) {
  qarn::test::TempDir dir;
  NotesSong song;
  song.events = R"({"kind": "vamp", "start": "1", "end": "3", "count": 2})";
  PlayOptions options;
  options.showFolder = BuildNotesShow(dir.path(), song);
  options.fromBar = "3";
  options.fast = true;
  options.seconds = 2.0;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  SetActiveChangeLog(nullptr);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  const std::vector<std::string> lines = Lines(out.str());
  const auto firstBar =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("bar ", 0) == 0; });
  ASSERT_NE(firstBar, lines.end()) << out.str();
  EXPECT_EQ(*firstBar, "bar 3:1") << out.str();
  for (const std::string& line : lines)
    EXPECT_EQ(line.rfind("flow control", 0), std::string::npos) << out.str();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "song 1"), lines.end()) << out.str();
}

// A loop whose range runs to the song's end turns there like any other: a repeat of
// the last bars, a repeat of the whole song (selected whole, then repeated), a vamp of
// three passes over the last bar. The song ends once no loop turns at its end.
struct EndLoopCase {
  std::uint16_t ticksPerQuarter;
  const char* kind;  // "repeat" or "vamp"
  unsigned first;    // the loop's first bar; it runs to the song's end
  int passes;
};

std::string PrintEndLoopCase(const ::testing::TestParamInfo<EndLoopCase>& info) {
  return std::to_string(info.param.ticksPerQuarter) + "_" + info.param.kind + "_from_" +
         std::to_string(info.param.first) + "_x" + std::to_string(info.param.passes);
}

using LoopsToTheSongsEnd = BuiltShowRun<EndLoopCase>;

TEST_P(LoopsToTheSongsEnd, TurnAtTheEndAndTheSongEndsAfterTheLastPass) {
  const EndLoopCase& c = GetParam();
  constexpr unsigned kBars = 6;
  // Beyond the song with its loop (bars of 2 s): a loop that never ends meets the limit.
  const std::map<unsigned, int> played = PlayOneJump(m_dir.path(), c.ticksPerQuarter, kBars, c.kind, c.first, kBars + 1,
                                                     c.passes, 2.0 * kBars * (c.passes + 1));
  std::map<unsigned, int> expected;
  for (unsigned b = 1; b <= kBars; ++b)
    expected[b] = b >= c.first ? c.passes : 1;
  EXPECT_EQ(played, expected);
}

std::vector<EndLoopCase> EndLoopCases() {
  std::vector<EndLoopCase> cases;
  for (const std::uint16_t resolution : {100, 256, 480, 1024}) {
    cases.push_back({resolution, "repeat", 5, 2});
    cases.push_back({resolution, "repeat", 1, 2});
    cases.push_back({resolution, "vamp", 6, 3});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, LoopsToTheSongsEnd, ::testing::ValuesIn(EndLoopCases()), PrintEndLoopCase);

// Most files end their last notes, and their tracks, before the final bar line: here six
// bars of 4/4 at 120 (2 s a bar) whose last note ends half a beat before bar 7's line,
// with a bass note held over every bar line. The song ends on that line, 12 s in, and a
// loop or a caesura placed on it is there: a whole-song repeat starts its second pass
// at 12 s, each pass of a vamp over the last bar is a whole bar, a caesura there
// holds the song at 12 s. At resolutions of whole and of uneven clocks, with note-offs
// and with note-ons of velocity 0.
struct ShortEndCase {
  std::uint16_t ticksPerQuarter;
  NoteEnds ends;
};

class ASongWhoseLastNoteEndsBeforeItsFinalBarLine : public ::testing::TestWithParam<ShortEndCase> {
 protected:
  static constexpr unsigned kBars = 6;
  static constexpr std::int64_t kBarUs = 2'000'000;

  void TearDown() override { SetActiveChangeLog(nullptr); }

  NotesSong Song(const std::string& events) const {
    NotesSong song;
    song.ticksPerQuarter = GetParam().ticksPerQuarter;
    song.bars = kBars;
    song.ends = GetParam().ends;
    song.lastNoteShort = song.BeatTicks() / 2;
    song.events = events;
    // Bass notes from the middle of each bar to the middle of the next; the last one
    // ends with the piano's.
    const std::uint32_t bar = song.BarTicks();
    const std::uint32_t lastEvent = kBars * bar - song.lastNoteShort;
    MidiTrack bass;
    bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass")};
    for (unsigned b = 0; b < kBars; ++b) {
      const std::uint32_t on = b * bar + bar / 2;
      const auto pitch = static_cast<std::uint8_t>(36 + b);
      bass.events.push_back(NoteOn(on, 1, pitch));
      bass.events.push_back(NoteEnd(b + 1 < kBars ? on + bar : lastEvent, 1, pitch, song.ends));
    }
    bass.endTick = lastEvent;
    song.moreTracks = {bass};
    return song;
  }

  // Builds the song with the change-log events given into a folder of its own and
  // plays it through qarn-play --fast, for at most a minute of song time.
  qarn::play::PlayResult Play(const std::string& name, const std::string& events) {
    PlayOptions options;
    options.showFolder = BuildNotesShow(m_dir.path() / name, Song(events));
    options.fast = true;
    options.seconds = 60.0;
    std::ostringstream out, err;
    auto result = RunPlay(options, out, err);
    EXPECT_EQ(result.exitCode, 0) << err.str();
    SetActiveChangeLog(nullptr);
    return result;
  }

  // The change log the builder wrote into the show folder.
  static CL::ChangeLog ReadLog(const std::string& show) {
    for (const auto& entry : std::filesystem::directory_iterator(show)) {
      if (entry.path().extension() == ".logdata")
        return CL::ChangeLog(entry.path().string(), qarn_sec::KeyPathForShow(show));
    }
    throw std::runtime_error("no change log in " + show);
  }

  // When each bar's piano note was struck, by bar (from 1).
  static std::map<unsigned, std::vector<std::int64_t>> StrikeTimes(const std::vector<CapturedMidiEvent>& captured) {
    std::map<unsigned, std::vector<std::int64_t>> times;
    for (const CapturedMidiEvent& event : captured) {
      if (event.status == 0x90 && event.data2 > 0)
        times[event.data1 - 60u].push_back(event.timeUs);
    }
    return times;
  }

  // Each bar's strikes at the times its bar starts on the passes that play it.
  static void ExpectStrikes(const std::map<unsigned, std::vector<std::int64_t>>& played,
                            const std::map<unsigned, std::vector<std::int64_t>>& barStarts) {
    ASSERT_EQ(played.size(), barStarts.size());
    for (const auto& [bar, starts] : barStarts) {
      SCOPED_TRACE("bar " + std::to_string(bar));
      ASSERT_EQ(played.at(bar).size(), starts.size());
      for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(played.at(bar)[i], starts[i], 2) << "pass " << i + 1;
    }
  }

  qarn::test::TempDir m_dir;
};

TEST_P(ASongWhoseLastNoteEndsBeforeItsFinalBarLine, EndsOnThatLineWhereItsLoopsTurnAndItsCaesuraHolds) {
  const std::int64_t line = kBars * kBarUs;  // 12 s
  std::map<unsigned, std::vector<std::int64_t>> once;
  for (unsigned b = 1; b <= kBars; ++b)
    once[b] = {(b - 1) * kBarUs};
  {
    SCOPED_TRACE("no edit");
    const auto result = Play("plain", "");
    EXPECT_EQ(result.endReason, "end of song");
    ExpectStrikes(StrikeTimes(result.captured), once);
    // The rest of the last bar plays out: the song ends on the line.
    ASSERT_FALSE(result.captured.empty());
    EXPECT_NEAR(result.captured.back().timeUs, line, 2);
  }
  {
    SCOPED_TRACE("the whole song repeated");
    const auto result = Play("repeat", R"({"kind": "repeat", "start": "1", "end": "7", "count": 2})");
    EXPECT_EQ(result.endReason, "end of song");
    std::map<unsigned, std::vector<std::int64_t>> twice;
    for (unsigned b = 1; b <= kBars; ++b)
      twice[b] = {(b - 1) * kBarUs, line + (b - 1) * kBarUs};
    ExpectStrikes(StrikeTimes(result.captured), twice);
    ASSERT_FALSE(result.captured.empty());
    EXPECT_NEAR(result.captured.back().timeUs, 2 * line, 2);
  }
  {
    SCOPED_TRACE("a vamp of three passes over the last bar");
    const auto result = Play("vamp", R"({"kind": "vamp", "start": "6", "end": "7", "count": 3})");
    EXPECT_EQ(result.endReason, "end of song");
    std::map<unsigned, std::vector<std::int64_t>> vamped = once;
    vamped[kBars] = {line - kBarUs, line, line + kBarUs};
    ExpectStrikes(StrikeTimes(result.captured), vamped);
    ASSERT_FALSE(result.captured.empty());
    EXPECT_NEAR(result.captured.back().timeUs, line + 2 * kBarUs, 2);
  }
  {
    SCOPED_TRACE("a caesura on the final line");
    const auto result = Play("caesura", R"({"kind": "caesura", "at": "7"})");
    // Stored on the line, and held there: playback rests at 12 s.
    const CL::ChangeLog log = ReadLog((m_dir.path() / "caesura" / "show").string());
    ASSERT_EQ(log.GetSongLog("1").GetCaesuras().size(), 1u);
    EXPECT_EQ(log.GetSongLog("1").GetCaesuras()[0].abs_time(), kBars * Song("").BarTicks());
    EXPECT_EQ(result.endReason, "resting");
    ExpectStrikes(StrikeTimes(result.captured), once);
    // The output stops once the last clock before the line has played; what the
    // player sends as it stops goes out at that clock's time.
    ASSERT_FALSE(result.captured.empty());
    EXPECT_NEAR(result.captured.back().timeUs, line - kBarUs / 4 / 24, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, ASongWhoseLastNoteEndsBeforeItsFinalBarLine,
    ::testing::Values(ShortEndCase{100, NoteEnds::VelocityZero}, ShortEndCase{100, NoteEnds::NoteOff},
                      ShortEndCase{480, NoteEnds::VelocityZero}, ShortEndCase{480, NoteEnds::NoteOff},
                      ShortEndCase{960, NoteEnds::VelocityZero}, ShortEndCase{256, NoteEnds::NoteOff}),
    [](const ::testing::TestParamInfo<ShortEndCase>& info) {
      return std::to_string(info.param.ticksPerQuarter) + "_" + PrintNoteEnds(info.param.ends);
    });

// Every beat played is shown, in order, up to where playback rests or the song ends:
// the beats still on their way to the display when the music stops (its delay is
// longer than a beat of 4/16 at 120) come before the position where it rests, and the
// caesura's status stands between them. Nothing of the run's own stop follows.
struct ShownCase {
  std::uint16_t ticksPerQuarter;
  const char* caesura;  // where it stands ("" for none: the song ends)
  bool fast;
  NoteEnds ends = NoteEnds::NoteOff;
};

std::string PrintShownCase(const ::testing::TestParamInfo<ShownCase>& info) {
  std::string at = *info.param.caesura ? info.param.caesura : "end";
  std::replace(at.begin(), at.end(), ':', '_');
  return std::to_string(info.param.ticksPerQuarter) + "_" + at + (info.param.fast ? "_fast" : "_real_time") + "_" +
         PrintNoteEnds(info.param.ends);
}

using BeatsShownAtEveryResolution = BuiltShowRun<ShownCase>;

TEST_P(BeatsShownAtEveryResolution, EveryBeatPlayedIsShownInOrderUpToWherePlaybackRests) {
  const ShownCase& c = GetParam();
  constexpr unsigned kBars = 4;
  const std::string caesura = c.caesura;
  NotesSong song;
  song.ticksPerQuarter = c.ticksPerQuarter;
  song.bars = kBars;
  song.numerator = 4;
  song.power = 4;
  song.perBeat = true;
  song.ends = c.ends;
  song.events = caesura.empty() ? "" : R"({"kind": "caesura", "at": ")" + caesura + R"("})";
  PlayOptions options;
  options.showFolder = BuildNotesShow(m_dir.path(), song);
  options.fast = c.fast;
  options.seconds = 10.0;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, caesura.empty() ? "end of song" : "resting") << out.str();
  std::vector<std::string> shown;
  bool playing = false;
  for (const std::string& line : Lines(out.str())) {
    playing = playing || line == "playing";
    if (playing && (line.rfind("bar ", 0) == 0 || line.rfind("flow control", 0) == 0))
      shown.push_back(line);
  }
  // Each beat after 1:1 up to the caesura's (where it rests), or to the last beat.
  const std::string rest = caesura.empty() ? "" : caesura.find(':') == std::string::npos ? caesura + ":1" : caesura;
  std::vector<std::string> expected;
  for (unsigned bar = 1; bar <= kBars && (expected.empty() || expected.back() != "bar " + rest); ++bar) {
    for (unsigned beat = 1; beat <= 4; ++beat) {
      const std::string at = std::to_string(bar) + ":" + std::to_string(beat);
      if (at == rest)
        expected.push_back("flow control caesura");
      if (at != "1:1")
        expected.push_back("bar " + at);
      if (at == rest)
        break;
    }
  }
  EXPECT_EQ(shown, expected) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, BeatsShownAtEveryResolution,
                         ::testing::Values(ShownCase{100, "3", true}, ShownCase{100, "3:2", true},
                                           ShownCase{100, "", true, NoteEnds::VelocityZero}, ShownCase{480, "3", true},
                                           ShownCase{480, "3:2", true, NoteEnds::VelocityZero}, ShownCase{480, "", true},
                                           ShownCase{256, "3:2", true}, ShownCase{256, "", true},
                                           ShownCase{100, "3:2", false}, ShownCase{480, "", false},
                                           ShownCase{256, "3", false, NoteEnds::VelocityZero}),
                         PrintShownCase);

}  // namespace
