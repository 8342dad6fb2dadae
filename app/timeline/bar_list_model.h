#pragma once
// The current song's bars for the bar and beat inputs of an edit tool window, with the
// beats of each bar and the tick of every beat. Built once from the song's bars and
// beats and its start tick; constant afterwards. GUI thread only.
//
// Rows start where playback can start: what lies before the start tick is left out,
// except the one beat that holds the start when the start falls between two beats;
// that beat opens the first row and is named by the start fields.
//
// Given the song's end tick, a last row stands for the end of the song: beat 1 of the bar
// after the last (see SongEndPosition), so a range can run to the end of the last bar.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sequence.h"
#include "core/timeline_items.h"

namespace qarn::qt {

// The end of a song as a bar and beat: beat 1 of the bar after the last, at the end tick
// ("17:1" after a last bar "16", "13:1" after "12A"). The bar text is the last bar's
// leading number plus one, or "End" when it has none or the song already has that text.
// Empty when the end tick does not lie after the last entry.
std::optional<TL::BarsBeats> SongEndPosition(const std::vector<TL::BarsBeats>& entries, uint32_t endTick);

class BarListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role : int { BarRole = Qt::UserRole + 1, BeatsRole, TimesRole };

  // A null or empty sequence gives a model with no rows. An `endTick` after the last
  // entry adds the song's end as the last row; 0 adds nothing.
  BarListModel(QObject* parent, const TL::TimelineSequence<TL::BarsBeats>* sequence, uint32_t startTick,
               uint32_t endTick = 0);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The beat numbers of a row as QList<uint>; an empty list for a row the model lacks.
  Q_INVOKABLE QVariant getBeats(int index) const;
  // The tick of beat number `beat` in the first row whose bar text is `bar`, as an
  // unsigned integer; the bar's first tick when it has no such beat; an invalid value
  // for a bar text the model does not hold.
  Q_INVOKABLE QVariant getTime(const QString& bar, int beat) const;
  QVariant getTime(const std::string& bar, int beat) const { return getTime(QString::fromStdString(bar), beat); }

  // The first row whose bar text is `bar`; -1 when there is none.
  int rowOf(const QString& bar) const { return m_firstRow.value(bar, -1); }
  const QString& barAt(int row) const { return m_bars.at(row); }
  const QList<uint>& beatsAt(int row) const { return m_beats.at(row); }

  uint32_t startTick() const { return m_startTick; }
  const QString& startBar() const { return m_startBar; }
  uint32_t startBeat() const { return m_startBeat; }
  // The song's end row, when the model has one.
  const std::optional<TL::BarsBeats>& endPosition() const { return m_end; }

 private:
  uint32_t m_startTick = 0;
  QString m_startBar;
  uint32_t m_startBeat = 0;
  QStringList m_bars;
  QList<QList<uint>> m_beats;
  // Per row, beside its beats. A song may repeat a bar text; keying the ticks by row
  // keeps each row's beats and ticks together.
  QList<QList<uint>> m_times;
  QHash<QString, int> m_firstRow;
  std::optional<TL::BarsBeats> m_end;
};

}  // namespace qarn::qt
