// The demo show as the build made it: read back through the security library and
// checked against what the demo promises and against its own MIDI files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/show_data.h"
#include "kit/files.h"
#include "kit/path.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"
#include "tools/play/play_session.h"
#include "tools/showbuild/show_summary.h"

namespace {

namespace fs = std::filesystem;

class DemoShow : public ::testing::Test {
 protected:
  DemoShow() { qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered); }
  ~DemoShow() override { qarn::core::SetContentCodec(nullptr); }

  static std::string FileWith(const std::string& extension) {
    for (const auto& name : kit::listdir(QARN_DEMO_SHOW)) {
      if (kit::path::extension(name) == extension)
        return kit::path::Join(QARN_DEMO_SHOW, name);
    }
    return {};
  }
  static std::string KeyPath() { return qarn_sec::KeyPathForShow(QARN_DEMO_SHOW); }
};

TEST_F(DemoShow, HoldsWhatTheDemoPromises) {
  const qarn_midi::ShowData show(FileWith(".showdata"), KeyPath());
  // Numeric song order, letters after their number.
  EXPECT_EQ(show.GetSongNumbers(), (std::vector<std::string>{"1", "2", "10", "10A"}));

  std::set<std::uint8_t> ports;
  bool drums = false;
  bool pages = true;
  for (const auto& [number, song] : show.GetSongs()) {
    SCOPED_TRACE(number);
    EXPECT_EQ(song->FindUnplayableReason(), "");
    pages = pages && !song->GetTimeline().GetPageNums().empty();
    for (const auto& [id, track] : song->GetVoiceData()) {
      ports.insert(static_cast<std::uint8_t>(id / 16));
      drums = drums || (track->GetChannel() == 9 && !track->GetEvents().empty());
    }
  }
  EXPECT_TRUE(pages);
  EXPECT_EQ(ports, (std::set<std::uint8_t>{0, 1}));
  EXPECT_TRUE(drums);

  const auto& overture = show.GetSongData("1").GetTimeline();
  EXPECT_GE(overture.GetTempos().size(), 2u);
  EXPECT_GE(overture.GetMeters().size(), 2u);
  EXPECT_GE(overture.GetKeys().size(), 2u);
  EXPECT_NE(overture.GetMeters()[0].numerator, overture.GetMeters()[1].numerator);
}

TEST_F(DemoShow, InitialChangeLogHoldsEveryEditKind) {
  const CL::ChangeLog log(FileWith(".logdata"), KeyPath());
  EXPECT_EQ(log.GetVersion().GetAsString(), "1.0");
  EXPECT_EQ(log.GetSongLogs().size(), 4u);
  const auto& song = log.GetSongLog("1");
  EXPECT_EQ(song.GetVamps().size(), 1u);
  ASSERT_EQ(song.GetRepeats().size(), 1u);
  // The count is the number of passes: two, so the repeat is heard.
  EXPECT_EQ(song.GetRepeats().front().int_value(), 2);
  EXPECT_EQ(song.GetCuts().size(), 1u);
  EXPECT_EQ(song.GetCaesuras().size(), 1u);
  EXPECT_EQ(song.GetFermatas().size(), 1u);
  EXPECT_EQ(song.GetTempoScales().size(), 1u);
  EXPECT_EQ(song.GetTranspositions().size(), 1u);
  EXPECT_EQ(song.GetClicks().size(), 1u);
  EXPECT_GE(song.GetMarkers().size(), 2u);
}

// Note-ons (velocity above 0) per track id (port × 16 + channel) of a Standard MIDI
// File, read straight from its bytes: a check on the builder that does not share its
// MIDI file reader.
std::map<std::uint16_t, std::size_t> CountNoteOnsInFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at))) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at + 1))) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at + 2))) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at + 3)));
  };
  std::map<std::uint16_t, std::size_t> counts;
  std::size_t chunk = 0;
  while (chunk + 8 <= bytes.size()) {
    const std::size_t begin = chunk + 8;
    const std::size_t end = begin + u32(chunk + 4);
    if (bytes.compare(chunk, 4, "MTrk") == 0) {
      std::size_t at = begin;
      auto byte = [&] { return static_cast<std::uint8_t>(bytes.at(at++)); };
      auto number = [&] {  // variable-length quantity
        std::uint32_t value = 0;
        std::uint8_t b = 0;
        do {
          b = byte();
          value = value << 7 | (b & 0x7F);
        } while (b & 0x80);
        return value;
      };
      std::uint8_t running = 0;  // running status: the last voice status
      std::uint8_t port = 0;
      while (at < end) {
        number();  // delta time
        const std::uint8_t status = (static_cast<std::uint8_t>(bytes.at(at)) & 0x80) ? byte() : running;
        if (status == 0xFF) {
          const std::uint8_t type = byte();
          const std::uint32_t length = number();
          if (type == 0x21 && length == 1)
            port = static_cast<std::uint8_t>(bytes.at(at));
          at += length;
        } else if (status == 0xF0 || status == 0xF7) {
          at += number();
        } else {
          running = status;
          const bool oneDataByte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
          byte();
          const std::uint8_t second = oneDataByte ? 0 : byte();
          if ((status & 0xF0) == 0x90 && second > 0)
            ++counts[static_cast<std::uint16_t>(port * 16 + (status & 0x0F))];
        }
      }
    }
    chunk = end;
  }
  return counts;
}

// The show is stored enciphered, and holds the songs as the generator composed them:
// bar counts written here by hand from the generator's plan, and note-ons per port
// and channel as counted in the MIDI files' bytes. Bass, strings and drums follow
// fixed rules, so their counts are known by hand too: a bass note on every beat, a
// three-note chord on every bar, three drum notes on every beat (the last bar plays
// only its first beat).
TEST_F(DemoShow, IsEncipheredAndMatchesItsMidiFiles) {
  EXPECT_EQ(qarn::core::ReadContentFile(FileWith(".showdata"), qarn::core::ContentKind::ShowData, KeyPath())
                .substr(0, qarn_midi::ShowData::magic.size()),
            qarn_midi::ShowData::magic);
  qarn::core::SetContentCodec(nullptr);  // the plain codec sees the stored bytes
  EXPECT_FALSE(qarn::core::ReadContentFile(FileWith(".showdata"), qarn::core::ContentKind::ShowData, KeyPath())
                   .starts_with(qarn_midi::ShowData::magic));
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);

  constexpr std::uint16_t kPiano = 1, kBass = 16, kDrums = 9;
  struct Expected {
    const char* file;
    std::size_t bars;
    std::map<std::uint16_t, std::size_t> fixedNoteOns;  // the tracks that follow fixed rules
    std::size_t melodyBeats;                            // beats with a melody note: one note, or two eighths
  };
  const std::map<std::string, Expected> expected = {
      // 8 bars of 4/4 and 8 of 3/4: 56 beats.
      {"1", {"1-overture.mid", 16, {{kPiano, 48}, {kBass, 56}, {kDrums, 3 * (56 - 2)}}, 56 - 2}},
      // 8 bars of 6/8: 48 beats, no drums.
      {"2", {"2-lantern-song.mid", 8, {{kPiano, 24}, {kBass, 48}}, 48 - 5}},
      // 8 bars of 3/4: 24 beats.
      {"10", {"10-tide-waltz.mid", 8, {{kPiano, 24}, {kBass, 24}, {kDrums, 3 * (24 - 2)}}, 24 - 2}},
      // 4 bars of 4/4, melody and drums only, all on port 0.
      {"10A", {"10A-tide-waltz-playoff.mid", 4, {{kDrums, 3 * (16 - 3)}}, 16 - 3}},
  };
  const auto songs = qarn::showbuild::SummarizeShowFolder(QARN_DEMO_SHOW);
  ASSERT_EQ(songs.size(), expected.size());
  for (const auto& song : songs) {
    SCOPED_TRACE(song.number);
    const Expected& want = expected.at(song.number);
    EXPECT_EQ(song.bars, want.bars);
    EXPECT_EQ(song.ticksPerQuarter, 480u);
    std::map<std::uint16_t, std::size_t> counted;
    for (const auto& track : song.tracks)
      counted[track.id] = track.noteOns;
    EXPECT_EQ(counted, CountNoteOnsInFile(kit::path::Join(QARN_DEMO_SOURCES, want.file)));
    for (const auto& [id, noteOns] : want.fixedNoteOns)
      EXPECT_EQ(counted[id], noteOns) << "track " << id;
    // The melody (track 0) walks at random: one note or two eighths a beat.
    EXPECT_GE(counted[0], want.melodyBeats);
    EXPECT_LE(counted[0], 2 * want.melodyBeats);
  }
}

// The overture's repeat as heard: played from bar 4 (after the vamp) until playback
// rests at the caesura of bar 10, the piano's chords (one on each bar's first beat,
// port 0 channel 2) are those of bars 4, 5, 6, 5, 6, 7, 8 and 9. Read from the MIDI
// sent, which fast mode times ideally, so a busy machine cannot change it.
TEST_F(DemoShow, TheOvertureRepeatPlaysBarsFiveAndSixTwice) {
  qarn::test::TempDir scratch;
  const std::string show = (scratch.path() / "show").string();
  fs::copy(QARN_DEMO_SHOW, show, fs::copy_options::recursive);
  qarn::play::PlayOptions options;
  options.showFolder = show;
  options.song = "1";
  options.fromBar = "4";
  options.fast = true;
  options.capturePath = (scratch.path() / "capture.csv").string();
  std::ostringstream out, err;
  const auto result = qarn::play::RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "resting");
  std::map<std::int64_t, std::set<int>> chords;  // by time
  for (const auto& event : result.captured) {
    if (event.port == 0 && event.status == 0x91 && event.data2 > 0)
      chords[event.timeUs].insert(event.data1);
  }
  std::vector<std::set<int>> played;
  for (const auto& [time, notes] : chords)
    played.push_back(notes);
  ASSERT_EQ(played.size(), 8u) << out.str();
  EXPECT_EQ(played[3], played[1]);  // bar 5 again
  EXPECT_EQ(played[4], played[2]);  // bar 6 again
  EXPECT_NE(played[5], played[1]);  // then bar 7
  EXPECT_NE(played[1], played[2]);
}

// Each part is heard on a channel of its own, the drums on port 0's channel 10 (a
// General MIDI synthesiser's drum kit) and the bass alone on port 1, which goes out on
// channel 16: "10" played from bar 7, its last two bars of 3/4. Its piano strikes a
// three-note chord a bar, its bass a note a beat, its drums three notes a beat (one
// beat in the last bar); the melody starts muted.
TEST_F(DemoShow, EachPartIsHeardOnAChannelOfItsOwnTheDrumsOnChannelTen) {
  qarn::test::TempDir scratch;
  qarn::play::PlayOptions options;
  options.showFolder = QARN_DEMO_SHOW;
  options.song = "10";
  options.fromBar = "7";
  options.fast = true;
  options.capturePath = (scratch.path() / "capture.csv").string();
  std::ostringstream out, err;
  const auto result = qarn::play::RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song");
  // Note-ons by port and channel (1 to 16), and the drums' notes.
  std::map<std::pair<unsigned, int>, int> notes;
  std::set<int> drumNotes;
  std::map<std::pair<unsigned, int>, int> programs;
  for (const auto& event : result.captured) {
    const std::pair<unsigned, int> channel{event.port, (event.status & 0x0F) + 1};
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0) {
      ++notes[channel];
      if (channel == std::pair<unsigned, int>{0, 10})
        drumNotes.insert(event.data1);
    } else if ((event.status & 0xF0) == 0xC0) {
      programs[channel] = event.data1;
    }
  }
  EXPECT_EQ(notes, (std::map<std::pair<unsigned, int>, int>{{{0, 2}, 6}, {{0, 10}, 12}, {{1, 16}, 6}}));
  EXPECT_EQ(drumNotes, (std::set<int>{36, 38, 42}));  // bass drum, snare, closed hi-hat
  // The bass plays its acoustic bass; channel 10 keeps its kit.
  EXPECT_EQ(programs, (std::map<std::pair<unsigned, int>, int>{{{0, 2}, 0}, {{1, 16}, 32}}));
}

// The melody stands for the sung line: the mixer starts it muted, and nothing else.
TEST_F(DemoShow, OnlyTheMelodyStartsMuted) {
  for (const auto& song : qarn::showbuild::SummarizeShowFolder(QARN_DEMO_SHOW)) {
    for (const auto& track : song.tracks)
      EXPECT_EQ(track.startsMuted, track.name == "Melody") << song.number << " " << track.name;
  }
}

}  // namespace

namespace {

// The demo's effects: rain over the first bars of the lantern song and a knock after
// them, and two show-wide instances, all naming installed demo effects.
TEST_F(DemoShow, HoldsItsEffectCuesAndInstances) {
  const CL::ChangeLog log(FileWith(".logdata"), KeyPath());
  const auto& lantern = log.GetSongLog("2");
  ASSERT_EQ(lantern.GetSfxs().size(), 1u);
  EXPECT_EQ(lantern.GetSfxs().front().sfx_properties().effectId(), "knock");
  ASSERT_EQ(lantern.GetSfxAmbients().size(), 1u);
  const CL::SfxAmbient& rain = lantern.GetSfxAmbients().front();
  EXPECT_EQ(rain.sfx_properties().effectId(), "rain");
  EXPECT_LT(rain.start(), rain.end());
  EXPECT_LT(rain.end(), lantern.GetSfxs().front().start());
  EXPECT_EQ(rain.sfx_properties().repeats(), -1);

  ASSERT_EQ(log.GetSoundEffects().size(), 2u);
  EXPECT_EQ(log.GetSoundEffects()[0]->EventId(), "sfx.1");
  EXPECT_EQ(log.GetSoundEffects()[0]->sfx_properties().effectId(), "bell");
  EXPECT_EQ(log.GetSoundEffects()[0]->sfx_properties().fadeOut(), 1000);
  EXPECT_EQ(log.GetSoundEffects()[1]->EventId(), "sfx.2");
  EXPECT_EQ(log.GetSoundEffects()[1]->sfx_properties().repeats(), -1);
  EXPECT_EQ(log.GetSoundEffects()[1]->sfx_properties().fadeIn(), 2000);
}

// The installed form: each effect file unscrambles to an Ogg stream; the manifest
// names exactly the three files.
TEST(DemoEffects, AreScrambledOggFilesNamedByTheirManifest) {
  const std::string folder = QARN_DEMO_EFFECTS;
  std::ifstream manifest(folder + "/manifest.json");
  const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
  for (const char* name : {"knock", "bell", "rain"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(text.find(std::string("\"") + name + ".sfx\""), std::string::npos);
    std::ifstream in(folder + "/" + name + ".sfx", std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    for (char& c : head)
      c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xA7);
    EXPECT_EQ(head, "OggS");
  }
}

}  // namespace
