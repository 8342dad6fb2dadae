/*
 * Keeps the tracks behind a flat QML list. Value changes go through the index-based setData, which
 * compares, writes and then announces; the calls that take an id first find its row with RowOf_.
 * Removal by id or by index ends in removeRows, which consults both the pin flag and the
 * suspension marks. Those marks sit in a map keyed by track id, apart from the rows, so they do
 * not move when rows shift.
 */
#include "sfx/active_audio_list_model.h"

#include <QDebug>

namespace qarn::sfx {
namespace {

constexpr int kSuspended = 0;

}  // namespace

ActiveAudioListModel::ActiveAudioListModel(QObject* parent) : QAbstractListModel(parent) {}

ActiveAudioListModel::~ActiveAudioListModel() = default;

QVariant ActiveAudioListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= rowCount()) {
    return {};
  }
  const Track& track = *m_tracks[static_cast<size_t>(index.row())];
  switch (role) {
    case IdRole:
      return QVariant::fromValue<quint64>(track.id());
    case NameRole:
      return track.name();
    case PathRole:
      return track.path();
    case VolumeRole:
      return track.volume();
    case DurationRole:
      return track.duration();
    case ProgressRole:
      return track.progress();
    case IsPlayingRole:
      return track.isPlaying();
    case IsPinnedRole:
      return track.isPinned();
    // Roles outside the enum, Qt::DisplayRole among them, get the track's text form rather than an
    // empty value.
    default:
      return track.toString();
  }
}

bool ActiveAudioListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // False means either a refusal or a value equal to the stored one, so an unchanged value raises
  // no dataChanged. The range test relies on the Roles enumerators staying consecutive; a role
  // added after IsPinnedRole needs this bound moved too.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || role < IdRole || role > IsPinnedRole ||
      data(index, role) == value) {
    return false;
  }
  Track& track = *m_tracks[static_cast<size_t>(index.row())];
  switch (role) {
    case IdRole:
      track.setId(value.toULongLong());
      break;
    case NameRole:
      track.setName(value.toString());
      break;
    case PathRole:
      track.setPath(value.toString());
      break;
    case VolumeRole:
      track.setVolume(value.toReal());
      break;
    case DurationRole:
      track.setDuration(value.toReal());
      break;
    case ProgressRole:
      track.setProgress(value.toReal());
      break;
    case IsPlayingRole:
      track.setIsPlaying(value.toBool());
      break;
    case IsPinnedRole: {
      const bool old = track.isPinned();
      qDebug() << "Setting pinned to " << value.toBool() << "from" << old;
      track.setIsPinned(value.toBool());
      qDebug() << "Pinned is now " << track.isPinned();
      break;
    }
    default:
      return false;
  }
  emit dataChanged(index, index, {role});
  return true;
}

QVariant ActiveAudioListModel::headerData(int, Qt::Orientation, int) const { return m_header; }

bool ActiveAudioListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (value == headerData(section, orientation, role)) {
    return false;
  }
  m_header = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags ActiveAudioListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

bool ActiveAudioListModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || row > rowCount() || count <= 0) {
    return false;
  }
  // Qt takes an inclusive last row: inserting 3 rows at row 2 announces 2 to 4. The vector may
  // change only between the begin and end calls, or attached views go out of step.
  beginInsertRows(parent, row, row + count - 1);
  for (int i = 0; i < count; ++i) {
    m_tracks.insert(m_tracks.begin() + row, std::make_unique<Track>());
  }
  endInsertRows();
  return true;
}

bool ActiveAudioListModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) {
    return false;
  }
  // Every row is checked before one is touched, so a single pinned or suspended track refuses the
  // whole request and leaves the list unchanged. This must stay ahead of beginRemoveRows, which
  // commits to a removal.
  for (int r = row; r < row + count; ++r) {
    const Track& track = *m_tracks[static_cast<size_t>(r)];
    if (m_suspensions[track.id()].contains(kSuspended) || track.isPinned()) {
      return false;
    }
  }
  beginRemoveRows(parent, row, row + count - 1);
  m_tracks.erase(m_tracks.begin() + row, m_tracks.begin() + row + count);
  endRemoveRows();
  return true;
}

QHash<int, QByteArray> ActiveAudioListModel::roleNames() const {
  return {{IdRole, "id"},
          {NameRole, "name"},
          {PathRole, "path"},
          {VolumeRole, "volume"},
          {DurationRole, "duration"},
          {ProgressRole, "progress"},
          {IsPlayingRole, "isPlaying"},
          {IsPinnedRole, "isPinned"}};
}

int ActiveAudioListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_tracks.size());
}

// Scans from the top, so the cost grows with the list and the first match wins; -1 means the id is
// not listed.
int ActiveAudioListModel::RowOf_(quint64 id) const {
  for (size_t r = 0; r < m_tracks.size(); ++r) {
    if (m_tracks[r]->id() == id) {
      return static_cast<int>(r);
    }
  }
  return -1;
}

bool ActiveAudioListModel::addOrPlayTrack(quint64 id, const QString& name, const QString& path, double volume,
                                          double duration, double progress, bool isPlaying, bool isPinned) {
  const int existing = RowOf_(id);
  if (existing >= 0) {
    // The flag is written as given, so false marks a listed track as not playing. setData's result
    // is dropped because an unchanged flag still counts as success.
    setData(index(existing), isPlaying, IsPlayingRole);
    return true;
  }
  const int row = rowCount();
  if (!insertRows(row, 1)) {
    return false;
  }
  const QModelIndex at = index(row);
  setData(at, QVariant::fromValue<quint64>(id), IdRole);
  setData(at, name, NameRole);
  setData(at, path, PathRole);
  setData(at, volume, VolumeRole);
  setData(at, duration, DurationRole);
  setData(at, progress, ProgressRole);
  setData(at, isPlaying, IsPlayingRole);
  setData(at, isPinned, IsPinnedRole);
  Track* track = m_tracks[static_cast<size_t>(row)].get();
  // Connected after the values are written, so adding a track as pinned does not raise the model's
  // isPinnedChanged. The track is the sender, so destroying it ends the connection and the
  // captured pointer is not used afterwards.
  connect(track, &Track::isPinnedChanged, this,
          [this, track](bool value) { emit isPinnedChanged(track->id(), value); });
  return true;
}

void ActiveAudioListModel::setData(quint64 id, const QVariant& value, Roles role) {
  const int row = RowOf_(id);
  if (row < 0) {
    return;
  }
  const QModelIndex at = index(row);
  if (data(at, role) != value) {
    setData(at, value, role);
  }
}

bool ActiveAudioListModel::contains(quint64 id) const { return RowOf_(id) >= 0; }

bool ActiveAudioListModel::isPlaying(quint64 id) const {
  const int row = RowOf_(id);
  return row >= 0 && m_tracks[static_cast<size_t>(row)]->isPlaying();
}

// An unknown id also gives 0.0; contains() tells the two apart.
double ActiveAudioListModel::progress(quint64 id) const {
  const int row = RowOf_(id);
  return row >= 0 ? m_tracks[static_cast<size_t>(row)]->progress() : 0.0;
}

bool ActiveAudioListModel::removeTrack(const QModelIndex& index) { return removeRows(index.row(), 1, QModelIndex()); }

bool ActiveAudioListModel::removeTrack(quint64 id) {
  const int row = RowOf_(id);
  return row >= 0 && removeTrack(index(row));
}

// Marks do not nest: a second suspend returns false, and one resume lifts the mark. The id need
// not be listed, and the lookup creates an entry for it, hence the mutable map.
bool ActiveAudioListModel::suspendRemoval(quint64 id) const { return m_suspensions[id].insert(kSuspended).second; }

bool ActiveAudioListModel::resumeRemoval(quint64 id) const { return m_suspensions[id].erase(kSuspended) > 0; }

}  // namespace qarn::sfx
