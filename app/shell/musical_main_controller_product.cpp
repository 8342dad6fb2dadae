// The product's own part of the main window: the about popup of the menu, filled in
// from the factory, with the product module's acknowledgements behind its button.
#include "app/qml/qarn_ui/about_window_controller.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/player_factory.h"

namespace qarn::qt {

QString MusicalMainController::acknowledgementsPath() const {
  return QStringLiteral(":/qt/qml/com/qarnstudio/") + m_factory->shortName +
         QStringLiteral("2_ui/resources/text/acknowledgements.txt");
}

void MusicalMainController::createAboutWindow_() {
  QObject* window = qmlObject();
  QObject* item = window != nullptr ? window->property("aboutWindow").value<QObject*>() : nullptr;
  if (item == nullptr) {
    return;
  }
  m_about = std::make_unique<AboutWindowController>(item, engine(), m_factory->versionString(),
                                                    m_factory->logoSource, acknowledgementsPath(),
                                                    m_factory->buildTag());
}

}  // namespace qarn::qt
