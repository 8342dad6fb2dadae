#pragma once
// Guards the callback of one open device: decides whether a delivery may start and
// lets the owner close without waiting (safe under the caller's locks) or close and
// wait for a delivery in progress (safe when the target is about to be destroyed).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qarn::mme {

class CallbackGate {
 public:
  // Runs `deliver` on the calling thread when the gate is open, enabled and `epoch`
  // is the current epoch; returns whether it ran. `deliver` runs without the gate's
  // lock held. Only one thread delivers through a gate.
  template <typename F>
  bool Run(std::uint64_t epoch, F&& deliver) {
    {
      std::scoped_lock lock(m_mutex);
      if (!m_open || !m_enabled || epoch != m_epoch) {
        return false;
      }
      m_runner = std::this_thread::get_id();
    }
    struct Finish {
      CallbackGate& gate;
      ~Finish() { gate.Finished_(); }
    } finish{*this};
    deliver();
    return true;
  }

  // Deliveries are allowed only while enabled (an open device starts disabled or
  // enabled as its owner decides). Disabling starts a new epoch, so anything posted
  // before is dropped.
  void SetEnabled(bool enabled);
  // The epoch that new deliveries must carry.
  std::uint64_t Epoch() const;
  // The current epoch into `epoch` when deliveries are allowed now; else false.
  bool AcceptingEpoch(std::uint64_t& epoch) const;
  bool IsOpen() const;

  // No delivery starts after Close returns. Never waits, so it may be called under
  // locks that a running delivery is waiting for.
  void Close();
  // Close, then wait until no delivery is running, unless the caller is the
  // delivering thread itself (a device closed from inside its own callback).
  void CloseAndWait();

 private:
  void Finished_();

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  bool m_open = true;
  bool m_enabled = true;
  std::uint64_t m_epoch = 0;
  std::thread::id m_runner;  // the delivering thread while a delivery runs
};

}  // namespace qarn::mme
