/*
 * Turns a song's sequence of beats into rows, one for each run of entries with the same bar text,
 * held in three parallel lists of texts, beats and ticks. The constructor gathers the entries from
 * the start tick on, puts the beat that holds the start in front, adds the end of the song, and
 * last of all indexes the rows by text. The lookups only read these lists, so a change to one list
 * has to be made to all three.
 */
#include "app/timeline/bar_list_model.h"

#include <algorithm>
#include <cctype>

namespace qarn::qt {

std::optional<TL::BarsBeats> SongEndPosition(const std::vector<TL::BarsBeats>& entries, uint32_t endTick) {
  // Takes the last entry as the latest, so the entries must be in tick order.
  if (entries.empty() || endTick <= entries.back().tick) {
    return std::nullopt;
  }
  const std::string last = entries.back().bar_number();
  size_t digits = 0;
  // At most seven digits are read, which keeps stoul and the added one within range.
  while (digits < last.size() && digits < 7 && std::isdigit(static_cast<unsigned char>(last[digits])) != 0) {
    ++digits;
  }
  std::string text = "End";
  if (digits > 0) {
    text = std::to_string(std::stoul(last.substr(0, digits)) + 1);
  }
  // The end must name no bar of the song, or a bar text would stand for two ticks.
  const auto named = [&](const std::string& bar) {
    return std::any_of(entries.begin(), entries.end(), [&](const TL::BarsBeats& e) { return e.bar_number() == bar; });
  };
  // If the last bar is "4" but an earlier bar is already called "5", the end becomes "End"; if
  // that is taken as well, the song gets no end position.
  if (named(text)) {
    text = "End";
    if (named(text)) {
      return std::nullopt;
    }
  }
  return TL::BarsBeats(endTick, text, 1);
}

BarListModel::BarListModel(QObject* parent, const TL::TimelineSequence<TL::BarsBeats>* sequence, uint32_t startTick,
                           uint32_t endTick)
    : QAbstractListModel(parent) {
  if (sequence == nullptr || sequence->empty()) {
    return;
  }
  bool startOnBeat = false;
  const TL::BarsBeats* before = nullptr;
  QString lastBar;
  for (const TL::BarsBeats& item : *sequence) {
    if (item.tick < startTick) {
      // Overwritten until the start is reached, so it ends as the last entry before the start.
      // This too needs tick order.
      before = &item;
      continue;
    }
    if (item.tick == startTick) {
      startOnBeat = true;
    }
    const QString bar = QString::fromStdString(item.bar_number());
    // A new row whenever the bar text changes: a text met again later is a row of its own.
    if (m_bars.isEmpty() || bar != lastBar) {
      m_bars.append(bar);
      m_beats.append(QList<uint>());
      m_times.append(QList<uint>());
      lastBar = bar;
    }
    m_beats.last().append(static_cast<uint>(item.beat));
    m_times.last().append(item.tick);
  }
  // With a start at 500 and bar "3" holding beat 2 at 480 and beat 3 at 960, the loop gathers only
  // beat 3. Beat 2 is then put in front, giving beats 2, 3 and ticks 480, 960. A row is added
  // first when the beat belongs to another bar or no row exists.
  if (!startOnBeat && before != nullptr) {
    m_startTick = before->tick;
    m_startBar = QString::fromStdString(before->bar_number());
    m_startBeat = static_cast<uint32_t>(before->beat);
    if (m_bars.isEmpty() || m_bars.first() != m_startBar) {
      m_bars.prepend(m_startBar);
      m_beats.prepend(QList<uint>());
      m_times.prepend(QList<uint>());
    }
    m_beats.first().prepend(m_startBeat);
    m_times.first().prepend(m_startTick);
  }
  m_end = SongEndPosition(sequence->elements(), endTick);
  if (m_end.has_value() && m_end->tick > startTick) {
    m_bars.append(QString::fromStdString(m_end->bar_number()));
    m_beats.append(QList<uint>{static_cast<uint>(m_end->beat)});
    m_times.append(QList<uint>{m_end->tick});
  } else {
    // Cleared so that endPosition() never names a row that was not added.
    m_end.reset();
  }
  // Runs backwards so that the first row with a text is inserted last and wins: for "A", "B", "A"
  // the index gives 0 for "A".
  for (int row = m_bars.size() - 1; row >= 0; --row) {
    m_firstRow.insert(m_bars.at(row), row);
  }
}

// A flat list: rows have no children, hence 0 under a valid parent.
int BarListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_bars.size()); }

QVariant BarListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_bars.size()) {
    return {};
  }
  const int row = index.row();
  switch (role) {
    case BarRole:
      return m_bars.at(row);
    case BeatsRole:
      // Only the row's first beat, while getBeats gives the whole list.
      return m_beats.at(row).isEmpty() ? QVariant() : QVariant::fromValue(m_beats.at(row).first());
    case TimesRole:
      return QVariant::fromValue(m_times.at(row));
    default:
      return {};
  }
}

QHash<int, QByteArray> BarListModel::roleNames() const {
  return {{BarRole, "bar"}, {BeatsRole, "beats"}, {TimesRole, "times"}};
}

QVariant BarListModel::getBeats(int index) const {
  if (index < 0 || index >= m_beats.size()) {
    return QVariant::fromValue(QList<uint>());
  }
  return QVariant::fromValue(m_beats.at(index));
}

QVariant BarListModel::getTime(const QString& bar, int beat) const {
  const int row = rowOf(bar);
  if (row < 0) {
    return {};
  }
  const QList<uint>& beats = m_beats.at(row);
  const QList<uint>& ticks = m_times.at(row);
  // Starts past the end to mean not found. With beats 1, 2, 3 at 0, 480, 960, beat 2 gives 480,
  // and beat 9 falls back to the first tick, 0.
  qsizetype position = beats.size();
  for (qsizetype i = 0; i < beats.size(); ++i) {
    if (static_cast<int>(beats.at(i)) == beat) {
      position = i;
      break;
    }
  }
  if (ticks.isEmpty()) {
    return {};
  }
  return QVariant::fromValue(position < ticks.size() ? ticks.at(position) : ticks.first());
}

}  // namespace qarn::qt
