/*
 * Post puts an item in a ring under the mutex and writes to an eventfd, which wakes the thread
 * from poll. The thread then clears the eventfd, serves the extra descriptors and drains the ring,
 * calling each target without holding the mutex. Two running totals, posted and done, let
 * WaitUntilDelivered see when earlier items are finished. When the loop ends, done is set equal to
 * posted, so waiters are released although items may remain in the ring.
 */
#include "platform/mme/callback_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "kit/logging.h"
#include "kit/thread_names.h"

namespace qarn::mme {

CallbackThread::CallbackThread(std::string name, ThreadPriority priority, std::vector<pollfd> extraFds,
                               std::function<void()> onReadable)
    : m_name(std::move(name)), m_priority(priority), m_onReadable(std::move(onReadable)), m_ring(64) {
  m_eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_eventFd < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  // The eventfd must stay at index 0: Run_ reads its counter there and treats index 1 onwards as
  // the extra descriptors.
  m_fds.push_back({m_eventFd, POLLIN, 0});
  for (pollfd fd : extraFds) {
    fd.revents = 0;
    m_fds.push_back(fd);
  }
  // Started last, because Run_ uses m_fds without a lock and needs it complete.
  m_thread = std::thread([this] { Run_(); });
}

CallbackThread::~CallbackThread() {
  {
    std::scoped_lock lock(m_mutex);
    m_stop = true;
  }
  Wake_();
  m_thread.join();
  close(m_eventFd);
}

void CallbackThread::Wake_() {
  const std::uint64_t one = 1;
  // A full counter (never in practice) still leaves the descriptor readable.
  [[maybe_unused]] const ssize_t written = write(m_eventFd, &one, sizeof one);
}

void CallbackThread::Post(Item item) {
  {
    std::scoped_lock lock(m_mutex);
    if (m_count == m_ring.size()) {
      std::vector<Item> larger(m_ring.size() * 2);
      // Copies oldest first, so the head can restart at 0. With 64 full slots and the head at 60,
      // slots 60 to 63 move to 0 to 3, and slots 0 to 59 to 4 to 63.
      for (std::size_t i = 0; i < m_count; ++i) {
        larger[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
      }
      m_ring = std::move(larger);
      m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = std::move(item);
    ++m_count;
    ++m_postedCount;
  }
  Wake_();
}

void CallbackThread::WaitUntilDelivered() {
  if (IsCurrentThread()) {
    return;
  }
  std::unique_lock lock(m_mutex);
  // Taken once at entry, so items posted during the wait do not prolong it.
  const std::uint64_t target = m_postedCount;
  m_delivered.wait(lock, [&] { return m_stop || m_doneCount >= target; });
}

bool CallbackThread::Pop_(Item& item) {
  std::scoped_lock lock(m_mutex);
  if (m_stop || m_count == 0) {
    return false;
  }
  item = std::move(m_ring[m_head]);
  m_head = (m_head + 1) % m_ring.size();
  --m_count;
  return true;
}

template <typename F>
void CallbackThread::Guarded_(F&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    kit::LogException(error.what(), __FILE__, __LINE__);
  } catch (...) {
    kit::LogException("Unknown exception.", __FILE__, __LINE__);
  }
}

void CallbackThread::Run_() {
  kit::threadNames.SetNameOfCurrentThread(m_name);
  SetCurrentThreadPriority(m_priority);
  for (;;) {
    for (pollfd& fd : m_fds) {
      fd.revents = 0;
    }
    if (poll(m_fds.data(), m_fds.size(), -1) < 0 && errno != EINTR) {
      kit::LogException(std::system_error(errno, std::generic_category(), "poll").what(), __FILE__, __LINE__);
      // Nothing more can be delivered: let waiters and the destructor go on.
      std::scoped_lock lock(m_mutex);
      m_stop = true;
      m_doneCount = m_postedCount;
      m_delivered.notify_all();
      break;
    }
    // The counter is cleared before the ring is drained. A Post that comes after the last Pop_
    // makes the descriptor readable again, so the next poll returns at once; reading after the
    // drain could swallow that wake-up.
    if (m_fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(m_eventFd, &count, sizeof count);
    }
    bool extraReadable = false;
    for (std::size_t i = 1; i < m_fds.size(); ++i) {
      extraReadable = extraReadable || (m_fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
    if (extraReadable && m_onReadable) {
      Guarded_([this] { m_onReadable(); });
    }
    Item item;
    while (Pop_(item)) {
      Guarded_([&] { item.target->Deliver(item); });
      item = Item();  // drops the target reference before the count says delivered
      {
        std::scoped_lock lock(m_mutex);
        ++m_doneCount;
      }
      m_delivered.notify_all();
    }
    std::scoped_lock lock(m_mutex);
    if (m_stop) {
      m_doneCount = m_postedCount;
      m_delivered.notify_all();
      break;
    }
  }
}

}  // namespace qarn::mme
