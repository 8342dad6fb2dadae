#pragma once
// Records every item a GUI dispatcher sends, for tests of the code that reports to
// the user interface. Link the test against qarn_core.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "core/notify/gui_dispatcher.h"

namespace qarn::test {

class RecordingGuiObserver {
 public:
  explicit RecordingGuiObserver(notify::GuiDispatcher& dispatcher = notify::guiDispatcher) : m_dispatcher(dispatcher) {
    m_dispatcher.AddListenerForAllItems(this, [this](const notify::GuiNotification& notification) {
      std::scoped_lock lock(m_mutex);
      m_notifications.push_back(notification);
    });
  }
  ~RecordingGuiObserver() { m_dispatcher.RemoveListeners(this); }
  RecordingGuiObserver(const RecordingGuiObserver&) = delete;
  RecordingGuiObserver& operator=(const RecordingGuiObserver&) = delete;

  // Everything sent so far, in sending order.
  std::vector<notify::GuiNotification> All() const {
    std::scoped_lock lock(m_mutex);
    return m_notifications;
  }
  // The items sent so far, in sending order: handy for checking an order of reports.
  std::vector<notify::GuiItem> Items() const {
    std::scoped_lock lock(m_mutex);
    std::vector<notify::GuiItem> items;
    for (const auto& notification : m_notifications) {
      items.push_back(notification.item);
    }
    return items;
  }
  std::vector<notify::GuiNotification> Of(notify::GuiItem item) const {
    std::scoped_lock lock(m_mutex);
    std::vector<notify::GuiNotification> found;
    std::copy_if(m_notifications.begin(), m_notifications.end(), std::back_inserter(found),
                 [item](const auto& notification) { return notification.item == item; });
    return found;
  }
  std::size_t Count(notify::GuiItem item) const { return Of(item).size(); }
  std::optional<notify::GuiNotification> Last(notify::GuiItem item) const {
    auto found = Of(item);
    if (found.empty()) {
      return std::nullopt;
    }
    return found.back();
  }
  void Clear() {
    std::scoped_lock lock(m_mutex);
    m_notifications.clear();
  }

 private:
  notify::GuiDispatcher& m_dispatcher;
  mutable std::mutex m_mutex;
  std::vector<notify::GuiNotification> m_notifications;
};

}  // namespace qarn::test
