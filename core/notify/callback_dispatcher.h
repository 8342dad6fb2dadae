#pragma once
// Named events between engine objects and screens: a listener registers a function
// for a name, and every Notify of that name runs it, synchronously, on the
// notifying thread.
//
// Contract:
// - Notify may be called from any thread, also from inside a listener (nested
//   notifies run at once, on the same thread).
// - After RemoveCallbacksForTarget returns, no function of the target runs, also
//   not one that was running on another thread when it was called: it waits for
//   those. A listener may remove its own target (or add listeners) from inside its
//   call. Do not remove a target while holding a lock its listeners take, and do not
//   let two targets remove each other from inside their listeners on two threads.
// - An exception of a listener passes to the notifier; later listeners of that
//   Notify do not run.
//
// Prefer the typed forms (notify/names.h): they cast the payload in one place.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/notify/listener_registry.h"
#include "core/notify/names.h"

namespace notify {

class CallbackDispatcher {
 public:
  using Callback = std::function<void(void* payload)>;

  CallbackDispatcher() = default;
  CallbackDispatcher(const CallbackDispatcher&) = delete;
  CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

  // Untyped form: the function gets the payload pointer given to Notify.
  void AddCallback(const void* target, std::string_view name, Callback callback);
  void Notify(std::string_view name, void* payload = nullptr);
  void RemoveCallbacksForTarget(const void* target);

  // Typed forms.
  template <typename Payload>
  void AddCallback(const void* target, Name<Payload> name,
                   std::type_identity_t<std::function<void(Payload&)>> callback) {
    AddCallback(target, name.text,
                [callback = std::move(callback)](void* payload) { callback(*static_cast<Payload*>(payload)); });
  }
  void AddCallback(const void* target, Name<void> name, std::function<void()> callback);

  template <typename Payload>
  void Notify(Name<Payload> name, std::type_identity_t<Payload>& payload) {
    // Listeners of a const payload receive it const again, so nothing writes to it.
    Notify(name.text, const_cast<void*>(static_cast<const void*>(std::addressof(payload))));
  }
  void Notify(Name<void> name) { Notify(name.text, nullptr); }

  // How many removals are waiting for a listener to return right now (diagnostics).
  std::size_t PendingRemovals() const { return m_callbacks.PendingRemovals(); }

 private:
  detail::ListenerRegistry<std::string, void*> m_callbacks;
};

// The process-wide dispatcher. It is never destroyed, so objects destroyed during
// program exit can still remove their callbacks.
extern CallbackDispatcher& callbackDispatcher;

}  // namespace notify
