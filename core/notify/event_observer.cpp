/*
 * Turns dispatcher notifications into calls of one C-style callback. Register subscribes to an
 * item and stores its id; Deliver_ later looks up that id and passes on the number ValueOf makes.
 * One mutex guards the callback, its context and the ids.
 */
#include "core/notify/event_observer.h"

#include <cmath>
#include <limits>

namespace notify {

EventObserver::EventObserver(GuiDispatcher& dispatcher) : m_dispatcher(dispatcher) {}

EventObserver::~EventObserver() { m_dispatcher.RemoveListeners(this); }

void EventObserver::SetCallbackFunc(CallbackFunc func, void* context) {
  std::scoped_lock lock(m_mutex);
  m_func = std::move(func);
  m_context = context;
}

void EventObserver::Register(GuiItem item, int id) {
  std::scoped_lock lock(m_mutex);
  auto& slot = m_ids.at(static_cast<std::size_t>(item));
  const bool first = !slot.has_value();
  slot = id;
  // A repeated registration only replaces the id; a second listener would deliver the item twice.
  if (first) {
    // Delivery takes m_mutex without holding the dispatcher's lock, so adding under
    // it cannot deadlock.
    m_dispatcher.AddListener(this, item, [this](const GuiNotification& notification) { Deliver_(notification); });
  }
}

int EventObserver::ValueOf(const GuiNotification& notification) {
  switch (notification.item) {
    case GuiItem::StatusVolume: {
      const double scaled = std::round(notification.level * 100000.0);
      // NaN and minus infinity give 0.
      if (!std::isfinite(scaled)) {
        return scaled > 0 ? std::numeric_limits<int>::max() : 0;
      }
      // The limits are tested before the cast, as converting an out-of-range double to int is
      // undefined.
      if (scaled >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
      }
      if (scaled <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
      }
      return static_cast<int>(scaled);
    }
    case GuiItem::ProgramChange:
      // Track 3 with program 5 gives 773.
      return static_cast<int>((notification.value << 8) | notification.extra);
    default:
      return static_cast<int>(notification.value);
  }
}

void EventObserver::Deliver_(const GuiNotification& notification) {
  // Copies are taken so that the callback runs without m_mutex and may itself call Register or
  // SetCallbackFunc.
  CallbackFunc func;
  void* context = nullptr;
  int id = 0;
  {
    std::scoped_lock lock(m_mutex);
    const auto& slot = m_ids[static_cast<std::size_t>(notification.item)];
    if (!m_func || !slot) {
      return;
    }
    func = m_func;
    context = m_context;
    id = *slot;
  }
  // The last thing done here: the callback may destroy this observer.
  func(id, ValueOf(notification), notification.text.c_str(), context);
}

}  // namespace notify
