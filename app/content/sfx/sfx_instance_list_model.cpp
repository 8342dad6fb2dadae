/*
 * Serves effect records to QML as a flat list, reading names, paths and levels from the record at
 * the moment a view asks for them. Readiness and playing are not in the records: `setData` keeps
 * readiness by effect path and playing by row number, and `data` joins them to the row. Rows enter
 * through `addInstance` and go together in `clear`, each inside the begin and end calls by which
 * Qt tells attached views.
 */
#include "app/content/sfx/sfx_instance_list_model.h"

#include <iostream>

namespace qarn::audio {

SfxInstanceListModel::SfxInstanceListModel(QObject* parent) : QAbstractListModel(parent) {}

void SfxInstanceListModel::addInstance(const std::shared_ptr<sfx::SfxDto>& record, const std::string& displayName) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  // A null record still adds a row, and `data` then answers it with empty values.
  m_rows.emplace_back(record);
  if (record) {
    // try_emplace leaves an existing entry alone: a second instance of a file already marked ready
    // must not set it back to loading. In the same way the first display name given for an effect
    // id stays.
    m_ready.try_emplace(record->effectPath(), false);
    m_displayNames.try_emplace(record->effectId(), displayName);
  }
  endInsertRows();
}

void SfxInstanceListModel::clear() {
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

int SfxInstanceListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is one of the rows, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SfxInstanceListModel::data(const QModelIndex& index, int role) const {
  if (index.row() < 0 || index.row() >= rowCount()) {
    return {};
  }
  // The lock holds the record alive until this call returns, even if its owner lets go meanwhile.
  const std::shared_ptr<sfx::SfxDto> record = m_rows[static_cast<size_t>(index.row())].lock();
  if (!record) {
    return {};
  }
  auto text = [](const std::string& value) { return QString::fromStdString(value); };
  switch (role) {
    case Qt::DisplayRole: {
      if (!record->name().empty()) {
        return text(record->name());
      }
      // Lookups by find: an exception must never leave data() into Qt and QML.
      const auto name = m_displayNames.find(record->effectId());
      return name == m_displayNames.end() ? QString() : text(name->second);
    }
    case NameRole:
      return text(record->name());
    case OutputPathRole:
      return text(record->outputPath());
    case EffectIdRole:
      return text(record->effectId());
    case EffectPathRole:
      return text(record->effectPath());
    case ActiveIntervalsRole:
      if (!m_intervalsNoted) {
        // Views may ask again for each row, so the flag limits the message to one per model; it is
        // mutable because data() is const.
        m_intervalsNoted = true;
        std::cerr << "Sound effect intervals are not supported yet." << std::endl;
      }
      return {};
    case TypeRole:
      return QVariant::fromValue(record->type());
    case EffectIdIndexRole:
      return record->effectIdIndex();
    case RepeatsRole:
      return record->repeats();
    case FadeInRole:
      return static_cast<uint>(record->fadeIn());
    case FadeOutRole:
      return static_cast<uint>(record->fadeOut());
    case VolumeRole:
      return record->volume();
    case ReverbRole:
      return record->reverb();
    case PanRole:
      return record->pan();
    case EventIdRole:
      return text(record->eventId());
    case IsReadyRole: {
      const auto ready = m_ready.find(record->effectPath());
      return ready != m_ready.end() && ready->second;
    }
    case IsPlayingRole:
      return m_playing.count(index.row()) > 0;
    default:
      return {};
  }
}

bool SfxInstanceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (index.row() < 0 || index.row() >= rowCount()) {
    return false;
  }
  const std::shared_ptr<sfx::SfxDto> record = m_rows[static_cast<size_t>(index.row())].lock();
  if (!record) {
    return false;
  }
  if (role == IsReadyRole) {
    m_ready[record->effectPath()] = value.toBool();
    // The flag covers the whole file, but the change is announced for this row, so a caller sets
    // each row that shows the file.
    emit dataChanged(index, index, {IsReadyRole});
    return true;
  }
  if (role == IsPlayingRole) {
    if (value.toBool()) {
      m_playing.insert(index.row());
    } else {
      m_playing.erase(index.row());
    }
    emit dataChanged(index, index, {IsPlayingRole});
    return true;
  }
  return false;
}

QHash<int, QByteArray> SfxInstanceListModel::roleNames() const {
  // "summary" falls back to the manifest's display name, while "name" gives the record's own name,
  // which may be empty.
  return {{Qt::DisplayRole, "summary"},
          {NameRole, "name"},
          {OutputPathRole, "outputPath"},
          {EffectIdRole, "effectId"},
          {EffectPathRole, "effectPath"},
          {ActiveIntervalsRole, "activeIntervals"},
          {TypeRole, "type"},
          {EffectIdIndexRole, "effectIdIndex"},
          {RepeatsRole, "repeats"},
          {FadeInRole, "fadeIn"},
          {FadeOutRole, "fadeOut"},
          {VolumeRole, "volume"},
          {ReverbRole, "reverb"},
          {PanRole, "pan"},
          {EventIdRole, "eventId"},
          {IsReadyRole, "isReady"},
          {IsPlayingRole, "isPlaying"}};
}

}  // namespace qarn::audio
