#pragma once
// Runs a test body on its own thread and waits for it with the common deadline. A
// body still running then is taken for a deadlock: the process ends with a message
// instead of hanging until CTest gives up.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "testing/eventually.h"

namespace qarn::test {

// `timeout` bounds the whole body; a body of many rounds passes a longer one so a
// loaded machine is not taken for a deadlock.
inline void RunWithDeadlockWatch(const char* what, const std::function<void()>& body,
                                 std::chrono::steady_clock::duration timeout = kDeadline) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;
  std::thread runner([&] {
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
    std::scoped_lock lock(mutex);
    done = true;
    finished.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, timeout, [&] { return done; })) {
      std::fprintf(stderr, "Deadlock: %s did not finish within the deadline\n", what);
      std::abort();
    }
  }
  runner.join();
  if (error) {
    std::rethrow_exception(error);
  }
}

// A gate one thread waits at until another opens it.
class Gate {
 public:
  void Open() {
    std::scoped_lock lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // False when the gate stayed shut until the deadline.
  bool Wait() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kDeadline, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

}  // namespace qarn::test
