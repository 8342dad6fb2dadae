// Reloads of the show's effects that overlap: the records of the later reload win,
// whatever order the reads finish in. No audio is played.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sfx/sfx_player_connection_mediator.h"
#include "sfx/sfx_player_controller_impl.h"
#include "sfx/sfx_repository.h"
#include "sfx/tests/sfx_fixtures.h"
#include "testing/temp_dir.h"

namespace qarn::audio {
namespace {

[[maybe_unused]] const bool kQt = qarn::sfx::test::InstallQtEnvironment();

// Answers with the records of the moment of the read, as the change log does. The first
// read, once it has taken its records, waits until a later read has answered, so the
// older reload's (older) records arrive last.
class OverlappingRepository : public SfxRepository {
 public:
  void SetRecords(std::vector<sfx::SfxDto> records) {
    std::scoped_lock lock(m_mutex);
    m_records = std::move(records);
  }
  bool WaitForFirstRead() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls >= 1; });
  }
  void Save(sfx::SfxDto) override {}
  std::vector<sfx::SfxDto> Get() override {
    std::unique_lock lock(m_mutex);
    std::vector<sfx::SfxDto> records = m_records;
    const size_t call = m_calls++;
    m_changed.notify_all();
    if (call == 0) {
      m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_laterAnswered; });
    } else {
      m_laterAnswered = true;
      m_changed.notify_all();
    }
    return records;
  }
  std::optional<sfx::SfxDto> GetById(std::any) override { return std::nullopt; }
  void Update(std::any, sfx::SfxDto) override {}
  void Delete(std::any) override {}
  std::string GenerateEventId() override { return ""; }
  std::string PreviewEventId() override { return ""; }

 private:
  std::vector<sfx::SfxDto> m_records;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_calls = 0;
  bool m_laterAnswered = false;
};

sfx::SfxDto Record(const std::string& eventId, const std::string& effectId) {
  return sfx::SfxDto::builder().effectId(effectId).eventId(eventId).build();
}

// [GIVEN] two edits in quick succession, each starting a reload [WHEN] the first
// reload's read finishes last [THEN] the controller keeps the second reload's players.
TEST(SfxReloadOrder, TheLaterReloadWinsWhenTheEarlierFinishesLast) {
  qarn::test::TempDir dir;
  qarn::sfx::test::WriteBytes(dir.File("chime.sfx"), qarn::sfx::test::SineEffectFile(2, 44100, 4410));
  std::ofstream(dir.File("manifest.json")) << R"({"metadata": {"count": 1, "version": "1.1"},
    "sfx": [{"id": "chime", "name": "Chime", "path": "chime.sfx"}], "ambient": []})";
  auto owned = std::make_unique<OverlappingRepository>();
  OverlappingRepository* repository = owned.get();
  auto controller = SfxPlayerControllerImpl::MakeStandalone(std::move(owned), dir.path());
  QSignalSpy applied(controller.get(), &SfxPlayerControllerImpl::reloaded);
  repository->SetRecords({Record("sfx.1", "chime")});
  controller->onSoundEffectsChanged();
  ASSERT_TRUE(repository->WaitForFirstRead());
  repository->SetRecords({Record("sfx.1", "chime"), Record("sfx.2", "chime")});
  controller->onSoundEffectsChanged();
  ASSERT_TRUE(qarn::sfx::test::SpinUntil([&] { return applied.count() >= 1; }));
  // Both reloads have run their course, and what they post is delivered, before the check.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_TRUE(controller->GetPlayer("sfx.2").has_value()) << "the older reload's records replaced the newer ones";
  EXPECT_TRUE(controller->GetPlayer("sfx.1").has_value());
}

}  // namespace
}  // namespace qarn::audio
