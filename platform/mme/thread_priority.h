#pragma once
// Scheduling priority of the calling thread.

namespace qarn::mme {

enum class ThreadPriority {
  Normal,   // the default time-sharing policy
  Highest,  // real-time (SCHED_FIFO) where the system grants it
};

// Sets the calling thread's priority and returns 0, or the system's error number
// when it refuses. The first refusal in the process writes one warning line; later
// ones write nothing, so threads that try on every start do not flood the log.
int SetCurrentThreadPriority(ThreadPriority priority);

}  // namespace qarn::mme
