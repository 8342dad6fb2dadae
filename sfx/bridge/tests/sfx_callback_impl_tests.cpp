// The effect trigger bridge over an effect manager with recording players: which
// players a tick range starts and stops, and what the triggers reach.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "player_core/active_song_number.h"
#include "sfx/bridge/sfx_callback_impl.h"
#include "sfx/bridge/tests/fake_player.h"
#include "sfx/song_interval.h"
#include "testing/temp_dir.h"

namespace qarn {
namespace {

using audio::SfxType;
using audio::sfx::SfxDto;
using test::FakePlayer;

class BridgeTest : public ::testing::Test {
 protected:
  // The files and the manifest are complete before the manager is handed the directory, because
  // each temporary stream closes at the end of its own statement.
  BridgeTest() {
    std::ofstream(m_dir.File("knock.sfx")) << "x";
    std::ofstream(m_dir.File("rain.sfx")) << "x";
    std::ofstream(m_dir.File("manifest.json")) << R"({"metadata": {"count": 1, "ambientCount": 1, "version": "1.1"},
      "sfx": [{"id": "knock", "name": "Knock", "path": "knock.sfx"}],
      "ambient": [{"id": "rain", "name": "Rain", "path": "rain.sfx"}]})";
    auto manager = std::make_unique<audio::SfxManager>(m_dir.path(), [this](const SfxDto& record) {
      auto player = std::make_unique<FakePlayer>(record);
      // The manager owns the player. The test keeps a plain pointer, in creation order, so back()
      // is the player made last.
      m_players.push_back(player.get());
      return player;
    });
    m_bridge = std::make_unique<SfxCallbackImpl>(std::move(manager));
    m_song.Set("1");
  }

  // Only the interval and the effect id vary. An id that the manifest lacks, such as "wind", gives
  // the failing case.
  static CL::SfxAmbient Rain(uint32_t start, uint32_t end, const std::string& effect = "rain") {
    return CL::SfxAmbient(start, end, "ambient.1", CL::SfxProperties("Rain", "", effect, 0, 0.6f, 0.5f, 0.0f));
  }
  // A primary player that a trigger with its event id starts.
  // (Records equal but for the event id share a player, so each gets its own volume.)
  FakePlayer& AddPrimary(const std::string& eventId, float volume) {
    m_bridge->Manager().AddPlayer(SfxDto::builder()
                                      .effectId("knock")
                                      .volume(volume)
                                      .effectPath(m_dir.File("knock.sfx"))
                                      .type(SfxType::PRIMARY)
                                      .eventId(eventId)
                                      .build());
    return *m_players.back();
  }

  qarn::test::TempDir m_dir;
  // Not owned: these pointers are valid only while the bridge and its manager keep the players.
  // Declared before the bridge, so the bridge is destroyed first.
  std::vector<FakePlayer*> m_players;
  std::unique_ptr<SfxCallbackImpl> m_bridge;
  ActiveSongNumber m_song;
};

// [GIVEN] rain prepared over ticks 1000..5000 of song 1 [WHEN] playback advances over a
// range [THEN] it plays only while the whole range lies inside its interval.
TEST_F(BridgeTest, AmbientPlaysOnlyWhileTheRangeLiesInsideItsInterval) {
  CL::SfxAmbient rain = Rain(1000, 5000);
  m_bridge->PrepareAmbientSfx(rain, m_song);
  ASSERT_EQ(m_players.size(), 1u);
  FakePlayer& player = *m_players[0];
  EXPECT_TRUE(player.Done()) << "prepared players stand silent";
  EXPECT_EQ(player.SfxData().type(), SfxType::AMBIENT);
  // The event was built with the id "ambient.1", but the player carries none, which keeps event
  // triggers from matching it.
  EXPECT_EQ(player.SfxData().eventId(), "");
  EXPECT_EQ(player.SfxData().repeats(), -1);
  struct Case {
    unsigned from, to;
    const char* song;
    bool playing;
  };
  // The cases run in order on one player, so each begins with the state the last one left. Both
  // ends of the interval count as inside: 4900..5000 still plays, while 4950..5001 stops the
  // player by one tick. The last three cases begin silent and check that a wrong song or an
  // outside range does not start it.
  for (const Case& c : {Case{1000, 1100, "1", true}, Case{4900, 5000, "1", true}, Case{900, 1100, "1", false},
                        Case{2000, 3000, "1", true}, Case{4950, 5001, "1", false}, Case{2000, 3000, "2", false},
                        Case{0, 900, "1", false}, Case{5001, 6000, "1", false}}) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " of song " + c.song);
    m_bridge->ProcessAmbientEvents(c.from, c.to, c.song);
    EXPECT_EQ(!player.Done(), c.playing);
  }
}

TEST_F(BridgeTest, TriggersReachOnlyPlayersOfTheirEventIdAndAmbientRangesNeverPrimaries) {
  FakePlayer& knock = AddPrimary("effect.1", 1.0f);
  FakePlayer& other = AddPrimary("effect.2", 0.5f);
  // The references must be two players, or the separate play counts below would prove nothing.
  ASSERT_NE(&knock, &other);
  CL::SfxAmbient rain = Rain(0, 100);
  m_bridge->PrepareAmbientSfx(rain, m_song);
  FakePlayer& ambient = *m_players.back();

  CL::Sfx cue(10, "effect.1", CL::SfxProperties("Knock", "", "knock", 0, 1.0f, 0.5f, 0.0f));
  m_bridge->TriggerSfx(cue);
  EXPECT_EQ(knock.plays, 1);
  EXPECT_EQ(other.plays, 0);
  EXPECT_TRUE(ambient.Done()) << "a prepared ambient player has no event id to match";
  CL::Sfx unknown(10, "effect.9", CL::SfxProperties());
  m_bridge->TriggerSfx(unknown);
  // The sum is still the 1 from the first cue, so the unmatched id started neither player.
  EXPECT_EQ(knock.plays + other.plays, 1);

  // The range lies outside rain's 0..100, which is the case that stops ambient players. The knock
  // is still playing from its trigger, so a stop that ignored the type would show here.
  m_bridge->ProcessAmbientEvents(200, 300, "1");
  EXPECT_FALSE(knock.Done()) << "ambient processing stopped a primary player";
  m_bridge->StopPrimaryEffects();
  EXPECT_TRUE(knock.Done());
  // Rain has to be playing again before StopAllEffects, otherwise its silence afterwards would not
  // show that the call reached it.
  m_bridge->ProcessAmbientEvents(10, 20, "1");
  EXPECT_FALSE(ambient.Done());
  m_bridge->StopAllEffects();
  EXPECT_TRUE(ambient.Done());
}

TEST_F(BridgeTest, AnUnknownAmbientEffectThrowsAndAddsNoPlayer) {
  CL::SfxAmbient wind = Rain(0, 100, "wind");
  EXPECT_THROW(m_bridge->PrepareAmbientSfx(wind, m_song), std::out_of_range);
  // Two views of the same rule: this list shows that the factory was never called, and the count
  // below shows that the manager holds nothing.
  EXPECT_TRUE(m_players.empty());
  int count = 0;
  m_bridge->Manager().ForEachPlayer([&](int) { ++count; });
  EXPECT_EQ(count, 0);
  // With no players at all, triggers and ranges do nothing.
  CL::Sfx cue(10, "effect.1", CL::SfxProperties());
  m_bridge->TriggerSfx(cue);
  m_bridge->ProcessAmbientEvents(0, 10, "1");
}

TEST_F(BridgeTest, TheMetaObjectCastFindsTheInterface) {
  // Going through a plain QObject pointer makes qobject_cast depend on the meta-object data. It
  // would give null if the class did not declare the interface to Qt.
  QObject* object = m_bridge.get();
  EXPECT_EQ(qobject_cast<SfxCallback*>(object), static_cast<SfxCallback*>(m_bridge.get()));
  EXPECT_EQ(qobject_cast<SfxCallbackImpl*>(object), m_bridge.get());
}

}  // namespace
}  // namespace qarn
