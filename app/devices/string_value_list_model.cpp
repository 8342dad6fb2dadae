/*
 * Holds pairs of text and number in the order they were appended and serves them to choice boxes
 * by role, the text also under Qt::DisplayRole for plain Qt views.
 */
#include "app/devices/string_value_list_model.h"

StringValueListModel::StringValueListModel(QObject* parent) : QAbstractListModel(parent) {}

void StringValueListModel::append(const Row& row) {
  const int at = static_cast<int>(m_rows.size());
  // The new row's position is the old size, announced before the vector grows as Qt requires.
  beginInsertRows(QModelIndex(), at, at);
  m_rows.push_back(row);
  endInsertRows();
}

int StringValueListModel::rowCount(const QModelIndex&) const { return static_cast<int>(m_rows.size()); }

QVariant StringValueListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
    return {};
  const Row& row = m_rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case ValueRole:
      return row.value;
    case DisplayNameRole:
    case Qt::DisplayRole:
      return row.displayName;
    default:
      return {};
  }
}

QHash<int, QByteArray> StringValueListModel::roleNames() const {
  return {{ValueRole, "value"}, {DisplayNameRole, "displayname"}};
}
