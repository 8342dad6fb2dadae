#pragma once
// A named flag that threads raise with a subject and others wait on until it is
// lowered. The thread that raised it never blocks on it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kit {

class Flag {
 public:
  explicit Flag(std::string name);
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  void Raise(const std::string& subject);
  // Lowers the flag and wakes every waiter.
  void Lower();
  void LowerIfRaised();

  // Returns once the flag is lowered; at once when it is not raised or when the
  // caller is the thread that raised it.
  void Wait();
  // As Wait, but gives up at the deadline; returns whether the flag was lowered
  // (or the caller need not wait).
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  bool IsRaised() const;
  std::string GetSubject() const;
  const std::string& GetName() const { return m_name; }

  // Raises the flag now and lowers it when the scope ends, if it is still raised.
  class ScopedRaise {
   public:
    ScopedRaise(Flag& flag, const std::string& subject);
    ~ScopedRaise();
    ScopedRaise(const ScopedRaise&) = delete;
    ScopedRaise& operator=(const ScopedRaise&) = delete;

   private:
    Flag& m_flag;
  };

 private:
  mutable std::mutex m_mutex;
  bool m_raised = false;
  const std::string m_name;
  std::string m_subject;
  std::condition_variable m_lowered;
  std::thread::id m_raiser;
};

}  // namespace kit
