/*
 * Connects the OSC Manager QML window to the settings and the list of network destinations. The
 * constructor fills the window's properties and wires its signals to the slots here; creating or
 * editing a destination changes only the list model. OK reads the typed values back, checks the
 * port and emits one signal carrying settings and destinations together. The export slot runs
 * apart from this: it writes the patch from the player, not from edits still waiting in the model.
 */
#include "app/osc/osc_manager_controller.h"

#include "app/osc/qlab_file_writer.h"
#include "player_core/interface.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QVariant>

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace qarn::qt {

namespace {

// The window's port text: digits only, else 0 (which no range accepts).
int PortFromText(const QString& text) {
  // The number is read wider than a port so that large values fail the range test instead of
  // wrapping. A leading plus has to be refused by hand because Qt's conversion accepts it. So "
  // 55037 " gives 55037, while "+80", "80a" and "70000" all give 0.
  bool ok = false;
  const QString trimmed = text.trimmed();
  const qlonglong value = trimmed.toLongLong(&ok, 10);
  if (!ok || trimmed.startsWith(QLatin1Char('+')) || value < 0 || value > 65535) {
    return 0;
  }
  return static_cast<int>(value);
}

}  // namespace

// Without a player the model starts empty. The model is built from m_player, not from the
// moved-from parameter, which relies on m_player being declared before m_networks. If the window
// does not exist, the constructor stops early and leaves a controller with no connections.
OscManagerController::OscManagerController(QQmlEngine* engine, const osc::OscSettings& settings,
                                           std::shared_ptr<Interface> player, QObject* parent)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent),
      m_player(std::move(player)),
      m_networks(std::make_unique<NetworkListModel>(m_player ? m_player->GetNetworks() : CL::NetworkPathVectorT{})),
      m_settings(settings) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  window->setProperty("oscListenPortString", QString::number(settings.oscListenPort));
  window->setProperty("oscEnabled", settings.oscEnabled);
  window->setProperty("networkModel", QVariant::fromValue<QObject*>(m_networks.get()));
  // The window's signals are declared in QML and have no C++ member pointers, so they are
  // connected by text. These signatures are matched at run time: a changed parameter list compiles
  // but no longer connects.
  connect(window, SIGNAL(okay()), this, SLOT(onOkayClicked_()));
  connect(window, SIGNAL(exportQLab(QString)), this, SLOT(exportQLab_(QString)));
  connect(window, SIGNAL(createNetwork(QString, int, QString, QString)), this,
          SLOT(onCreateNetwork_(QString, int, QString, QString)));
  connect(window, SIGNAL(editNetwork(int, QString, int, QString, QString, QString)), this,
          SLOT(onEditNetwork_(int, QString, int, QString, QString, QString)));
}

OscManagerController::~OscManagerController() {
  // The window still refers to the model; it goes first.
  if (QObject* window = qmlObject()) {
    // m_networks dies with this class's members, before the base class is torn down, so the window
    // must drop its pointer here.
    window->setProperty("networkModel", QVariant::fromValue<QObject*>(nullptr));
  }
}

bool OscManagerController::checkPort_(int port) {
  if (port >= 1 && port <= 65535) {
    return true;
  }
  emit error(kPortError, "OSC Settings");
  return false;
}

// The port is checked before anything is emitted, so a bad one leaves the window open with its
// edits and reports no settings.
void OscManagerController::onOkayClicked_() {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  const int port = PortFromText(window->property("oscListenPortString").toString());
  if (!checkPort_(port)) {
    return;
  }
  // Starting from the stored copy carries the listening address through unchanged; only the two
  // values the window shows are overwritten.
  osc::OscSettings settings = m_settings;
  settings.oscEnabled = window->property("oscEnabled").toBool();
  settings.oscListenPort = port;
  const CL::NetworkPathVectorT networks = m_networks->networkPaths();
  emit oscSettingsUpdated(settings, networks);
  // Asked for again because a receiver of the signal above may have run at once and removed the
  // window.
  if (QObject* still = qmlObject()) {
    still->setProperty("visible", false);
  }
}

void OscManagerController::exportQLab_(const QString& folder) {
  const QString joined = folder + QLatin1Char('/') + QString::fromStdString(QLabFileWriter::fileName());
  const QUrl url(joined);
  const QString path = url.isLocalFile() ? url.toLocalFile() : joined;
  try {
    QLabFileWriter writer(m_player);
    // The document is made whole before the file is touched, and the file is replaced
    // only by a complete one: a failed export keeps the previous patch.
    std::ostringstream text;
    writer.write(text);
    const std::string bytes = text.str();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
      throw std::runtime_error("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    // A short or failed write skips commit(), and an uncommitted QSaveFile discards its temporary
    // file when destroyed.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
      throw std::runtime_error("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
  } catch (const std::exception& e) {
    std::cerr << "Error exporting qlab: " << e.what() << std::endl;
    emit error(e.what(), "Export Failed");
  }
}

void OscManagerController::onCreateNetwork_(const QString& ip, int port, const QString& mode, const QString& name) {
  if (!checkPort_(port)) {
    return;
  }
  auto item = std::make_shared<NetworkItem>();
  item->ipAddress = ip;
  item->port = port;
  item->mode = mode;
  item->name = name;
  // New destinations take their id from the model, whereas an edit brings its id from the window.
  item->networkId = m_networks->nextNetworkId();
  m_networks->addNetwork(std::move(item));
}

void OscManagerController::onEditNetwork_(int index, const QString& ip, int port, const QString& mode,
                                          const QString& name, const QString& networkId) {
  // The row is looked up before the port is checked, so an index without an item is ignored with
  // no port error. Both tests come before the first assignment, which keeps a refused edit from
  // changing half an item.
  const auto item = m_networks->network(index);
  if (!item || !checkPort_(port)) {
    return;
  }
  item->ipAddress = ip;
  item->port = port;
  item->mode = mode;
  item->name = name;
  item->networkId = networkId;
  // The item was changed in place through its shared pointer, so the model has to be told which
  // row to refresh.
  m_networks->networkChanged(index);
}

}  // namespace qarn::qt
