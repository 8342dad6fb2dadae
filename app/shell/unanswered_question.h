#pragma once
// A question window closed by its window's close button answers nothing. The two
// questions that must not take that as an answer (whether to save before closing, and
// whether to save over a newer log) treat it the same way, through this one function.

#include <QObject>
#include <QWindow>

#include <functional>

namespace qarn::qt {

// Calls `unanswered` on `context`'s thread once `window` has been hidden without an
// answer. An answer hides the window before it is sent, so this is decided once the
// answers already on their way are in: `stillAsking` is then asked whether the window
// is still the open, unanswered question. Nothing is called after `context` is gone.
void WhenClosedWithoutAnswer(QWindow* window, QObject* context, std::function<bool(const QWindow*)> stillAsking,
                             std::function<void()> unanswered);

}  // namespace qarn::qt
