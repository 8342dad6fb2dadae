/*
 * Holds an action back while a prompt is open. run stores it in m_pending and builds the prompt;
 * the answer arrives later in one of two slots, which run the action or drop it, and both close
 * the prompt. At most one action waits, because a new prompt replaces the old one together with
 * its action.
 */
#include "app/content/discard_confirmation.h"

#include "app/qml/qarn_ui/input_dialog_controller.h"

namespace qarn::qt {

DiscardConfirmation::DiscardConfirmation(QQmlEngine* engine, QObject* parentWindow, std::function<bool()> unsavedEdits)
    : m_engine(engine), m_parentWindow(parentWindow), m_unsavedEdits(std::move(unsavedEdits)) {}

DiscardConfirmation::~DiscardConfirmation() { closePrompt_(); }

void DiscardConfirmation::run(std::function<void()> action) {
  if (!m_unsavedEdits || !m_unsavedEdits()) {
    action();
    return;
  }
  closePrompt_();
  m_pending = std::move(action);
  m_prompt = std::make_unique<InputDialogController>(kMessage, "Unsaved Changes", DialogType::Warning,
                                                     m_parentWindow.data(), m_engine, nullptr, false);
  m_window = m_prompt->window();
  if (!m_window) {
    // No window, no answer: nothing is discarded.
    m_pending = nullptr;
    m_prompt.reset();
    return;
  }
  // Cancel is the default (Return) and Escape's answer: only the Discard and Switch
  // button drops the edits.
  m_prompt->askWithButtons(QStringLiteral("Cancel"), QString(), QStringLiteral("Discard and Switch"), this,
                           SLOT(dismissed_()), SLOT(dismissed_()), SLOT(discardChosen_()));
  m_prompt->setDialogProperty(QStringLiteral("escapeCancels"), true);
  // askWithButtons was given no text for the second button, so the button is hidden; its slot
  // would only dismiss.
  if (auto* second = m_window->property("cancelButton").value<QObject*>()) {
    second->setProperty("visible", false);
  }
}

void DiscardConfirmation::discardChosen_() {
  // The action is moved out and the prompt closed before it runs, so an action that calls run
  // again meets no old prompt or pending action.
  std::function<void()> action = std::move(m_pending);
  m_pending = nullptr;
  closePrompt_();
  if (action) {
    action();
  }
}

void DiscardConfirmation::dismissed_() {
  m_pending = nullptr;
  closePrompt_();
}

void DiscardConfirmation::closePrompt_() {
  // Deferred: this runs inside the prompt window's own answer signal.
  if (m_window) {
    // Disconnected before it is hidden, so that hiding the window cannot call back into this
    // object's slots.
    disconnect(m_window, nullptr, this, nullptr);
    m_window->setProperty("visible", false);
    m_window->deleteLater();
  }
  m_window = nullptr;
  m_prompt.reset();
}

}  // namespace qarn::qt
