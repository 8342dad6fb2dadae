/*
 * Keeps the output path window, its list model and the binding file in the show folder in step.
 * Construction wires up the window, fills the model with the caller's paths and then lays the
 * device bindings from the file over them. After that, a create or change request updates the
 * model first and then saves, since saving writes whatever the model holds. The machine's devices
 * are listed at the first need and kept, and the window's device choices are filled at that same
 * moment. The controller also works without a window.
 */
#include "app/devices/output_paths_manager_controller.h"

#include "app/devices/output_path_file.h"
#include "kit/path.h"
#include "sfx/device_control_win32.h"

#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <iostream>

namespace qarn::qt {

OutputPathsManagerController::OutputPathsManagerController(const CL::ChangeLog::OutputPathMap& paths,
                                                           QQmlEngine* engine, QObject* parent,
                                                           std::string showDirectory,
                                                           std::shared_ptr<const audio::DeviceControlInterface> devices)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent),
      m_model(std::make_shared<OutputPathsModel>()),
      m_showDirectory(std::move(showDirectory)) {
  QObject* window = qmlObject();
  if (window != nullptr) {
    window->setProperty("model", QVariant::fromValue<QObject*>(m_model.get()));
    // The signals are declared in QML and have no C++ member to point to, so they are connected by
    // text. A signature that does not match is only noticed at run time.
    connect(window, SIGNAL(createPathRequest(QString, QString)), this,
            SLOT(onPathCreationRequest(QString, QString)));
    connect(window, SIGNAL(changePathRequest(QString, QString)), this, SLOT(onPathChangeRequest(QString, QString)));
    connect(window, SIGNAL(deleteOutputPath()), this, SLOT(onDeleteOutputPath()));
    connect(window, SIGNAL(closeWindow()), this, SLOT(onCloseWindow()));
  }
  connect(m_model.get(), &OutputPathsModel::AddOutputPathSignal, this,
          &OutputPathsManagerController::AddOutputPathSignal);
  connect(m_model.get(), &OutputPathsModel::RemoveOutputPathSignal, this,
          &OutputPathsManagerController::RemoveOutputPathSignal);

  // The loop over the bindings below counts rows in this same map order, so it relies on each path
  // landing in the row of its position in the map.
  for (const auto& [id, path] : paths) {
    m_model->addOrReplace(path);
  }

  // Has to be set before the bindings are read, because looking up a device name there can list
  // the devices through it.
  m_lister = devices ? std::move(devices) : std::make_shared<audio::DeviceControlWin32>();

  try {
    const CL::ChangeLog::OutputPathMap bindings = readOutputPathFile(filePath());
    int row = 0;
    for (const auto& [id, path] : paths) {
      const auto bound = bindings.find(id);
      // Once the file has been read, it decides for every path: with paths a and b and a file that
      // binds only a, b ends up with an empty device id. A device id that is not found among the
      // devices is kept, with an empty name, so a later save still contains the binding.
      const std::string deviceId = bound != bindings.end() ? bound->second.DeviceId() : std::string();
      m_model->setData(m_model->index(row, 0),
                       QVariant::fromValue(CL::OutputPath(path.Id(), path.Name(), deviceId, deviceNameForId_(deviceId))),
                       Qt::EditRole);
      ++row;
    }
  } catch (const std::exception&) {
    // No file, or a broken one: the paths keep what the change log gave them, and the
    // next save writes a good file.
  }

  // Selects the first path, because change and delete requests act on the window's current index.
  if (window != nullptr && m_model->rowCount() > 0) {
    window->setProperty("currentIndex", 0);
  }
}

const std::vector<audio::AudioDevice>& OutputPathsManagerController::devices_() {
  if (!m_devices) {
    m_devices = m_lister->GetOutputDevices();
    // The entry for the default comes first, so choice n in the window is device n - 1. It is no
    // device's entry, and looking it up by name normally gives the empty id.
    QStringList choices{QStringLiteral("(default)")};
    for (const audio::AudioDevice& device : *m_devices) {
      choices.append(QString::fromStdString(device.name));
    }
    if (QObject* window = qmlObject()) {
      window->setProperty("deviceList", choices);
    }
  }
  return *m_devices;
}

void OutputPathsManagerController::showWindow() {
  // Called for its side effect: the first call fills the window's device choices before the window
  // is shown.
  devices_();
  if (qmlObject() != nullptr) {
    setVisible(true);
  }
}

// The model is a member and is destroyed after this body, so the window has to let go of it here,
// before it closes.
OutputPathsManagerController::~OutputPathsManagerController() {
  if (auto* window = qobject_cast<QQuickWindow*>(qmlObject())) {
    window->setProperty("model", QVariant::fromValue<QObject*>(nullptr));
    window->close();
  }
}

std::string OutputPathsManagerController::filePath() const { return kit::path::Join(m_showDirectory, kFileName); }

CL::ChangeLog::OutputPathMap OutputPathsManagerController::readOutputPathFile(const std::string& path) {
  return devices::ReadOutputPathFile(path);
}

// A failed write leaves as an exception, so the result is true whenever there is one.
bool OutputPathsManagerController::writeOutputPathFile(const std::string& path,
                                                       const CL::ChangeLog::OutputPathMap& paths) {
  devices::WriteOutputPathFile(path, paths);
  return true;
}

// Writes the whole model, not a difference, so bindings of paths that have left the model drop out
// of the file.
void OutputPathsManagerController::saveOutputPaths() {
  CL::ChangeLog::OutputPathMap paths;
  for (const CL::OutputPath& path : m_model->paths()) {
    paths[path.Id()] = path;
  }
  writeOutputPathFile(filePath(), paths);
}

// If writing fails, the model keeps its change, and the next save that succeeds includes it.
void OutputPathsManagerController::saveOrReport_() {
  try {
    saveOutputPaths();
  } catch (const std::exception& e) {
    emit error(e.what(), kSaveErrorTitle);
  }
}

QString OutputPathsManagerController::uniquePathName(const QString& requested) const {
  // The name is taken literally; the number is ASCII digits after one white-space character.
  const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(requested) +
                                   QStringLiteral("(?:\\s([0-9]+))?$"));
  // Highest number in use, where the bare name counts as 1. It is 64 bits wide so that adding 1 to
  // the largest int cannot overflow.
  qint64 highest = 0;
  for (const CL::OutputPath& path : m_model->paths()) {
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(path.Name()));
    if (!match.hasMatch()) {
      continue;
    }
    if (match.captured(1).isEmpty()) {
      highest = std::max<qint64>(highest, 1);
      continue;
    }
    bool ok = false;
    const int number = match.captured(1).toInt(&ok, 10);
    // A number past a signed 32-bit int does not count.
    if (ok) {
      highest = std::max<qint64>(highest, number);
    }
  }
  // With "Main" and "Main 3" present, a request for "Main" gives "Main 4"; gaps are not filled. A
  // request for "Main 3" matches that name as a bare one and gives "Main 3 2".
  return highest == 0 ? requested : requested + QLatin1Char(' ') + QString::number(highest + 1);
}

// Without a window the row is -1, which onPathChangeRequest rejects with its range check.
int OutputPathsManagerController::currentRow_() const {
  QObject* window = qmlObject();
  return window != nullptr ? window->property("currentIndex").toInt() : -1;
}

// If two devices share a name, the first one listed is taken. A name that matches none gives an
// empty id.
std::string OutputPathsManagerController::deviceIdForName_(const std::string& name) {
  for (const audio::AudioDevice& device : devices_()) {
    if (device.name == name) {
      return device.id;
    }
  }
  return {};
}

std::string OutputPathsManagerController::deviceNameForId_(const std::string& id) {
  // Returns before devices_() is reached, so opening a show without bindings does not cause the
  // devices to be listed.
  if (id.empty()) {
    return {};
  }
  for (const audio::AudioDevice& device : devices_()) {
    if (device.id == id) {
      return device.name;
    }
  }
  return {};
}

void OutputPathsManagerController::onPathCreationRequest(const QString& pathName, const QString& pathDevice) {
  const std::string deviceName = pathDevice.toStdString();
  // A fresh id matches no existing path, so the call below adds a row instead of replacing one.
  // The unique name is worked out before that row exists and so does not count itself.
  const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
  m_model->addOrReplace(
      CL::OutputPath(id, uniquePathName(pathName).toStdString(), deviceIdForName_(deviceName), deviceName));
  saveOrReport_();
}

void OutputPathsManagerController::onPathChangeRequest(const QString& pathName, const QString& pathDeviceName) {
  const int row = currentRow_();
  if (row < 0 || row >= m_model->rowCount()) {
    return;
  }
  const std::string deviceName = pathDeviceName.toStdString();
  // The id is carried over from the row, because the file and the map of paths find a path by it;
  // only the name and device change.
  const CL::OutputPath changed(m_model->path(row).Id(), pathName.toStdString(), deviceIdForName_(deviceName),
                               deviceName);
  m_model->setData(m_model->index(row, 0), QVariant::fromValue(changed), Qt::EditRole);
  m_model->notifyRowChanged(row);
  saveOrReport_();
}

void OutputPathsManagerController::onDeleteOutputPath() {
  // The file is not written: the next save drops the binding.
  m_model->removeRow(currentRow_());
}

void OutputPathsManagerController::onCloseWindow() {
  std::cout << "CloseWindow_" << std::endl;
  if (QObject* window = qmlObject()) {
    // Invoked by name because the window is known here only as a QObject. Closing it leaves the
    // controller and its model in place.
    QMetaObject::invokeMethod(window, "close");
  }
}

}  // namespace qarn::qt
