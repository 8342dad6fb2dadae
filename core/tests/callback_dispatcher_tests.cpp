/*
 * Pins down how the dispatcher orders, delivers and removes callbacks, first on one thread and
 * then across several. Listeners are registered under a target's address and a name, and removed
 * by target. The central promise is that once RemoveCallbacksForTarget returns to another thread,
 * no call to that target is running or will start, so the target may be destroyed. Cases that
 * could hang run under a deadlock watch, which ends the process instead of blocking the test run.
 */
#include "core/notify/callback_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/deadlock_watch.h"
#include "testing/eventually.h"
#include "testing/recording_callback_listener.h"

namespace {

using notify::CallbackDispatcher;
namespace names = notify::names;
using qarn::test::Eventually;
using qarn::test::Gate;
using qarn::test::RunWithDeadlockWatch;

// Carries no data: only its address matters, as the key its listeners are added and removed under.
struct Target {};

TEST(CallbackDispatcher, DeliversEachNameToItsListenersInRegistrationOrder) {
  CallbackDispatcher dispatcher;
  Target first, second, other;
  std::vector<std::string> calls;
  dispatcher.AddCallback(&first, names::internal_cut,
                         [&](const std::uint32_t& tick) { calls.push_back("first " + std::to_string(tick)); });
  dispatcher.AddCallback(&second, names::internal_cut,
                         [&](const std::uint32_t& tick) { calls.push_back("second " + std::to_string(tick)); });
  // std::to_string writes a double with six decimals, hence "tempo 120.500000" in the expected
  // list.
  dispatcher.AddCallback(&other, names::reportTargetTempo,
                         [&](const double& bpm) { calls.push_back("tempo " + std::to_string(bpm)); });
  dispatcher.AddCallback(&other, names::midiCommandPlay, [&] { calls.push_back("play"); });
  // The untyped form meets the typed one under the same text.
  dispatcher.AddCallback(&other, "internal_cut", [&](void* payload) {
    // The cast is unchecked, so it must match the type the name is declared with, here
    // std::uint32_t.
    calls.push_back("raw " + std::to_string(*static_cast<const std::uint32_t*>(payload)));
  });

  const std::uint32_t cutEnd = 2000;
  dispatcher.Notify(names::internal_cut, cutEnd);
  dispatcher.Notify(names::reportTargetTempo, 120.5);  // a temporary lives through the call
  dispatcher.Notify(names::midiCommandPlay);
  dispatcher.Notify(names::midiCommandStop);  // nobody listens

  EXPECT_EQ(calls, (std::vector<std::string>{"first 2000", "second 2000", "raw 2000", "tempo 120.500000", "play"}));
}

TEST(CallbackDispatcher, RecordingListenerKeepsPayloadCopies) {
  CallbackDispatcher dispatcher;
  qarn::test::RecordingCallbackListener recorder(dispatcher);
  recorder.Watch(names::currentProgramIds);
  recorder.Watch(names::stopped_at_end_of_song);

  notify::ProgramIds programs{{0x0101, 5}, {0x0203, 40}};
  dispatcher.Notify(names::currentProgramIds, programs);
  programs.clear();  // the sender's map changes after the call; the copy does not
  dispatcher.Notify(names::stopped_at_end_of_song);
  dispatcher.Notify(names::stopped_at_end_of_song);

  // The size is asserted first because the next line indexes element 0.
  ASSERT_EQ(recorder.Payloads(names::currentProgramIds).size(), 1u);
  EXPECT_EQ(recorder.Payloads(names::currentProgramIds)[0], (notify::ProgramIds{{0x0101, 5}, {0x0203, 40}}));
  EXPECT_EQ(recorder.Count(names::stopped_at_end_of_song), 2u);
}

// In the first notify the remover drops one listener and adds another, and neither runs. The
// second notify reaches the remover and then the added listener, which gives the three calls
// expected.
TEST(CallbackDispatcher, ChangesMadeDuringANotifyApplyToLaterListeners) {
  CallbackDispatcher dispatcher;
  Target remover, removed, added;
  std::vector<std::string> calls;
  bool addedOnce = false;
  dispatcher.AddCallback(&remover, names::songLoaded, [&] {
    calls.push_back("remover");
    dispatcher.RemoveCallbacksForTarget(&removed);
    // Without this flag each notify would register one more "added" listener.
    if (!addedOnce) {
      addedOnce = true;
      dispatcher.AddCallback(&added, names::songLoaded, [&] { calls.push_back("added"); });
    }
  });
  dispatcher.AddCallback(&removed, names::songLoaded, [&] { calls.push_back("removed"); });

  dispatcher.Notify(names::songLoaded);  // "removed" is gone before its turn; "added" waits
  dispatcher.Notify(names::songLoaded);

  EXPECT_EQ(calls, (std::vector<std::string>{"remover", "remover", "added"}));
}

// The first hit_caesura reaches jumpToCaesura through the player's listener, and the target
// removes itself there. The second hit_caesura still notifies jumpToCaesura but finds no listener,
// so jumps stays at 1.
TEST(CallbackDispatcher, NestedNotifyAndSelfRemovalDoNotDeadlock) {
  CallbackDispatcher dispatcher;
  Target player, caesura;
  int jumps = 0;
  int secondListenerCalls = 0;
  RunWithDeadlockWatch("nested notify and self-removal", [&] {
    // A listener that notifies another name, whose listener removes its own target;
    // the target's later listener of the same notify must not run.
    dispatcher.AddCallback(&player, names::hit_caesura, [&] { dispatcher.Notify(names::jumpToCaesura); });
    dispatcher.AddCallback(&caesura, names::jumpToCaesura, [&] {
      ++jumps;
      // This removal runs inside a call to the same target. If it waited for running calls as a
      // removal from another thread does, it would wait for itself.
      dispatcher.RemoveCallbacksForTarget(&caesura);
    });
    dispatcher.AddCallback(&caesura, names::jumpToCaesura, [&] { ++secondListenerCalls; });

    dispatcher.Notify(names::hit_caesura);
    dispatcher.Notify(names::hit_caesura);
  });
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(secondListenerCalls, 0);
}

TEST(CallbackDispatcher, ListenerExceptionReachesTheNotifierAndLeavesNoCallInProgress) {
  CallbackDispatcher dispatcher;
  Target target;
  dispatcher.AddCallback(&target, names::disarmedPlayback, [] { throw std::runtime_error("seek failed"); });
  EXPECT_THROW(dispatcher.Notify(names::disarmedPlayback), std::runtime_error);
  // Were the failed call still counted as running, this would wait for ever.
  RunWithDeadlockWatch("removal after a failed call", [&] { dispatcher.RemoveCallbacksForTarget(&target); });
}

// The notifier is held inside the listener at the gate while a second thread removes the target.
// The removal must stay blocked until the gate opens and the listener has finished.
TEST(CallbackDispatcher, RemoveWaitsForACallRunningOnAnotherThread) {
  CallbackDispatcher dispatcher;
  Target target;
  Gate gate;
  std::atomic<bool> entered{false};
  std::atomic<bool> callFinished{false};
  std::atomic<bool> removeReturned{false};
  // A plain bool is enough: the remover writes it, and it is read only after that thread is
  // joined.
  bool finishedBeforeRemoveReturned = false;
  dispatcher.AddCallback(&target, names::statusPulse, [&] {
    entered = true;
    gate.Wait();
    callFinished = true;
  });

  std::thread notifier([&] { dispatcher.Notify(names::statusPulse); });
  ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  std::thread remover([&] {
    dispatcher.RemoveCallbacksForTarget(&target);
    // Copied the moment the removal returns. Read after the joins, callFinished would be true even
    // if the removal had not waited.
    finishedBeforeRemoveReturned = callFinished;
    removeReturned = true;
  });
  // One pending removal shows that the remover has reached its wait, so the gate is not opened too
  // soon to prove anything.
  const bool removalWaited = Eventually([&] { return dispatcher.PendingRemovals() == 1; });
  // Must be sampled before the gate opens, since afterwards the removal is free to return.
  const bool returnedEarly = removeReturned;
  // Opened whatever the checks above found, and the expectations come after the joins, so both
  // threads can end even when the test fails.
  gate.Open();
  remover.join();
  notifier.join();

  EXPECT_TRUE(removalWaited);
  EXPECT_FALSE(returnedEarly);
  EXPECT_TRUE(finishedBeforeRemoveReturned);
}

// Listeners are added, called from several threads at once, removed and their target
// destroyed at once, over and over. A call that outlived its removal would read the
// destroyed target (AddressSanitizer) or see the removed mark.
TEST(CallbackDispatcher, ConcurrentNotifyAndRemoveNeverCallARemovedTarget) {
  struct Listener {
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
  };
  // The dispatcher and the counters live outside the body, so they outlast the notifier threads
  // joined at its end.
  CallbackDispatcher dispatcher;
  std::atomic<bool> stop{false};
  std::atomic<int> callsAfterRemoval{0};
  std::atomic<int> starved{0};

  RunWithDeadlockWatch(
      "concurrent notify and remove",
      [&] {
        std::vector<std::thread> notifiers;
        for (int i = 0; i < 4; ++i) {
          notifiers.emplace_back([&] {
            double bpm = 100.0;
            // The notifiers never pause between rounds, so adding and removing always compete with
            // notifies in progress.
            while (!stop) {
              dispatcher.Notify(names::reportActualTempo, bpm);
            }
          });
        }
        for (int round = 0; round < 300; ++round) {
          auto listener = std::make_unique<Listener>();
          Listener* raw = listener.get();
          // The callback holds a bare pointer and does not keep the listener alive; only the
          // removal protects it.
          dispatcher.AddCallback(raw, names::reportActualTempo, [raw, &callsAfterRemoval](const double&) {
            // The mark is set only after the removal has returned, so a call that sees it outlived
            // the removal.
            if (raw->removed) {
              ++callsAfterRemoval;
            }
            ++raw->calls;
          });
          // Remove only once the listener is really being called.
          if (!Eventually([raw] { return raw->calls.load() > 0; })) {
            // Counts rounds in which no call arrived before the deadline. Such a round would test
            // removal against an idle listener, so the count must end at zero.
            ++starved;
          }
          // The order matters: remove, then mark, then destroy. Marking earlier would count calls
          // that are still allowed, and destroying earlier would free a listener in use.
          dispatcher.RemoveCallbacksForTarget(raw);
          raw->removed = true;
          listener.reset();
        }
        // Set only after the last round; the joins below would never return without it.
        stop = true;
        for (auto& notifier : notifiers) {
          notifier.join();
        }
      },
      std::chrono::minutes(2));  // 300 rounds, each with its own deadline inside
  EXPECT_EQ(callsAfterRemoval, 0);
  EXPECT_EQ(starved, 0);
}

}  // namespace
