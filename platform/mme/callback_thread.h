#pragma once
// A thread on which a backend delivers device callbacks, in the order the items were
// posted. It sleeps in poll() on an eventfd, so posting is one write and a backend
// may add descriptors of its own (the sequencer's input) to the same poll.
//
// A backend owns two: one for output "done" and one for input data, so that an input
// handler that waits for a lock (a learned command taking the player's lock) never
// holds back a "done" that the holder of that lock is waiting for. Devices post to
// them and must be closed before the backend is destroyed.

#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mme/mme_types.h"
#include "platform/mme/thread_priority.h"

namespace qarn::mme {

class StreamHeader;

class CallbackThread {
 public:
  struct Item;

  // The receiver of posted items; held by shared pointer in each item, so it stays
  // alive while an item for it waits or is delivered.
  class Target {
   public:
    virtual ~Target() = default;
    virtual void Deliver(const Item& item) = 0;
  };

  struct Item {
    std::shared_ptr<Target> target;
    std::uint64_t epoch = 0;
    StreamHeader* header = nullptr;  // output done
    InputMessage message;            // input data
  };

  // `extraFds` are polled beside the eventfd; when any is readable, `onReadable` runs
  // on this thread.
  CallbackThread(std::string name, ThreadPriority priority, std::vector<pollfd> extraFds = {},
                 std::function<void()> onReadable = {});
  // Items still waiting are dropped. Must not be called on this thread.
  ~CallbackThread();
  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;

  // Queues an item; never blocks on a delivery. Allocates only when more items wait
  // than ever before.
  void Post(Item item);

  // Returns once every item posted before the call has been delivered (or dropped).
  // For tests; on this thread itself it returns at once.
  void WaitUntilDelivered();

  bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void Run_();
  bool Pop_(Item& item);
  void Wake_();
  // Runs work, logging what it throws: a callback's failure must not end the thread.
  template <typename F>
  void Guarded_(F&& work);

  const std::string m_name;
  const ThreadPriority m_priority;
  int m_eventFd = -1;
  std::vector<pollfd> m_fds;
  std::function<void()> m_onReadable;

  std::mutex m_mutex;
  std::condition_variable m_delivered;
  bool m_stop = false;
  std::vector<Item> m_ring;  // m_count items from m_head, wrapping
  std::size_t m_head = 0;
  std::size_t m_count = 0;
  std::uint64_t m_postedCount = 0;
  std::uint64_t m_doneCount = 0;
  std::thread m_thread;
};

}  // namespace qarn::mme
