/*
 * Builds a message window from a text, a title and a type, and shows it unless the settings say
 * this dialog is turned off. The base class creates the window from the URL and first properties
 * given to it; the constructor here then sets the type, connects the checkbox and makes the window
 * visible last. A confirmed checkbox comes back through onCheckboxConfirmed, which stores false
 * under the dialog key, the entry isDialogEnabled reads the next time.
 */
#include "app/qml/qarn_ui/dialog_controller.h"

#include <stdexcept>

namespace qarn::qt {

namespace {

// Runs before the base creates the window, so a bad call leaves nothing behind.
QUrl CheckedWindowUrl(bool showCheckbox, const std::shared_ptr<AppSettings>& settings) {
  if (showCheckbox && !settings) {
    throw std::invalid_argument("A dialog with a \"Do not show again\" box needs the application settings");
  }
  return DialogController::windowUrl();
}

QVariantMap InitialProperties(const std::string& text, const std::string& title) {
  return {{QStringLiteral("title"), QString::fromStdString(title)},
          {QStringLiteral("text"), QString::fromStdString(text)}};
}

}  // namespace

QUrl DialogController::windowUrl() {
  return QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/FlatDialogWindow.qml"));
}

DialogController::DialogController(const std::string& text, const std::string& title, DialogType type, QObject* parent,
                                   QQmlEngine* engine, std::shared_ptr<AppSettings> settings, bool showCheckbox,
                                   const std::string& dialogKey)
    : QmlController(engine, CheckedWindowUrl(showCheckbox, settings), parent, true, InitialProperties(text, title)),
      m_settings(std::move(settings)),
      m_dialogKey(QString::fromStdString(dialogKey)) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;  // the base has reported why; there is nothing to fill or show
  }
  window->setProperty("type", MessageDialogTypeName(type));
  if (showCheckbox) {
    connect(window, SIGNAL(checkboxConfirmed()), this, SLOT(onCheckboxConfirmed()));
    // Asked only when the box is offered: without showCheckbox, a false stored under the key does
    // not keep the message from appearing.
    if (!isDialogEnabled()) {
      return;
    }
    window->setProperty("showCheckbox", true);
  }
  setVisible(true);
}

DialogController::DialogController(const std::string& text, const std::string& title, DialogType type, QObject* parent,
                                   QQmlEngine* engine)
    : DialogController(text, title, type, parent, engine, nullptr, false, std::string()) {}

DialogController::~DialogController() = default;

// Without settings nothing can have turned the dialog off, so it counts as enabled.
bool DialogController::isDialogEnabled() const { return m_settings ? m_settings->isDialogEnabled(m_dialogKey) : true; }

void DialogController::onCheckboxConfirmed() {
  if (m_settings) {
    m_settings->setDialogEnabled(m_dialogKey, false);
  }
}

}  // namespace qarn::qt
