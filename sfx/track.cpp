/*
 * Keeps one track's values and announces each change: a setter compares the new value with the
 * stored one and, if they differ, stores it before emitting the matching signal. A slot that reads
 * the getter therefore sees the new value, and writing an equal value stays silent, which lets
 * two-way bindings settle instead of looping.
 */
#include "sfx/track.h"

#include <cmath>

namespace qarn::sfx {
namespace {

bool Differs(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

}  // namespace

Track::Track(const Track& other)
    : QObject(other.parent()),
      m_id(other.m_id),
      m_name(other.m_name),
      m_path(other.m_path),
      m_volume(other.m_volume),
      m_duration(other.m_duration),
      m_progress(other.m_progress),
      m_isPlaying(other.m_isPlaying),
      m_isPinned(other.m_isPinned) {}

// Moving is copying: the cast picks the copy constructor, so the source keeps its values and its
// parent.
Track::Track(Track&& other) noexcept : Track(static_cast<const Track&>(other)) {}

void Track::setId(quint64 value) {
  if (m_id != value) {
    m_id = value;
    emit idChanged(value);
  }
}

void Track::setName(const QString& value) {
  if (m_name != value) {
    m_name = value;
    emit nameChanged(value);
  }
}

void Track::setPath(const QString& value) {
  if (m_path != value) {
    m_path = value;
    emit pathChanged(value);
  }
}

void Track::setVolume(double value) {
  if (Differs(m_volume, value)) {
    m_volume = value;
    emit volumeChanged(value);
  }
}

void Track::setDuration(double value) {
  if (Differs(m_duration, value)) {
    m_duration = value;
    emit durationChanged(value);
  }
}

void Track::setProgress(double value) {
  if (Differs(m_progress, value)) {
    m_progress = value;
    emit progressChanged(value);
  }
}

void Track::setIsPlaying(bool value) {
  if (m_isPlaying != value) {
    m_isPlaying = value;
    emit isPlayingChanged(value);
  }
}

void Track::setIsPinned(bool value) {
  if (m_isPinned != value) {
    m_isPinned = value;
    emit isPinnedChanged(value);
  }
}

// Flags print as 1 or 0, so a playing track reads "isPlaying": 1, not true.
QString Track::toString() const {
  return QStringLiteral(
             "{\"id\": %1, \"name\": \"%2\", \"path\": \"%3\", \"volume\": %4, \"duration\": %5, \"progress\": %6, "
             "\"isPlaying\": %7, \"isPinned\": %8}")
      // One pass, so a '%' inside a name is never taken for a placeholder.
      .arg(QString::number(m_id), m_name, m_path, QString::number(m_volume, 'g', -1),
           QString::number(m_duration, 'g', -1), QString::number(m_progress, 'g', -1),
           QString::number(m_isPlaying ? 1 : 0), QString::number(m_isPinned ? 1 : 0));
}

}  // namespace qarn::sfx
