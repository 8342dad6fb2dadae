#pragma once
// The application object: its constructor runs the program's whole life (resources,
// folders, sound effects, the Quick Controls style, the GUI application, the QML engine,
// the launcher, the event loop). A standard exception anywhere in that run, including
// one thrown from an event handler, is written to the error log and ends the run in
// order; the exit code stays 0.

#include <QGuiApplication>
#include <QObject>

#include <functional>
#include <memory>

#include "app/shell/player_factory.h"

class QQmlApplicationEngine;

namespace qarn::qt {

class Launcher;

// A GUI application that catches standard exceptions leaving an event handler, hands
// them to its handler and leaves the event loop: Qt cannot carry an exception through
// its loop.
class GuardedGuiApplication : public QGuiApplication {
  Q_OBJECT

 public:
  using ExceptionHandler = std::function<void(const std::exception&)>;

  GuardedGuiApplication(int& argc, char** argv, ExceptionHandler handler);
  bool notify(QObject* receiver, QEvent* event) override;
  void setExceptionHandler(ExceptionHandler handler);

 private:
  ExceptionHandler m_handler;
};

// Whether an argument after the program name is exactly "-c" or "--console". On this
// platform diagnostics always reach standard output, so the switch opens nothing.
bool HasConsoleSwitch(int argc, char** argv);

// Makes the termination signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1) the main
// window's close request for the rest of the process, so the program ends as when the
// window is closed (settings saved, unsaved edits asked about, and kept in a recovery
// copy when no one answers: Launcher::TerminationSignal). Called first by the
// program's entry, before any file is read: a signal that comes before the event loop
// runs is kept until it does. A signal the program was started to ignore (nohup) stays
// ignored; one it was started with blocked is let through. Later calls do nothing.
void InstallTerminationSignals();

class MusicalApp : public QObject {
  Q_OBJECT

 public:
  MusicalApp(int& argc, char** argv, std::unique_ptr<PlayerFactory> factory);
  ~MusicalApp() override;

  Launcher* launcher() const { return m_launcher; }

 private:
  GuardedGuiApplication* m_application = nullptr;
  QQmlApplicationEngine* m_engine = nullptr;
  Launcher* m_launcher = nullptr;
};

class VeloraApp : public MusicalApp {
  Q_OBJECT

 public:
  VeloraApp(int& argc, char** argv);
};

}  // namespace qarn::qt
