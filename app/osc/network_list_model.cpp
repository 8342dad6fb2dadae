/*
 * Serves rows of shared items through Qt's model interface, with a network model built on a
 * generic one. Reads and writes go by role: the network model handles its own range of roles and
 * passes other roles to the base. Once the model is built, its row changes are announced with
 * begin and end calls and its setData edits with dataChanged, while an item edited through its
 * shared pointer needs networkChanged afterwards. Network ids are also gathered in a set that only
 * grows, which keeps nextNetworkId from repeating one.
 */
#include "app/osc/network_list_model.h"

int DualRoledListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

// Callers index m_items straight after this check, so it must refuse child indexes, other columns
// and rows outside the list.
bool DualRoledListModel::hasRow(const QModelIndex& index) const {
  return index.isValid() && !index.parent().isValid() && index.column() == 0 && index.row() >= 0 &&
         index.row() < m_items.size();
}

QVariant DualRoledListModel::data(const QModelIndex& index, int role) const {
  if (!hasRow(index)) {
    return {};
  }
  const DualRoleItem& item = *m_items[index.row()];
  switch (role) {
    case ValueRole:
      return item.value;
    case FirstRole:
    case Qt::DisplayRole:
      // The getter is virtual, so a NetworkItem shows its name here, not firstText.
      return item.first();
    case SecondRole:
      return item.second();
    default:
      return {};
  }
}

bool DualRoledListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!hasRow(index)) {
    return false;
  }
  DualRoleItem& item = *m_items[index.row()];
  switch (role) {
    case ValueRole:
      item.value = value.toInt();
      break;
    case FirstRole:
      item.firstText = value.toString();
      break;
    case SecondRole:
      item.secondText = value.toString();
      break;
    default:
      return false;
  }
  emit dataChanged(index, index, {role});
  return true;
}

QHash<int, QByteArray> DualRoledListModel::roleNames() const {
  return {{ValueRole, "value"}, {FirstRole, "first"}, {SecondRole, "second"}};
}

bool DualRoledListModel::removeRows(int row, int count, const QModelIndex& parent) {
  // Comparing count with the rows left avoids the overflow that row + count could cause. With 5
  // items and row 3, count 2 passes and count 3 is refused; a row past the end leaves zero or
  // less, which a count of 1 already exceeds.
  if (parent.isValid() || row < 0 || count < 1 || count > m_items.size() - row) {
    return false;
  }
  beginRemoveRows(parent, row, row + count - 1);
  m_items.remove(row, count);
  endRemoveRows();
  return true;
}

// Both roleNames and data are virtual, so names added by a derived model are found here too. A row
// outside the list gives an invalid index and so an empty value.
QVariant DualRoledListModel::dataStr(int row, const QString& roleName) const {
  const QByteArray name = roleName.toUtf8();
  const QHash<int, QByteArray> names = roleNames();
  int role = Qt::DisplayRole;
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    if (it.value() == name) {
      role = it.key();
      break;
    }
  }
  return data(index(row, 0), role);
}

void DualRoledListModel::appendItem(std::shared_ptr<DualRoleItem> item) {
  if (!item) {
    return;
  }
  const int row = static_cast<int>(m_items.size());
  // Qt needs the new row's position before the list grows; the old size is both the first and the
  // last inserted row.
  beginInsertRows(QModelIndex(), row, row);
  m_items.append(std::move(item));
  endInsertRows();
}

std::shared_ptr<DualRoleItem> DualRoledListModel::item(int row) const {
  return row >= 0 && row < m_items.size() ? m_items[row] : nullptr;
}

namespace qarn {

QString NetworkItem::second() const {
  return ipAddress + QLatin1Char(':') + QString::number(port) + QStringLiteral(", ") + mode.toUpper();
}

NetworkListModel::NetworkListModel(const CL::NetworkPathVectorT& paths, QObject* parent)
    : DualRoledListModel(parent) {
  // Rows go straight into m_items without insert signals, as no view can be attached during
  // construction.
  for (const CL::NetworkPath& path : paths) {
    auto item = std::make_shared<NetworkItem>();
    item->name = QString::fromStdString(path.Name());
    item->ipAddress = QString::fromStdString(path.IpAddress());
    item->port = path.Port();
    item->networkId = QString::fromStdString(path.NetworkId());
    // A stored TCP destination must come back as TCP when nobody touched it.
    item->mode = path.IsTcp() ? QStringLiteral("tcp") : QStringLiteral("udp");
    m_knownIds.insert(item->networkId);
    m_items.append(std::move(item));
  }
}

std::shared_ptr<NetworkItem> NetworkListModel::network(int row) const {
  // Null for a row outside the list and also for a row whose item is not a NetworkItem, since
  // appendItem takes the base type; callers must check.
  return std::dynamic_pointer_cast<NetworkItem>(item(row));
}

QVariant NetworkListModel::data(const QModelIndex& index, int role) const {
  // Depends on the network roles being consecutive, from NameRole (Qt::UserRole + 4) to PortRole
  // (Qt::UserRole + 8). A new role must stay inside these bounds or it goes to the base model.
  if (role < NameRole || role > PortRole) {
    return DualRoledListModel::data(index, role);
  }
  if (!hasRow(index)) {
    return {};
  }
  const auto network = this->network(index.row());
  if (!network) {
    return {};
  }
  switch (role) {
    case NameRole:
      return network->name;
    case IpAddressRole:
      return network->ipAddress;
    case NetworkIdRole:
      return network->networkId;
    case ModeRole:
      return network->mode;
    // Only PortRole gets here, because the range check has already sent other roles away.
    default:
      return network->port;
  }
}

bool NetworkListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role < NameRole || role > PortRole) {
    return DualRoledListModel::setData(index, value, role);
  }
  if (!hasRow(index)) {
    return false;
  }
  const auto network = this->network(index.row());
  if (!network) {
    return false;
  }
  switch (role) {
    case NameRole:
      network->name = value.toString();
      break;
    case IpAddressRole:
      network->ipAddress = value.toString();
      break;
    case NetworkIdRole:
      network->networkId = value.toString();
      // The former id stays in the set, so it is not handed out again after the change.
      m_knownIds.insert(network->networkId);
      break;
    case ModeRole:
      network->mode = value.toString();
      break;
    default:
      network->port = value.toInt();
      break;
  }
  emit dataChanged(index, index, {role});
  return true;
}

QHash<int, QByteArray> NetworkListModel::roleNames() const {
  QHash<int, QByteArray> names = DualRoledListModel::roleNames();
  names.insert(NameRole, "name");
  names.insert(IpAddressRole, "ipAddress");
  names.insert(NetworkIdRole, "networkId");
  names.insert(ModeRole, "mode");
  names.insert(PortRole, "port");
  return names;
}

void NetworkListModel::addNetwork(std::shared_ptr<NetworkItem> item) {
  if (!item) {
    return;
  }
  // The id has to be read before the move below empties the pointer.
  m_knownIds.insert(item->networkId);
  appendItem(std::move(item));
}

bool NetworkListModel::networkChanged(int row) {
  if (row < 0 || row >= m_items.size()) {
    return false;
  }
  const QModelIndex changed = index(row, 0);
  // An empty role list tells Qt views to treat all roles as changed.
  emit dataChanged(changed, changed, {});
  return true;
}

QString NetworkListModel::nextNetworkId() {
  auto taken = [this](const QString& id) {
    if (m_knownIds.contains(id)) {
      return true;
    }
    // The rows are searched as well because a shared item's networkId can be changed without going
    // through setData, leaving the set unaware of it.
    for (int row = 0; row < m_items.size(); ++row) {
      const auto network = this->network(row);
      if (network && network->networkId == id) {
        return true;
      }
    }
    return false;
  };
  // With two rows holding NETWORK0 and NETWORK2, the search starts at NETWORK2, finds it taken and
  // returns NETWORK3. Recording the result at once makes a second call give a different id even if
  // no row was added in between.
  for (qint64 n = m_items.size();; ++n) {
    const QString id = QStringLiteral("NETWORK") + QString::number(n);
    if (!taken(id)) {
      m_knownIds.insert(id);
      return id;
    }
  }
}

CL::NetworkPathVectorT NetworkListModel::networkPaths() const {
  CL::NetworkPathVectorT paths;
  paths.reserve(static_cast<size_t>(m_items.size()));
  for (int row = 0; row < m_items.size(); ++row) {
    // These names must match roleNames exactly, because dataStr falls back to the display role for
    // an unknown one.
    const QString name = dataStr(row, QStringLiteral("name")).toString();
    const QString id = dataStr(row, QStringLiteral("networkId")).toString();
    const QString ip = dataStr(row, QStringLiteral("ipAddress")).toString();
    const int port = dataStr(row, QStringLiteral("port")).toInt();
    const QString mode = dataStr(row, QStringLiteral("mode")).toString();
    paths.emplace_back(name.toStdString(), id.toStdString(), ip.toStdString(), port,
                       mode == QStringLiteral("tcp") ? 1u : 0u);
  }
  return paths;
}

}  // namespace qarn
