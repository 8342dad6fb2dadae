#pragma once
// Waiting on another thread's progress in tests: a predicate checked until a
// deadline, so a test fails with a clear message instead of hanging, and never
// relies on a fixed sleep being long enough.

#include <chrono>
#include <thread>

namespace qarn::test {

// The generous deadline every cross-thread wait in the tests uses; reaching it
// means the awaited thing never happened.
inline constexpr std::chrono::seconds kDeadline{10};

// The deadline of a wait on the program as a whole (a window on screen, a show loaded
// and drawn, a download's progress shown): generous enough for a sanitizer build on a
// loaded machine. The shell scripts' waits have the same (testing/x_session.sh).
inline constexpr std::chrono::seconds kProgramDeadline{240};

template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::steady_clock::duration timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace qarn::test
