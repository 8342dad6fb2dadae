#pragma once
// A list model for choice boxes whose entries show a text and stand for a number: the
// mixer's instrument lists and the MIDI manager's status list. Rows are only appended.
// QML boxes use "displayname" as their text role and "value" as their value role.
// GUI thread only.

#include <QAbstractListModel>
#include <QString>

#include <vector>

class StringValueListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ValueRole = Qt::UserRole + 1, DisplayNameRole };

  struct Row {
    QString displayName;
    int value = 0;
  };

  explicit StringValueListModel(QObject* parent = nullptr);

  void append(const Row& row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<Row> m_rows;
};
