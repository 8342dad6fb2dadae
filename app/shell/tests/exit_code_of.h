#pragma once
// The exit code the program asks its event loop to leave with, for tests that quit the
// program in-process and go on.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

#include <functional>

namespace qarn::test {

// What ExitCodeOf answers when the program asked nothing for a second.
inline constexpr int kStillRunning = 99;

// Runs the action inside an event loop and answers the code the program asked that
// loop to leave with; kStillRunning when it asked nothing for a second.
inline int ExitCodeOf(const std::function<void()>& action) {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, action);
  QTimer::singleShot(1000, &loop, [&] { loop.exit(kStillRunning); });
  const int code = loop.exec();
  // The program's quit marks the thread's loops as ended for good, as it should in the
  // program; the test goes on with loops of its own.
  QObjectPrivate::get(QCoreApplication::instance())->threadData.loadRelaxed()->quitNow = false;
  return code;
}

}  // namespace qarn::test
