#pragma once
// Names of the engine's threads. The full name is kept here and used in logs; the
// kernel, which holds 15 bytes, gets a prefix of it. The process's main thread is
// never renamed in the kernel, since that would rename the process. A name is
// forgotten when its thread ends: the system hands a finished thread's id to the next
// thread it starts, which must not log under the old name.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kit {

class ThreadNames {
 public:
  // Records the calling thread's name, until the thread ends, and gives the kernel
  // its first 15 bytes (cut at a character boundary).
  void SetNameOfCurrentThread(const std::string& name);
  // The calling thread's name, or "thread <id>" when it has none.
  std::string GetNameOfCurrentThread() const;
  std::string GetName(std::thread::id id) const;

  // The name as the kernel receives it: at most 15 bytes, never a split character.
  static std::string KernelName(std::string_view name);

 private:
  friend class ThreadNameForgetter;
  void Forget_(std::thread::id id);

  mutable std::mutex m_mutex;
  std::map<std::thread::id, std::string> m_names;
};

extern ThreadNames threadNames;

}  // namespace kit
