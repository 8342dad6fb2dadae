#include "app/qml/qarn_ui/control_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QValidator>
#include <QVariant>
#include <QWindow>

#include <utility>

namespace qarn::qt {

namespace {

bool ModifiedSpace(const QKeyEvent& key) {
  return key.key() == Qt::Key_Space && (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
}

bool IsShiftSpace(const QKeyEvent& key) {
  return key.key() == Qt::Key_Space && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

bool ComboListOpen(const QObject& control) {
  if (!control.inherits("QQuickComboBox")) {
    return false;
  }
  const auto* popup = control.property("popup").value<QObject*>();
  return popup != nullptr && popup->property("visible").toBool();
}

// Stop means nothing to an open list: the list closes without choosing (the row it
// highlights is not taken), and the key goes on to the window's Stop.
void CloseComboList(QObject& control) {
  if (ComboListOpen(control)) {
    QMetaObject::invokeMethod(control.property("popup").value<QObject*>(), "close");
  }
}

// A free-text field: one that types a space pressed in it. A field whose validator refuses
// a space where the cursor stands (a count, a bar number) has no use for one.
bool TakesSpace(const QObject& item) {
  if (item.property("readOnly").toBool()) {
    return false;
  }
  if (item.inherits("QQuickTextEdit")) {
    return true;
  }
  if (!item.inherits("QQuickTextInput")) {
    return false;
  }
  const auto* validator = item.property("validator").value<QValidator*>();
  if (validator == nullptr) {
    return true;
  }
  QString text = item.property("text").toString();
  const int start = item.property("selectionStart").toInt();
  const int end = item.property("selectionEnd").toInt();
  int at = start != end ? start : item.property("cursorPosition").toInt();
  text.replace(at, end - start, QStringLiteral(" "));
  ++at;
  return validator->validate(text, at) != QValidator::Invalid;
}

bool IsTextInput(const QObject* item) { return item != nullptr && item->inherits("QQuickTextInput"); }

// Whether the item lies in a popup or a menu of its window (Qt Quick's overlay).
bool InOverlay(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item->inherits("QQuickOverlay")) {
      return true;
    }
  }
  return false;
}

// The item the keyboard was meant for when the window's focus rests on a focus scope (or
// the window itself) whose chosen item is disabled: Qt Quick keeps the disabled item as
// the scope's choice and gives the keys to the scope, where no control shows them.
QQuickItem* DisabledFocusedItem(const QQuickWindow& window) {
  QQuickItem* scope = window.activeFocusItem();
  if (scope == nullptr) {
    scope = window.contentItem();
  }
  if (scope == nullptr || !scope->isFocusScope()) {
    return nullptr;
  }
  for (QQuickItem* chosen = scope->scopedFocusItem(); chosen != nullptr; chosen = chosen->scopedFocusItem()) {
    if (!chosen->isEnabled()) {
      return chosen->isVisible() ? chosen : nullptr;
    }
    if (!chosen->isFocusScope()) {
      return nullptr;
    }
  }
  return nullptr;
}

// True when `a` comes before `b` in the window's item tree, the order Tab follows.
bool ComesBefore(QQuickItem* a, QQuickItem* b) {
  QList<QQuickItem*> pathA;
  QList<QQuickItem*> pathB;
  for (QQuickItem* item = a; item != nullptr; item = item->parentItem()) {
    pathA.prepend(item);
  }
  for (QQuickItem* item = b; item != nullptr; item = item->parentItem()) {
    pathB.prepend(item);
  }
  qsizetype depth = 0;
  while (depth < pathA.size() && depth < pathB.size() && pathA[depth] == pathB[depth]) {
    ++depth;
  }
  if (depth == pathA.size() || depth == pathB.size()) {
    return pathA.size() < pathB.size();  // an ancestor comes first
  }
  if (depth == 0) {
    return false;
  }
  const QList<QQuickItem*> siblings = pathA[depth - 1]->childItems();
  return siblings.indexOf(pathA[depth]) < siblings.indexOf(pathB[depth]);
}

// Gives the keyboard to the control after `lost` in the window's Tab order, or before it
// when the order would start again from the window's first control.
void FocusBeside(QQuickItem& lost) {
  QQuickItem* next = lost.nextItemInFocusChain(true);
  QQuickItem* previous = lost.nextItemInFocusChain(false);
  const auto usable = [&lost](const QQuickItem* item) {
    return item != nullptr && item != &lost && item->isEnabled() && item->isVisible();
  };
  const bool wrapped = usable(next) && ComesBefore(next, &lost);
  if (usable(next) && (!wrapped || !usable(previous))) {
    next->forceActiveFocus(Qt::TabFocusReason);
  } else if (usable(previous)) {
    previous->forceActiveFocus(Qt::BacktabFocusReason);
  }
}

class ControlKeys : public QObject {
 public:
  explicit ControlKeys(QCoreApplication& app) : QObject(&app) {
    setObjectName(QStringLiteral("qarnControlKeys"));
    app.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        return modifiedSpace(*watched, *static_cast<QKeyEvent*>(event));
      case QEvent::FocusOut:
        // An item that loses the keyboard because it was disabled.
        if (auto* item = qobject_cast<QQuickItem*>(watched); item != nullptr && !item->isEnabled()) {
          placeLater(item->window());
        }
        return false;
      case QEvent::FocusIn:
        // A window that gets the keyboard back may find its control disabled meanwhile.
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
          placeLater(window);
        }
        return false;
      default:
        return false;
    }
  }

 private:
  static bool modifiedSpace(QObject& watched, QKeyEvent& key) {
    // Only the press: a release finds a control that the press did not press, and one
    // pressed by a plain Space still sees its release when Shift came in between.
    if (!ModifiedSpace(key)) {
      return false;
    }
    if (watched.inherits("QQuickComboBox")) {
      if (ComboListOpen(watched)) {
        if (!IsShiftSpace(key)) {
          return false;  // the open list's own
        }
        CloseComboList(watched);
      }
    } else if (!watched.inherits("QQuickAbstractButton")) {
      return false;
    }
    // Not the control's: the delivery goes on to its parent items.
    key.ignore();
    return true;
  }

  // After the focus change in progress has settled: the window's keyboard may rest where
  // no control shows it.
  void placeLater(QQuickWindow* window) {
    if (window == nullptr) {
      return;
    }
    QMetaObject::invokeMethod(
        this,
        [window = QPointer<QQuickWindow>(window)] {
          if (window == nullptr || !window->isActive()) {
            return;
          }
          if (QQuickItem* lost = DisabledFocusedItem(*window)) {
            FocusBeside(*lost);
          }
        },
        Qt::QueuedConnection);
  }
};

class StopKey : public QObject {
 public:
  StopKey(QWindow& main, std::function<void()> stop) : QObject(&main), m_main(&main), m_stop(std::move(stop)) {
    setObjectName(QStringLiteral("qarnStopKey"));
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window sees the key before any of its items, and before a control that would
    // take it (a list's Keys handler, a page turned by Shift+Space).
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) {
      return false;
    }
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!IsShiftSpace(key)) {
      return false;
    }
    QObject* focus = static_cast<QWindow*>(watched)->focusObject();
    if (focus != nullptr && TakesSpace(*focus)) {
      return false;
    }
    if (focus != nullptr) {
      CloseComboList(*focus);
    }
    // The main window's own keys take the key that no control took: they are reached
    // but from a popup or menu (About, Jump to Bar), whose keys stay in it, and from a
    // field that takes no space, which keeps every key typed in it.
    if (watched == m_main && !IsTextInput(focus) && !InOverlay(qobject_cast<const QQuickItem*>(focus))) {
      return false;
    }
    if (!key.isAutoRepeat()) {
      m_stop();
    }
    return true;
  }

 private:
  QWindow* m_main;
  std::function<void()> m_stop;
};

}  // namespace

void InstallControlKeys(QCoreApplication& app) {
  if (app.findChild<ControlKeys*>(QStringLiteral("qarnControlKeys"), Qt::FindDirectChildrenOnly) == nullptr) {
    new ControlKeys(app);
  }
}

void InstallStopKey(QWindow& main, std::function<void()> stop) { new StopKey(main, std::move(stop)); }

}  // namespace qarn::qt
