// The mixer's rules: which tracks are vocal, what reaches the player and when, and
// which program a track reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/directories.h"
#include "core/notify/callback_dispatcher.h"
#include "midi_app_core/tests/mixer_test_support.h"
#include "player_core/active_song_number.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"
#include "velora/velora_mixer.h"

namespace {

using Call = mixer_test::RecordingMixerPlayer::Call;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(TrackSettings, VocalTracksAreAllButTheInstrumentNames) {
  const struct {
    std::string name;
    bool vocal;
    bool hasNotes = true;
  } cases[] = {{"Piano", false},
               {"Piano/Conductor", false},
               {"Guitar", false},
               {"Bass", false},
               {"Drum Kit", false},
               {"Drums", false},
               // MIDI files pad names to a fixed width.
               {"Bass      ", false},
               {" Drums\t", false},
               {std::string("Piano\0\0", 7), false},
               {"   ", true},
               {"piano", true},
               {"Drum  Kit", true},
               {"Soprano   ", true},
               {"", true},
               {"Drums/Perc", true},
               // A channel with only a program change plays nothing: no vocal part.
               {"Port 0 Channel 1", false, false},
               {"Soprano", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    VeloraTrackSettings settings(3, c.name, 7, c.hasNotes);
    EXPECT_EQ(settings.GetIsVocalTrack(), c.vocal);
    EXPECT_EQ(settings.GetIsMuted(), c.vocal);
    EXPECT_EQ(settings.GetHasNotes(), c.hasNotes);
    // Read back from the file, which does not store it, the song tells again.
    std::stringstream stored;
    settings.WriteToStream(stored);
    VeloraTrackSettings read(stored, cmn::FileVersion());
    read.SetHasNotes(c.hasNotes);
    EXPECT_EQ(read.GetIsVocalTrack(), c.vocal);
  }
}

TEST(TrackSettings, ProgramAndReset) {
  VeloraTrackSettings settings(3, "Alto", 7, true);
  EXPECT_FALSE(settings.GetHasProgramId());
  try {
    settings.GetProgramId();
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Does not have programId. Cannot return programId.");
  }
  settings.SetProgramId(255);
  settings.SetVolume(200);
  settings.SetPan(0);
  settings.SetIsMuted(false);
  settings.SetIsSoloed(true);
  settings.SetIsMutedByOtherSolo(true);
  EXPECT_EQ(settings.GetProgramId(), 255);
  EXPECT_NO_THROW(settings.TestSerialization());
  settings.ResetToDefaultSettings();
  EXPECT_FALSE(settings.GetHasProgramId());
  EXPECT_EQ(settings.GetVolume(), 90);
  EXPECT_EQ(settings.GetPan(), 64);
  EXPECT_TRUE(settings.GetIsMuted());
  EXPECT_FALSE(settings.GetIsSoloed() || settings.GetIsMutedByOtherSolo());
  EXPECT_EQ(settings.GetTrackName(), "Alto");
  EXPECT_EQ(settings.GetDefaultProgramId(), 7);
}

class MixerTest : public ::testing::Test {
 protected:
  MixerTest() {
    directories.SetShowDirectory(m_dir.str());
    m_activeSong.Set("1");
    m_mixer = std::make_unique<VeloraMixer>(m_activeSong, m_show, m_player);
  }

  qarn::test::TempDir m_dir;
  ActiveSongNumber m_activeSong;
  mixer_test::RecordingMixerPlayer m_player;
  // Track 18 is port 1, channel 2.
  const qarn_midi::ShowData m_show =
      mixer_test::BuildShow({{"1", {{0, "Piano", 0}, {1, "Bass", 32}, {18, "Soprano", 52}}}, {"2", {{0, "Drums", 0}}}});
  std::unique_ptr<VeloraMixer> m_mixer;
};

TEST_F(MixerTest, VocalSwitchMutesVocalTracksOnly) {
  EXPECT_FALSE(m_mixer->GetTrackIsMuted(0));
  EXPECT_FALSE(m_mixer->GetTrackIsMuted(1));
  EXPECT_TRUE(m_mixer->GetTrackIsMuted(18));
  EXPECT_TRUE(m_mixer->GetVocalTracksAreMuted());

  m_mixer->SetTrackIsMuted(18, false);  // the user un-mutes the vocal track
  m_mixer->ToggleVocalTracksAreMuted();
  EXPECT_FALSE(m_mixer->GetVocalTracksAreMuted());
  m_mixer->SetTrackIsMuted(18, false);
  m_mixer->ToggleVocalTracksAreMuted();
  EXPECT_TRUE(m_mixer->GetTrackIsMuted(18));
  EXPECT_FALSE(m_mixer->GetTrackIsMuted(0));
  EXPECT_THAT(m_player.mutedTracks, ElementsAre(Pair(0, false), Pair(1, false), Pair(18, true)));
}

// A track without notes (a program change only) is no vocal part, whatever its name:
// it starts unmuted, the vocal switch leaves it alone, and so does a mixer that reads
// the settings back from its file.
TEST_F(MixerTest, ATrackWithoutNotesIsNoVocalPart) {
  const qarn_midi::ShowData show =
      mixer_test::BuildShow({{"1", {{0, "Piano", 0}, {2, "Port 0 Channel 3", 40, false}, {3, "Alto", 52}}}});
  m_mixer.reset();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new" : "from the file");
    m_mixer = std::make_unique<VeloraMixer>(m_activeSong, show, m_player);
    EXPECT_FALSE(m_mixer->GetTrackHasNotes(2));
    EXPECT_TRUE(m_mixer->GetTrackHasNotes(3));
    EXPECT_FALSE(m_mixer->GetTrackIsVocalTrack(2));
    EXPECT_TRUE(m_mixer->GetTrackIsVocalTrack(3));
    EXPECT_FALSE(m_mixer->GetTrackIsMuted(2));
    m_mixer->ToggleVocalTracksAreMuted();
    m_mixer->ToggleVocalTracksAreMuted();
    EXPECT_FALSE(m_mixer->GetTrackIsMuted(2));
    EXPECT_TRUE(m_mixer->GetTrackIsMuted(3));
    m_mixer.reset();  // saves
  }
}

// A silenced track takes no program; its volume and pan reach the player (the song's
// stream plays nothing of a muted track and keeps them for when it sounds). When it
// sounds again, all three are sent. A volume scales the song's own and is sent as
// stored (0 to 255); a program above a MIDI data byte is stored and sent as 127.
TEST_F(MixerTest, SilencedTracksTakeNoProgramUntilTheySoundAgain) {
  m_mixer->SetTrackIsMuted(1, true);
  m_player.calls.clear();
  m_mixer->SetTrackVolume(1, 200);
  m_mixer->SetTrackPan(1, 10);
  m_mixer->SetTrackProgramId(1, 130);
  EXPECT_THAT(m_player.calls, ElementsAre(Call{"volume", 1, 200}, Call{"pan", 1, 10}));
  EXPECT_EQ(m_mixer->GetTrackVolume(1), 200);
  EXPECT_EQ(m_mixer->GetTrackProgramId(1), 130);

  m_player.calls.clear();
  m_mixer->SetTrackIsMuted(1, false);
  EXPECT_THAT(m_player.calls, ElementsAre(Call{"muted", 1, false}, Call{"volume", 1, 200}, Call{"pan", 1, 10},
                                          Call{"program", 1, 127}));

  // Another track's solo silences this one at once (the mixer works the rule out);
  // un-soloing restores it. The soprano, muted already, is not sent again.
  m_player.calls.clear();
  m_mixer->SetTrackIsSoloed(0, true);
  EXPECT_THAT(m_player.calls, ElementsAre(Call{"muted", 1, true}));
  EXPECT_TRUE(m_mixer->GetTrackIsMutedByOtherSolo(1));
  EXPECT_TRUE(m_mixer->GetTrackIsMutedByOtherSolo(18));
  EXPECT_FALSE(m_mixer->GetTrackIsMutedByOtherSolo(0));
  EXPECT_FALSE(m_mixer->GetTrackIsMuted(1));
  m_mixer->SetTrackVolume(1, 50);
  m_player.calls.clear();
  m_mixer->SetTrackIsSoloed(0, false);
  EXPECT_THAT(m_player.calls,
              ElementsAre(Call{"muted", 1, false}, Call{"volume", 1, 50}, Call{"pan", 1, 10}, Call{"program", 1, 127}));
  EXPECT_FALSE(m_mixer->GetTrackIsMutedByOtherSolo(18));
}

// The player loads its first song before the mixer exists: the mixer sends that
// song's mix when it is built, and nothing when no song is loaded yet.
TEST_F(MixerTest, TheSongLoadedBeforeTheMixerGetsItsMixAtOnce) {
  // Levels for every track, the muted soprano's too: the stream keeps them.
  EXPECT_THAT(m_player.calls, ElementsAre(Call{"allVolumes", 0, 3}, Call{"allPans", 0, 3}, Call{"allPrograms", 0, 0},
                                          Call{"mutedTracks", 0, 3}));
  EXPECT_THAT(m_player.mutedTracks, ElementsAre(Pair(0, false), Pair(1, false), Pair(18, true)));

  m_mixer.reset();
  ActiveSongNumber none;
  mixer_test::RecordingMixerPlayer player;
  VeloraMixer mixer(none, m_show, player);
  EXPECT_TRUE(player.calls.empty());
}

TEST_F(MixerTest, ALoadedSongSendsItsWholeMixAndAResetDoesToo) {
  m_mixer->SetTrackVolume(0, 100);
  m_mixer->SetTrackProgramId(0, 4);
  m_mixer->SetTrackPan(18, 0);
  m_player.calls.clear();
  notify::callbackDispatcher.Notify(notify::names::songLoaded);
  EXPECT_THAT(m_player.calls, ElementsAre(Call{"allVolumes", 0, 3}, Call{"allPans", 0, 3}, Call{"allPrograms", 0, 1},
                                          Call{"mutedTracks", 0, 3}));
  EXPECT_THAT(m_player.allVolumes, ElementsAre(Pair(0, 100), Pair(1, 90), Pair(18, 90)));
  EXPECT_THAT(m_player.allPrograms, ElementsAre(Pair(0, 4)));
  EXPECT_THAT(m_player.mutedTracks, ElementsAre(Pair(0, false), Pair(1, false), Pair(18, true)));

  m_mixer->ResetToDefaultSettings();
  EXPECT_THAT(m_player.allVolumes, ElementsAre(Pair(0, 90), Pair(1, 90), Pair(18, 90)));
  EXPECT_TRUE(m_player.allPrograms.empty());

  // Another song has settings of its own.
  m_activeSong.Set("2");
  notify::callbackDispatcher.Notify(notify::names::songLoaded);
  EXPECT_THAT(m_player.mutedTracks, ElementsAre(Pair(0, false)));
  EXPECT_THROW(m_mixer->GetTrackVolume(18), std::out_of_range);
  m_activeSong.Set("9");
  EXPECT_THROW(m_mixer->GetTrackVolume(0), std::out_of_range);
}

// The output reports programs keyed port × 256 + channel: a report for port 1,
// channel 2 (key 258) belongs to track 18.
TEST_F(MixerTest, ReportedProgramsReachTheirTrackOnEveryPort) {
  qarn::test::RecordingGuiObserver gui;
  EXPECT_EQ(m_mixer->GetTrackProgramId(18), 52);  // the default until a report
  const notify::ProgramIds report{{1, 33}, {258, 60}, {2, 99}};
  notify::callbackDispatcher.Notify(notify::names::currentProgramIds, report);
  EXPECT_EQ(m_mixer->GetTrackProgramId(18), 60);
  EXPECT_EQ(m_mixer->GetTrackProgramId(1), 33);
  const auto sent = gui.Of(notify::GuiItem::ProgramChange);
  ASSERT_EQ(sent.size(), 2u);  // track 2 is not in the song
  EXPECT_EQ(sent[0].value, 1);
  EXPECT_EQ(sent[1].value, 18);
  EXPECT_EQ(sent[1].extra, 60);

  // The user's program wins and is not overwritten in the display.
  m_mixer->SetTrackProgramId(18, 7);
  gui.Clear();
  notify::callbackDispatcher.Notify(notify::names::currentProgramIds, report);
  EXPECT_EQ(m_mixer->GetTrackProgramId(18), 7);
  EXPECT_EQ(gui.Count(notify::GuiItem::ProgramChange), 1u);
  m_mixer->NotifyGuiProgramIds();
  EXPECT_EQ(gui.Count(notify::GuiItem::ProgramChange), 3u);

  // A song load drops the reports.
  notify::callbackDispatcher.Notify(notify::names::songLoaded);
  EXPECT_EQ(m_mixer->GetTrackProgramId(1), 32);
}

// The click level is the MIDI volume heard from the song's "Click" tracks at their
// start, clamped to a data byte: sent as the volume that plays the track's own first
// level (100 here, where the file sets none) at the click's level, and it stays over
// the song's own settings when the song is sent again.
TEST(MixerClick, ClickVolumeIsTheClickTracksVolume) {
  qarn::test::TempDir dir;
  directories.SetShowDirectory(dir.str());
  ActiveSongNumber activeSong;
  activeSong.Set("1");
  const auto show = mixer_test::BuildShow({{"1", {{0, "Bass", 0}, {5, "Click", 0}}}, {"2", {{0, "Bass", 0}}}});
  mixer_test::RecordingMixerPlayer player;
  VeloraMixer mixer(activeSong, show, player);
  notify::callbackDispatcher.Notify(notify::names::songLoaded);
  EXPECT_EQ(player.calls.back(), (Call{"mutedTracks", 0, 2}));  // nothing for the click yet

  mixer.SetClickVolume(300);
  EXPECT_EQ(player.calls.back(), (Call{"volume", 5, 114}));  // 127 heard
  mixer.SetClickVolume(-4);
  EXPECT_EQ(player.calls.back(), (Call{"volume", 5, 0}));
  mixer.SetClickVolume(53);
  mixer.ResetToDefaultSettings();
  EXPECT_EQ(player.calls.back(), (Call{"volume", 5, 48}));  // 53 heard
  EXPECT_EQ(mixer.GetTrackVolume(5), 90);  // the track's own setting is untouched

  activeSong.Set("2");  // no click track
  player.calls.clear();
  notify::callbackDispatcher.Notify(notify::names::songLoaded);
  EXPECT_EQ(player.calls.back(), (Call{"mutedTracks", 0, 1}));
}

}  // namespace
