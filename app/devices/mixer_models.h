#pragma once
// The mixer's two nested list models for QML: the sections (instrument tracks, vocal
// tracks) and, in each, its tracks. Writes from the views become requests that the
// mixer controller turns into calls on the player interface. GUI thread only.

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class StringValueListModel;

namespace qarn::qt {

class MixerTracksModel;

class MixerTrackItem : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  QString name;
  int trackId = -1;
  // What tells tracks of one name apart: the MIDI channel it is heard on, from 1, "Ch 10",
  // with the port before it on ports after the first, which go out on channel 16,
  // "P1 Ch 16".
  QString channel;
  // False for a track that plays no notes (a program change only).
  bool hasNotes = true;
  bool isMuted = false;
  bool isSolo = false;
  float volumeScaledDb = 1.0f;
  float pan = 0.0f;
  bool enableMute = true;
  bool enableSolo = true;
  int instrument = 0;
  // Borrowed from the controller.
  StringValueListModel* instrumentModel = nullptr;
};

class MixerTracksModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IsMutedRole = Qt::UserRole + 1,
    IsSoloRole,
    VolumeScaledDbRole,
    PanRole,
    EnableMuteRole,
    EnableSoloRole,
    InstrumentRole,
    NameRole,
    InstrumentModelRole,
    ChannelRole,
    HasNotesRole,
  };

  explicit MixerTracksModel(QObject* parent = nullptr);
  ~MixerTracksModel() override;

  // Takes the item; appending announces one row inserted at the end.
  void append(std::unique_ptr<MixerTrackItem> item);
  MixerTrackItem* item(int row) const;
  int count() const { return static_cast<int>(m_items.size()); }
  // Tells views that every role of `row` changed.
  void rowChanged(int row);
  // True when `other` holds the same tracks (ids and names) in the same order.
  bool sameTracks(const MixerTracksModel& other) const;
  // Takes the values of `other`, which holds the same tracks, announcing the rows that changed.
  void takeValues(const MixerTracksModel& other);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void instrumentTrackRequested(int trackId, int instrumentValue);
  void muteTrackRequested(int trackId, bool value);
  void panTrackRequested(int trackId, double value);
  void soloTrackRequested(int trackId, bool value);
  void volumeTrackRequested(int trackId, double linearValue);

 private:
  std::vector<std::unique_ptr<MixerTrackItem>> m_items;
};

class MixerSectionItem : public QObject {
  Q_OBJECT

 public:
  MixerSectionItem(QObject* parent, const QString& name, const QString& tooltip);

  // True for a section without tracks.
  bool allTracksMuted() const;
  bool allTracksSoloed() const;
  bool containsTrack(int trackId) const;

  QString name;
  QString tooltip;
  bool isMuted = false;
  bool isSolo = false;
  // The section's Qt child.
  MixerTracksModel* tracksModel = nullptr;
};

class MixerModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { NameRole = Qt::UserRole + 1, IsMutedRole, IsSoloRole, TracksModelRole, TooltipRole };

  explicit MixerModel(QObject* parent = nullptr);

  // The model becomes the section's Qt parent; one row is inserted at the end.
  void append(MixerSectionItem* section);
  MixerSectionItem* section(int row) const;
  int count() const { return static_cast<int>(m_sections.size()); }
  void rowChanged(int row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void muteSectionRequested(int index, bool value);
  void soloSectionRequested(int index, bool value);

 private:
  QList<MixerSectionItem*> m_sections;
};

}  // namespace qarn::qt
