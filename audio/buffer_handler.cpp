/*
 * Tracks a range of read-ahead content frames: adding moves its end, consuming moves its start,
 * and the buffered count follows the difference.
 */
#include "audio/buffer_handler.h"

#include <cmath>

namespace qarn_audio {

bool TempoScalesDiffer(long double a, long double b) { return std::fabs(a - b) >= std::ldexp(1.0L, -52); }

void BufferHandler::SetStartSampleIndex(long long index) {
  m_startIndex = index;
  m_endIndex = index;
  m_buffered = SampleCountBase(0, 1.0L);
}

void BufferHandler::AddToBufferedSampleCount(long long frames) {
  m_endIndex += frames;
  m_buffered.AddToUnscaledSampleCount(frames);
}

void BufferHandler::ReportConsumedSampleCount(long long frames) {
  m_startIndex += frames;
  m_lastConsumed = frames;
  m_buffered.AddToUnscaledSampleCount(-frames);
  if (m_buffered.GetUnscaled() <= 0) {
    // At 0 or below the whole object returns to its defaults, so the indices, the last consumed
    // count, the factors and the flags are lost too.
    ResetToInitial();
  }
}

void BufferHandler::SetIsBuffered(bool buffered) {
  if (!buffered) {
    ResetToInitial();
  }
  m_isBuffered = buffered;
}

void BufferHandler::ResetToInitial() { *this = BufferHandler(); }

bool BufferHandler::GetDspHasChanged(long double tempoScale, int pitchShift) const {
  return TempoScalesDiffer(tempoScale, m_tempoScale) || pitchShift != m_pitchShift;
}

void BufferHandler::SetFactors(long double tempoScale, int pitchShift) {
  // GetDspHasChanged compares with these values; a reset puts them back to 1 and 0.
  m_tempoScale = tempoScale;
  m_pitchShift = pitchShift;
  m_buffered.SetScale(tempoScale);
}

}  // namespace qarn_audio
