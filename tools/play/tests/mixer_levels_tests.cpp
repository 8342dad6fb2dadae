// The mix a user sets is the mix heard: a song whose tracks set their own volume, pan
// and program at their start (as a DAW exports them) and fade their volume at the end,
// with a guitar's fader and pan moved in the mixer and a bass left alone, played by
// qarn-play --fast from its show folder and its "mixersettings". Before every note the
// guitar's volume is the file's level moved by the fader (its fade too), and its pan
// the mixer's; the bass plays exactly as the file says. At Play from the start, after
// a repeat's turn, a cut's jump and a start mid-song.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/active_change_log.h"
#include "kit/format.h"
#include "platform/mme/manual_timer.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"
#include "tools/play/play_session.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora2_interface/velora2_interface.h"

namespace {

using qarn::play::CapturedMidiEvent;
using qarn::play::PlayOptions;
using qarn::play::RunPlay;
using qarn::showbuild::test::BuildNotesShow;
using qarn::showbuild::test::EditOfBars3And4;
using qarn::showbuild::test::MidiTrack;
using qarn::showbuild::test::NoteEnd;
using qarn::showbuild::test::NoteEnds;
using qarn::showbuild::test::NoteOn;
using qarn::showbuild::test::NotesSong;
using qarn::showbuild::test::Text;
using qarn::showbuild::test::Voice;

constexpr std::uint8_t kGuitar = 1, kBass = 2;  // channels (from 0) and track ids
constexpr unsigned kBars = 8;

// Eight bars of 4/4; the guitar strikes 40 + bar and the bass 30 + bar in each bar, on
// its first beat. Both set program, volume and pan at tick 0; the guitar's volume
// fades to 80 in bar 7 and 60 in bar 8, the bass's to 70 in bar 8. Notes end with
// velocity-0 note-ons (running status).
NotesSong LevelsSong(const std::string& events) {
  NotesSong song;
  song.ends = NoteEnds::VelocityZero;
  song.bars = kBars;
  song.events = events;
  const std::uint32_t bar = song.BarTicks();
  MidiTrack guitar, bass;
  guitar.events = {Text(0, qarn::midifile::kMetaTrackName, "Guitar"), Voice(0, 0xC0 | kGuitar, {24}),
                   Voice(0, 0xB0 | kGuitar, {7, 100}), Voice(0, 0xB0 | kGuitar, {10, 30})};
  bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass"), Voice(0, 0xC0 | kBass, {33}),
                 Voice(0, 0xB0 | kBass, {7, 110}), Voice(0, 0xB0 | kBass, {10, 20})};
  for (unsigned b = 1; b <= kBars; ++b) {
    const std::uint32_t line = (b - 1) * bar;
    if (b == 7)
      guitar.events.push_back(Voice(line, 0xB0 | kGuitar, {7, 80}));
    if (b == 8) {
      guitar.events.push_back(Voice(line, 0xB0 | kGuitar, {7, 60}));
      bass.events.push_back(Voice(line, 0xB0 | kBass, {7, 70}));
    }
    guitar.events.push_back(NoteOn(line, kGuitar, static_cast<std::uint8_t>(40 + b)));
    guitar.events.push_back(NoteEnd(line + bar / 2, kGuitar, static_cast<std::uint8_t>(40 + b), song.ends));
    bass.events.push_back(NoteOn(line, kBass, static_cast<std::uint8_t>(30 + b)));
    bass.events.push_back(NoteEnd(line + bar / 2, kBass, static_cast<std::uint8_t>(30 + b), song.ends));
  }
  guitar.endTick = bass.endTick = kBars * bar;
  song.moreTracks = {guitar, bass};
  return song;
}

// Moves the guitar's fader to half the file's level (volume 45 of the 90 that plays the
// file as written: 50 heard at the start, where the file says 100) and its pan to 100,
// as the mixer screen does, and saves the mix.
void MixTheGuitar(const std::string& show, const std::filesystem::path& settings) {
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  std::filesystem::create_directories(settings);
  qarn::mme::ManualTimer timer;
  qarn::mme::VirtualMidiBackend backend;
  {
    qarn::Velora2Interface mixer(show, settings.string(), nullptr, MidiPlayerDevices{&timer, &backend});
    mixer.LoadSong("1");
    ASSERT_EQ(mixer.GetTrackVolume(kGuitar), 90) << "the file's level, untouched";
    ASSERT_EQ(mixer.GetTrackPan(kGuitar), 30);
    mixer.SetTrackVolume(kGuitar, 45);
    mixer.SetTrackPan(kGuitar, 100);
    EXPECT_EQ(mixer.GetTrackVolume(kGuitar), 45);
    EXPECT_EQ(mixer.GetTrackPan(kGuitar), 100);
    EXPECT_EQ(mixer.GetTrackVolume(kBass), 90);
  }
  SetActiveChangeLog(nullptr);
}

struct Heard {
  int volume = -1;  // the channel's last controller 7, or -1
  int pan = -1;     // its last controller 10
};

// Per channel, the volume and pan in force at each note struck, in order, as
// "pitch:volume/pan".
std::map<int, std::vector<std::string>> LevelsAtNotes(const std::vector<CapturedMidiEvent>& captured) {
  std::map<int, Heard> heard;
  std::map<int, std::vector<std::string>> notes;
  for (const CapturedMidiEvent& event : captured) {
    const int channel = event.status & 0x0F;
    const int kind = event.status & 0xF0;
    if (kind == 0xB0 && event.data1 == 7)
      heard[channel].volume = event.data2;
    else if (kind == 0xB0 && event.data1 == 10)
      heard[channel].pan = event.data2;
    else if (kind == 0x90 && event.data2 > 0)
      notes[channel].push_back(kit::format("%d:%d/%d", event.data1, heard[channel].volume, heard[channel].pan));
  }
  return notes;
}

// The run to its end, as fast as it plays; what it said on error is shown when it fails.
qarn::play::PlayResult PlayThrough(PlayOptions options) {
  options.fast = true;
  options.seconds = 60.0;
  std::ostringstream out, err;
  qarn::play::PlayResult result = RunPlay(options, out, err);
  EXPECT_EQ(result.exitCode, 0) << err.str();
  return result;
}

struct LevelsCase {
  const char* play;            // "start", a "repeat" of bars 3 and 4, a "cut" of them, "from" bar 5
  std::vector<unsigned> bars;  // the bars played, in order
};

void PrintTo(const LevelsCase& c, std::ostream* out) { *out << c.play; }

class MixerLevelsAsPlayed : public ::testing::TestWithParam<LevelsCase> {
 protected:
  void TearDown() override { SetActiveChangeLog(nullptr); }
  qarn::test::TempDir m_dir;
};

TEST_P(MixerLevelsAsPlayed, HoldOverTheFilesOwnWhereverTheTrackPlays) {
  const LevelsCase& c = GetParam();
  const std::string_view play = c.play;
  const std::string events = EditOfBars3And4(play);
  PlayOptions options;
  options.showFolder = BuildNotesShow(m_dir.path(), LevelsSong(events));
  MixTheGuitar(options.showFolder, m_dir.path() / "settings");
  if (play == "from")
    options.fromBar = "5";
  const auto result = PlayThrough(options);
  ASSERT_EQ(result.exitCode, 0);

  // The guitar: the file's 100, 80 and 60 at half (50, 40, 30), panned to 100. The
  // bass: the file's 110 and 70, panned to 20.
  std::vector<std::string> guitar, bass;
  for (const unsigned b : c.bars) {
    guitar.push_back(kit::format("%u:%d/100", 40 + b, b < 7 ? 50 : b == 7 ? 40 : 30));
    bass.push_back(kit::format("%u:%d/20", 30 + b, b < 8 ? 110 : 70));
  }
  const auto notes = LevelsAtNotes(result.captured);
  EXPECT_EQ(notes.count(kGuitar) ? notes.at(kGuitar) : std::vector<std::string>{}, guitar);
  EXPECT_EQ(notes.count(kBass) ? notes.at(kBass) : std::vector<std::string>{}, bass);
}

// The instrument the mixer chooses goes out when the song loads, before any clock, and
// the file's own program is held back where the track plays: the capture holds the
// choice from the load on, ahead of the track's first note. On the song the show opens
// on, and on a song the run loads itself and starts mid-song.
TEST(MixerInstrumentAsPlayed, TheChoiceIsCapturedFromTheSongsLoad) {
  constexpr std::uint8_t kElectricPiano1 = 4;
  for (const bool loadedByTheRun : {false, true}) {
    SCOPED_TRACE(loadedByTheRun ? "--song 1 --from 5" : "the song the show opens on");
    qarn::test::TempDir dir;
    PlayOptions options;
    options.showFolder = BuildNotesShow(dir.path(), LevelsSong(""));
    {
      qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
      std::filesystem::create_directories(dir.path() / "settings");
      qarn::mme::ManualTimer timer;
      qarn::mme::VirtualMidiBackend backend;
      qarn::Velora2Interface mixer(options.showFolder, (dir.path() / "settings").string(), nullptr,
                                   MidiPlayerDevices{&timer, &backend});
      mixer.SetTrackProgramId(kGuitar, kElectricPiano1);
    }
    SetActiveChangeLog(nullptr);
    if (loadedByTheRun) {
      options.song = "1";
      options.fromBar = "5";
    }
    const auto result = PlayThrough(options);
    ASSERT_EQ(result.exitCode, 0);

    // The guitar's programs up to its first note, then that note.
    std::vector<std::string> guitar;
    for (const CapturedMidiEvent& event : result.captured) {
      if (event.port != 0 || (event.status & 0x0F) != kGuitar)
        continue;
      if ((event.status & 0xF0) == 0xC0) {
        guitar.push_back(kit::format("program %d at %lld", event.data1, static_cast<long long>(event.timeUs)));
      } else if ((event.status & 0xF0) == 0x90 && event.data2 > 0) {
        guitar.push_back(kit::format("note %d", event.data1));
        break;
      }
    }
    EXPECT_EQ(guitar, (std::vector<std::string>{"program 4 at 0", loadedByTheRun ? "note 45" : "note 41"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Plays, MixerLevelsAsPlayed,
                         ::testing::Values(LevelsCase{"start", {1, 2, 3, 4, 5, 6, 7, 8}},
                                           LevelsCase{"repeat", {1, 2, 3, 4, 3, 4, 5, 6, 7, 8}},
                                           LevelsCase{"cut", {1, 2, 5, 6, 7, 8}}, LevelsCase{"from", {5, 6, 7, 8}}),
                         [](const ::testing::TestParamInfo<LevelsCase>& info) { return std::string(info.param.play); });

}  // namespace
