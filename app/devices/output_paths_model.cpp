/*
 * Keeps the output paths in a vector, in the order they were added, and shows them to Qt views as
 * one row each. Edits come in two ways: addOrReplace finds the row by the path's id, while setData
 * overwrites whichever row it is given. AddOutputPathSignal goes out for an appended or set row,
 * RemoveOutputPathSignal for one about to leave. Because setData does not tell the views, its
 * caller has to follow it with notifyRowChanged.
 */
#include "app/devices/output_paths_model.h"

namespace qarn::qt {

namespace {

QString Text(const std::string& bytes) { return QString::fromStdString(bytes); }

}  // namespace

// A valid parent is itself a row of this flat list, and rows have no children.
int OutputPathsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_paths.size());
}

QVariant OutputPathsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || !hasRow(static_cast<std::size_t>(index.row()))) {
    return {};
  }
  const CL::OutputPath& path = m_paths[static_cast<std::size_t>(index.row())];
  switch (role) {
    case PathNameRole:
      return Text(path.Name());
    case PathIdRole:
      return Text(path.Id());
    case PathDeviceNameRole:
      return Text(path.DeviceName());
    case PathDeviceIdRole:
      return Text(path.DeviceId());
    default:
      return {};
  }
}

bool OutputPathsModel::setData(const QModelIndex& index, const QVariant& value, int) {
  if (!index.isValid() || index.row() < 0 || !hasRow(static_cast<std::size_t>(index.row())) ||
      !value.canConvert<CL::OutputPath>()) {
    return false;
  }
  CL::OutputPath& row = m_paths[static_cast<std::size_t>(index.row())];
  row = value.value<CL::OutputPath>();
  emit AddOutputPathSignal(row);
  return true;
}

QHash<int, QByteArray> OutputPathsModel::roleNames() const {
  return {{PathNameRole, "path_name"},
          {PathIdRole, "path_id"},
          {PathDeviceNameRole, "path_device_name"},
          {PathDeviceIdRole, "path_device_id"}};
}

void OutputPathsModel::addOrReplace(const CL::OutputPath& path) {
  for (std::size_t row = 0; row < m_paths.size(); ++row) {
    if (m_paths[row].Id() == path.Id()) {
      m_paths[row] = path;
      notifyRowChanged(static_cast<int>(row));
      return;
    }
  }
  const int row = static_cast<int>(m_paths.size());
  // Views must hear of the row before the vector grows; the signal waits until the insertion is
  // complete, so a receiver finds the row in place.
  beginInsertRows(QModelIndex(), row, row);
  m_paths.push_back(path);
  endInsertRows();
  emit AddOutputPathSignal(path);
}

bool OutputPathsModel::removeRow(int row) {
  if (row < 0 || !hasRow(static_cast<std::size_t>(row))) {
    return false;
  }
  // A copy, because a receiver that changes m_paths could leave a reference dangling.
  const CL::OutputPath removed = m_paths[static_cast<std::size_t>(row)];
  emit RemoveOutputPathSignal(removed);
  // A receiver may have changed the rows; the path goes wherever it now stands.
  for (std::size_t at = 0; at < m_paths.size(); ++at) {
    // If a receiver has already taken the path out, nothing matches, nothing is erased and the
    // result is still true.
    if (m_paths[at] == removed) {
      beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
      m_paths.erase(m_paths.begin() + static_cast<std::ptrdiff_t>(at));
      endRemoveRows();
      break;
    }
  }
  return true;
}

CL::OutputPath OutputPathsModel::path(int row) const {
  return row >= 0 && hasRow(static_cast<std::size_t>(row)) ? m_paths[static_cast<std::size_t>(row)]
                                                            : CL::OutputPath();
}

void OutputPathsModel::notifyRowChanged(int row) {
  if (row >= 0 && hasRow(static_cast<std::size_t>(row))) {
    const QModelIndex changed = index(row, 0);
    // The empty role list tells views that every role may have changed.
    emit dataChanged(changed, changed, {});
  }
}

QString OutputPathsModel::PathName(size_t index) const { return hasRow(index) ? Text(m_paths[index].Name()) : QString(); }
QString OutputPathsModel::PathId(size_t index) const { return hasRow(index) ? Text(m_paths[index].Id()) : QString(); }
QString OutputPathsModel::PathDeviceName(size_t index) const {
  return hasRow(index) ? Text(m_paths[index].DeviceName()) : QString();
}
QString OutputPathsModel::PathDeviceId(size_t index) const {
  return hasRow(index) ? Text(m_paths[index].DeviceId()) : QString();
}

}  // namespace qarn::qt
