/*
 * Holds the data behind the mixer's views and turns their edits into requests. A view's write
 * enters through setData, which stores the value in the row's item, emits a request signal for the
 * values playback depends on, and then announces the changed role. Code that writes an item's
 * fields directly bypasses all of this: it sends no request and has to call rowChanged itself for
 * the views to read again. takeValues pairs rows by position, so sameTracks must hold for the two
 * models before it is called.
 */
#include "app/devices/mixer_models.h"

#include <cmath>

#include "app/devices/mixer_units.h"
#include "app/devices/string_value_list_model.h"

namespace qarn::qt {

// --- tracks ---

MixerTracksModel::MixerTracksModel(QObject* parent) : QAbstractListModel(parent) {}

MixerTracksModel::~MixerTracksModel() = default;

// The row number is taken before the push, since the begin call must name the position the item is
// about to get. The item goes in between the begin and end calls, so attached views see the count
// change only inside an announced insertion.
void MixerTracksModel::append(std::unique_ptr<MixerTrackItem> item) {
  const int at = count();
  beginInsertRows(QModelIndex(), at, at);
  m_items.push_back(std::move(item));
  endInsertRows();
}

// A row out of range gives null. data and setData test for that, while the loops over count() use
// the result unchecked because their rows are always in range.
MixerTrackItem* MixerTracksModel::item(int row) const {
  return row >= 0 && row < count() ? m_items[static_cast<std::size_t>(row)].get() : nullptr;
}

// An empty role list means to Qt that any role may have changed, so views read the whole row
// again.
void MixerTracksModel::rowChanged(int row) {
  const QModelIndex at = index(row);
  emit dataChanged(at, at, {});
}

// Order counts: tracks 1, 2 against 2, 1 are different, because takeValues copies row i to row i.
bool MixerTracksModel::sameTracks(const MixerTracksModel& other) const {
  if (other.count() != count())
    return false;
  for (int i = 0; i < count(); ++i) {
    if (item(i)->trackId != other.item(i)->trackId || item(i)->name != other.item(i)->name)
      return false;
  }
  return true;
}

// Emits no requests, so values copied from another model are not sent on as if the user had set
// them. Rows that are already equal are skipped without a signal. The instrument list is compared
// by pointer, so a row also counts as changed when only its list object was replaced, and then
// takes the new pointer.
void MixerTracksModel::takeValues(const MixerTracksModel& other) {
  for (int i = 0; i < count(); ++i) {
    MixerTrackItem* to = item(i);
    const MixerTrackItem* from = other.item(i);
    if (to->isMuted == from->isMuted && to->isSolo == from->isSolo && to->volumeScaledDb == from->volumeScaledDb &&
        to->pan == from->pan && to->enableMute == from->enableMute && to->enableSolo == from->enableSolo &&
        to->instrument == from->instrument && to->instrumentModel == from->instrumentModel)
      continue;
    to->isMuted = from->isMuted;
    to->isSolo = from->isSolo;
    to->volumeScaledDb = from->volumeScaledDb;
    to->pan = from->pan;
    to->enableMute = from->enableMute;
    to->enableSolo = from->enableSolo;
    to->instrument = from->instrument;
    to->instrumentModel = from->instrumentModel;
    rowChanged(i);
  }
}

int MixerTracksModel::rowCount(const QModelIndex&) const { return count(); }

QVariant MixerTracksModel::data(const QModelIndex& index, int role) const {
  const MixerTrackItem* track = index.isValid() ? item(index.row()) : nullptr;
  if (track == nullptr)
    return {};
  switch (role) {
    case IsMutedRole:
      return track->isMuted;
    case IsSoloRole:
      return track->isSolo;
    case VolumeScaledDbRole:
      return track->volumeScaledDb;
    case PanRole:
      return track->pan;
    case EnableMuteRole:
      return track->enableMute;
    case EnableSoloRole:
      return track->enableSolo;
    case InstrumentRole:
      return track->instrument;
    case NameRole:
      return track->name;
    case InstrumentModelRole:
      // Stored as a plain QObject pointer, the type QML can take from a variant as an object.
      return QVariant::fromValue(static_cast<QObject*>(track->instrumentModel));
    case ChannelRole:
      return track->channel;
    case HasNotesRole:
      return track->hasNotes;
    default:
      return {};
  }
}

// Requests go out before the final dataChanged, so a directly connected slot has already run when
// views read the row again. It sees the new value in the item.
bool MixerTracksModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  MixerTrackItem* track = index.isValid() ? item(index.row()) : nullptr;
  if (track == nullptr)
    return false;
  switch (role) {
    case IsMutedRole:
      track->isMuted = value.toBool();
      emit muteTrackRequested(track->trackId, track->isMuted);
      // Announces the whole row, not just the mute role, so other values of this row that a slot
      // changed during the request are read again too.
      rowChanged(index.row());
      break;
    case IsSoloRole:
      track->isSolo = value.toBool();
      emit soloTrackRequested(track->trackId, track->isSolo);
      break;
    case VolumeScaledDbRole: {
      // The fader stops where the byte it stores reads back (mixer_units).
      track->volumeScaledDb = static_cast<float>(mixer_units::TrackFaderStop(value.toDouble()));
      // The slider reads 25·ln(s) dB; the request carries the linear gain.
      const float dB = std::log(track->volumeScaledDb) * 25.0f;
      // Worked example: the fader let go at s = 0.7866 (-6 dB) gives byte 90, which reads back as
      // s = 0.7870, or -5.989 dB, so the gain sent is about 0.502. At s = 0 the logarithm is minus
      // infinity, and the power turns that into a gain of 0.
      emit volumeTrackRequested(track->trackId, std::pow(10.0, dB / 20.0));
      break;
    }
    case PanRole:
      track->pan = value.toFloat();
      emit panTrackRequested(track->trackId, track->pan);
      break;
    case InstrumentRole:
      track->instrument = value.toInt();
      emit instrumentTrackRequested(track->trackId, track->instrument);
      break;
    // The enable flags and the name only affect what views show, so they are stored and announced
    // without a request.
    case EnableMuteRole:
      track->enableMute = value.toBool();
      break;
    case EnableSoloRole:
      track->enableSolo = value.toBool();
      break;
    case NameRole:
      track->name = value.toString();
      break;
    // The channel, the notes flag and the instrument list end up here: views can read them but not
    // write them, and no signal is sent.
    default:
      return false;
  }
  emit dataChanged(index, index, {role});
  return true;
}

QHash<int, QByteArray> MixerTracksModel::roleNames() const {
  return {{IsMutedRole, "isMuted"},       {IsSoloRole, "isSolo"},         {VolumeScaledDbRole, "volumeScaledDb"},
          {PanRole, "pan"},               {EnableMuteRole, "enableMute"}, {EnableSoloRole, "enableSolo"},
          {InstrumentRole, "instrument"}, {NameRole, "name"},             {InstrumentModelRole, "instrumentModel"},
          {ChannelRole, "channel"},       {HasNotesRole, "hasNotes"}};
}

// --- sections ---

MixerSectionItem::MixerSectionItem(QObject* parent, const QString& name, const QString& tooltip)
    : QObject(parent), name(name), tooltip(tooltip), tracksModel(new MixerTracksModel(this)) {}

// Looks at the tracks' own flags, not at the section's isMuted, which is stored separately and is
// not updated here.
bool MixerSectionItem::allTracksMuted() const {
  for (int i = 0; i < tracksModel->count(); ++i) {
    if (!tracksModel->item(i)->isMuted)
      return false;
  }
  return true;
}

bool MixerSectionItem::allTracksSoloed() const {
  for (int i = 0; i < tracksModel->count(); ++i) {
    if (!tracksModel->item(i)->isSolo)
      return false;
  }
  return true;
}

bool MixerSectionItem::containsTrack(int trackId) const {
  for (int i = 0; i < tracksModel->count(); ++i) {
    if (tracksModel->item(i)->trackId == trackId)
      return true;
  }
  return false;
}

MixerModel::MixerModel(QObject* parent) : QAbstractListModel(parent) {}

// The list holds plain pointers; the parent set here is what ties each section's lifetime to the
// model.
void MixerModel::append(MixerSectionItem* section) {
  section->setParent(this);
  const int at = count();
  beginInsertRows(QModelIndex(), at, at);
  m_sections.append(section);
  endInsertRows();
}

MixerSectionItem* MixerModel::section(int row) const {
  return row >= 0 && row < count() ? m_sections[row] : nullptr;
}

void MixerModel::rowChanged(int row) {
  const QModelIndex at = index(row);
  emit dataChanged(at, at, {});
}

int MixerModel::rowCount(const QModelIndex&) const { return count(); }

QVariant MixerModel::data(const QModelIndex& index, int role) const {
  const MixerSectionItem* s = index.isValid() ? section(index.row()) : nullptr;
  if (s == nullptr)
    return {};
  switch (role) {
    case NameRole:
      return s->name;
    case IsMutedRole:
      return s->isMuted;
    case IsSoloRole:
      return s->isSolo;
    case TracksModelRole:
      return QVariant::fromValue(static_cast<QObject*>(s->tracksModel));
    case TooltipRole:
      return s->tooltip;
    default:
      return {};
  }
}

// Stores only the section's own flag. The tracks in it are not touched here; the request carries
// the section's row, and its receiver has to pass the value on to them.
bool MixerModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  MixerSectionItem* s = index.isValid() ? section(index.row()) : nullptr;
  if (s == nullptr)
    return false;
  switch (role) {
    case NameRole:
      s->name = value.toString();
      break;
    case IsMutedRole:
      s->isMuted = value.toBool();
      emit muteSectionRequested(index.row(), s->isMuted);
      break;
    case IsSoloRole:
      s->isSolo = value.toBool();
      emit soloSectionRequested(index.row(), s->isSolo);
      break;
    default:
      return false;
  }
  emit dataChanged(index, index, {role});
  return true;
}

QHash<int, QByteArray> MixerModel::roleNames() const {
  return {{NameRole, "name"},
          {IsMutedRole, "isMuted"},
          {IsSoloRole, "isSolo"},
          {TracksModelRole, "tracksModel"},
          {TooltipRole, "tooltip"}};
}

}  // namespace qarn::qt
