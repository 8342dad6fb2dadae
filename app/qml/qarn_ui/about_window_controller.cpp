/*
 * Sets the about item's version texts and logo once, at construction, then waits for its
 * acknowledgementsClicked signal, which builds a new acknowledgements window from the stored path.
 * A null item is left unconnected, so no click reaches the slot.
 */
#include "app/qml/qarn_ui/about_window_controller.h"

namespace qarn::qt {

AboutWindowController::AboutWindowController(QObject* aboutItem, QQmlEngine* engine, const QString& version,
                                             const QString& logoSource, const QString& acknowledgementsFilePath,
                                             const QString& versionIdentifier)
    : QmlController(aboutItem, engine), m_acknowledgementsFilePath(acknowledgementsFilePath) {
  if (aboutItem == nullptr) {
    return;
  }
  // Both names are matched as strings at run time, so renaming the QML signal or the slot still
  // compiles but breaks the connection.
  connect(aboutItem, SIGNAL(acknowledgementsClicked()), this, SLOT(AcknowledgementsClicked()));
  aboutItem->setProperty("version", version);
  aboutItem->setProperty("versionIdentifier", versionIdentifier);
  aboutItem->setProperty("logoSource", logoSource);
}

AboutWindowController::~AboutWindowController() {
  m_acknowledgementsFilePath.clear();
  m_acknowledgements.reset();
}

void AboutWindowController::AcknowledgementsClicked() {
  auto next = std::make_unique<AcknowledgementsWindowController>(qmlObject(), engine(), m_acknowledgementsFilePath);
  // Swapped first, so the old window goes only once the new one exists.
  std::swap(m_acknowledgements, next);
}

}  // namespace qarn::qt
