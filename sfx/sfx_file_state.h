#pragma once
// Loading, ready or failed, for one effect source, with a wait that a settling
// source wakes. Shared by both kinds of source.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace qarn::audio {

class SfxFileState {
 public:
  // The first settle wins; later calls return false and change nothing.
  bool SetReady();
  bool SetFailed(const std::string& text);
  bool IsReady() const;
  bool IsFailed() const;
  std::string ErrorText() const;
  bool WaitUntilSettled(std::chrono::milliseconds timeout) const;

 private:
  enum class State { Loading, Ready, Failed };
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_settled;
  State m_state = State::Loading;
  std::string m_error;
};

}  // namespace qarn::audio
