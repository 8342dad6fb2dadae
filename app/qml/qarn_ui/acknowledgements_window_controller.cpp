#include "app/qml/qarn_ui/acknowledgements_window_controller.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

namespace qarn::qt {

QUrl AcknowledgementsWindowController::windowUrl() {
  return QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/AcknowledgementsWindow.qml"));
}

AcknowledgementsWindowController::AcknowledgementsWindowController(QObject* parent, QQmlEngine* engine,
                                                                   const QString& filePath)
    : QmlController(engine, windowUrl(), parent, true) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;  // the base has reported why
  }
  // The window belongs to the window of the about item: so the keys of the program's
  // windows (Ctrl+Q) reach it, and it stays in front of the window it was opened from.
  auto* own = qobject_cast<QWindow*>(window);
  auto* item = qobject_cast<QQuickItem*>(parent);
  if (own != nullptr && own->transientParent() == nullptr && item != nullptr && item->window() != nullptr) {
    own->setTransientParent(item->window());
  }
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    window->setProperty("acknowledgementText", QStringLiteral("Error: Unable to Load Acknowledgements."));
    return;
  }
  window->setProperty("acknowledgementText", QString::fromUtf8(file.readAll()));
}

AcknowledgementsWindowController::~AcknowledgementsWindowController() = default;

}  // namespace qarn::qt
