#include "app/shell/launcher.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariantMap>

#include <exception>
#include <filesystem>
#include <iostream>

#include "app/shell/current_show_record.h"
#include "app/shell/qml_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "platform/mme/midi_backends.h"

namespace qarn::qt {

QString MidiStatusLine() {
  mme::MidiBackend& backend = mme::GetMidiBackend();
  if (mme::GetVirtualMidiBackend() != nullptr) {
    return QStringLiteral("No MIDI device is present: MIDI plays to the virtual device.");
  }
  if (backend.OutputDeviceCount() == 0) {
    return QStringLiteral("No MIDI device is present on the ALSA sequencer.");
  }
  return {};
}

Launcher::Launcher(QQmlApplicationEngine* engine, std::unique_ptr<PlayerFactory> factory, QObject* parent)
    : QObject(parent), m_playerFactory(std::move(factory)), m_engine(engine) {
  // The product's folder holds the settings, the current-show record and the show.
  m_dataLocation = m_playerFactory->dataDirectory();

  // A missing or damaged record does not stop the program: the window opens and says so.
  try {
    const CurrentShowRecord record = CurrentShowRecord::Load(m_dataLocation);
    const std::string showFolder = record.ShowFolder(m_dataLocation);
    if (!std::filesystem::is_directory(showFolder)) {
      addStatus(QStringLiteral("The show folder %1 does not exist.").arg(QString::fromStdString(showFolder)));
    }
    m_windowTitle = m_playerFactory->displayName + " - " + QString::fromStdString(record.showName) + " - " +
                    QString::fromStdString(record.customerName);
    if (record.serverBaseUrl.empty()) {
      std::cout << "Show server: offline" << std::endl;
    }
  } catch (const std::out_of_range& e) {
    addStatus(QString::fromStdString(e.what()));
    m_windowTitle = m_playerFactory->displayName;
  }
  addStatus(MidiStatusLine());

  LaunchCvMainController();
}

Launcher::~Launcher() {
  // The factory goes first, as its owner promised; the window's controllers after it.
  m_playerFactory.reset();
  m_menu.reset();
  m_mainWindow.reset();
}

QObject* Launcher::mainWindow() const { return m_mainWindow ? m_mainWindow->qmlObject() : nullptr; }

void Launcher::addStatus(const QString& line) {
  if (line.isEmpty()) {
    return;
  }
  std::cout << line.toStdString() << std::endl;
  if (!m_startupStatus.isEmpty()) {
    m_startupStatus += "\n";
  }
  m_startupStatus += line;
}

void Launcher::LaunchCvMainController() {
  if (m_mainWindow) {
    return;
  }
  const QVariantMap initial{{"showAlbumArtImage", m_playerFactory->showAlbumArtImage},
                            {"showFade", m_playerFactory->showFade}};
  m_mainWindow =
      std::make_unique<QmlController>(m_engine, QUrl(QString::fromLatin1(kMainWindowUrl)), nullptr, true, initial);
  QObject* window = m_mainWindow->qmlObject();
  if (window == nullptr) {
    throw std::runtime_error("The main window could not be created.");
  }
  window->setProperty("showMixer", m_playerFactory->showMixer);
  window->setProperty("showScore", m_playerFactory->showScore);
  window->setProperty("cornerLogoSource", m_playerFactory->cornerLogoSource);
  window->setProperty("oscEnable", m_playerFactory->oscEnabled);
  window->setProperty("title", m_windowTitle);
  window->setProperty("statusText", m_startupStatus);
  if (auto* about = window->property("aboutWindow").value<QObject*>()) {
    about->setProperty("version", m_playerFactory->versionString());
    about->setProperty("versionIdentifier", m_playerFactory->buildTag());
    about->setProperty("logoSource", m_playerFactory->logoSource);
  }
  if (auto* menuItem = window->property("menu").value<QObject*>()) {
    menuItem->setProperty("supportUrl", QStringLiteral(QARN_SUPPORT_URL));
  }
  m_menu = std::make_unique<ResponsiveMenuController>(m_playerFactory->showAudioManager, m_playerFactory->displayName,
                                                      window->property("menu").value<QObject*>(), m_engine,
                                                      m_playerFactory->oscEnabled);
  // The window never closes itself; its close request comes here.
  if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
    connect(quickWindow, &QQuickWindow::closing, this, &Launcher::ClosingSaveQuery, Qt::UniqueConnection);
  }
}

void Launcher::CloseApp() { QCoreApplication::exit(0); }

void Launcher::ClosingSaveQuery() {
  // Nothing can be edited yet, so nothing is ever unsaved.
  CloseApp();
}

}  // namespace qarn::qt
