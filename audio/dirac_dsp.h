#pragma once
// The adapter between the filter and the time-stretching kit (platform/ztx). Every
// kit call is made under the adapter's recursive mutex, and only when an instance
// exists and the frame count is not 0; otherwise the result is 0. The time factor
// handed to the kit is 1 / tempo scale, the pitch factor 2^(half steps / 12).

#include <memory>
#include <mutex>

#include "audio/dsp_interface.h"
#include "platform/ztx/stretcher.h"

namespace qarn_audio {

class DiracDsp : public DspInterface {
 public:
  explicit DiracDsp(const AudioSampleOutputInterface* output = nullptr);
  ~DiracDsp() override;

  long long GetConvertibleScaledSampleCount(unsigned int inputFrames, long long* outputFrames, long double tempoScale,
                                            int halfSteps, long double* trialScale) override;
  long long GetLatencyFrameCount() override;
  long long GetScaledSampleCount(long double tempoScale, int halfSteps, long long inputFrames) const override;
  // A bounded search (64 steps) that answers the nearest count when no input count
  // gives the output exactly.
  long long GetUnscaledSampleCount(long double tempoScale, int halfSteps, long long outputFrames,
                                   long double* trialScale) const override;
  long long ProcessSamples(long double tempoScale, int halfSteps, long long inputFrames, const void* input,
                           void* output) const override;
  void ReloadDsp(const AudioSampleOutputInterface* output) override;
  void Reset(bool clear) override;
  long long GetMaxOutputBufferFramesRequired(long double tempoScale, long long inputFrames) const;
  bool HasInstance() const;

 protected:
  unsigned char BytesPerFrame() const { return m_bytesPerFrame; }

 private:
  mutable std::recursive_mutex m_mutex;
  std::unique_ptr<qarn::ztx::Stretcher> m_kit;
  unsigned char m_bytesPerFrame = 4;
  long long m_latency = 0;
};

}  // namespace qarn_audio
