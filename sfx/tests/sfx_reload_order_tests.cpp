// Reloads of the show's effects that overlap: the records of the later reload win,
// whatever order the reads finish in. No audio is played.
#include <QSignalSpy>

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

// Answers its n-th read with the n-th list; the first read waits until the second has
// answered, so the older reload's records arrive last.
class OverlappingRepository : public SfxRepository {
 public:
  explicit OverlappingRepository(std::vector<std::vector<sfx::SfxDto>> answers) : m_answers(std::move(answers)) {}
  void Save(sfx::SfxDto) override {}
  std::vector<sfx::SfxDto> Get() override {
    std::unique_lock lock(m_mutex);
    const size_t call = m_calls++;
    if (call == 0) {
      m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_secondAnswered; });
    } else if (call == 1) {
      m_secondAnswered = true;
      m_changed.notify_all();
    }
    return m_answers.at(std::min(call, m_answers.size() - 1));
  }
  std::optional<sfx::SfxDto> GetById(std::any) override { return std::nullopt; }
  void Update(std::any, sfx::SfxDto) override {}
  void Delete(std::any) override {}
  std::string GenerateEventId() override { return ""; }
  std::string PreviewEventId() override { return ""; }

 private:
  std::vector<std::vector<sfx::SfxDto>> m_answers;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_calls = 0;
  bool m_secondAnswered = false;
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
  auto repository = std::make_unique<OverlappingRepository>(std::vector<std::vector<sfx::SfxDto>>{
      {Record("sfx.1", "chime")}, {Record("sfx.1", "chime"), Record("sfx.2", "chime")}});
  auto controller = SfxPlayerControllerImpl::MakeStandalone(std::move(repository), dir.path());
  QSignalSpy applied(controller.get(), &SfxPlayerControllerImpl::reloaded);
  controller->onSoundEffectsChanged();
  controller->onSoundEffectsChanged();
  ASSERT_TRUE(qarn::sfx::test::SpinUntil([&] { return applied.count() >= 1; }));
  // Whatever else arrives is given its chance before the check.
  qarn::sfx::test::SpinUntil([&] { return applied.count() >= 2; }, std::chrono::milliseconds(500));
  EXPECT_TRUE(controller->GetPlayer("sfx.2").has_value()) << "the older reload's records replaced the newer ones";
  EXPECT_TRUE(controller->GetPlayer("sfx.1").has_value());
}

}  // namespace
}  // namespace qarn::audio
