#pragma once
// The three lists of the edit panel: the song list (songs with their attacca state),
// the marker list and the event list of the current song. Each controller wraps its
// list view, owns its model and sets the view's "model". GUI thread only.

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/qml_controller.h"
#include "app/timeline/event_info_item.h"

class Interface;

namespace cmn {
class QarnEvent;
}

namespace qarn::qt {

class EditModel;

class MarkerListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role : int { kName = Qt::UserRole + 1, kLocation };

  // Without an edit model the rows' own locations are shown.
  explicit MarkerListModel(std::shared_ptr<EditModel> editModel = nullptr) : m_editModel(std::move(editModel)) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // A row's location is read when the row is first shown or chosen, not here: a song
  // may hold many thousands of markers, and the list shows a few at a time.
  void setRows(std::vector<MarkerInfoItem> rows);
  // The rows; a location not yet read is empty.
  const std::vector<MarkerInfoItem>& rows() const { return m_rows; }
  // The row with its location.
  MarkerInfoItem row(size_t index) const;

 private:
  const std::string& location_(size_t index) const;

  std::shared_ptr<EditModel> m_editModel;
  mutable std::vector<MarkerInfoItem> m_rows;
  mutable std::vector<bool> m_located;
};

class EventListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role : int { kIn = Qt::UserRole + 1, kOut, kType, kCount };

  explicit EventListModel(std::shared_ptr<EditModel> editModel) : m_editModel(std::move(editModel)) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Bar texts are read once per row here, not on every paint.
  void setRows(std::vector<EventInfoItem> rows);
  const std::vector<EventInfoItem>& rows() const { return m_rows; }

  // The "type" column: the edit name of a code, "Fermata" shown as "Skip".
  static QString TypeName(uint8_t code);
  // The "in" or "out" text of an event of the code at the tick: the bar and beat its
  // edit tool opens it at.
  static QString PositionText(EditModel& model, uint8_t code, uint32_t tick);

 private:
  std::shared_ptr<EditModel> m_editModel;
  std::vector<EventInfoItem> m_rows;
  std::vector<QString> m_in, m_out;
};

class MarkerListController : public QmlController {
  Q_OBJECT

 public:
  MarkerListController(QObject* view, std::shared_ptr<EditModel> editModel);

  void refresh();
  void setCurrentIndex(int index);
  // Shows the marker's row (or none) without emitting the row signal.
  void selectMarker(const cmn::QarnEvent& marker);
  MarkerListModel& model() { return m_model; }

 signals:
  void CurrentItemChangedSignal(qarn::qt::MarkerInfoItem item);

 public slots:
  void CurrentItemChanged_(int index);

 private:
  std::shared_ptr<EditModel> m_editModel;
  MarkerListModel m_model;
};

class EventListController : public QmlController {
  Q_OBJECT

 public:
  EventListController(QObject* view, std::shared_ptr<EditModel> editModel, bool listEffectEvents);

  // Reloads the edit model's panel events (dropping effect events when they are not
  // listed, so rows and panel events keep the same indexes) and rebuilds the rows.
  void refresh();
  void setCurrentIndex(int index);
  void selectEvent(const cmn::QarnEvent& event);
  EventListModel& model() { return m_model; }

 signals:
  void CurrentItemChangedSignal(qarn::qt::EventInfoItem item);
  void EditSelectedItem();

 public slots:
  void CurrentItemChanged(int index);
  void EditSelectedItem_();

 private:
  std::shared_ptr<EditModel> m_editModel;
  bool m_listEffectEvents = true;
  EventListModel m_model;
};

struct SongRow {
  std::string songNumber;
  std::string songName;
  uint8_t state = 0;
};

class SongListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role : int { kSongNumber = Qt::UserRole + 1, kStatus, kSongName };

  explicit SongListModel(std::vector<SongRow> rows) : m_rows(std::move(rows)) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // plays -> continue -> skip -> plays; returns the new state (0 for an unknown song).
  uint8_t cycleState(const std::string& songNumber);
  void setState(int row, uint8_t state);
  const std::vector<SongRow>& rows() const { return m_rows; }

  static QString StatusText(uint8_t state);

 private:
  std::vector<SongRow> m_rows;
};

class SongListController : public QmlController {
  Q_OBJECT

 public:
  SongListController(QObject* view, std::shared_ptr<Interface> player);

  void selectSong(const std::string& songNumber);
  void refreshAttacca();
  SongListModel& model() { return *m_model; }

 signals:
  void AttaccaStateChanged(std::string songNum, uint8_t state);

 public slots:
  void CurrentItemChanged_(int index);
  void AttaccaStateChanged_(const QString& songNumber);

 private:
  std::shared_ptr<Interface> m_player;
  std::unique_ptr<SongListModel> m_model;
  // Set while the view is moved to the song the player loaded: that move is no choice,
  // and a load it asked for would take the player back to a song it has left.
  bool m_showingLoadedSong = false;
};

}  // namespace qarn::qt
