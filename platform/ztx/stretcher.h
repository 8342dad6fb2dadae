#pragma once
// The time-stretching and pitch-shifting kit the audio filter relies on: create an
// instance for a rate and channel count, ask its latency and output counts, process
// interleaved 16-bit frames, reset. Built over Rubber Band in real-time mode.
//
// The contract the filter needs, which Rubber Band alone does not give:
// - Process returns exactly OutputFrameCount(timeFactor, inputFrames) frames, every
//   call. Rubber Band's own output is queued and handed out in those counts.
// - The output is the input delayed by LatencyFrames() input frames: after a reset
//   the first OutputFrameCount(LatencyFrames()) frames are silence, then the
//   stretched input follows in time order.
// - The queue stays near its level after the first call, so the audible position
//   does not drift from the announced counts: the time ratio given to Rubber Band
//   is nudged by at most 0.5 % while the queue is above or below that level. When
//   the queue runs short anyway, the last frame is repeated (UnderrunFrames counts
//   them).
//
// Not thread-safe; the caller serialises calls. Buffers grow only while the first
// blocks of a size are processed.

#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace qarn::ztx {

class Stretcher {
 public:
  // Throws std::invalid_argument for a rate or channel count it cannot serve.
  Stretcher(double sampleRateHz, int channels);
  ~Stretcher();
  Stretcher(const Stretcher&) = delete;
  Stretcher& operator=(const Stretcher&) = delete;

  // Input frames held back: output begins this much input later.
  long long LatencyFrames() const { return m_latency; }
  // round(inputFrames x timeFactor), the frames Process returns for that input.
  static long long OutputFrameCount(double timeFactor, long long inputFrames);
  // An upper bound of OutputFrameCount for any factor up to `timeFactor`.
  static long long MaxOutputFrames(double timeFactor, long long inputFrames);
  // Stretches by `timeFactor` (output length / input length) and shifts pitch by
  // `pitchFactor` (frequency ratio). `input` and `output` are separate buffers of
  // interleaved frames. Returns the frames written: OutputFrameCount(timeFactor,
  // inputFrames).
  long long Process(double timeFactor, double pitchFactor, const int16_t* input, int16_t* output,
                    long long inputFrames);
  // Forgets all audio; the next Process starts a new stream with the latency again.
  void Reset();

  long long UnderrunFrames() const { return m_underrunFrames; }
  // Frames queued and not yet handed out (tests).
  long long QueuedFrames() const { return static_cast<long long>(m_queueFrames); }

 private:
  void StartStream_(double timeFactor, double pitchFactor);
  void Feed_(const float* const* planes, size_t frames);
  void Drain_();

  const int m_channels;
  const double m_rate;
  long long m_latency = 0;
  std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
  bool m_started = false;
  size_t m_dropFrames = 0;   // Rubber Band's start delay still to discard
  double m_levelTarget = 0;  // queue level after the first call
  double m_levelAverage = 0;
  double m_ratio = 1.0;
  double m_pitch = 1.0;
  long long m_underrunFrames = 0;

  // Queue of interleaved output frames, a ring that only grows.
  std::vector<int16_t> m_queue;
  size_t m_queueHead = 0;
  size_t m_queueFrames = 0;
  int16_t m_lastFrame[8] = {};

  std::vector<std::vector<float>> m_inPlanes;
  std::vector<std::vector<float>> m_outPlanes;
  std::vector<float*> m_inPointers;
  std::vector<float*> m_outPointers;
};

}  // namespace qarn::ztx
