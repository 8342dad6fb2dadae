/*
 * Creates an input window from its QML, fills it and shows it, then passes the entered value to
 * the callback when the window emits accepted(). The window is held through a QPointer, which
 * turns null once the window is deleted, and the methods then do nothing. askWithButtons works on
 * the window made by the constructor and turns it into a question answered by buttons.
 */
#include "app/qml/qarn_ui/input_dialog_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <iostream>

namespace qarn::qt {

QUrl InputDialogController::windowUrl() {
  return QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/FlatInputWindow.qml"));
}

InputDialogController::InputDialogController(const std::string& text, const std::string& title, DialogType type,
                                             QObject* parent, QQmlEngine* engine, Callback callback,
                                             bool showConfirmation)
    : QObject(parent) {
  QQmlComponent component(engine, windowUrl());
  if (component.isError()) {
    for (const QQmlError& e : component.errors()) {
      std::cerr << e.toString().toStdString() << "\n";
    }
    return;
  }
  // The confirmation state is in place before the window completes.
  QObject* window = component.createWithInitialProperties({{QStringLiteral("showConfirmation"), showConfirmation}});
  if (window == nullptr) {
    for (const QQmlError& e : component.errors()) {
      std::cerr << e.toString().toStdString() << "\n";
    }
    return;
  }
  m_window = window;
  window->setProperty("title", QString::fromStdString(title));
  window->setProperty("text", QString::fromStdString(text));
  window->setProperty("type", InputDialogTypeName(type));
  // Connected before the opener's own slots, so the callback runs first.
  connect(window, SIGNAL(accepted()), this, SLOT(accepted()));
  m_callback = std::move(callback);
  window->setProperty("visible", true);
}

InputDialogController::~InputDialogController() = default;

void InputDialogController::setConfirmationPreamble(const QString& preamble) {
  if (m_window) {
    m_window->setProperty("confirmationPreamble", preamble);
  }
}

void InputDialogController::setDialogProperty(const QString& name, const QVariant& value) {
  if (m_window) {
    // The temporary byte array lives until the end of the statement, so the name pointer is valid
    // for the whole call.
    m_window->setProperty(name.toUtf8().constData(), value);
  }
}

void InputDialogController::askWithButtons(const QString& acceptText, const QString& cancelText,
                                           const QString& negateText, QObject* receiver, const char* onAccepted,
                                           const char* onCancelled, const char* onNegated) {
  if (!m_window) {
    return;
  }
  m_window->setProperty("acceptButtonText", acceptText);
  m_window->setProperty("cancelButtonText", cancelText);
  // An empty text leaves the button's label as it was; the button itself is hidden below.
  if (!negateText.isEmpty()) {
    m_window->setProperty("negateButtonText", negateText);
  }
  m_window->setProperty("showNegateButton", !negateText.isEmpty());
  m_window->setProperty("showInputField", false);
  m_window->setProperty("visible", true);
  // Meant for one call per window: connections add up, so a second call with the same slots would
  // run each of them twice per answer.
  connect(m_window, SIGNAL(accepted()), receiver, onAccepted);
  connect(m_window, SIGNAL(cancelled()), receiver, onCancelled);
  connect(m_window, SIGNAL(negated()), receiver, onNegated);
}

void InputDialogController::accepted() {
  // The callback may be empty, and calling an empty std::function throws.
  if (!m_window || !m_callback) {
    return;
  }
  m_callback(m_window->property("value").toString().toStdString());
}

}  // namespace qarn::qt
