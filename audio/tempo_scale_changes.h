#pragma once
// Where the tempo scale changed along the content, so that the frames the output has
// played can be turned back into a content position. The output's fill thread
// registers scales while the player's threads ask for positions; one recursive lock
// serialises both, and even a query moves the cached reference point.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qarn_audio {

class TempoScaleChanges {
 public:
  TempoScaleChanges() = default;
  ~TempoScaleChanges() = default;
  TempoScaleChanges(const TempoScaleChanges&) = delete;
  TempoScaleChanges& operator=(const TempoScaleChanges&) = delete;

  // Records that content from `unscaledSampleIndex` on plays at `tempoScale`.
  // Returns false when the scale is already the last one in force.
  bool RegisterTempoScale(long long unscaledSampleIndex, long double tempoScale);
  // The content frames that `scaledSampleCount` played output frames stand for.
  long long GetUnscaledSampleCount(long long scaledSampleCount);
  // Forgets every change (playback restarts from a new position).
  void Reset();
  // Keeps the changes up to `unscaledSampleIndex` (a read is retried from there).
  void RecoveryReset(uint64_t unscaledSampleIndex);

 private:
  struct TempoScaleChange {
    long long unscaledSampleIndex;
    long double tempoScale;
  };

  long long ConvertLocked(long long scaledSampleCount);
  void MoveReferenceLocked(long long scaledSampleCount);
  void ResetReferenceLocked();
  std::string DescribeLocked() const;

  std::recursive_mutex m_mutex;
  std::vector<TempoScaleChange> m_changes;
  // A known correspondence between both axes, so a query walks only the changes
  // since the previous one.
  uint64_t m_changesIndex = 0;
  long long m_unscaledSampleIndex = 0;
  long long m_scaledSampleIndex = 0;
  long double m_tempoScale = 1.0L;
};

}  // namespace qarn_audio
