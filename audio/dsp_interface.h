#pragma once
// The abstract time-stretcher the filter reaches its kit through. Counts are frames;
// the tempo scale s plays content at s times its speed (output = input / s), the
// half steps shift the pitch.

namespace qarn_audio {

class AudioSampleOutputInterface;

class DspInterface {
 public:
  virtual ~DspInterface() = default;
  // An output count whose input count equals `inputFrames`; returns that input count.
  virtual long long GetConvertibleScaledSampleCount(unsigned int inputFrames, long long* outputFrames,
                                                    long double tempoScale, int halfSteps, long double* trialScale) = 0;
  virtual long long GetLatencyFrameCount() = 0;
  // Output frames that this much input yields.
  virtual long long GetScaledSampleCount(long double tempoScale, int halfSteps, long long inputFrames) const = 0;
  // Input frames for this much output; `trialScale` receives the scale at which they
  // give exactly that output.
  virtual long long GetUnscaledSampleCount(long double tempoScale, int halfSteps, long long outputFrames,
                                           long double* trialScale) const = 0;
  // Processes 16-bit frames; returns output frames.
  virtual long long ProcessSamples(long double tempoScale, int halfSteps, long long inputFrames, const void* input,
                                   void* output) const = 0;
  // Recreates the kit instance for the output's format (none without an output).
  virtual void ReloadDsp(const AudioSampleOutputInterface* output) = 0;
  virtual void Reset(bool clear) = 0;
};

}  // namespace qarn_audio
