#pragma once
// Finding the items of a running Qt Quick window as a user finds them on screen: only
// visible items, by object name or by the text of an enabled button.
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>

namespace qarn::test {

// The first visible item under root (root included) that matches, depth first.
inline QQuickItem* FindItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  if (root == nullptr || !root->isVisible())
    return nullptr;
  if (match(root))
    return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = FindItem(child, match))
      return found;
  }
  return nullptr;
}

// An enabled button showing this text.
inline QQuickItem* ByText(QQuickWindow* window, const QString& text) {
  return window == nullptr ? nullptr : FindItem(window->contentItem(), [&](QQuickItem* item) {
    return item->property("text").toString() == text && item->property("enabled").toBool() &&
           item->metaObject()->indexOfSignal("clicked()") >= 0;
  });
}

inline QQuickItem* ByName(QQuickWindow* window, const QString& name) {
  return window == nullptr ? nullptr : FindItem(window->contentItem(), [&](QQuickItem* item) {
    return item->objectName() == name;
  });
}

// The list view (not the view type that wraps it) of this name.
inline QQuickItem* ListByName(QQuickWindow* window, const QString& name) {
  return window == nullptr ? nullptr : FindItem(window->contentItem(), [&](QQuickItem* item) {
    return item->objectName() == name && item->metaObject()->indexOfMethod("itemAtIndex(int)") >= 0;
  });
}

inline QPoint Centre(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace qarn::test
