#pragma once
// One list of the past-logs window: change logs by version, lowest first, with their
// version text and modification time. GUI thread only.

#include <QAbstractListModel>
#include <QString>

#include <vector>

#include "core/change_log.h"

namespace qarn::qt {

class ChangelogListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { VersionRole = Qt::UserRole + 1, ModifiedRole, LoadedRole };

  explicit ChangelogListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void clear();
  // Appends the log unless one equal to it is listed already.
  void add(const CL::ChangeLog& log);
  void sortByVersion();
  // Reports every row as changed.
  void refreshAll();
  // The version text of a row ("2.11"); empty for a row outside the list.
  Q_INVOKABLE QString Version(int index) const;
  // The version of the log the player has loaded ("2.11"; empty: none): its rows say
  // "loaded" (LoadedRole).
  void setLoadedVersion(const QString& version);
  const std::vector<CL::ChangeLog>& logs() const { return m_logs; }

 private:
  std::vector<CL::ChangeLog> m_logs;
  QString m_loadedVersion;
};

// "Dec 14 2026 10:05 PM" in local time.
QString ModifiedText(std::int64_t secondsSince1970);

}  // namespace qarn::qt
