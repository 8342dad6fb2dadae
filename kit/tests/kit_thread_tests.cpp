/*
 * Checks the threading helpers with real threads: the flag that holds waiters back, thread names,
 * lock collections, and output that must arrive in whole lines. Results are mostly gathered in
 * atomics or in locals that are read after the join, so the main thread makes the comparisons.
 * Waits that could hang carry a deadline, and the output tests capture what was written and count
 * its lines.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/cout_buffer.h"
#include "kit/flag.h"
#include "kit/locks.h"
#include "kit/thread_names.h"
#include "testing/log_capture.h"

namespace {

using namespace std::chrono_literals;

// Ten seconds is a limit for failure and not an expected wait: a lost wake-up then fails the test
// instead of hanging it. The steady clock is not moved by changes of the system time.
std::chrono::steady_clock::time_point Deadline() { return std::chrono::steady_clock::now() + 10s; }

TEST(Flag, LoweringWakesEveryWaiter) {
  kit::Flag flag("loading");
  flag.Raise("song 3");
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      // WaitUntil tells a lowered flag (true) from a passed deadline (false), so only waiters that
      // really got through are counted.
      if (flag.WaitUntil(Deadline()))
        ++through;
    });
  }
  // [WHEN] the raiser lowers once
  flag.Lower();
  for (auto& t : waiters)
    t.join();
  // [THEN] no waiter is left behind (waking one would strand three)
  EXPECT_EQ(through.load(), 4);
  EXPECT_FALSE(flag.IsRaised());
  EXPECT_EQ(flag.GetSubject(), "");
}

TEST(Flag, RaiserNeverBlocksAndOthersTimeOut) {
  kit::Flag flag("resetting");
  flag.Raise("reset");
  // The deadline has already passed, so true can only mean that the raiser's own thread is not
  // held back.
  EXPECT_TRUE(flag.WaitUntil(std::chrono::steady_clock::now()));  // the raiser passes at once
  flag.Wait();
  // Starts as true, so the check below passes only if the other thread really timed out.
  bool otherPassed = true;
  std::thread other([&] { otherPassed = flag.WaitUntil(std::chrono::steady_clock::now() + 1ms); });
  other.join();
  EXPECT_FALSE(otherPassed);
  EXPECT_EQ(flag.GetSubject(), "reset");
}

TEST(Flag, ScopedRaiseUnderContention) {
  kit::Flag flag("seek");
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  std::mutex order;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        // Declared before the raise and so destroyed after it: the flag is lowered before the next
        // thread can take the mutex and raise it.
        std::scoped_lock serial(order);  // one raiser at a time, as the players use it
        kit::Flag::ScopedRaise raised(flag, "seek");
        // exchange returns the earlier value, so true means that another thread was between this
        // line and the reset below.
        if (inside.exchange(true))
          ++overlaps;
        inside = false;
      }
    });
  }
  // Waits while the flag goes up and down. Each of the 200 waits must end before its own deadline,
  // whichever raise it meets.
  std::thread watcher([&] {
    for (int round = 0; round < 200; ++round) {
      ASSERT_TRUE(flag.WaitUntil(Deadline()));
    }
  });
  for (auto& t : threads)
    t.join();
  watcher.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(flag.IsRaised());
}

TEST(ThreadNames, KernelNameIsABoundedPrefix) {
  EXPECT_EQ(kit::ThreadNames::KernelName("GuiUpdate"), "GuiUpdate");
  // Linux allows 16 bytes for a thread name with its ending NUL, so 15 remain: "MidiOutput::"
  // takes 12 and "Asy" the last 3.
  EXPECT_EQ(kit::ThreadNames::KernelName("MidiOutput::AsyncStoppedThread"), "MidiOutput::Asy");
  // "é" is two bytes at 14..15: cutting at 15 would split it.
  EXPECT_EQ(kit::ThreadNames::KernelName("file_loader_12\xC3\xA9"), "file_loader_12");
}

TEST(ThreadNames, FullNameKeptKernelGetsPrefix) {
  std::string registered;
  char kernel[32] = {};
  std::thread worker([&] {
    kit::threadNames.SetNameOfCurrentThread("MidiOutput::AsyncStoppedThread");
    registered = kit::threadNames.GetNameOfCurrentThread();
    // Read inside the worker, because pthread_self names the calling thread and the kernel's name
    // is gone once the thread ends.
    pthread_getname_np(pthread_self(), kernel, sizeof kernel);
  });
  worker.join();
  EXPECT_EQ(registered, "MidiOutput::AsyncStoppedThread");
  EXPECT_STREQ(kernel, "MidiOutput::Asy");
}

TEST(ThreadNames, ANameEndsWithItsThread) {
  // The system gives a finished thread's id to a later thread; that thread must not
  // log under the old name.
  std::thread::id id;
  std::string whileRunning;
  std::thread named([&] {
    id = std::this_thread::get_id();
    kit::threadNames.SetNameOfCurrentThread("file_loader2");
    whileRunning = kit::threadNames.GetName(id);
  });
  named.join();
  EXPECT_EQ(whileRunning, "file_loader2");
  EXPECT_NE(kit::threadNames.GetName(id), "file_loader2");
  std::string later;
  std::thread unnamed([&] { later = kit::threadNames.GetNameOfCurrentThread(); });
  unnamed.join();
  EXPECT_NE(later, "file_loader2");
}

TEST(Locks, CollectionTakesAndReleasesBoth) {
  std::mutex state;
  std::recursive_mutex seek;
  // Both start unlocked, so the collection does the locking, and owns_lock on each shows what it
  // did.
  std::unique_lock a(state, std::defer_lock);
  std::unique_lock b(seek, std::defer_lock);
  auto held = kit::MakeLockCollection(a, b);
  // Used through a const reference to the interface, which shows that locking needs neither the
  // concrete type nor a mutable object.
  const kit::LockInterface& lock = held;
  lock.lock();
  EXPECT_TRUE(a.owns_lock());
  EXPECT_TRUE(b.owns_lock());
  bool otherGotState = true;
  // A second thread proves that the mutex itself is held, beyond what the unique_lock reports.
  std::thread other([&] { otherGotState = state.try_lock(); });
  other.join();
  EXPECT_FALSE(otherGotState);
  lock.unlock();
  EXPECT_FALSE(a.owns_lock());
  EXPECT_FALSE(b.owns_lock());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();

  std::mutex single;
  kit::LockReference ref(single);
  ref.lock();
  EXPECT_FALSE(single.try_lock());
  ref.unlock();
}

TEST(Locks, TryLockOfTwoTakesNeitherWhenOneIsBusy) {
  std::mutex first;
  std::mutex second;
  std::unique_lock a(first, std::defer_lock);
  std::unique_lock b(second, std::defer_lock);
  auto held = kit::MakeLockCollection(a, b);
  std::unique_lock busy(second);
  EXPECT_FALSE(held.try_lock());
  EXPECT_FALSE(a.owns_lock());
}

TEST(CoutBuffer, ThreadsWriteWholeLines) {
  qarn::test::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        // A new buffer for each line: the pieces are gathered in it, so the other threads cannot
        // write between them.
        kit::CoutBuffer out;
        out << "thread " << t << " line " << i << kit::endl;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) {
    // rfind with position 0 tests the start of the line only. Together with the count of 4 * 100
    // it shows that no line was split or merged.
    EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
  }
}

TEST(CoutBuffer, UnfinishedLineIsWrittenAtScopeEnd) {
  qarn::test::LogCapture capture;
  {
    kit::CoutBuffer out;
    out << "WARNING: " << 3 << " holes";
  }
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"WARNING: 3 holes"});
}

// Worker threads report failures on standard error at once (effect files refused as a
// show opens): every line arrives whole, or a reader of the output matches none of them.
TEST(ErrorLines, ThreadsWriteWholeLines) {
  const int captured = memfd_create("stderr", 0);
  ASSERT_GE(captured, 0);
  // Flushed before the switch, so text buffered earlier goes to the real standard error and not
  // into the capture.
  std::fflush(stderr);
  // A duplicate keeps the real standard error open while dup2 points its descriptor at the memory
  // file.
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(captured, STDERR_FILENO), STDERR_FILENO);
  const std::string payload(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < 200; ++i) {
        kit::WriteErrorLine("thread " + std::to_string(t) + " " + payload + " line " + std::to_string(i));
      }
    });
  }
  for (auto& t : threads)
    t.join();
  // Flushed again before switching back, or buffered lines would miss the capture.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  // Seeking to the end gives the size. The pread below takes its own offset, so it reads from the
  // start all the same.
  std::string text(static_cast<size_t>(lseek(captured, 0, SEEK_END)), '\0');
  ASSERT_EQ(pread(captured, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(captured);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // "thread " is 7 characters, then one digit and a space, so the payload starts at 9. Text from
    // another thread inside the line would move or break that match.
    EXPECT_TRUE(line.starts_with("thread ") && line.find(payload + " line ") == 9) << line.substr(0, 80);
  }
  EXPECT_EQ(count, 800);
}

}  // namespace
