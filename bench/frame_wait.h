#pragma once
// What the GUI benchmarks share: the calling thread's processor time, and a wait for the
// window's next frame that sleeps in an event loop, as the program does (a busy loop
// of processEvents would take the processor the render thread needs).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <ctime>

namespace qarn::bench {

// The calling thread's own processor time: on a loaded machine the wall time of a call
// also counts the turns other programs take.
inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Asks for a frame and waits until the window swaps it (or 2 s without one); returns
// the time from `clock`'s start to the swap, stamped where it happens (the render
// thread, under a threaded loop), or to the time-out.
inline double WaitForFrame(QQuickWindow& window, const QElapsedTimer& clock) {
  QEventLoop loop;
  std::atomic<qint64> swappedAt{-1};
  auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    qint64 none = -1;
    if (swappedAt.compare_exchange_strong(none, clock.nsecsElapsed()))
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  window.update();
  loop.exec();
  QObject::disconnect(c);
  const qint64 at = swappedAt.load();
  return static_cast<double>(at >= 0 ? at : clock.nsecsElapsed()) / 1e6;
}

// The same, when only the wait matters.
inline void WaitForFrame(QQuickWindow& window) {
  QElapsedTimer clock;
  clock.start();
  WaitForFrame(window, clock);
}

}  // namespace qarn::bench
