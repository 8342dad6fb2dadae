// The update publisher: seek confirmation, the status scheduler, the generator
// driven by a manual interval, and shut-down that never hangs.

#include "player_core/gui_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "player_core/gui_events.h"
#include "player_core/tests/player_fixture.h"
#include "testing/eventually.h"
#include "testing/recording_gui_observer.h"

namespace qarn::player_test {
namespace {

using notify::GuiItem;
using qarn::test::Eventually;

// A publisher whose generator interval passes only when the test says so, whose
// clock the test sets, and whose position the test reports.
class ManualPublisher : public gui::GuiUpdate {
 public:
  explicit ManualPublisher(Player& player)
      : gui::GuiUpdate(player, [this](unsigned* tick) {
          *tick = reported.load();
          return available.load();
        }) {}
  ~ManualPublisher() override { Shutdown(); }

  using gui::GuiUpdate::GetIsPaused;
  using gui::GuiUpdate::SetTickIndex_;

  // Lets `count` generator intervals pass.
  void Elapse(int count = 1) {
    {
      std::scoped_lock lock(m_sleepMutex);
      m_intervals += count;
    }
    m_sleepCondition.notify_all();
  }
  // Every interval passes at once from now on.
  void FreeRun() {
    {
      std::scoped_lock lock(m_sleepMutex);
      m_freeRun = true;
    }
    m_sleepCondition.notify_all();
  }
  void Shutdown() {
    FreeRun();
    Quit();
  }
  int sleeps() const { return m_sleeps.load(); }

  std::atomic<unsigned> reported{0};
  std::atomic<bool> available{true};
  std::chrono::steady_clock::time_point now{};

 protected:
  void Sleep() override {
    ++m_sleeps;
    std::unique_lock lock(m_sleepMutex);
    m_sleepCondition.wait(lock, [this] { return m_freeRun || m_intervals > 0; });
    if (!m_freeRun)
      --m_intervals;
  }
  std::chrono::steady_clock::time_point Now() const override { return now; }

 private:
  std::mutex m_sleepMutex;
  std::condition_variable m_sleepCondition;
  int m_intervals = 0;
  bool m_freeRun = false;
  std::atomic<int> m_sleeps{0};
};

struct PublisherTest : ::testing::Test {
  qarn_midi::ShowData show = core::test::BuildShow(1);
  TestPlayer player{show};
};

// Waits until the publishing thread has published `count` times in all.
bool PublishedTimes(const gui::GuiUpdate& publisher, uint64_t count) {
  return Eventually([&] { return publisher.GetPublicationCount() >= count; });
}

TEST_F(PublisherTest, ANewPublisherIsPausedAtZeroAndPublishesWhenWoken) {
  qarn::test::RecordingGuiObserver observer;
  ManualPublisher publisher(player);
  EXPECT_EQ(publisher.GetTickIndex(), 0u);
  EXPECT_TRUE(publisher.GetIsPaused());
  EXPECT_EQ(publisher.GetPublicationCount(), 0u);
  publisher.reported = 700;
  publisher.SendGuiUpdate();
  ASSERT_TRUE(PublishedTimes(publisher, 1));
  ASSERT_TRUE(observer.Last(GuiItem::Playhead).has_value());
  EXPECT_EQ(observer.Last(GuiItem::Playhead)->value, 700);
}

TEST_F(PublisherTest, ASeekHoldsThePlayheadUntilAPositionOnTheNewSideConfirmsIt) {
  struct Case {
    const char* name;
    unsigned from, to, reported, expected;
  };
  const Case cases[] = {
      {"backward: a position after the old playhead is stale", 5000, 1000, 5010, 1000},
      {"backward: the old playhead itself is stale", 5000, 1000, 5000, 1000},
      {"backward: the target confirms", 5000, 1000, 1000, 1000},
      {"backward: a later position before the old playhead confirms", 5000, 1000, 1440, 1440},
      {"forward: a position before the target is stale", 1000, 5000, 1010, 5000},
      {"forward: the target confirms", 1000, 5000, 5000, 5000},
  };
  ManualPublisher publisher(player);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publisher.ResetAndSeekToTickIndex(c.from);
    publisher.Seek(c.to);
    EXPECT_EQ(publisher.SetTickIndex_(c.reported), c.expected);
    EXPECT_EQ(publisher.GetTickIndex(), c.expected);
  }
}

TEST_F(PublisherTest, ARejectedStalePositionIsNeverPublished) {
  qarn::test::RecordingGuiObserver observer;
  ManualPublisher publisher(player);
  publisher.ResetAndSeekToTickIndex(1000);
  publisher.Seek(5000);
  publisher.reported = 1010;
  publisher.SendGuiUpdate();
  ASSERT_TRUE(PublishedTimes(publisher, 1));
  EXPECT_EQ(observer.Last(GuiItem::Playhead)->value, 5000);
  EXPECT_EQ(publisher.GetTickIndex(), 5000u);
}

TEST_F(PublisherTest, ASeekNeverConfirmedLapsesAfterASecond) {
  ManualPublisher publisher(player);
  publisher.ResetAndSeekToTickIndex(5000);
  publisher.Seek(4900);
  publisher.now += std::chrono::milliseconds(999);
  EXPECT_EQ(publisher.SetTickIndex_(5100), 4900u);
  publisher.now += std::chrono::milliseconds(1);
  EXPECT_EQ(publisher.SetTickIndex_(5100), 5100u);
}

TEST_F(PublisherTest, TheGeneratorWakesThePublisherOncePerIntervalWhileUnpaused) {
  ManualPublisher publisher(player);
  publisher.StartUpdateGenerator();
  publisher.Unpause();
  ASSERT_TRUE(PublishedTimes(publisher, 1));
  ASSERT_TRUE(Eventually([&] { return publisher.sleeps() == 1; }));
  // Wake-ups coalesce, so each interval gives at least one more publication.
  for (int interval = 2; interval <= 3; ++interval) {
    const uint64_t before = publisher.GetPublicationCount();
    publisher.Elapse();
    ASSERT_TRUE(Eventually([&] { return publisher.sleeps() == interval; }));
    ASSERT_TRUE(PublishedTimes(publisher, before + 1));
  }

  // Paused: the generator stops waking, but a one-off update still publishes.
  publisher.Pause();
  publisher.Elapse();
  const uint64_t before = publisher.GetPublicationCount();
  publisher.UpdateOnce();
  ASSERT_TRUE(PublishedTimes(publisher, before + 1));
  EXPECT_TRUE(publisher.UseCurrentPosition());
  EXPECT_FALSE(publisher.UseCurrentPosition());
}

TEST_F(PublisherTest, PauseAndUnpauseRacingTheGeneratorNeverLoseTheWakeUp) {
  ManualPublisher publisher(player);
  publisher.FreeRun();
  publisher.StartUpdateGenerator();
  for (int round = 0; round < 300; ++round) {
    publisher.Unpause();
    publisher.Pause();
  }
  publisher.Unpause();
  const uint64_t after = publisher.GetPublicationCount();
  EXPECT_TRUE(PublishedTimes(publisher, after + 2));

  std::atomic<bool> quit{false};
  std::thread quitter([&] {
    publisher.Quit();
    quit = true;
  });
  EXPECT_TRUE(Eventually([&] { return quit.load(); }));
  quitter.join();
}

TEST_F(PublisherTest, ShutDownNeverHangsAndNeverLeavesAThreadBehind) {
  std::atomic<bool> done{false};
  std::thread loop([&] {
    for (int round = 0; round < 100; ++round) {
      ManualPublisher publisher(player);
      if (round % 2 == 0) {
        publisher.FreeRun();
        publisher.StartUpdateGenerator();
        publisher.Unpause();
      }
      publisher.SendGuiUpdate();
      if (round % 3 == 0)
        publisher.PrepareForExit();  // then destroyed: Quit still joins both threads
      if (round % 5 == 0)
        publisher.Quit();
    }
    done = true;
  });
  EXPECT_TRUE(Eventually([&] { return done.load(); }));
  loop.join();
}

TEST_F(PublisherTest, TheIntervalIsClampedAndNonsenseIgnored) {
  ManualPublisher publisher(player);
  EXPECT_EQ(publisher.GetIntervalMilliseconds(), 33u);
  const std::pair<double, unsigned> cases[] = {
      {0.05, 50}, {0.0, 1}, {-1.0, 1}, {100.0, 10000}, {std::numeric_limits<double>::quiet_NaN(), 10000}};
  for (const auto& [seconds, expected] : cases) {
    publisher.SetInterval(seconds);
    EXPECT_EQ(publisher.GetIntervalMilliseconds(), expected) << seconds;
  }
}

TEST(StatusSchedulerTest, SendsEachStatusOnceWhenThePlayheadReachesItTickZeroIncluded) {
  qarn::test::RecordingGuiObserver observer;
  gui::FutureStatusFlowControlUpdates scheduler;
  scheduler.AddFutureStatusFlowControl("Vamp", 1, 0);
  scheduler.AddFutureStatusFlowControl("Repeat", 2, 300);
  scheduler.SendUntil(0);
  scheduler.SendUntil(20);
  scheduler.SendUntil(299);
  EXPECT_EQ(observer.Count(GuiItem::StatusFlowControl), 1u);
  scheduler.SendUntil(350);
  scheduler.SendUntil(400);
  const auto sent = observer.Of(GuiItem::StatusFlowControl);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, "Vamp");
  EXPECT_EQ(sent[1].text, "Repeat");
  EXPECT_EQ(sent[1].value, 2);
  EXPECT_TRUE(scheduler.GetPending().empty());
}

// The vamp scheduled at the caesura's tick before the playhead reaches it, or after
// the caesura was told there.
TEST(StatusSchedulerTest, ACaesuraIsKeptWhileThePlayheadStandsOnIt) {
  for (const bool vampAfterCaesuraSent : {false, true}) {
    SCOPED_TRACE(vampAfterCaesuraSent ? "vamp after the caesura was told" : "both ahead of the playhead");
    qarn::test::RecordingGuiObserver observer;
    gui::FutureStatusFlowControlUpdates scheduler;
    scheduler.AddFutureStatusFlowControl("Caesura", 0, 500);
    if (vampAfterCaesuraSent)
      scheduler.SendUntil(500);
    scheduler.AddFutureStatusFlowControl("Vamp", 1, 500);
    if (!vampAfterCaesuraSent)
      scheduler.SendUntil(500);
    scheduler.SendUntil(500);
    scheduler.SendUntil(600);
    const auto sent = observer.Of(GuiItem::StatusFlowControl);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, "Caesura");
    EXPECT_EQ(sent[1].text, "Caesura");
    EXPECT_EQ(sent[2].text, "Vamp");
    EXPECT_TRUE(scheduler.GetPending().empty());
  }
}

// A seek publishes the playhead where it lands, and the show control may schedule the
// flow control there only afterwards (or behind a playhead that ran ahead): a status
// due at or before the tick the playhead reached is sent at once, never held until
// the playhead moves on, and only once.
TEST(StatusSchedulerTest, AStatusDueWhereThePlayheadStandsIsSentAtOnce) {
  qarn::test::RecordingGuiObserver observer;
  gui::FutureStatusFlowControlUpdates scheduler;
  scheduler.AddFutureStatusFlowControl("Vamp", 1, 0);
  scheduler.SendUntil(100);
  scheduler.ClearFutureUpdates();  // a seek to 3840
  scheduler.SendUntil(3840);
  observer.Clear();
  scheduler.AddFutureStatusFlowControl("", 0, 3840);
  ASSERT_EQ(observer.Count(GuiItem::StatusFlowControl), 1u);
  EXPECT_EQ(observer.Last(GuiItem::StatusFlowControl)->text, "");
  EXPECT_TRUE(scheduler.GetPending().empty());
  // Due already behind the playhead, then ahead of it.
  scheduler.SendUntil(3900);
  scheduler.AddFutureStatusFlowControl("Repeat", 1, 3880);
  scheduler.AddFutureStatusFlowControl("Repeat", 2, 4000);
  scheduler.SendUntil(3900);
  EXPECT_EQ(observer.Count(GuiItem::StatusFlowControl), 2u);
  scheduler.SendUntil(4000);
  scheduler.SendUntil(4100);
  const auto sent = observer.Of(GuiItem::StatusFlowControl);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].value, 1);
  EXPECT_EQ(sent[2].value, 2);
  EXPECT_TRUE(scheduler.GetPending().empty());
}

// A vamp over ticks 1000..2000 whose fill runs a pass ahead of a lagging playhead: the
// second pass's statuses, scheduled while the playhead is still in the first, neither
// replace the first pass's nor go out before the playhead jumps back; what is left of
// the first pass when it does (1900) is dropped.
TEST(StatusSchedulerTest, EachPassOfAVampReportsItsOwnCountWhenThePlayheadLagsAPassBehind) {
  qarn::test::RecordingGuiObserver observer;
  gui::FutureStatusFlowControlUpdates scheduler;
  const auto fill = [&](int pass, uint32_t from, uint32_t to) {
    for (uint32_t tick = from; tick <= to; tick += 100)
      scheduler.AddFutureStatusFlowControl("Vamp", pass, tick);
  };
  const auto sentCounts = [&] {
    std::vector<int64_t> counts;
    for (const auto& sent : observer.Of(GuiItem::StatusFlowControl))
      counts.push_back(sent.value);
    return counts;
  };
  fill(1, 1000, 1900);
  scheduler.SendUntil(1000);
  fill(2, 1000, 1500);
  scheduler.SendUntil(1400);
  scheduler.SendUntil(1800);
  EXPECT_EQ(sentCounts(), std::vector<int64_t>(9, 1));
  fill(2, 1600, 1900);
  scheduler.AddFutureStatusFlowControl("", 0, 2000);
  observer.Clear();
  scheduler.SendUntil(1000);
  scheduler.SendUntil(1900);
  EXPECT_EQ(sentCounts(), std::vector<int64_t>(10, 2));
  observer.Clear();
  scheduler.SendUntil(2000);
  ASSERT_EQ(observer.Count(GuiItem::StatusFlowControl), 1u);
  EXPECT_EQ(observer.Last(GuiItem::StatusFlowControl)->text, "");
  EXPECT_TRUE(scheduler.GetPending().empty());
}

// A publisher whose position source takes the queued positions, as the MIDI show's
// does, and holds its first call until the test lets it go.
class QueuedPositionsPublisher : public gui::GuiUpdate {
 public:
  explicit QueuedPositionsPublisher(Player& player)
      : gui::GuiUpdate(player, [this](unsigned* tick) { return TakeQueued(tick); }) {}
  ~QueuedPositionsPublisher() override {
    Release();
    Quit();
  }
  bool WaitUntilHeld() {
    std::unique_lock lock(m_latchMutex);
    return m_latchCondition.wait_for(lock, qarn::test::kDeadline, [this] { return m_held; });
  }
  void Release() {
    {
      std::scoped_lock lock(m_latchMutex);
      m_released = true;
    }
    m_latchCondition.notify_all();
  }

 private:
  bool TakeQueued(unsigned* tick) {
    {
      std::unique_lock lock(m_latchMutex);
      m_held = true;
      m_latchCondition.notify_all();
      m_latchCondition.wait(lock, [this] { return m_released; });
    }
    std::scoped_lock lock(GetMutex());
    if (GetTickQueue().empty()) {
      *tick = GetTickIndex();
      return true;
    }
    *tick = GetTickQueue().front();
    GetTickQueue().pop_front();
    return true;
  }

  std::mutex m_latchMutex;
  std::condition_variable m_latchCondition;
  bool m_held = false;
  bool m_released = false;
};

// Positions queued while the publisher is busy wake it only once: every one of them
// is still published, in order, and none waits for a later wake-up.
TEST_F(PublisherTest, PositionsQueuedWhileThePublisherIsBusyAreAllPublishedInOrder) {
  qarn::test::RecordingGuiObserver observer;
  QueuedPositionsPublisher publisher(player);
  publisher.SendGuiUpdateWithTickIndex(480);
  ASSERT_TRUE(publisher.WaitUntilHeld());
  publisher.SendGuiUpdateWithTickIndex(960);
  publisher.SendGuiUpdateWithTickIndex(1440);
  publisher.SendGuiUpdateWithTickIndex(1920);
  publisher.Release();
  const auto playheads = [&] {
    std::vector<int64_t> ticks;
    for (const auto& sent : observer.Of(GuiItem::Playhead))
      ticks.push_back(sent.value);
    return ticks;
  };
  EXPECT_TRUE(Eventually([&] { return publisher.GetTickIndex() == 1920; }))
      << "published up to " << publisher.GetTickIndex();
  const std::vector<int64_t> expected{480, 960, 1440, 1920};
  EXPECT_EQ(playheads(), expected);
}

TEST(PublisherFullRefreshTest, UpdateAllSendsEveryItem) {
  PlayerHarness h;
  h.Song().GetMarkers().push_back(CL::Marker(0, "Intro", "m"));
  h.Start();
  qarn::test::RecordingGuiObserver observer;
  gui::GetGuiUpdate().UpdateAll();
  for (GuiItem item : {GuiItem::Playhead, GuiItem::Marker, GuiItem::SongTitle, GuiItem::BarBeat, GuiItem::Meter,
                       GuiItem::StatusClickResolution, GuiItem::Key, GuiItem::Transposition, GuiItem::Tempo,
                       GuiItem::TempoScale, GuiItem::StatusTargetTempo, GuiItem::PageNum}) {
    EXPECT_EQ(observer.Count(item), 1u) << notify::GuiItemName(item);
  }
  EXPECT_EQ(observer.Last(GuiItem::Marker)->text, "Intro");
}

TEST(PublisherInstallTest, WithoutAPublisherTheEngineSaysSo) {
  gui::SetGuiUpdate(nullptr);
  EXPECT_FALSE(gui::HasGuiUpdate());
  try {
    gui::GetGuiUpdate();
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No user-interface update publisher is installed.");
  }
}

}  // namespace
}  // namespace qarn::player_test

namespace qarn::player_test {
namespace {

TEST(GuiEventsTest, TimelineItemsReadAsEvents) {
  const TL::BarsBeats bar(1920, "2", 1);
  const TL::Meter meter(0, 6, 8, 36, 8);
  const TL::PageNum page(3840, 12);
  const TL::Tempo tempo = TL::Tempo::FromBpm(480, 90.0);
  EXPECT_EQ(gui::BarsBeats(&bar).abs_time(), 1920u);
  EXPECT_EQ(gui::BarsBeats(&bar).value(), TL::as_string(bar));
  EXPECT_EQ(gui::BarsBeats(&bar).code(), TL::BarsBeats::evt_code);
  EXPECT_EQ(gui::Meter(&meter).get_wrapped(), &meter);
  EXPECT_EQ(gui::Meter(&meter).value(), "6/8");
  EXPECT_EQ(gui::PageNum(&page).int_value(), 12);
  gui::Tempo tempoEvent(&tempo);
  EXPECT_EQ(tempoEvent.value(), "");
  tempoEvent.meter(&meter);
  EXPECT_EQ(tempoEvent.value(), TL::as_string(tempo, meter));
  EXPECT_EQ(tempoEvent.abs_time(), 480u);
}

}  // namespace
}  // namespace qarn::player_test
