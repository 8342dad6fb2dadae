/*
 * Each Watch overload registers a lambda that hands the event's text and payload to Record_, which
 * appends them to that name's list; Count and Payloads read the lists back. One mutex guards the
 * lists, so reading and notifying may happen on different threads. An event without a payload is
 * kept as an empty std::any, so it still counts.
 */
#pragma once
// Records the named events of a callback dispatcher that a test watches: how often
// each was notified and a copy of each payload. Link the test against qarn_core.

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/notify/callback_dispatcher.h"

namespace qarn::test {

class RecordingCallbackListener {
 public:
  explicit RecordingCallbackListener(notify::CallbackDispatcher& dispatcher = notify::callbackDispatcher)
      : m_dispatcher(dispatcher) {}
  // The callbacks hold this object's address, so they are removed here, before the mutex and the
  // records are destroyed.
  ~RecordingCallbackListener() { m_dispatcher.RemoveCallbacksForTarget(this); }
  RecordingCallbackListener(const RecordingCallbackListener&) = delete;
  RecordingCallbackListener& operator=(const RecordingCallbackListener&) = delete;

  void Watch(notify::Name<void> name) {
    m_dispatcher.AddCallback(this, name, [this, key = std::string(name.text)] { Record_(key, std::any()); });
  }
  template <typename Payload>
  void Watch(notify::Name<Payload> name) {
    m_dispatcher.AddCallback(this, name, [this, key = std::string(name.text)](Payload& payload) {
      // Copying keeps the value as it was at this call, whatever happens to the original
      // afterwards.
      Record_(key, std::any(std::remove_cv_t<Payload>(payload)));
    });
  }

  std::size_t Count(std::string_view name) const {
    std::scoped_lock lock(m_mutex);
    const auto found = m_records.find(name);
    return found == m_records.end() ? 0 : found->second.size();
  }
  template <typename Payload>
  std::size_t Count(notify::Name<Payload> name) const {
    return Count(name.text);
  }
  // The copies of the payloads notified so far, oldest first.
  template <typename Payload>
  std::vector<std::remove_cv_t<Payload>> Payloads(notify::Name<Payload> name) const {
    std::scoped_lock lock(m_mutex);
    std::vector<std::remove_cv_t<Payload>> payloads;
    const auto found = m_records.find(name.text);
    if (found != m_records.end()) {
      for (const auto& payload : found->second) {
        // The cast must name the type Watch stored: the same text read with another payload type
        // throws std::bad_any_cast.
        payloads.push_back(std::any_cast<std::remove_cv_t<Payload>>(payload));
      }
    }
    return payloads;
  }

 private:
  void Record_(const std::string& name, std::any payload) {
    std::scoped_lock lock(m_mutex);
    m_records[name].push_back(std::move(payload));
  }

  notify::CallbackDispatcher& m_dispatcher;
  mutable std::mutex m_mutex;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::vector<std::any>, std::less<>> m_records;
};

}  // namespace qarn::test
