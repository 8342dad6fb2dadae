#include "kit/thread_names.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>

namespace kit {

ThreadNames threadNames;

// One per named thread: its destructor runs as the thread ends, before the thread's
// id can be given to another.
class ThreadNameForgetter {
 public:
  ~ThreadNameForgetter() {
    if (m_names != nullptr) {
      m_names->Forget_(std::this_thread::get_id());
    }
  }
  void Watch(ThreadNames& names) { m_names = &names; }

 private:
  ThreadNames* m_names = nullptr;
};

namespace {
thread_local ThreadNameForgetter forgetter;
}  // namespace

std::string ThreadNames::KernelName(std::string_view name) {
  constexpr size_t kKernelNameBytes = 15;
  if (name.size() <= kKernelNameBytes) {
    return std::string(name);
  }
  size_t cut = kKernelNameBytes;
  // Step back over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(name.substr(0, cut));
}

void ThreadNames::SetNameOfCurrentThread(const std::string& name) {
  {
    std::scoped_lock lock(m_mutex);
    m_names[std::this_thread::get_id()] = name;
  }
  forgetter.Watch(*this);
  const bool isMainThread = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  if (!isMainThread) {
    pthread_setname_np(pthread_self(), KernelName(name).c_str());
  }
}

void ThreadNames::Forget_(std::thread::id id) {
  std::scoped_lock lock(m_mutex);
  m_names.erase(id);
}

std::string ThreadNames::GetNameOfCurrentThread() const { return GetName(std::this_thread::get_id()); }

std::string ThreadNames::GetName(std::thread::id id) const {
  {
    std::scoped_lock lock(m_mutex);
    const auto found = m_names.find(id);
    if (found != m_names.end()) {
      return found->second;
    }
  }
  std::ostringstream text;
  text << "thread " << id;
  return text.str();
}

}  // namespace kit
