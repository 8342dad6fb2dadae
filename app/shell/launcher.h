#pragma once
// The start-up flow once the QML engine exists: makes sure the product's folder exists,
// reads the current-show record and opens the main window with the product's switches
// and its menu; it also decides when the program ends (the main window's close request).

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

#include "app/shell/player_factory.h"

class QQmlApplicationEngine;
class QQuickCloseEvent;

namespace qarn::qt {

class QmlController;
class ResponsiveMenuController;

class Launcher : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kMainWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MusicalMain.qml";

  Launcher(QQmlApplicationEngine* engine, std::unique_ptr<PlayerFactory> factory, QObject* parent = nullptr);
  ~Launcher() override;

  // The main window, null before launch or when it could not be created.
  QObject* mainWindow() const;
  ResponsiveMenuController* menu() const { return m_menu.get(); }
  // What start-up found wrong (no show, no MIDI device), one finding per line; empty
  // when all is well. Shown in the main window's status line.
  QString startupStatus() const { return m_startupStatus; }

 signals:
  void saveRequested();

 public slots:
  // Opens the main window once; later calls do nothing.
  void LaunchCvMainController();
  void CloseApp();
  void ClosingSaveQuery();

 private:
  void addStatus(const QString& line);

  QString m_startupStatus;
  std::string m_dataLocation;
  std::unique_ptr<QmlController> m_mainWindow;
  std::unique_ptr<ResponsiveMenuController> m_menu;
  QString m_windowTitle;
  std::unique_ptr<PlayerFactory> m_playerFactory;
  QQmlApplicationEngine* m_engine = nullptr;
};

// The status line for the process's MIDI backend: empty when the ALSA sequencer offers
// an output device, else a sentence saying that no MIDI device is present.
QString MidiStatusLine();

}  // namespace qarn::qt
