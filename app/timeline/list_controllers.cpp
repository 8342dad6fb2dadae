/*
 * Fills the marker, event and song lists and turns a choice in a view into a Qt signal, a
 * dispatcher notification or a song load. Each controller builds rows, gives them to its list
 * model and sets that model on the view, which calls back through connections made in the
 * constructor. Marker and event rows come from the shared edit model and can be refreshed; song
 * rows are built once from the player, and afterwards only their states change. The index a view
 * reports is used directly as an index into the model's rows, so rows must keep the order in which
 * the view shows them.
 */
#include "app/timeline/list_controllers.h"

#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>
#include <iostream>

#include "app/shell/show_manager.h"
#include "app/timeline/edit_model.h"
#include "core/codes.h"
#include "core/marker_text.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "core/qarn_event.h"
#include "player_core/interface.h"

namespace qarn::qt {

namespace {

// isValid() does not compare the row with the current row count, so an index kept from before a
// shorter list was set could point past the end. With 3 rows, row 3 is refused.
bool ValidRow(const QModelIndex& index, size_t size) {
  return index.isValid() && index.row() >= 0 && static_cast<size_t>(index.row()) < size;
}

void SetViewProperty(QObject* view, const char* name, const QVariant& value) {
  // Without a view the controllers still fill their models; only the property writes are skipped.
  if (view != nullptr) {
    view->setProperty(name, value);
  }
}

}  // namespace

// --- markers -----------------------------------------------------------------------------

int MarkerListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the invisible root has children, so a valid parent, which is itself a
  // row, answers 0.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MarkerListModel::data(const QModelIndex& index, int role) const {
  if (!ValidRow(index, m_rows.size())) {
    return {};
  }
  const auto at = static_cast<size_t>(index.row());
  switch (role) {
    case kName:
      // Only the shown text is shortened. The row keeps the whole name, which sameMarker()
      // compares.
      return QString::fromStdString(CL::ShortenedMarkerText(m_rows[at].name));
    case kLocation:
      return QString::fromStdString(location_(at));
    default:
      return {};
  }
}

QHash<int, QByteArray> MarkerListModel::roleNames() const { return {{kName, "name"}, {kLocation, "location"}}; }

void MarkerListModel::setRows(std::vector<MarkerInfoItem> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  // The flags must stay as long as the rows. Without an edit model they all start true, so
  // location_() returns the row's own text and does not reach for the null model; with one they
  // all start false.
  m_located.assign(m_rows.size(), m_editModel == nullptr);
  endResetModel();
}

// Reads the bar text on the first request and keeps it in the mutable row, so a const call from
// data() may change the cache. The index must be in range, which both callers check first, and the
// returned reference ends with the next setRows().
const std::string& MarkerListModel::location_(size_t index) const {
  if (!m_located[index]) {
    m_rows[index].location = m_editModel->getBarString(m_rows[index].tick);
    m_located[index] = true;
  }
  return m_rows[index].location;
}

MarkerInfoItem MarkerListModel::row(size_t index) const {
  if (index >= m_rows.size()) {
    return {};
  }
  // Called for its effect: it fills in the location before the row is copied below.
  location_(index);
  return m_rows[index];
}

MarkerListController::MarkerListController(QObject* view, std::shared_ptr<EditModel> editModel)
    : QmlController(view, nullptr), m_editModel(std::move(editModel)), m_model(m_editModel) {
  // The rows are loaded and the index is cleared before the view's signal is connected, so
  // building the controller reports no choice.
  refresh();
  SetViewProperty(view, "model", QVariant::fromValue(static_cast<QObject*>(&m_model)));
  if (view != nullptr) {
    connect(view, SIGNAL(currentItemChanged(int)), this, SLOT(CurrentItemChanged_(int)));
  }
}

void MarkerListController::refresh() {
  const QSignalBlocker block(this);
  const auto& markers = m_editModel->loadMarkers();
  std::vector<MarkerInfoItem> rows;
  rows.reserve(markers.size());
  for (const cmn::QarnEvent* marker : markers) {
    // The location stays empty here and is read by the model on demand.
    rows.push_back(MarkerInfoItem{marker->value(), {}, marker->abs_time()});
  }
  // Cleared before the rows change, so an old index does not end up pointing at a different marker
  // in the new list.
  setCurrentIndex(-1);
  m_model.setRows(std::move(rows));
}

void MarkerListController::setCurrentIndex(int index) { SetViewProperty(qmlObject(), "currentIndex", index); }

void MarkerListController::selectMarker(const cmn::QarnEvent& marker) {
  // Blocks the signals of this controller, not those of the view. If the view reports the move,
  // CurrentItemChanged_() still runs and still notifies the dispatcher; only the Qt signal is held
  // back.
  const QSignalBlocker block(this);
  const MarkerInfoItem wanted{marker.value(), {}, marker.abs_time()};
  const auto& rows = m_model.rows();
  // Of several markers with the same name and tick, the first row is taken.
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.sameMarker(wanted); });
  setCurrentIndex(found == rows.end() ? -1 : static_cast<int>(found - rows.begin()));
}

void MarkerListController::CurrentItemChanged_(int index) {
  // -1 means that no row is chosen, as after a refresh, and is not passed on.
  if (index == -1) {
    return;
  }
  const int row = index;
  notify::callbackDispatcher.Notify(notify::names::EVT_MARKER_PANEL_SELECTED, row);
  // row() returns the item with its location filled in, and an empty item for an index past the
  // end.
  emit CurrentItemChangedSignal(index >= 0 ? m_model.row(static_cast<size_t>(index)) : MarkerInfoItem{});
}

// --- events ------------------------------------------------------------------------------

int EventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString EventListModel::TypeName(uint8_t code) {
  if (code == codes::FERMATA) {
    return QStringLiteral("Skip");
  }
  return QString::fromStdString(codes::EditName(code));
}

QVariant EventListModel::data(const QModelIndex& index, int role) const {
  if (!ValidRow(index, m_rows.size())) {
    return {};
  }
  const auto row = static_cast<size_t>(index.row());
  switch (role) {
    case kIn:
      // m_in and m_out are set together with m_rows and have the same length, so the one row check
      // above covers all three.
      return m_in[row];
    case kOut:
      return m_out[row];
    case kType:
      return TypeName(m_rows[row].code);
    case kCount:
      return m_rows[row].countText;
    default:
      return {};
  }
}

QHash<int, QByteArray> EventListModel::roleNames() const {
  return {{kIn, "in"}, {kOut, "out"}, {kType, "type"}, {kCount, "count"}};
}

QString EventListModel::PositionText(EditModel& model, uint8_t code, uint32_t tick) {
  switch (code) {
    case codes::CAESURA:
    case codes::OSC:
      // Their tools open on the bar or beat at or before the event and shift from there.
      return QString::fromStdString(model.getBarString(tick, true, false));
    case codes::SFX: {
      // The cue tool takes the nearest beat and names it as the clicks count it.
      const std::shared_ptr<Interface> face = model.showManager ? model.showManager->getInterface() : nullptr;
      // The nearest beat is asked for only up to the last known one, with the entries taken to be
      // in tick order. If the last entry is at 960, a cue at 1000 falls through to the plain bar
      // text.
      if (face && model.barsBeats && !model.barsBeats->entries().empty() &&
          tick <= model.barsBeats->entries().back().tick) {
        return QString::fromStdString(model.getBarString(face->GetBarBeatByTick(tick, false, true).tick));
      }
      return QString::fromStdString(model.getBarString(tick));
    }
    default:
      return QString::fromStdString(model.getBarString(tick));
  }
}

void EventListModel::setRows(std::vector<EventInfoItem> rows) {
  // The texts are built before the reset starts, then swapped in with the rows, so the view never
  // sees new rows beside old texts. Any row needs the edit model here, unlike in the marker list.
  std::vector<QString> in, out;
  in.reserve(rows.size());
  out.reserve(rows.size());
  for (const EventInfoItem& row : rows) {
    in.push_back(PositionText(*m_editModel, row.code, row.start));
    // Only a paired event has an end worth showing; the others get a dash.
    out.push_back(row.paired ? PositionText(*m_editModel, row.code, row.end) : QStringLiteral("-"));
  }
  beginResetModel();
  m_rows = std::move(rows);
  m_in = std::move(in);
  m_out = std::move(out);
  endResetModel();
}

EventListController::EventListController(QObject* view, std::shared_ptr<EditModel> editModel, bool listEffectEvents)
    : QmlController(view, nullptr),
      m_editModel(std::move(editModel)),
      m_listEffectEvents(listEffectEvents),
      m_model(m_editModel) {
  refresh();
  SetViewProperty(view, "model", QVariant::fromValue(static_cast<QObject*>(&m_model)));
  if (view != nullptr) {
    connect(view, SIGNAL(currentItemChanged(int)), this, SLOT(CurrentItemChanged(int)));
    connect(view, SIGNAL(editSelectedItem()), this, SLOT(EditSelectedItem_()));
  }
}

void EventListController::refresh() {
  const QSignalBlocker block(this);
  auto events = m_editModel->showManager->getChangeLogPanelEvents();
  if (!m_listEffectEvents) {
    // Rows index the panel events, so both leave out the same events.
    std::erase_if(events,
                  [](const auto& e) { return !e || e->code() == codes::SFX || e->code() == codes::SFX_AMBIENT; });
  }
  std::vector<EventInfoItem> rows;
  rows.reserve(events.size());
  for (const auto& e : events) {
    // A null event, which can remain only when effect events are listed, still takes an empty row.
    // Skipping it would shift the later rows against the panel events.
    rows.push_back(e ? EventInfoItem::fromEvent(*e) : EventInfoItem{});
  }
  setCurrentIndex(-1);
  // Moved only after the rows were built from it, and right before the new rows are set, so that
  // row n and panel event n change together.
  m_editModel->panelEvents = std::move(events);
  m_model.setRows(std::move(rows));
}

void EventListController::setCurrentIndex(int index) { SetViewProperty(qmlObject(), "currentIndex", index); }

void EventListController::selectEvent(const cmn::QarnEvent& event) {
  const QSignalBlocker block(this);
  const EventInfoItem wanted = EventInfoItem::fromEvent(event);
  const auto& rows = m_model.rows();
  // Compares every field of the row, not just the position. An event whose end or count changed
  // since the last refresh therefore does not match its old row; identical events resolve to the
  // first one.
  const auto found = std::find(rows.begin(), rows.end(), wanted);
  setCurrentIndex(found == rows.end() ? -1 : static_cast<int>(found - rows.begin()));
}

void EventListController::CurrentItemChanged(int index) {
  if (index == -1) {
    return;
  }
  const int row = index;
  notify::callbackDispatcher.Notify(notify::names::EVT_CHANGE_LOG_PANEL_SELECTED, row);
  const auto& rows = m_model.rows();
  emit CurrentItemChangedSignal(
      index >= 0 && static_cast<size_t>(index) < rows.size() ? rows[static_cast<size_t>(index)] : EventInfoItem{});
}

void EventListController::EditSelectedItem_() { emit EditSelectedItem(); }

// --- songs -------------------------------------------------------------------------------

int SongListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString SongListModel::StatusText(uint8_t state) {
  switch (state) {
    case 0:
      return QStringLiteral("plays");
    case 1:
      return QStringLiteral("continue");
    case 2:
      return QStringLiteral("x");
    default:
      return {};
  }
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
  if (!ValidRow(index, m_rows.size())) {
    return {};
  }
  const SongRow& row = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case kSongNumber:
      return QString::fromStdString(row.songNumber);
    case kStatus:
      return StatusText(row.state);
    case kSongName:
      return QString::fromStdString(row.songName);
    default:
      return {};
  }
}

QHash<int, QByteArray> SongListModel::roleNames() const {
  return {{kSongNumber, "song_number"}, {kStatus, "status"}, {kSongName, "song_name"}};
}

uint8_t SongListModel::cycleState(const std::string& songNumber) {
  const auto found =
      std::find_if(m_rows.begin(), m_rows.end(), [&](const SongRow& row) { return row.songNumber == songNumber; });
  if (found == m_rows.end()) {
    std::cerr << "Invalid index for attacca state change.";
    return 0;
  }
  // Steps 0, 1, 2 and back to 0: from 2, (2 + 1) % 3 is 0. The sum is an int, so even 255 does not
  // wrap before the remainder is taken.
  found->state = static_cast<uint8_t>((found->state + 1) % 3);
  const QModelIndex at = index(static_cast<int>(found - m_rows.begin()));
  emit dataChanged(at, at);
  return found->state;
}

void SongListModel::setState(int row, uint8_t state) {
  // An unchanged state emits nothing, so refreshAttacca() makes the view redraw only rows that
  // differ.
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size() || m_rows[static_cast<size_t>(row)].state == state) {
    return;
  }
  m_rows[static_cast<size_t>(row)].state = state;
  const QModelIndex at = index(row);
  emit dataChanged(at, at);
}

SongListController::SongListController(QObject* view, std::shared_ptr<Interface> player)
    : QmlController(view, nullptr), m_player(std::move(player)) {
  std::vector<SongRow> rows;
  if (m_player) {
    for (const auto& [number, name] : m_player->GetSongNamesBySongNumber()) {
      rows.push_back(SongRow{number, name, m_player->GetAttacca(number)});
    }
  }
  // The model takes its rows in the constructor, so it is created only once they are collected.
  // Without a player it is created empty.
  m_model = std::make_unique<SongListModel>(std::move(rows));
  SetViewProperty(view, "model", QVariant::fromValue(static_cast<QObject*>(m_model.get())));
  if (view != nullptr) {
    connect(view, SIGNAL(currentItemChanged(int)), this, SLOT(CurrentItemChanged_(int)));
    connect(view, SIGNAL(attaccaStateChanged(QString)), this, SLOT(AttaccaStateChanged_(QString)));
  }
}

void SongListController::CurrentItemChanged_(int index) {
  const auto& rows = m_model->rows();
  if (m_showingLoadedSong || index < 0 || static_cast<size_t>(index) >= rows.size() || !m_player) {
    return;
  }
  // A copy, so the number does not depend on the row while the player loads.
  const std::string number = rows[static_cast<size_t>(index)].songNumber;
  if (number == m_player->GetCurrentSongNumber()) {
    return;
  }
  // A song the player cannot load is said in the window, not thrown into the event loop.
  try {
    m_player->LoadSong(number);
  } catch (const std::exception& e) {
    emit error("Song " + number + " could not be loaded: " + e.what(), "Song Not Loaded");
  }
}

void SongListController::AttaccaStateChanged_(const QString& songNumber) {
  const std::string number = songNumber.toStdString();
  // The row moves on first, so the signal carries the new state. The player is not written to
  // here; that is left to whoever receives the signal.
  const uint8_t state = m_model->cycleState(number);
  emit AttaccaStateChanged(number, state);
}

void SongListController::selectSong(const std::string& songNumber) {
  const auto& rows = m_model->rows();
  const auto found =
      std::find_if(rows.begin(), rows.end(), [&](const SongRow& row) { return row.songNumber == songNumber; });
  const int row = static_cast<int>(found - rows.begin());
  QObject* view = qmlObject();
  if (view != nullptr && view->property("currentIndex").toInt() != row) {
    // The flag works because the view's signal reaches the slot directly, inside setProperty().
    // With a queued connection the slot would run after the flag was cleared and ask for a load.
    m_showingLoadedSong = true;
    view->setProperty("currentIndex", row);
    m_showingLoadedSong = false;
  }
}

void SongListController::refreshAttacca() {
  if (!m_player) {
    return;
  }
  const auto& rows = m_model->rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // setState() changes rows in place and never adds or removes any, so the rows reference stays
    // valid through the loop.
    m_model->setState(static_cast<int>(i), m_player->GetAttacca(rows[i].songNumber));
  }
}

}  // namespace qarn::qt
