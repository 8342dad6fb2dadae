/*
 * Holds change logs in one vector and presents it to QML as a flat list, with the row number as
 * the vector index. Changes to the vector are announced through Qt's begin and end calls, so views
 * stay in step. add appends without placing by version, so a caller fills the list first and then
 * calls sortByVersion.
 */
#include "app/content/changelog_list_model.h"

#include <QDateTime>

#include <algorithm>

namespace qarn::qt {

QString ModifiedText(std::int64_t secondsSince1970) {
  return QDateTime::fromSecsSinceEpoch(secondsSince1970).toLocalTime().toString(QStringLiteral("MMM dd yyyy hh:mm AP"));
}

ChangelogListModel::ChangelogListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChangelogListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a row is being asked for its children, and a flat list has none.
  return parent.isValid() ? 0 : static_cast<int>(m_logs.size());
}

QVariant ChangelogListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= m_logs.size()) {
    return {};
  }
  const CL::ChangeLog& log = m_logs[static_cast<size_t>(index.row())];
  switch (role) {
    case VersionRole:
      return QString::fromStdString(log.GetVersion().GetAsString());
    case ModifiedRole:
      return ModifiedText(log.GetUpdateTime());
    case LoadedRole:
      // The emptiness check keeps an unset version from matching any row.
      return !m_loadedVersion.isEmpty() && QString::fromStdString(log.GetVersion().GetAsString()) == m_loadedVersion;
    default:
      return {};
  }
}

QHash<int, QByteArray> ChangelogListModel::roleNames() const {
  return {{VersionRole, "version"}, {ModifiedRole, "modified"}, {LoadedRole, "loaded"}};
}

void ChangelogListModel::clear() {
  if (m_logs.empty()) {
    return;
  }
  beginResetModel();
  m_logs.clear();
  endResetModel();
}

void ChangelogListModel::add(const CL::ChangeLog& log) {
  if (std::any_of(m_logs.begin(), m_logs.end(), [&](const CL::ChangeLog& listed) { return listed == log; })) {
    return;
  }
  const int row = static_cast<int>(m_logs.size());
  beginInsertRows(QModelIndex(), row, row);
  m_logs.push_back(log);
  endInsertRows();
}

void ChangelogListModel::sortByVersion() {
  if (m_logs.size() < 2) {
    return;
  }
  // Rows may change places, so the views are reset as a whole. The stable sort keeps logs of equal
  // version in the order they were added.
  beginResetModel();
  std::stable_sort(m_logs.begin(), m_logs.end(),
                   [](const CL::ChangeLog& a, const CL::ChangeLog& b) { return a.GetVersion() < b.GetVersion(); });
  endResetModel();
}

void ChangelogListModel::refreshAll() {
  // An empty list has no valid first or last index to report. Without a list of roles, dataChanged
  // covers every role.
  if (!m_logs.empty()) {
    emit dataChanged(index(0), index(static_cast<int>(m_logs.size()) - 1));
  }
}

QString ChangelogListModel::Version(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_logs.size()) {
    return {};
  }
  return QString::fromStdString(m_logs[static_cast<size_t>(row)].GetVersion().GetAsString());
}

void ChangelogListModel::setLoadedVersion(const QString& version) {
  if (version == m_loadedVersion) {
    return;
  }
  m_loadedVersion = version;
  if (!m_logs.empty()) {
    emit dataChanged(index(0), index(static_cast<int>(m_logs.size()) - 1), {LoadedRole});
  }
}

}  // namespace qarn::qt
