#pragma once
// The bookkeeping both dispatchers share: listeners by key and owner, called on the
// notifying thread without the registry's lock held, and removals that wait until
// no call of the removed listeners is still running on another thread.
//
// Why the waiting: an owner removes its listeners in its destructor, so a call that
// is still running elsewhere would otherwise touch a destroyed object. Calls made
// further up the remover's own stack are not waited for (they cannot finish first),
// which is what lets a listener remove its own owner without deadlocking.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace notify::detail {

template <typename Key, typename... Args>
class ListenerRegistry {
 public:
  using Function = std::function<void(Args...)>;

  ListenerRegistry() = default;
  ListenerRegistry(const ListenerRegistry&) = delete;
  ListenerRegistry& operator=(const ListenerRegistry&) = delete;

  void Add(const void* owner, Key key, Function function) {
    auto entry = std::make_shared<Entry>(owner, std::move(function));
    std::scoped_lock lock(m_mutex);
    m_entries[std::move(key)].push_back(std::move(entry));
  }

  // Whether a call of Invoke(key) would reach anyone now; lets senders skip building
  // a payload nobody reads.
  template <typename K>
  bool HasListeners(const K& key) const {
    std::scoped_lock lock(m_mutex);
    return !m_closed && m_entries.find(key) != m_entries.end();
  }

  // Calls, in registration order, every listener of the key that was registered when
  // the call began and is still registered when its turn comes. Listeners added
  // meanwhile wait for the next call. An exception of a listener ends the call and
  // passes to the caller.
  template <typename K>
  void Invoke(const K& key, Args... args) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::scoped_lock lock(m_mutex);
      const auto found = m_entries.find(key);
      if (m_closed || found == m_entries.end()) {
        return;
      }
      snapshot = found->second;
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& entry : snapshot) {
      {
        std::scoped_lock lock(m_mutex);
        if (entry->removed || m_closed) {
          continue;
        }
        entry->callers.push_back(self);
      }
      CallInProgress call(*this, *entry, self);
      entry->function(args...);
    }
  }

  // Removes every listener of the owner and returns once none of them is running on
  // another thread. Must not be called while holding a lock that those listeners take.
  void Remove(const void* owner) {
    std::unique_lock lock(m_mutex);
    std::vector<std::shared_ptr<Entry>> removed;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
      auto& list = it->second;
      for (const auto& entry : list) {
        if (entry->owner == owner) {
          entry->removed = true;
          removed.push_back(entry);
        }
      }
      std::erase_if(list, [owner](const auto& entry) { return entry->owner == owner; });
      it = list.empty() ? m_entries.erase(it) : std::next(it);
    }
    WaitForOtherCallers_(lock, removed);
  }

  // Stops every delivery until Reopen, and returns once no listener is running on
  // another thread.
  void Close() {
    std::unique_lock lock(m_mutex);
    m_closed = true;
    std::vector<std::shared_ptr<Entry>> all;
    for (const auto& [key, list] : m_entries) {
      all.insert(all.end(), list.begin(), list.end());
    }
    WaitForOtherCallers_(lock, all);
  }

  void Reopen() {
    std::scoped_lock lock(m_mutex);
    m_closed = false;
  }

  bool IsClosed() const {
    std::scoped_lock lock(m_mutex);
    return m_closed;
  }

  // How many removals are waiting for a listener to return right now.
  std::size_t PendingRemovals() const {
    std::scoped_lock lock(m_mutex);
    return m_waiting;
  }

 private:
  struct Entry {
    Entry(const void* owner_, Function function_) : owner(owner_), function(std::move(function_)) {}
    const void* owner;
    Function function;
    // Guarded by the registry's mutex.
    bool removed = false;
    std::vector<std::thread::id> callers;  // one element per call running now
  };

  // Takes the caller off the entry's list however the listener returns.
  class CallInProgress {
   public:
    CallInProgress(ListenerRegistry& registry, Entry& entry, std::thread::id self)
        : m_registry(registry), m_entry(entry), m_self(self) {}
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;
    ~CallInProgress() {
      std::scoped_lock lock(m_registry.m_mutex);
      auto& callers = m_entry.callers;
      callers.erase(std::find(callers.begin(), callers.end(), m_self));
      if (m_registry.m_waiting > 0) {
        m_registry.m_idle.notify_all();
      }
    }

   private:
    ListenerRegistry& m_registry;
    Entry& m_entry;
    std::thread::id m_self;
  };

  void WaitForOtherCallers_(std::unique_lock<std::mutex>& lock, const std::vector<std::shared_ptr<Entry>>& entries) {
    const std::thread::id self = std::this_thread::get_id();
    ++m_waiting;
    m_idle.wait(lock, [&] {
      return std::all_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return std::all_of(entry->callers.begin(), entry->callers.end(),
                           [&](std::thread::id caller) { return caller == self; });
      });
    });
    --m_waiting;
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  std::map<Key, std::vector<std::shared_ptr<Entry>>, std::less<>> m_entries;
  bool m_closed = false;
  std::size_t m_waiting = 0;
};

}  // namespace notify::detail
