#pragma once
// The effect choices of the effect screens: an ordered list of (display name, effect
// id) pairs. Roles "sfxid" (257) and "displayname" (258); the display role gives the
// display name. Any other role, or a row out of range, gives an empty value. GUI
// thread only.

#include <QAbstractListModel>
#include <QString>

#include <utility>
#include <vector>

class SfxListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { SfxIdRole = Qt::UserRole + 1, DisplayNameRole };

  explicit SfxListModel(QObject* parent = nullptr);

  // Appends one pair as a new last row.
  void append(const QString& displayName, const QString& effectId);
  // Removes every row (a model reset).
  void clear();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<std::pair<QString, QString>> m_entries;
};
