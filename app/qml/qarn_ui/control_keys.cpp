#include "app/qml/qarn_ui/control_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QVariant>

namespace qarn::qt {

namespace {

class ControlKeys : public QObject {
 public:
  explicit ControlKeys(QCoreApplication& app) : QObject(&app) {
    setObjectName(QStringLiteral("qarnControlKeys"));
    app.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the press: a release finds a control that the press did not press, and one
    // pressed by a plain Space still sees its release when Shift came in between.
    if (event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      return false;
    }
    if (watched->inherits("QQuickComboBox")) {
      const auto* popup = watched->property("popup").value<QObject*>();
      if (popup != nullptr && popup->property("visible").toBool()) {
        return false;
      }
    } else if (!watched->inherits("QQuickAbstractButton")) {
      return false;
    }
    // Not the control's: the delivery goes on to its parent items.
    event->ignore();
    return true;
  }
};

}  // namespace

void InstallControlKeys(QCoreApplication& app) {
  if (app.findChild<ControlKeys*>(QStringLiteral("qarnControlKeys"), Qt::FindDirectChildrenOnly) == nullptr) {
    new ControlKeys(app);
  }
}

}  // namespace qarn::qt
