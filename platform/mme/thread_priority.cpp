#include "platform/mme/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <system_error>

#include "kit/cout_buffer.h"

namespace qarn::mme {

namespace {

// Above ordinary real-time helpers, well below the kernel's own threads (50) and
// the audio server's usual levels, so a busy MIDI thread cannot starve them.
constexpr int kHighestFifoPriority = 10;

std::atomic<bool> refusalLogged{false};

}  // namespace

int SetCurrentThreadPriority(ThreadPriority priority) {
  sched_param param{};
  int policy = SCHED_OTHER;
  if (priority == ThreadPriority::Highest) {
    policy = SCHED_FIFO;
    param.sched_priority = kHighestFifoPriority;
  }
  const int error = pthread_setschedparam(pthread_self(), policy, &param);
  if (error != 0 && !refusalLogged.exchange(true)) {
    kit::CoutBuffer() << "WARNING: real-time thread priority refused ("
                      << std::error_code(error, std::generic_category()).message()
                      << "); MIDI and audio threads run at normal priority." << kit::endl;
  }
  return error;
}

}  // namespace qarn::mme
