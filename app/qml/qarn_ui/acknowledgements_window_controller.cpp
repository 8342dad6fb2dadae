#include "app/qml/qarn_ui/acknowledgements_window_controller.h"

#include <QFile>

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
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    window->setProperty("acknowledgementText", QStringLiteral("Error: Unable to Load Acknowledgements."));
    return;
  }
  window->setProperty("acknowledgementText", QString::fromUtf8(file.readAll()));
}

AcknowledgementsWindowController::~AcknowledgementsWindowController() = default;

}  // namespace qarn::qt
