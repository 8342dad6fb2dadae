/*
 * Holds the pairs in the order they were appended and gives them to views by role, with each
 * change wrapped in the begin and end calls that Qt models need.
 */
#include "app/content/sfx/sfx_list_model.h"

SfxListModel::SfxListModel(QObject* parent) : QAbstractListModel(parent) {}

void SfxListModel::append(const QString& displayName, const QString& effectId) {
  const int row = static_cast<int>(m_entries.size());
  beginInsertRows(QModelIndex(), row, row);
  m_entries.emplace_back(displayName, effectId);
  endInsertRows();
}

void SfxListModel::clear() {
  beginResetModel();
  m_entries.clear();
  endResetModel();
}

int SfxListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a row has no rows below it.
  return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant SfxListModel::data(const QModelIndex& index, int role) const {
  if (index.row() < 0 || index.row() >= rowCount()) {
    return {};
  }
  const auto& [name, id] = m_entries[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
      return name;
    case SfxIdRole:
      return id;
    default:
      return {};
  }
}

QHash<int, QByteArray> SfxListModel::roleNames() const {
  // These names replace Qt's defaults, so QML reaches the text as "displayname" and not as
  // "display".
  return {{SfxIdRole, "sfxid"}, {DisplayNameRole, "displayname"}};
}
