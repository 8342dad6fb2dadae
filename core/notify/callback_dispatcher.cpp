/*
 * Passes named events on to the listener registry, which holds the callbacks by target and name.
 */
#include "core/notify/callback_dispatcher.h"

namespace notify {

void CallbackDispatcher::AddCallback(const void* target, std::string_view name, Callback callback) {
  m_callbacks.Add(target, std::string(name), std::move(callback));
}

void CallbackDispatcher::AddCallback(const void* target, Name<void> name, std::function<void()> callback) {
  // The wrapper drops the payload, so listeners without one share the untyped path.
  AddCallback(target, name.text, [callback = std::move(callback)](void*) { callback(); });
}

void CallbackDispatcher::Notify(std::string_view name, void* payload) { m_callbacks.Invoke(name, payload); }

void CallbackDispatcher::RemoveCallbacksForTarget(const void* target) { m_callbacks.Remove(target); }

CallbackDispatcher& callbackDispatcher = *new CallbackDispatcher();

}  // namespace notify
