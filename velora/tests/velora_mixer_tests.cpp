// The mixer through the product's interface on the virtual MIDI backend: what the
// mixer operations put on the wire, and that mute and solo survive a restart and
// decide which tracks the command-line player's capture plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "midi_app_core/standard_midi_player.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"
#include "tools/play/play_session.h"
#include "velora/velora_interface.h"

namespace {

struct Wire {
  unsigned port;
  uint8_t status, data1, data2;
};

class VeloraMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QARN_MIDI_BACKEND", "virtual", 1);
    qarn::mme::GetMidiBackend();
    m_backend = qarn::mme::GetVirtualMidiBackend();
    ASSERT_NE(m_backend, nullptr);
    m_backend->SetRecording(true);
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
    std::filesystem::copy(QARN_DEMO_SHOW, m_show.path(), std::filesystem::copy_options::recursive);
  }

  std::unique_ptr<VeloraInterface> Open() {
    MidiPlayerDevices devices;
    devices.backend = m_backend;
    return std::make_unique<VeloraInterface>(m_show.str(), m_settings.str(), devices);
  }

  std::vector<Wire> Sent() const {
    std::vector<Wire> sent;
    for (const auto& event : m_backend->Captured()) {
      if (event.Type() == qarn::mme::kEventShortMessage)
        sent.push_back({event.port, event.Status(), event.Data1(), event.Data2()});
    }
    return sent;
  }

  // The tracks (port × 16 + channel) whose notes sound in the first seconds of song 1,
  // as the command-line player captures them: with "--song 1", or as the song the
  // show opens on.
  std::vector<qarn::play::CapturedMidiEvent> PlaySong1(bool namingTheSong = true) {
    qarn::play::PlayOptions options;
    options.showFolder = m_show.str();
    if (namingTheSong)
      options.song = "1";
    options.fast = true;
    options.seconds = 6.0;
    std::ostringstream out, err;
    const auto result = qarn::play::RunPlay(options, out, err);
    EXPECT_EQ(result.exitCode, 0) << err.str();
    return result.captured;
  }
  std::set<unsigned> TracksPlayedBySong1(bool namingTheSong = true) {
    std::set<unsigned> tracks;
    for (const auto& event : PlaySong1(namingTheSong)) {
      if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
        tracks.insert(event.port * 16 + (event.status & 0x0F));
    }
    return tracks;
  }

  qarn::test::TempDir m_show, m_settings;
  qarn::mme::VirtualMidiBackend* m_backend = nullptr;
};

// Solo as the mixer screen does it: the mixer itself mutes every other track while any
// track is soloed.
void Solo(VeloraInterface& show, uint16_t trackId, bool soloed) { show.SetTrackIsSoloed(trackId, soloed); }

// The volume and pan a port-0 channel has when its first note is struck, as "v/p".
std::string LevelsAtFirstNote(const std::vector<qarn::play::CapturedMidiEvent>& captured, int channel) {
  int volume = -1, pan = -1;
  for (const auto& event : captured) {
    if (event.port != 0 || (event.status & 0x0F) != channel)
      continue;
    if ((event.status & 0xF0) == 0xB0 && event.data1 == 7)
      volume = event.data2;
    else if ((event.status & 0xF0) == 0xB0 && event.data1 == 10)
      pan = event.data2;
    else if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      return std::to_string(volume) + "/" + std::to_string(pan);
  }
  return "no note";
}

TEST_F(VeloraMixerTest, MixerChangesReachTheWireAndMuteAndSoloSurviveARestart) {
  // The melody is a vocal part on port 0 beside the piano and the drums (9); Bass (16)
  // is on port 1, which the output sends on channel 15.
  constexpr uint16_t kMelody = 0, kPiano = 1, kDrums = 9, kBass = 16;
  constexpr unsigned kPort1OnWire = 16 + 15;
  {
    auto show = Open();
    const auto names = show->GetTrackNamesByTrackId();
    ASSERT_EQ(names.at(kMelody), "Melody");
    ASSERT_EQ(names.at(kPiano), "Piano");
    EXPECT_TRUE(show->GetTrackIsVocalTrack(kMelody));
    EXPECT_TRUE(show->GetTrackIsMuted(kMelody));  // vocal parts start muted
    EXPECT_FALSE(show->GetTrackIsVocalTrack(kPiano));
    EXPECT_FALSE(show->GetTrackIsMuted(kPiano));
    EXPECT_FALSE(show->GetTrackIsVocalTrack(kBass));
    EXPECT_EQ(show->GetTrackProgramId(kBass), 32);

    show->SetTrackIsMuted(kMelody, false);
    m_backend->ClearCaptured();
    // Volume and pan go out at once as the levels heard (and hold over the song's own
    // from Play on); a program goes out at once.
    show->SetTrackVolume(kMelody, 100);
    show->SetTrackPan(kMelody, 20);
    show->SetTrackProgramId(kMelody, 200);  // stored as is, sent as a data byte
    show->SetClickVolume(300);              // no click track in this show: nothing sent
    const auto sent = Sent();
    std::vector<Wire> others;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(others),
                 [](const Wire& w) { return !(w.port == 0 && w.status == 0xC0 && w.data1 == 127); });
    EXPECT_EQ(sent.size(), others.size() + 1) << "the program, once";
    const auto isLevel = [](const Wire& w) { return w.port == 0 && w.status == 0xB0 && (w.data1 == 7 || w.data1 == 10); };
    // The pan once; the volume once at most (none when it is the level the track plays at).
    EXPECT_EQ(std::count_if(others.begin(), others.end(), [&](const Wire& w) { return isLevel(w) && w.data1 == 10; }),
              1);
    EXPECT_LE(std::count_if(others.begin(), others.end(), [&](const Wire& w) { return isLevel(w) && w.data1 == 7; }),
              1);
    EXPECT_TRUE(std::any_of(others.begin(), others.end(),
                            [&](const Wire& w) { return isLevel(w) && w.data1 == 10 && w.data2 == 20; }));
    for (const Wire& w : others)  // and only the program's refill's notes-off
      EXPECT_TRUE(isLevel(w) || ((w.status & 0xF0) == 0xB0 && (w.data1 == 123 || w.data1 == 121)))
          << int{w.status} << " " << int{w.data1};
    EXPECT_EQ(show->GetTrackProgramId(kMelody), 200);

    // The solo silences the other tracks at once: their sounding notes are released.
    m_backend->ClearCaptured();
    Solo(*show, kMelody, true);
    const auto released = Sent();
    EXPECT_TRUE(std::any_of(released.begin(), released.end(),
                            [](const Wire& w) { return w.port == 0 && w.status == 0xB1 && w.data1 == 123; }));
  }
  // Only the soloed melody plays, in a run that reads the saved settings.
  EXPECT_EQ(TracksPlayedBySong1(), std::set<unsigned>{kMelody});

  {
    auto show = Open();
    EXPECT_EQ(show->GetTrackVolume(kMelody), 100);
    EXPECT_EQ(show->GetTrackPan(kMelody), 20);
    EXPECT_TRUE(show->GetTrackIsSoloed(kMelody));
    EXPECT_FALSE(show->GetTrackIsMuted(kMelody));
    Solo(*show, kMelody, false);
    show->SetTrackIsMuted(kPiano, true);
  }
  // Un-soloed: the melody (un-muted by the user), the drums and port 1 sound; the piano
  // is muted.
  EXPECT_EQ(TracksPlayedBySong1(), (std::set<unsigned>{kMelody, kDrums, kPort1OnWire}));

  {
    auto show = Open();
    show->ResetMixerToDefaultSettings();
    EXPECT_EQ(show->GetTrackVolume(kMelody), 90);  // the default: the file's own levels
    EXPECT_TRUE(show->GetTrackIsMuted(kMelody));
  }
}

// Song 1 is the song the show opens on, loaded before the mixer exists: it plays
// with its mix from the first note, saved or default, as any later song does.
TEST_F(VeloraMixerTest, TheSongTheShowOpensOnPlaysWithItsMix) {
  constexpr uint16_t kMelody = 0, kPiano = 1, kDrums = 9;
  constexpr unsigned kPort1OnWire = 16 + 15;
  // Defaults: the vocal melody starts muted.
  EXPECT_EQ(TracksPlayedBySong1(false), (std::set<unsigned>{kPiano, kDrums, kPort1OnWire}));
  {
    auto show = Open();
    show->SetTrackVolume(kPiano, 33);
    show->SetTrackPan(kPiano, 5);
    show->SetTrackProgramId(kPiano, 9);
    show->SetTrackIsMuted(kMelody, false);
    show->SetTrackIsMuted(kPiano, true);
    show->SetTrackIsMuted(kPiano, false);
  }
  m_backend->ClearCaptured();
  {
    auto show = Open();
    const auto sent = Sent();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                            [](const Wire& w) { return w.port == 0 && w.status == 0xC1 && w.data1 == 9; }));
    EXPECT_EQ(show->GetTrackVolume(kPiano), 33);
    EXPECT_EQ(show->GetTrackPan(kPiano), 5);
  }
  const auto captured = PlaySong1(false);
  // The piano sounds at the pan set, and at the file's own 100 at its start scaled by
  // the volume set: 100·33/90, 37.
  EXPECT_EQ(LevelsAtFirstNote(captured, kPiano), "37/5");
  std::set<unsigned> tracks;
  for (const auto& event : captured) {
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      tracks.insert(event.port * 16 + (event.status & 0x0F));
  }
  EXPECT_EQ(tracks, (std::set<unsigned>{kMelody, kPiano, kDrums, kPort1OnWire}));
}

}  // namespace
