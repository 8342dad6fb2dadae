// The bridge handed to the audio show player's show control, over the demo show: the
// show control prepares the lantern song's rain when the song loads, and the rain plays
// while the song's playback advances over its bars and stops after them; the overture's
// knock cue starts the player that carries its event id when playback passes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/active_change_log.h"
#include "core/content_codec.h"
#include "core/show_data.h"
#include "corvane/cv_show_control.h"
#include "kit/files.h"
#include "kit/path.h"
#include "player_core/gui_update.h"
#include "player_core/tests/player_fixture.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "sfx/bridge/sfx_callback_impl.h"
#include "sfx/bridge/tests/fake_player.h"

namespace {

using qarn::test::FakePlayer;

// The audio show control with the effect callback a caller gives it.
class BridgedShowControl : public CVShowControl {
 public:
  using CVShowControl::CVShowControl;
  void GiveSfxCallback(std::shared_ptr<qarn::SfxCallback> callback) { m_sfxCallback = std::move(callback); }
};

std::string DemoFile(const std::string& extension) {
  for (const auto& name : kit::listdir(QARN_DEMO_SHOW)) {
    if (kit::path::extension(name) == extension)
      return kit::path::Join(QARN_DEMO_SHOW, name);
  }
  return {};
}

struct DemoHarness {
  DemoHarness() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    const std::string key = qarn_sec::KeyPathForShow(QARN_DEMO_SHOW);
    show = std::make_unique<qarn_midi::ShowData>(DemoFile(".showdata"), key);
    CreateChangeLog(DemoFile(".logdata"), key);
    player = std::make_unique<qarn::player_test::TestPlayer>(*show);
    gui::SetGuiUpdate(std::make_unique<gui::GuiUpdate>(*player, [](unsigned* tick) {
      *tick = 0;
      return true;
    }));
    auto manager =
        std::make_unique<qarn::audio::SfxManager>(QARN_DEMO_EFFECTS, [this](const qarn::audio::sfx::SfxDto& r) {
          auto fake = std::make_unique<FakePlayer>(r);
          players.push_back(fake.get());
          return fake;
        });
    bridge = std::make_shared<qarn::SfxCallbackImpl>(std::move(manager));
    control = std::make_unique<BridgedShowControl>(
        number, *show, converter, controls, [] { return false; }, true);
    control->GiveSfxCallback(bridge);
  }
  ~DemoHarness() {
    control.reset();
    gui::SetGuiUpdate(nullptr);
    player.reset();
    SetActiveChangeLog(nullptr);
    qarn::core::SetContentCodec(nullptr);
  }
  void Load(const std::string& song) {
    number.Set(song);
    control->LoadSong();
    control->FullReset();
  }
  // Reads of 100 ticks until the tick index reaches `tick` (or the song ends).
  void PlayUntil(unsigned tick) {
    for (int reads = 0; control->GetTickIndex() < tick && reads < 10000; ++reads) {
      const auto granted = control->GetNextReadSampleCount(qarn_audio::SampleCountBase(converter.TicksToSamples(100)));
      if (granted.GetUnscaled() <= 0)
        break;
      control->AddToSampleIndex(granted.GetUnscaled());
    }
  }

  std::unique_ptr<qarn_midi::ShowData> show;
  std::unique_ptr<qarn::player_test::TestPlayer> player;
  ActiveSongNumber number;
  UserControls controls;
  SamplesTicksConverter converter;
  std::vector<FakePlayer*> players;
  std::shared_ptr<qarn::SfxCallbackImpl> bridge;
  std::unique_ptr<BridgedShowControl> control;
};

TEST(BridgeOnTheDemo, RainPlaysOverItsBarsAndTheKnockCueStartsItsPlayer) {
  DemoHarness h;
  const auto [rain, knock] = [] {
    ActiveChangeLogShared access;
    const CL::SongLog& song = access.Get().GetSongLog("2");
    return std::make_pair(song.GetSfxAmbients().front(), song.GetSfxs().front());
  }();
  // The bridge makes no primary players: one that carries the cue's event id is
  // started when playback passes the cue.
  h.bridge->Manager().AddPlayer(qarn::audio::sfx::SfxDto::builder()
                                    .effectId("knock")
                                    .effectPath(std::string(QARN_DEMO_EFFECTS) + "/knock.sfx")
                                    .type(qarn::audio::SfxType::PRIMARY)
                                    .eventId(knock.EventId())
                                    .build());
  ASSERT_EQ(h.players.size(), 1u);
  FakePlayer& primary = *h.players.front();
  h.Load("2");
  ASSERT_EQ(h.players.size(), 2u) << "the song's load prepares its ambient effect";
  FakePlayer& ambient = *h.players.back();
  EXPECT_EQ(ambient.SfxData().effectId(), "rain");
  EXPECT_TRUE(ambient.Done());
  h.PlayUntil(rain.start() + 200);
  EXPECT_FALSE(ambient.Done()) << "the rain is silent inside its bars";
  h.PlayUntil(rain.end() + 200);
  EXPECT_TRUE(ambient.Done()) << "the rain still plays after its bars";
  EXPECT_EQ(primary.plays, 0) << "the knock started before its tick";
  h.PlayUntil(knock.start() + 300);
  EXPECT_EQ(primary.plays, 1);
}

}  // namespace
