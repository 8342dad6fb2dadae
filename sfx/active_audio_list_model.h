#pragma once
// The list of sounds that have been played ("Active Audio Tracks"), one row per
// effect player, for QML. Rows are held at stable addresses, so the pin connection
// made when a row is added keeps reaching the model however the list grows. Lives
// on the thread that owns it; every call belongs on that thread.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include "sfx/track.h"

namespace qarn::sfx {

class ActiveAudioListModel : public QAbstractListModel {
  Q_OBJECT
  Q_CLASSINFO("QML.Element", "auto")

 public:
  enum Roles {
    IdRole = Qt::UserRole + 1,
    NameRole,
    PathRole,
    VolumeRole,
    DurationRole,
    ProgressRole,
    IsPlayingRole,
    IsPinnedRole,
  };
  Q_ENUM(Roles)

  explicit ActiveAudioListModel(QObject* parent = nullptr);
  ~ActiveAudioListModel() override;

  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  QHash<int, QByteArray> roleNames() const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;

  // Marks a listed row playing (nothing else changes), or appends a new row.
  bool addOrPlayTrack(quint64 id, const QString& name, const QString& path, double volume, double duration,
                      double progress, bool isPlaying, bool isPinned);
  void setData(quint64 id, const QVariant& value, Roles role);
  bool contains(quint64 id) const;
  bool isPlaying(quint64 id) const;
  double progress(quint64 id) const;
  bool removeTrack(const QModelIndex& index);
  bool removeTrack(quint64 id);
  // While suspended a row cannot be removed. True when the state changed.
  bool suspendRemoval(quint64 id) const;
  bool resumeRemoval(quint64 id) const;

 signals:
  void playTrack(qulonglong id);
  void stopTrack(qulonglong id, bool isUrgent = false);
  void isPinnedChanged(qulonglong id, bool isPinned);

 private:
  int RowOf_(quint64 id) const;

  std::vector<std::unique_ptr<Track>> m_tracks;
  mutable std::unordered_map<quint64, std::unordered_set<int>> m_suspensions;
  QString m_header = QStringLiteral("Active Audio Tracks");
};

}  // namespace qarn::sfx
