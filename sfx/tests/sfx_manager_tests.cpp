// The effect manager over fake players.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sfx/sfx_manager.h"
#include "sfx/song_interval.h"
#include "testing/bounded_call.h"
#include "testing/temp_dir.h"

namespace qarn::audio {
namespace {

using sfx::SfxDto;

// Records its calls; "playing" from Play until Stop.
class FakePlayer : public SfxPlayerInterface {
 public:
  // The call list is shared with the fixture, so a test can read it although the manager owns the
  // player.
  explicit FakePlayer(SfxDto record, std::shared_ptr<std::vector<std::string>> calls)
      : m_record(std::move(record)), m_calls(std::move(calls)) {}
  // The argument is ignored: the fake plays until it is stopped and never finishes by itself.
  void Play(double) override {
    Log("Play");
    m_done = false;
  }
  // Both forms of Stop end in the same single log entry, so tests need not know which one the
  // manager uses.
  void Stop(bool) override { Stop(); }
  void Stop() override {
    Log("Stop");
    m_done = true;
  }
  void SetOutputDevice(const wchar_t*) override {}
  // The level goes into the record, so Volume() and SfxData() both show the last value set.
  void SetVolume(float volume) override { m_record.setVolume(volume); }
  float Volume() override { return m_record.volume(); }
  void SetReverb(float) override {}
  void SetPan(float) override {}
  void SetSfxPath(const std::string&) override {}
  void ReplaceSfxData(const SfxDto&) override {}
  float GetDuration() override { return 1; }
  void FadeTo(float, uint32_t) override {}
  bool Done() override { return m_done; }
  // Returns at once even while Done() is false, so waiting on a fake never holds up a test.
  void WaitUntilDone() override {}
  bool PlaysSameSfx(const SfxDto& other) override { return m_record == other; }
  const SfxDto& SfxData() const override { return m_record; }

 private:
  void Log(const std::string& call) {
    // The mutex is static and therefore shared by all fakes, which lets the manager call them from
    // several threads without damaging a list.
    static std::mutex mutex;
    std::scoped_lock lock(mutex);
    m_calls->push_back(call);
  }
  SfxDto m_record;
  std::shared_ptr<std::vector<std::string>> m_calls;
  // A player that has not been started counts as finished.
  bool m_done = true;
};

class SfxManagerTest : public ::testing::Test {
 protected:
  // Writes a small manifest and builds a manager on it. The version is inserted as raw JSON, so
  // the caller supplies the quotes too. Each call overwrites the manifest in the same directory.
  std::unique_ptr<SfxManager> Manager(const std::string& version = R"("1.1")") {
    // The temporary stream closes at the end of this statement, so the manifest is complete on
    // disk before the manager is built.
    std::ofstream(m_dir.File("manifest.json"))
        << R"({"metadata": {"count": 1, "ambientCount": 1, "version": )" << version << R"(},
      "sfx": [{"id": "bang", "name": "Bang", "path": "p\\bang.sfx"}],
      "ambient": [{"id": "rain", "name": "Rain", "path": "a\\rain.sfx"}]})";
    // Each created player adds its own list, so m_calls[0] belongs to the first one made. The
    // lambda captures the fixture, which must outlive the manager.
    return std::make_unique<SfxManager>(m_dir.path(), [this](const SfxDto& record) {
      auto calls = std::make_shared<std::vector<std::string>>();
      m_calls.push_back(calls);
      return std::make_unique<FakePlayer>(record, calls);
    });
  }
  // The song is the only thing that varies, so two of these records differ exactly when their
  // songs do.
  static SfxDto Ambient(const std::string& song) {
    return SfxDto::builder()
        .type(SfxType::AMBIENT)
        .effectId("rain")
        .addActiveInterval(SongInterval(song, 0, 100))
        .build();
  }

  qarn::test::TempDir m_dir;
  std::vector<std::shared_ptr<std::vector<std::string>>> m_calls;
};

TEST_F(SfxManagerTest, ReusesOnlyTheSameCueAndKnowsItsLists) {
  auto manager = Manager();
  const int first = manager->AddPlayer(Ambient("1"));
  EXPECT_EQ(manager->AddPlayer(Ambient("1")), first);
  EXPECT_NE(manager->AddPlayer(Ambient("2")), first) << "a cue of another song shared a player";
  EXPECT_EQ(manager->AddPlayer(SfxDto::builder().effectId("nothing").build()), -1);
  // The cues of songs 1 and 2 took the first two ids. The unknown effect got -1 without using one
  // up, so "bang" receives 2.
  EXPECT_EQ(manager->AddPlayer(SfxDto::builder().effectId("bang").build()), 2) << "-1 consumed an id";
  EXPECT_THROW(manager->GetSfxDto(9), std::out_of_range);
  // Both manifest paths contain one backslash after JSON unescaping. The ambient list returns it
  // as a slash, while the effect list keeps it.
  EXPECT_EQ(std::string(manager->GetAmbientList().GetPath(0)), m_dir.str() + "/a/rain.sfx");
  EXPECT_EQ(std::string(manager->GetSfxList().GetPath(0)), m_dir.str() + "/p\\bang.sfx");
  // A manifest with version "1.0" yields no effects to play: the same "bang" that was accepted
  // above now gives -1.
  EXPECT_EQ(Manager(R"("1.0")")->AddPlayer(SfxDto::builder().effectId("bang").build()), -1);
}

// The counts the manifest states size the manager's lists only up to the entries it holds.
TEST_F(SfxManagerTest, StatedCountsNeverSizeTheListsBeyondTheirEntries) {
  std::ofstream(m_dir.File("manifest.json"))
      << R"({"metadata": {"count": 2147483647, "ambientCount": 2147483647, "version": "1.1"},
      "sfx": [{"id": "bang", "name": "Bang", "path": "p/bang.sfx"}],
      "ambient": [{"id": "rain", "name": "Rain", "path": "a/rain.sfx"}]})";
  qarn::test::BoundedCall("reading the manifest", [&] {
    // No player is created here, so the factory can be null.
    SfxManager manager(m_dir.path(), nullptr);
    EXPECT_EQ(manager.GetSfxList().Count(), 1u);
    // Count alone would not reveal an oversized reservation; the capacity shows that the stated
    // 2147483647 was not used to reserve room.
    EXPECT_LE(manager.GetSfxList().Capacity(), 1u);
    EXPECT_EQ(manager.GetAmbientList().Count(), 1u);
    EXPECT_LE(manager.GetAmbientList().Capacity(), 1u);
  });
}

// The manager's own reading of the manifest: a damaged one is refused with its reason
// (the file named when it is no manifest at all), and never takes the stack or the
// memory.
TEST_F(SfxManagerTest, DamagedManifestsAreRefusedAtOnce) {
  const std::string path = m_dir.File("manifest.json");
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::string error;
  };
  // The damage functions run later, inside the loop, and refer to the local path, which outlives
  // them. The nested case is only 200000 bytes, well below the 16 MiB limit, so it gets as far as
  // the parser and must be refused there.
  const std::vector<Case> cases = {
      {"nested", [&] { std::ofstream(path) << std::string(200000, '['); }, "Error parsing sound effects manifest"},
      {"endless", [&] { qarn::test::LinkToEndless(path); }, "Cannot read " + path + ": not a regular file."},
      {"sparse", [&] { qarn::test::MakeSparse(path, qarn::test::kThreeGiB); },
       "Cannot read " + path + ": larger than 16777216 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the name to be free. Writing through the link left by the "endless" case
    // would reach its target and not make a new file. Removing a link leaves the target alone, and
    // removing a missing file is no error.
    std::filesystem::remove(path);
    c.damage();
    const std::string error = qarn::test::BoundedCall("reading the manifest", [&]() -> std::string {
      // Construction stands outside the try block: the refusal is expected from the first access
      // to a list, not from the constructor.
      SfxManager manager(m_dir.path(), nullptr);
      try {
        manager.GetSfxList();
      } catch (const std::runtime_error& error) {
        return error.what();
      }
      return "read";
    });
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(SfxManagerTest, StopsKeepTheCuedVolumeAndAreNeverOvertakenByAFadeIn) {
  auto manager = Manager();
  const int id = manager->AddPlayer(SfxDto::builder().effectId("bang").volume(0.2f).build());
  manager->Play(id, 0);
  manager->Stop(id, 0);
  // The record must still hold 0.2 after the stop, or the next start would use whatever level the
  // stop left behind.
  EXPECT_FLOAT_EQ(manager->GetSfxDto(id).volume(), 0.2f);
  // Each round asks for a fade-in and stops it at once. Repeating this gives a late start many
  // chances to slip in behind its stop.
  for (int i = 0; i < 20; ++i) {
    manager->Play(id, 100);
    manager->Stop(id, 0);
  }
  // Work still running could add entries, so the list is read only after everything has completed.
  manager->WaitForAllToComplete();
  const auto& calls = *m_calls[0];
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "Stop") << "a fade-in played after its stop";
}

TEST_F(SfxManagerTest, AmbientsAreNotRestartedAndCanBeStartedAgain) {
  auto manager = Manager();
  const int id = manager->AddPlayer(Ambient("1"));
  manager->Play(id, 0);
  manager->Play(id, 0);
  // The second Play met an ambient that was already playing and must not reach the player.
  EXPECT_EQ(std::count(m_calls[0]->begin(), m_calls[0]->end(), "Play"), 1);
  manager->Stop(id, 0);
  manager->SetAmbient(id);
  manager->WaitForAllToComplete();
  // Without this stop the ambient would still be playing, and the next SetAmbient would have
  // nothing to start.
  manager->StopAmbient();
  manager->SetAmbient(id);
  manager->WaitForAllToComplete();
  // One start from the first Play and one from each SetAmbient make three.
  EXPECT_EQ(std::count(m_calls[0]->begin(), m_calls[0]->end(), "Play"), 3);
}

}  // namespace
}  // namespace qarn::audio
