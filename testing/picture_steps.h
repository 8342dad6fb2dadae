#pragma once
// Pictures of windows for a person to look at: each step sets the scene, and one
// interval later (the window drawn, its fades run) its picture is taken and saved.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QTimer>

#include "testing/eventually.h"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace qarn::test {

struct PictureStep {
  std::string name;  // the file name in the pictures' folder
  std::function<void()> set;
};

struct PictureRun {
  int intervalMs = 1200;
  // The picture of the step just set (its index); a null image fails the run.
  std::function<QImage(size_t step)> grab;
  // After each picture, say to close the window pictured.
  std::function<void(size_t step)> after;
};

// Runs the event loop through the steps, each step bound by the whole-program deadline
// (a loaded machine draws slowly; a step that hangs still ends the run); 0 when every
// picture was saved.
inline int TakePictures(QGuiApplication& app, const QDir& folder, const std::vector<PictureStep>& steps,
                        const PictureRun& run) {
  size_t next = 0;
  int result = 0;
  QTimer step;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
    std::cerr << "timed out at " << (next > 0 ? steps[next - 1].name : std::string("the start")) << "\n";
    app.exit(1);
  });
  const int deadlineMs = static_cast<int>(std::chrono::milliseconds(kProgramDeadline).count());
  QObject::connect(&step, &QTimer::timeout, &app, [&] {
    watchdog.start(deadlineMs);
    if (next > 0) {
      const QImage picture = run.grab ? run.grab(next - 1) : QImage();
      const QString path = folder.absoluteFilePath(QString::fromStdString(steps[next - 1].name));
      if (picture.isNull() || !picture.save(path)) {
        std::cerr << "cannot save " << path.toStdString() << "\n";
        result = 1;
      } else {
        std::cout << "saved " << path.toStdString() << "\n";
      }
      if (run.after) {
        run.after(next - 1);
      }
    }
    if (next == steps.size()) {
      // Not quit(): that asks the windows to close, and a main window with unsaved
      // edits would ask about them instead.
      step.stop();
      app.exit(result);
      return;
    }
    std::cout << "showing " << steps[next].name << std::endl;
    steps[next++].set();
  });
  step.start(run.intervalMs);
  watchdog.start(deadlineMs);
  const int code = app.exec();
  return code != 0 ? code : result;
}

}  // namespace qarn::test
