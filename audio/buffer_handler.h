#pragma once
// What has been read ahead into the filter's DSP input: content frames read past the
// player's position so that the stretcher's delayed output lines up with it.

#include "audio/sample_count_base.h"

namespace qarn_audio {

class BufferHandler {
 public:
  // Both indices at `index`, nothing buffered.
  void SetStartSampleIndex(long long index);
  // Frames appended at the end.
  void AddToBufferedSampleCount(long long frames);
  // Frames the stretcher took; when nothing is left, everything starts again.
  void ReportConsumedSampleCount(long long frames);
  void SetIsBuffered(bool buffered);
  // The factors differ from those the input was read for.
  bool GetDspHasChanged(long double tempoScale, int pitchShift) const;
  void VerifyLastConsumedSampleCount() const {}
  void ResetToInitial();

  long long GetEndSampleIndex() const { return m_endIndex; }
  long long GetStartSampleIndex() const { return m_startIndex; }
  long long GetLastConsumed() const { return m_lastConsumed; }
  const SampleCountBase& GetBufferedSampleCount() const { return m_buffered; }
  long double GetTempoScale() const { return m_tempoScale; }
  int GetPitchShift() const { return m_pitchShift; }
  bool GetIsBuffered() const { return m_isBuffered; }
  bool GetIsPadded() const { return m_isPadded; }
  void SetIsPadded(bool padded) { m_isPadded = padded; }
  void SetFactors(long double tempoScale, int pitchShift);

 private:
  long long m_endIndex = 0;
  long long m_startIndex = 0;
  long long m_lastConsumed = 0;
  SampleCountBase m_buffered;
  long double m_tempoScale = 1.0L;
  int m_pitchShift = 0;
  bool m_isBuffered = false;
  bool m_isPadded = false;
};

// Tempo scales differ when they are at least 2^-52 apart.
bool TempoScalesDiffer(long double a, long double b);

}  // namespace qarn_audio
