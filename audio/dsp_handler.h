#pragma once
// The stretcher as the filter uses it: skips the kit's latency once after every
// reset and keeps the frames a call produced beyond what was asked for the next
// request (dropping them would be an audible skip and move the audible position
// away from the tempo-scale map).

#include "audio/dirac_dsp.h"
#include "audio/dsp_buffer.h"
#include "audio/sample_count_base.h"

namespace qarn_audio {

class DspHandler : public DiracDsp {
 public:
  DspHandler() : DiracDsp(nullptr) {}

  void SetOutput(const AudioSampleOutputInterface* output);
  // The kit's reset, and the latency is skipped again.
  using DiracDsp::Reset;
  void Reset();
  // Output frames available for `inputFrames` of input, at most `wanted`'s output frames.
  long long GetNextOutputSampleCount(long long inputFrames, const SampleCountBase& wanted, long double tempoScale,
                                     int halfSteps);
  // Input frames needed for `count`'s output frames (with the latency while it is
  // still to be skipped).
  long long GetRequiredInputSampleCount(const SampleCountBase& count, int halfSteps);
  // Processes `inputFrames` from `input` and writes up to `wanted`'s output frames to
  // `output`. Returns the frames written.
  long long GetProcessedSamples(long double tempoScale, int halfSteps, long long inputFrames,
                                const SampleCountBase& wanted, DspBuffer& input, DspBuffer& output);
  bool GetNeedsLatencySamples() const { return m_needsLatencySamples; }
  long long GetLeftoverFrames() const { return m_leftover.GetFrameCount(); }

 private:
  long long Available_(long long inputFrames, long double tempoScale, int halfSteps);

  DspBuffer m_intermediate{"IntermediateBuffer"};
  DspBuffer m_leftover{"LeftoverSampleBuffer"};
  DspBuffer m_leftoverSwap{"LeftoverSwapBuffer"};
  long double m_lastTempoScale = 1.0L;
  int m_lastHalfSteps = 0;
  unsigned char m_bytesPerFrame = 4;
  bool m_needsLatencySamples = true;
};

}  // namespace qarn_audio
