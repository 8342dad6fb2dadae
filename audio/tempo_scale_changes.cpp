/*
 * Converts played output frames piece by piece, since the scale is constant between two recorded
 * changes. A query first carries the reference over the changes it has reached, then converts the
 * remainder at the scale in force. Rising counts continue from the last reference; a lower one
 * starts again from zero. Methods ending in Locked rely on the caller holding m_mutex.
 */
#include "audio/tempo_scale_changes.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "audio/audio_errors.h"
#include "kit/cout_buffer.h"

namespace qarn_audio {

bool TempoScaleChanges::RegisterTempoScale(long long unscaledSampleIndex, long double tempoScale) {
  std::scoped_lock lock(m_mutex);
  if (unscaledSampleIndex < m_unscaledSampleIndex) {
    // Content goes back behind the reference, so later changes are dropped first. RecoveryReset
    // locks again, which the recursive mutex allows.
    RecoveryReset(static_cast<uint64_t>(std::max(0LL, unscaledSampleIndex)));
  }
  if (!m_changes.empty() && m_changes.back().tempoScale == tempoScale) {
    return false;
  }
  if (!m_changes.empty() && m_changes.back().unscaledSampleIndex == unscaledSampleIndex) {
    // A second scale at the same position replaces the first, leaving no empty stretch.
    m_changes.back().tempoScale = tempoScale;
    return true;
  }
  m_changes.push_back({unscaledSampleIndex, tempoScale});
  return true;
}

long long TempoScaleChanges::GetUnscaledSampleCount(long long scaledSampleCount) {
  try {
    std::scoped_lock lock(m_mutex);
    MoveReferenceLocked(scaledSampleCount);
    return ConvertLocked(scaledSampleCount);
  } catch (const ReferenceStateError&) {
    // The reference may be stale (the query went back); start once more from the top.
  }
  std::scoped_lock lock(m_mutex);
  // A count below the reference throws when no changes are left to walk; from zero it can succeed.
  // A negative count fails again and yields 0.
  ResetReferenceLocked();
  try {
    MoveReferenceLocked(scaledSampleCount);
    return ConvertLocked(scaledSampleCount);
  } catch (const ReferenceStateError& error) {
    kit::CoutBuffer out;
    out << "[Error] TempoScaleChanges::GetUnscaledSampleCount(" << scaledSampleCount
        << ") unable to recover from ReferenceStateError: " << error.what() << DescribeLocked() << kit::endl;
    ResetReferenceLocked();
    return 0;
  }
}

void TempoScaleChanges::Reset() {
  std::scoped_lock lock(m_mutex);
  m_changes.clear();
  ResetReferenceLocked();
}

void TempoScaleChanges::RecoveryReset(uint64_t unscaledSampleIndex) {
  std::scoped_lock lock(m_mutex);
  ResetReferenceLocked();
  std::erase_if(m_changes, [unscaledSampleIndex](const TempoScaleChange& change) {
    // A change exactly at the index stays. The sign test comes before the cast, which would turn a
    // negative index into a huge one.
    return change.unscaledSampleIndex >= 0 && static_cast<uint64_t>(change.unscaledSampleIndex) > unscaledSampleIndex;
  });
}

long long TempoScaleChanges::ConvertLocked(long long scaledSampleCount) {
  if (scaledSampleCount < m_scaledSampleIndex) {
    throw ReferenceStateError("newScaledSampleIndex is less than the reference.");
  }
  if (scaledSampleCount != m_scaledSampleIndex) {
    // The reference moves along with the query, so the next one converts only the frames since.
    m_unscaledSampleIndex +=
        std::llround(static_cast<long double>(scaledSampleCount - m_scaledSampleIndex) * m_tempoScale);
    m_scaledSampleIndex = scaledSampleCount;
  }
  return m_unscaledSampleIndex;
}

void TempoScaleChanges::MoveReferenceLocked(long long scaledSampleCount) {
  if (m_changes.empty() || m_changesIndex == m_changes.size()) {
    return;
  }
  if (scaledSampleCount < m_scaledSampleIndex || m_changesIndex > m_changes.size()) {
    ResetReferenceLocked();
  }
  if (m_changes[m_changesIndex].unscaledSampleIndex < m_unscaledSampleIndex) {
    ResetReferenceLocked();
  }
  size_t index = m_changesIndex;
  // With changes (0, 1.0) and (1000, 2.0), a query for 1500 takes scale 1.0, reaches the second
  // change at output frame 1000 and takes 2.0. ConvertLocked then adds 500 * 2 and returns 2000.
  for (; index < m_changes.size(); ++index) {
    const TempoScaleChange& change = m_changes[index];
    if (change.unscaledSampleIndex != m_unscaledSampleIndex) {
      if (change.unscaledSampleIndex < m_unscaledSampleIndex) {
        throw ReferenceStateError("This TempoScaleChange does not have an increasing sample index.");
      }
      // The stretch before a change plays at the previous scale, so m_tempoScale is updated only
      // after this.
      const long long scaledPosition =
          std::llround(static_cast<long double>(change.unscaledSampleIndex - m_unscaledSampleIndex) / m_tempoScale) +
          m_scaledSampleIndex;
      if (scaledSampleCount < scaledPosition) {
        break;
      }
      m_unscaledSampleIndex = change.unscaledSampleIndex;
      m_scaledSampleIndex = scaledPosition;
    }
    m_tempoScale = change.tempoScale;
  }
  // Points at the first change not yet reached. A throw above skips this and leaves the reference
  // half moved, which the caller's reset clears.
  m_changesIndex = index;
}

void TempoScaleChanges::ResetReferenceLocked() {
  m_changesIndex = 0;
  m_unscaledSampleIndex = 0;
  m_scaledSampleIndex = 0;
  m_tempoScale = 1.0L;
}

std::string TempoScaleChanges::DescribeLocked() const {
  std::ostringstream text;
  text << "\n  References:\n    changesIndex_ = " << m_changesIndex
       << "\n    unscaledSampleIndex_ = " << m_unscaledSampleIndex
       << "\n    scaledSampleIndex_ = " << m_scaledSampleIndex << "\n    tempoScale_ = " << m_tempoScale
       << "\n  changes_.size() = " << m_changes.size() << "\n  last 5 TempoScaleChanges:";
  // The size test keeps the unsigned subtraction from wrapping on short lists.
  const size_t first = m_changes.size() > 5 ? m_changes.size() - 5 : 0;
  for (size_t i = first; i < m_changes.size(); ++i) {
    text << "\n    "
         << "TempoScaleChange(" << m_changes[i].unscaledSampleIndex << ", " << m_changes[i].tempoScale << ")";
  }
  return text.str();
}

}  // namespace qarn_audio
