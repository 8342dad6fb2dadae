// The process-wide active change log and its locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/active_change_log.h"
#include "core/testing/builders.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace {

using qarn::core::test::BuildChangeLog;
using qarn::core::test::BuildShow;

// Builds a log for songs "1" and "2"; the show name is what the tests use to tell one log from
// another.
std::shared_ptr<CL::ChangeLog> NamedLog(const std::string& showName) {
  auto log = std::make_shared<CL::ChangeLog>(BuildChangeLog(BuildShow(2)));
  log->SetShowName(showName);
  return log;
}

TEST(ActiveChangeLog, CreateReplacesAndAFailedLoadKeepsThePrevious) {
  qarn::test::TempDir dir;
  // Writes the file only; the log becomes active when CreateChangeLog reads it back.
  NamedLog("First")->Save(dir.File("show-1.0.logdata"));
  CreateChangeLog(dir.File("show-1.0.logdata"), dir.File("key"));
  EXPECT_EQ(ActiveChangeLogShared().Get().GetShowName(), "First");
  EXPECT_EQ(ActiveChangeLogShared().Get().GetPath(), dir.File("show-1.0.logdata"));

  // The load fails before the active log is replaced, so the name checked next is still the first
  // one.
  EXPECT_THROW(CreateChangeLog(dir.File("missing.logdata"), ""), kit::IoError);
  EXPECT_EQ(ActiveChangeLogShared().Get().GetShowName(), "First");

  {
    // The braces end the exclusive access before the next shared one. Without them this thread
    // would wait for a lock it holds itself.
    ActiveChangeLogExclusive writer;
    writer.Get().SetShowName("Edited");
  }
  EXPECT_EQ(ActiveChangeLogShared().Get().GetShowName(), "Edited");
}

TEST(ActiveChangeLog, AReaderKeepsTheLogItReadAfterAReload) {
  SetActiveChangeLog(NamedLog("Old"));
  // The temporary access object releases its lock at the end of this statement, and only the
  // shared pointer remains. Holding the lock any longer would block the replacement below.
  std::shared_ptr<const CL::ChangeLog> held = ActiveChangeLogShared().GetShared();
  // A raw pointer into the log, valid only as long as held keeps that log alive.
  const CL::SongLog* song = &held->GetSongLog("1");
  SetActiveChangeLog(NamedLog("New"));
  // Still the old log, still alive (the address sanitizer would object otherwise).
  EXPECT_EQ(held->GetShowName(), "Old");
  EXPECT_EQ(song->GetMarkers().size(), 2u);
  EXPECT_EQ(ActiveChangeLogShared().Get().GetShowName(), "New");
}

TEST(ActiveChangeLog, DeferredAccessUnderALockTakenWithOthers) {
  SetActiveChangeLog(NamedLog("Deferred"));
  std::mutex state;
  // The lock comes back unlocked so that scoped_lock can take it together with the other mutex,
  // using its deadlock avoidance.
  auto changeLogLock = GetActiveChangeLogSharedLock();
  EXPECT_FALSE(changeLogLock.owns_lock());
  std::scoped_lock both(state, changeLogLock);
  // Takes no lock of its own and relies on the one held above, which is why it reports owning none
  // and can still read.
  ActiveChangeLogShared access(std::defer_lock);
  EXPECT_FALSE(access.owns_lock());
  EXPECT_EQ(access.Get().GetShowName(), "Deferred");
}

TEST(ActiveChangeLog, NoActiveLogIsALogicError) {
  SetActiveChangeLog(nullptr);
  EXPECT_FALSE(HasActiveChangeLog());
  // Creating an access object without a log is allowed; it is Get that throws.
  EXPECT_THROW(ActiveChangeLogShared().Get(), std::logic_error);
  EXPECT_THROW(ActiveChangeLogExclusive().Get(), std::logic_error);
}

// Readers on several threads while the log is replaced again and again: every reader
// sees a whole log, and no reference dangles.
TEST(ActiveChangeLog, ReadersAndReloadsOnManyThreads) {
  SetActiveChangeLog(NamedLog("0"));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> broken{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        {
          ActiveChangeLogShared access;
          const CL::ChangeLog& log = access.Get();
          // BuildShow gives song "2" two markers and NamedLog sets a name, so any other reading
          // counts as a broken log.
          if (log.GetSongLog("2").GetMarkers().size() != 2 || log.GetShowName().empty())
            ++broken;
          ++reads;
        }
        // Let go between reads, outside the lock, as the engine's periodic
        // readers do: readers that hold the reader-preferring shared lock back to
        // back would starve the reload.
        std::this_thread::yield();
      }
    });
  }
  for (int reload = 1; reload <= 50; ++reload) {
    SetActiveChangeLog(NamedLog(std::to_string(reload)));
    // Waits for at least four more reads after each replacement, so that the reloads really
    // alternate with reading instead of all running before the readers get a turn.
    const int target = reads + 4;
    EXPECT_TRUE(qarn::test::Eventually([&] { return reads >= target; }));
  }
  // The readers must be stopped and joined before the counter is judged, as any of them could
  // still add to it.
  stop = true;
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(ActiveChangeLogShared().Get().GetShowName(), "50");
}

TEST(ActiveChangeLog, InvertedPairedEventsAreSwappedAndReordered) {
  auto log = NamedLog("Fix");
  auto& vamps = log->GetSongLog("1").GetVamps();
  vamps.clear();
  vamps.push_back(CL::Vamp(100, 200, "v1", 0));
  vamps.push_back(CL::Vamp(5000, 50, "v2", 0));  // inverted: belongs before v1 once repaired
  // An end of 0 lies before the cut's start, which makes this the second inverted event, in
  // another song.
  log->GetSongLog("2").GetCuts()[0].SetEnd(0);
  // The repair is given only the show and works on the active log, so this log has to be installed
  // first.
  SetActiveChangeLog(log);

  std::string description = "stale";
  EXPECT_EQ(CL::FixInvertedPairedEvents(BuildShow(2), description), 2);
  ActiveChangeLogShared access;
  // v2 ran from 5000 to 50. Swapped, it runs from 50 to 5000 and so comes before v1, which starts
  // at 100. The event's own tick has to move along with its start.
  const auto& fixed = access.Get().GetSongLog("1").GetVamps();
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_EQ(fixed[0].EventId(), "v2");
  EXPECT_EQ(fixed[0].start(), 50u);
  EXPECT_EQ(fixed[0].abs_time(), 50u);
  EXPECT_EQ(fixed[0].end(), 5000u);
  EXPECT_THAT(description, testing::HasSubstr("Song 1: Vamp v2"));
  EXPECT_THAT(description, testing::HasSubstr("Song 2: Cut cut.1"));
  std::string again;
  // The shared lock is given up first, because the next call works on the active log while this
  // thread would still be holding it.
  access.unlock();
  // A second run finds nothing to repair and leaves the description empty.
  EXPECT_EQ(CL::FixInvertedPairedEvents(BuildShow(2), again), 0);
  EXPECT_EQ(again, "");
}

}  // namespace
