#pragma once
// Opens a FlatInputWindow (accept, cancel and an optional negate answer, an optional
// text entry and confirmation box) and hands the entered value to a callback on accept.
// The window is not owned: the opener connects its answer signals and deletes it.

#include "app/qml/qarn_ui/dialog_type.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <string>

class QQmlEngine;

namespace qarn::qt {

class InputDialogController : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(const std::string&)>;

  // Creates, fills and shows the window. When it cannot be created the errors go to
  // standard error and the controller stays without a window: no answer ever comes.
  InputDialogController(const std::string& text, const std::string& title, DialogType type, QObject* parent,
                        QQmlEngine* engine, Callback callback, bool showConfirmation);
  ~InputDialogController() override;

  void setConfirmationPreamble(const QString& preamble);
  void setDialogProperty(const QString& name, const QVariant& value);
  // Makes the window a question answered by its buttons alone, with these texts (no
  // negate button when `negateText` is empty), and sends each answer to a slot of
  // `receiver` (SLOT(...)). Nothing when there is no window.
  void askWithButtons(const QString& acceptText, const QString& cancelText, const QString& negateText,
                      QObject* receiver, const char* onAccepted, const char* onCancelled, const char* onNegated);
  // The window (null when it could not be created), for connecting accepted(),
  // cancelled() and negated() and for deleting it when done.
  QObject* window() const { return m_window; }

  static QUrl windowUrl();

 private slots:
  void accepted();

 private:
  QPointer<QObject> m_window;
  Callback m_callback;
};

}  // namespace qarn::qt
