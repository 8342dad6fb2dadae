// The active-audio list model and the change-log effect repository.
#include <QSignalSpy>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/events.h"
#include "core/show_data.h"
#include "sfx/active_audio_list_model.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/tests/sfx_fixtures.h"

namespace qarn::sfx {
namespace {

using namespace std::chrono_literals;
using Model = ActiveAudioListModel;

// Each test source can ask for the environment itself: the function keeps a static flag, so
// repeated calls register it only once.
[[maybe_unused]] const bool kQt = qarn::sfx::test::InstallQtEnvironment();

TEST(ActiveAudioListModelTest, RowsCarryTheirRolesAndTextForm) {
  Model model;
  // The arguments after the path are volume, duration, progress, playing and pinned, as the text
  // form below shows.
  EXPECT_TRUE(model.addOrPlayTrack(7, "Chime", "chime.sfx", 0.5, 12.25, 0, true, false));
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex row = model.index(0);
  EXPECT_EQ(model.data(row, Model::IdRole).toULongLong(), 7u);
  EXPECT_EQ(model.data(row, Model::NameRole).toString(), "Chime");
  // The display text is the whole row, with both flags written as 1 or 0. The values 0.5 and 12.25
  // are exact in binary, so the comparison does not depend on rounding.
  EXPECT_EQ(model.data(row, Qt::DisplayRole).toString(),
            R"({"id": 7, "name": "Chime", "path": "chime.sfx", "volume": 0.5, "duration": 12.25, "progress": 0, )"
            R"("isPlaying": 1, "isPinned": 0})");
  EXPECT_EQ(model.roleNames().value(Model::IsPinnedRole), "isPinned");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Active Audio Tracks");

  // A listed id only changes its playing flag.
  EXPECT_TRUE(model.addOrPlayTrack(7, "Other", "other", 1, 1, 0, false, false));
  // The second call brought another name, path, volume and duration, yet the row count and the
  // name stay as they were.
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(row, Model::NameRole).toString(), "Chime");
  EXPECT_FALSE(model.isPlaying(7));

  // The spy is attached after the adds, so it counts only what the setData calls cause. Both
  // refused calls must leave it at zero.
  QSignalSpy changed(&model, &Model::dataChanged);
  EXPECT_FALSE(model.setData(row, QString("Chime"), Model::NameRole)) << "an equal value is not a change";
  // The display text is put together from the other roles, so it cannot be written itself.
  EXPECT_FALSE(model.setData(row, 1, Qt::DisplayRole));
  EXPECT_EQ(changed.count(), 0);
  // Even the id can be rewritten: the row changes from 7 to 9 and keeps its other values. The
  // explicit quint64 gives the QVariant the unsigned 64-bit type that ids use.
  EXPECT_TRUE(model.setData(row, QVariant::fromValue<quint64>(9), Model::IdRole));
  EXPECT_EQ(model.data(row, Model::NameRole).toString(), "Chime");
  // The list has a single row, so row 5 yields an invalid QVariant. An unknown id likewise reports
  // a progress of 0 instead of failing.
  EXPECT_FALSE(model.data(model.index(5), Model::IdRole).isValid());
  EXPECT_EQ(model.progress(12345), 0.0);
}

// Pin changes reach the model however the list has grown since the row was added.
TEST(ActiveAudioListModelTest, PinsOfEarlyRowsReachTheModelAfterGrowth) {
  Model model;
  model.addOrPlayTrack(1, "first", "first", 1, 1, 0, true, false);
  // A hundred further rows make the list outgrow its early storage. Anything that still referred
  // to the first row by its old address would then miss the pin or touch freed memory.
  for (quint64 id = 2; id <= 101; ++id) {
    model.addOrPlayTrack(id, "n", "p", 1, 1, 0, true, false);
  }
  QSignalSpy pinned(&model, &Model::isPinnedChanged);
  EXPECT_TRUE(model.setData(model.index(0), true, Model::IsPinnedRole));
  ASSERT_EQ(pinned.count(), 1);
  // The signal carries the id of the row, not its position, followed by the new pin state.
  EXPECT_EQ(pinned.at(0).at(0).toULongLong(), 1u);
  EXPECT_TRUE(pinned.at(0).at(1).toBool());
}

TEST(ActiveAudioListModelTest, PinnedAndSuspendedRowsAreNotRemoved) {
  Model model;
  for (quint64 id = 1; id <= 3; ++id) {
    // Only id 2 is pinned; 1 and 3 start out removable.
    model.addOrPlayTrack(id, "n", "p", 1, 1, 0, false, id == 2);
  }
  // One pinned row blocks the whole range. Rows 1 and 3 stay too, so a refused call never leaves
  // the list half removed.
  EXPECT_FALSE(model.removeRows(0, 3));
  EXPECT_EQ(model.rowCount(), 3);
  // Suspending returns true only when it changes something, so the second call for the same id
  // gives false. Resuming an id that is not in the list gives false as well.
  EXPECT_TRUE(model.suspendRemoval(3));
  EXPECT_FALSE(model.suspendRemoval(3));
  EXPECT_FALSE(model.removeTrack(quint64{3}));
  EXPECT_TRUE(model.resumeRemoval(3));
  EXPECT_FALSE(model.resumeRemoval(77));
  EXPECT_TRUE(model.removeTrack(quint64{3}));
  EXPECT_TRUE(model.removeTrack(quint64{1}));
  EXPECT_FALSE(model.removeTrack(quint64{1}));
  // Ids 3 and 1 are gone and the repeated removal of 1 found nothing, which leaves the pinned row
  // 2.
  EXPECT_EQ(model.rowCount(), 1);
}

// Publishes a change log holding one effect as the active log before each test and withdraws it
// afterwards. The active log is shared by the whole program, so without TearDown a later test
// would read this one's data.
class ChangeLogSfxRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto log = std::make_shared<CL::ChangeLog>();
    CL::SfxProperties properties("Thunder", "P1", "12", 3, 0.25f, 0.1f, 0.2f);
    properties.setRepeats(2);
    properties.setFadeIn(100);
    log->AddSoundEffect(CL::Sfx(0, "sfx.4", properties));
    SetActiveChangeLog(log);
  }
  void TearDown() override { SetActiveChangeLog(nullptr); }
  // Built without an editor, so it can read the active log, while saving, deleting and handing out
  // ids throw.
  audio::ChangeLogSfxRepository m_repository;
};

TEST_F(ChangeLogSfxRepositoryTest, ReadsInstancesAsRecords) {
  const auto records = m_repository.Get();
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.eventId(), "sfx.4");
  // The log stores the effect as "12"; the record turns that into a file name by adding the
  // extension.
  EXPECT_EQ(r.effectPath(), "12.sfx");
  EXPECT_EQ(r.type(), audio::SfxType::PRIMARY);
  EXPECT_EQ(r.outputPath(), "P1") << "the output path routes the effect";
  EXPECT_EQ(r.effectIdIndex(), 0);
  EXPECT_EQ(r.repeats(), 2);
  EXPECT_EQ(r.fadeIn(), 100);
  EXPECT_FLOAT_EQ(r.volume(), 0.25f);

  // Not a re-entrant lock: GetById reads within its own single hold.
  auto found = std::async(std::launch::async, [&] { return m_repository.GetById(std::string("sfx.4")); });
  ASSERT_EQ(found.wait_for(1s), std::future_status::ready);
  // get() empties the future, so the result can be fetched only once.
  EXPECT_EQ(found.get()->name(), "Thunder");
  EXPECT_FALSE(m_repository.GetById(std::string("sfx.5")).has_value());
  // Effects are looked up by their text id. A numeric id is rejected as a bad argument and not
  // reported as simply not found.
  EXPECT_THROW(m_repository.GetById(7), std::invalid_argument);
  EXPECT_THROW(m_repository.Delete(7), std::invalid_argument);
}

TEST_F(ChangeLogSfxRepositoryTest, EditsWithoutAnEditorAreRefused) {
  EXPECT_THROW(m_repository.Save(m_repository.Get()[0]), std::logic_error);
  EXPECT_THROW(m_repository.GenerateEventId(), std::logic_error);
  EXPECT_THROW(m_repository.PreviewEventId(), std::logic_error);
  EXPECT_THROW(m_repository.Delete(std::string("sfx.4")), std::logic_error);
  // With no active log, reading gives an empty list and does not throw. TearDown clears the log
  // again, which does no harm.
  SetActiveChangeLog(nullptr);
  EXPECT_TRUE(m_repository.Get().empty());
}

// Reads take the shared lock: they go on while another thread reads the change log
// (a playback routing its effect, the screens listing them).
TEST_F(ChangeLogSfxRepositoryTest, ReadsGoOnWhileAnotherThreadReadsTheChangeLog) {
  // Two promises fix the order: the first tells that the reader holds the lock, the second lets it
  // go.
  std::promise<void> holding;
  std::promise<void> release;
  std::thread reader([&, released = release.get_future()] {
    ActiveChangeLogShared access;
    holding.set_value();
    released.wait();
  });
  // Neither read may start before the lock is held, or both could finish early and prove nothing.
  holding.get_future().wait();
  auto records = std::async(std::launch::async, [&] { return m_repository.Get().size(); });
  auto found = std::async(std::launch::async, [&] { return m_repository.GetById(std::string("sfx.4")).has_value(); });
  // Measured while the other thread still holds its lock. If the first read is late, the second is
  // not waited for.
  const bool inTime =
      records.wait_for(1s) == std::future_status::ready && found.wait_for(1s) == std::future_status::ready;
  // Released and joined before the results are checked. Reads that were blocked can then finish,
  // so the get() calls below return even when the timing check fails.
  release.set_value();
  reader.join();
  EXPECT_TRUE(inTime) << "a read waited for another reader to finish";
  EXPECT_EQ(records.get(), 1u);
  EXPECT_TRUE(found.get());
}

// The previewed event id is the one the next generation hands out, with one "sfx.".
TEST_F(ChangeLogSfxRepositoryTest, PreviewedEventIdIsTheNextGeneratedOne) {
  // Declared in order of dependence: the repository is destroyed first, then the editor it points
  // to, then the show data.
  const qarn_midi::ShowData show;
  CL::Editor editor(show);
  audio::ChangeLogSfxRepository repository(&editor);
  // The second round starts from an id that was already handed out, so it shows that the preview
  // follows the generator.
  for (int round = 0; round < 2; ++round) {
    const std::string preview = repository.PreviewEventId();
    SCOPED_TRACE(preview);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The search from position 1 then rules out a doubled prefix.
    EXPECT_EQ(preview.rfind("sfx.", 0), 0u);
    EXPECT_EQ(preview.find("sfx.", 1), std::string::npos);
    EXPECT_EQ(repository.PreviewEventId(), preview) << "a preview took the id";
    EXPECT_EQ(repository.GenerateEventId(), preview);
    EXPECT_NE(repository.PreviewEventId(), preview) << "a generated id was offered again";
  }
}

}  // namespace
}  // namespace qarn::sfx
