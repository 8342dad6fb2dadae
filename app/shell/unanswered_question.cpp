/*
 * Turns each hiding of a window into a delayed check on the context's event loop, which runs the
 * callback only if the window still exists and the predicate holds.
 */
#include "app/shell/unanswered_question.h"

#include <QMetaObject>
#include <QPointer>

namespace qarn::qt {

void WhenClosedWithoutAnswer(QWindow* window, QObject* context, std::function<bool(const QWindow*)> stillAsking,
                             std::function<void()> unanswered) {
  if (window == nullptr || context == nullptr) {
    return;
  }
  // Turns null if the window is destroyed before the queued check runs, so the predicate gets no
  // dangling pointer.
  const QPointer<QWindow> asking(window);
  QObject::connect(window, &QWindow::visibleChanged, context,
                   [context, asking, stillAsking = std::move(stillAsking), unanswered = std::move(unanswered)](
                       bool visible) {
                     if (visible) {
                       return;
                     }
                     // Queued even on the context's own thread: a direct call would run inside the
                     // hide, ahead of an answer sent just after it.
                     QMetaObject::invokeMethod(
                         context,
                         [asking, stillAsking, unanswered] {
                           if (asking && stillAsking(asking.data())) {
                             unanswered();
                           }
                         },
                         Qt::QueuedConnection);
                   });
}

}  // namespace qarn::qt
