#pragma once
// Asks before an action that replaces the change log in use while it has unsaved edits
// (fetching the latest log, choosing a past log): "Discard and Switch" runs the
// action; "Cancel", the default, changes nothing, as do Return, Escape and closing the
// window. Without unsaved edits the action runs at once.
// GUI thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QQmlEngine;

namespace qarn::qt {

class InputDialogController;

class DiscardConfirmation : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kMessage = "You have unsaved changes. Switching to another log will discard them.";

  // `unsavedEdits` answers whether the change log in use has edits that are not saved.
  DiscardConfirmation(QQmlEngine* engine, QObject* parentWindow, std::function<bool()> unsavedEdits);
  ~DiscardConfirmation() override;

  // Runs `action` now, or once the user chose "Discard and Switch"; a new request
  // replaces a prompt that is still open.
  void run(std::function<void()> action);
  // The open prompt's window, or null.
  QObject* promptWindow() const { return m_window; }

 private slots:
  void discardChosen_();
  void dismissed_();

 private:
  void closePrompt_();

  QQmlEngine* m_engine = nullptr;
  QPointer<QObject> m_parentWindow;
  std::function<bool()> m_unsavedEdits;
  std::function<void()> m_pending;
  std::unique_ptr<InputDialogController> m_prompt;
  QPointer<QObject> m_window;
};

}  // namespace qarn::qt
