/*
 * Checks how GUI notifications travel from the dispatcher's Send calls to whatever listens to
 * them. One group drives an EventObserver, which turns each notification into an id, an int and a
 * text for a C-style callback; the other looks at the dispatcher itself through a
 * RecordingGuiObserver that keeps the notifications with their fields. Most tests build a
 * dispatcher of their own, so nothing carries over between them, but the exit test works on the
 * process-wide one and has to reopen it. The destruction test relies on a strict order between two
 * threads, held in place by a gate and atomic flags.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/notify/event_observer.h"
#include "core/notify/gui_dispatcher.h"
#include "core/tests/deadlock_watch.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"

namespace {

using notify::EventObserver;
using notify::GuiDispatcher;
using notify::GuiItem;
using notify::GuiNotification;
using qarn::test::Eventually;
using qarn::test::Gate;
using qarn::test::RecordingGuiObserver;

// The defaulted equality lets a test compare whole vectors, so a missing, extra or reordered
// delivery fails just as a wrong field does.
struct Delivery {
  int id;
  int value;
  std::string text;
  bool operator==(const Delivery&) const = default;
};

// Collects what an observer's C-style callback receives; the context is the collector.
struct Collector {
  std::mutex mutex;
  std::vector<Delivery> deliveries;

  // Static so that it fits a plain function pointer; the collector comes back through the context
  // pointer. The text is copied into a std::string, so a delivery stays readable after the call
  // has returned. The lock is needed because a delivery runs on whichever thread sends.
  static void Callback(int id, int value, const char* text, void* context) {
    auto* self = static_cast<Collector*>(context);
    std::scoped_lock lock(self->mutex);
    self->deliveries.push_back({id, value, text});
  }
  // Empties the list in the same locked step that reads it, so each check sees only what arrived
  // since the previous Take.
  std::vector<Delivery> Take() {
    std::scoped_lock lock(mutex);
    return std::exchange(deliveries, {});
  }
};

// The main window's registrations: twenty-one items under ids 0 to 20.
void RegisterMainWindowItems(EventObserver& observer) {
  // The order of these calls does not follow the ids; what counts is the pairing of item and id,
  // which the expected deliveries in the next test repeat. Change an id here and the matching row
  // there has to change too.
  observer.RegisterPageNum(11);
  observer.RegisterPlayhead(12);
  observer.RegisterPlaybackStarted(0);
  observer.RegisterPlaybackStopped(1);
  observer.RegisterPlaybackPaused(2);
  observer.RegisterPlaybackFading(3);
  observer.RegisterKey(5);
  observer.RegisterTempo(6);
  observer.RegisterMeter(7);
  observer.RegisterTransposition(8);
  observer.RegisterTempoScale(9);
  observer.RegisterVampOn(18);
  observer.RegisterVampOff(19);
  observer.RegisterBarBeat(10);
  observer.RegisterSongTitle(13);
  observer.RegisterSongLoaded(14);
  observer.RegisterStatusFlowControl(4);
  observer.RegisterMidiNotification(17);
  observer.RegisterLearnedMIDICommand(15);
  observer.RegisterMIDICommandCanceled(16);
  observer.RegisterStatusVolume(20);
}

TEST(EventObserver, DeliversEachRegisteredItemUnderItsIdWithItsValueAndText) {
  struct Case {
    const char* name;
    std::function<void(GuiDispatcher&)> send;
    Delivery expected;
  };
  // Each row gives a send and the id, value and text it must produce. Items without a number
  // arrive with value 0 and items without a text with an empty one. Volume is scaled by 100000 to
  // fit an int, so 0.75 arrives as 75000.
  const std::vector<Case> cases = {
      {"started", [](GuiDispatcher& d) { d.SendPlaybackStarted(); }, {0, 0, ""}},
      {"stopped", [](GuiDispatcher& d) { d.SendPlaybackStopped(); }, {1, 0, ""}},
      {"paused", [](GuiDispatcher& d) { d.SendPlaybackPaused(); }, {2, 0, ""}},
      {"fading", [](GuiDispatcher& d) { d.SendPlaybackFading(); }, {3, 0, ""}},
      {"flow control", [](GuiDispatcher& d) { d.SendStatusFlowControl("Vamp", 3); }, {4, 3, "Vamp"}},
      {"key", [](GuiDispatcher& d) { d.SendKey(" Eb "); }, {5, 0, " Eb "}},
      {"tempo", [](GuiDispatcher& d) { d.SendTempo("120"); }, {6, 0, "120"}},
      {"meter", [](GuiDispatcher& d) { d.SendMeter("6/8"); }, {7, 0, "6/8"}},
      {"transposition", [](GuiDispatcher& d) { d.SendTransposition(-2); }, {8, -2, ""}},
      {"tempo scale", [](GuiDispatcher& d) { d.SendTempoScale("95%"); }, {9, 0, "95%"}},
      {"bar and beat", [](GuiDispatcher& d) { d.SendBarBeat("0012:03"); }, {10, 0, "0012:03"}},
      {"page", [](GuiDispatcher& d) { d.SendPageNum(42); }, {11, 42, ""}},
      {"playhead", [](GuiDispatcher& d) { d.SendPlayhead(96000); }, {12, 96000, ""}},
      {"song title", [](GuiDispatcher& d) { d.SendSongTitle("Overture"); }, {13, 0, "Overture"}},
      {"song loaded", [](GuiDispatcher& d) { d.SendSongLoaded("1A"); }, {14, 0, "1A"}},
      {"learned", [](GuiDispatcher& d) { d.SendLearnedMIDICommand(0x02903C); }, {15, 0x02903C, ""}},
      {"canceled", [](GuiDispatcher& d) { d.SendMidiCommandCanceled(2); }, {16, 2, ""}},
      {"midi notice", [](GuiDispatcher& d) { d.SendMidiNotification(); }, {17, 0, ""}},
      {"vamp on", [](GuiDispatcher& d) { d.SendVampOn(); }, {18, 0, ""}},
      {"vamp off", [](GuiDispatcher& d) { d.SendVampOff(); }, {19, 0, ""}},
      {"volume", [](GuiDispatcher& d) { d.SendVolume(0.75f); }, {20, 75000, ""}},
  };
  GuiDispatcher dispatcher;
  Collector collector;
  EventObserver observer(dispatcher);
  observer.SetCallbackFunc(&Collector::Callback, &collector);
  RegisterMainWindowItems(observer);

  // Comparing with a one-element vector also proves that a send triggers no second registered
  // item.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(dispatcher);
    EXPECT_EQ(collector.Take(), std::vector<Delivery>{c.expected});
  }

  // Items the window did not register reach nobody.
  dispatcher.SendCaesura(480);
  dispatcher.SendNoNextSong();
  dispatcher.SendMarker(960, "Intro");
  EXPECT_TRUE(collector.Take().empty());

  // Registering an item again moves it to the new id, still once per send.
  observer.RegisterPlayhead(30);
  // Only id 30 may appear here; a leftover registration under 12 would add a second delivery.
  dispatcher.SendPlayhead(5);
  EXPECT_EQ(collector.Take(), (std::vector<Delivery>{{30, 5, ""}}));
}

TEST(EventObserver, ValueOfItemsWithoutAPlainInt) {
  struct Case {
    const char* name;
    GuiNotification notification;
    int expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fields are item, value, extra, level and text. 0.3f widened to double is slightly above
  // 0.3, so scaling gives about 30000.001 and must come out as 30000. A level of 1e12 would scale
  // to 1e17, which no int holds, so the result stops at the int maximum, and a NaN gives 0. A
  // program change packs two numbers: 0x0103 shifted up by 8 bits is 66304, and with 40 in the low
  // byte it is 66344.
  const std::vector<Case> cases = {
      {"full volume", {GuiItem::StatusVolume, 0, 0, 1.0, ""}, 100000},
      {"silence", {GuiItem::StatusVolume, 0, 0, 0.0, ""}, 0},
      {"float volume rounds", {GuiItem::StatusVolume, 0, 0, static_cast<double>(0.3f), ""}, 30000},
      {"volume not a number", {GuiItem::StatusVolume, 0, 0, nan, ""}, 0},
      {"volume beyond int", {GuiItem::StatusVolume, 0, 0, 1e12, ""}, std::numeric_limits<int>::max()},
      {"program change", {GuiItem::ProgramChange, 0x0103, 40, 0.0, ""}, (0x0103 << 8) | 40},
      {"caesura tick", {GuiItem::Caesura, 4294967, 0, 0.0, ""}, 4294967},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EventObserver::ValueOf(c.notification), c.expected);
  }
}

// The engine thread is parked inside the callback while a second thread destroys the observer. The
// destructor may return only once the callback has finished, because the callback still uses the
// context.
TEST(EventObserver, DestructionWaitsForADeliveryOnAnotherThreadAndStopsDelivery) {
  GuiDispatcher dispatcher;
  // Declared before the observer, so it outlives the observer and the callback's context pointer
  // stays valid.
  struct Shared {
    Gate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedDuringCallback{false};
    std::atomic<int> calls{0};
  } shared;
  auto observer = std::make_unique<EventObserver>(dispatcher);
  observer->SetCallbackFunc(
      [](int, int, const char*, void* context) {
        auto* s = static_cast<Shared*>(context);
        ++s->calls;
        s->entered = true;
        // Keeps the delivery open until the test has seen the destructor waiting. The flag is read
        // only afterwards, so a destructor that returned early would be noticed.
        s->gate.Wait();
        if (s->destroyed) {
          s->destroyedDuringCallback = true;
        }
      },
      &shared);
  observer->RegisterPlayhead(12);

  std::thread engine([&] { dispatcher.SendPlayhead(480); });
  ASSERT_TRUE(Eventually([&] { return shared.entered.load(); }));
  std::thread gui([&] {
    observer.reset();
    shared.destroyed = true;
  });
  // The gate opens only after the dispatcher reports one pending removal. Opened earlier, the
  // callback could end before the destruction began, and the test would pass without the two ever
  // overlapping.
  const bool destructionWaited = Eventually([&] { return dispatcher.PendingRemovals() == 1; });
  shared.gate.Open();
  gui.join();
  engine.join();

  // Checked after both joins, so the threads are finished before any result is judged.
  EXPECT_TRUE(destructionWaited);
  EXPECT_FALSE(shared.destroyedDuringCallback);
  dispatcher.SendPlayhead(960);
  EXPECT_EQ(shared.calls, 1);
}

TEST(GuiDispatcher, FailingListenerIsLoggedAndOthersStillReceive) {
  GuiDispatcher dispatcher;
  qarn::test::LogCapture log;
  // Only the address matters: it is the key under which the listener is added and later removed.
  int owner = 0;
  dispatcher.AddListener(&owner, GuiItem::SongTitle,
                         [](const GuiNotification&) { throw std::runtime_error("window gone"); });
  RecordingGuiObserver recorder(dispatcher);

  // The listener's exception must stay inside the dispatcher; the sender never sees it.
  EXPECT_NO_THROW(dispatcher.SendSongTitle("Finale"));

  ASSERT_EQ(recorder.Count(GuiItem::SongTitle), 1u);
  EXPECT_EQ(recorder.Last(GuiItem::SongTitle)->text, "Finale");
  EXPECT_TRUE(log.Contains("WARNING: GUI listener failed on SongTitle: window gone"));
  dispatcher.RemoveListeners(&owner);
}

TEST(GuiDispatcher, RecordsEveryItemWithItsFields) {
  GuiDispatcher dispatcher;
  RecordingGuiObserver recorder(dispatcher);
  // The sends are chosen to fill different fields: value and text, value and extra, a bool stored
  // as 1, and a level.
  dispatcher.SendMarker(960, "Intro");
  dispatcher.SendProgramChange(0x0103, 40);
  dispatcher.SendMtcActiveStateNotification(true);
  dispatcher.SendVolume(0.5f);
  dispatcher.SendCaesura(4000000000u);

  EXPECT_EQ(recorder.Items(),
            (std::vector<GuiItem>{GuiItem::Marker, GuiItem::ProgramChange, GuiItem::MtcActiveStateNotification,
                                  GuiItem::StatusVolume, GuiItem::Caesura}));
  const auto all = recorder.All();
  EXPECT_EQ(all[0].value, 960);
  EXPECT_EQ(all[0].text, "Intro");
  EXPECT_EQ(all[1].value, 0x0103);
  EXPECT_EQ(all[1].extra, 40);
  EXPECT_EQ(all[2].value, 1);
  // The dispatcher passes the volume on as a plain level; the scaling to an int happens only in
  // EventObserver::ValueOf.
  EXPECT_DOUBLE_EQ(all[3].level, 0.5);
  EXPECT_EQ(all[4].value, 4000000000);  // a tick beyond int keeps its value
}

TEST(GuiDispatcher, PrepareForExitStopsDeliveryUntilReopened) {
  RecordingGuiObserver recorder;  // on the process-wide dispatcher
  notify::GuiDispatcherPrepareForExit();
  EXPECT_TRUE(notify::guiDispatcher.IsPreparedForExit());
  notify::guiDispatcher.SendPlaybackStopped();
  EXPECT_EQ(recorder.Count(GuiItem::PlaybackStopped), 0u);

  // Needed for more than this test: the dispatcher is shared by the whole process and would
  // otherwise stay closed for whatever runs later.
  notify::guiDispatcher.Reopen();
  notify::guiDispatcher.SendPlaybackStopped();
  // One and not two: the notification sent while closed was dropped, not kept for later.
  EXPECT_EQ(recorder.Count(GuiItem::PlaybackStopped), 1u);
}

}  // namespace
