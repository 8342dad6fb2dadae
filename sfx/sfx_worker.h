#pragma once
// A piece of work on a thread of its own, started once, asked to stop through an
// atomic flag and joined by its owner (or its destructor).

#include <atomic>
#include <mutex>
#include <thread>

namespace qarn::audio {

class SfxWorker {
 public:
  SfxWorker() = default;
  SfxWorker(const SfxWorker&) = delete;
  SfxWorker& operator=(const SfxWorker&) = delete;
  // Requests a stop and joins.
  virtual ~SfxWorker();

  void Start();
  void RequestStop() { m_stopRequested = true; }
  bool IsJoinable();
  void Join();

 protected:
  virtual void Run() = 0;
  bool StopRequested() const { return m_stopRequested.load(); }
  // Derived destructors call this first, so Run never outlives the object it runs on.
  void Finish();

 private:
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_mutex;
  std::thread m_thread;
};

}  // namespace qarn::audio
