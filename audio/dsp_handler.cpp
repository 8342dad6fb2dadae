/*
 * Turns the stretcher's uneven output into blocks of the size asked for. A caller first asks how
 * much input a request needs, or how much output an input allows, and then has GetProcessedSamples
 * run the stretcher into m_intermediate and build the block from old leftover frames followed by
 * new ones. The leftover buffer and m_needsLatencySamples link one call to the next, and both
 * estimates depend on them, so an estimate holds for the state before the processing call.
 */
#include "audio/dsp_handler.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_sample_output_interface.h"

namespace qarn_audio {

namespace {
constexpr int kSearchLimit = 64;
}

void DspHandler::SetOutput(const AudioSampleOutputInterface* output) {
  ReloadDsp(output);
  // Read after ReloadDsp, so that the copy here and the three buffers follow the base class's
  // frame size as the reload leaves it.
  m_bytesPerFrame = BytesPerFrame();
  m_intermediate.SetBytesPerFrame(m_bytesPerFrame);
  m_leftover.SetBytesPerFrame(m_bytesPerFrame);
  m_leftoverSwap.SetBytesPerFrame(m_bytesPerFrame);
  m_needsLatencySamples = true;
}

void DspHandler::Reset() {
  DiracDsp::Reset(true);
  m_leftover.SetFrameCount(0);
  m_needsLatencySamples = true;
}

long long DspHandler::Available_(long long inputFrames, long double tempoScale, int halfSteps) {
  if (m_needsLatencySamples) {
    const long long latency = GetLatencyFrameCount();
    if (inputFrames < latency) {
      return 0;
    }
    // The latency's share of the output will be skipped, so it is not on offer: at scale 2 with a
    // latency of, say, 1000, 3000 input frames give about 1500 - 500 = 1000.
    return GetScaledSampleCount(tempoScale, halfSteps, inputFrames) -
           GetScaledSampleCount(tempoScale, halfSteps, latency);
  }
  return GetScaledSampleCount(tempoScale, halfSteps, inputFrames) + m_leftover.GetFrameCount();
}

long long DspHandler::GetNextOutputSampleCount(long long inputFrames, const SampleCountBase& wanted,
                                               long double tempoScale, int halfSteps) {
  return std::min(wanted.GetScaled(), Available_(inputFrames, tempoScale, halfSteps));
}

long long DspHandler::GetRequiredInputSampleCount(const SampleCountBase& count, int halfSteps) {
  const long double scale = count.GetScale();
  const long long target = count.GetScaled();
  long long n = count.GetUnscaled() + (m_needsLatencySamples ? GetLatencyFrameCount() : 0);
  // Step by the estimated shortfall, at least one frame, a bounded number of times.
  for (int i = 0; i < kSearchLimit; ++i) {
    const long long available = Available_(n, scale, halfSteps);
    if (available >= target || !HasInstance()) {
      break;
    }
    // A shortfall of 100 output frames at scale 1.5 adds 150 input frames. At scale 0.5 a
    // shortfall of 1 truncates to 0, and the minimum of 1 keeps the search moving.
    n += std::max(1LL, static_cast<long long>((target - available) * scale));
  }
  return std::max(0LL, n);
}

long long DspHandler::GetProcessedSamples(long double tempoScale, int halfSteps, long long inputFrames,
                                          const SampleCountBase& wanted, DspBuffer& input, DspBuffer& output) {
  const long long want = std::max(0LL, wanted.GetScaled());
  const long long produced = GetScaledSampleCount(tempoScale, halfSteps, inputFrames);
  m_intermediate.SetFrameCount(static_cast<uint32_t>(produced + 1));
  const long long made = produced > 0 ? ProcessSamples(tempoScale, halfSteps, inputFrames, input.GetDataAtFrame(0),
                                                       m_intermediate.GetDataAtFrame(0))
                                      : 0;
  m_lastTempoScale = tempoScale;
  m_lastHalfSteps = halfSteps;
  long long skip = 0;
  if (m_needsLatencySamples) {
    m_needsLatencySamples = false;
    skip = std::min(made, GetScaledSampleCount(tempoScale, halfSteps, GetLatencyFrameCount()));
  }
  // Leftover frames first, then the new ones; what the request does not take stays.
  const long long leftover = m_leftover.GetFrameCount();
  const long long fresh = made - skip;
  const long long total = leftover + fresh;
  // With 200 leftover and 450 fresh frames, a request for 500 takes 200 and 300, and 150 fresh
  // frames become the new leftover.
  const long long copied = std::min(want, total);
  // GetDataAtFrame(0) makes room for just one frame, so the whole request is sized before the
  // copies; the true count is set at the end.
  output.SetFrameCount(static_cast<uint32_t>(std::max(want, 1LL)));
  const size_t frameBytes = m_bytesPerFrame;
  const long long fromLeftover = std::min(copied, leftover);
  if (fromLeftover > 0) {
    std::memcpy(output.GetDataAtFrame(0), m_leftover.GetDataAtFrame(0), static_cast<size_t>(fromLeftover) * frameBytes);
  }
  const long long fromFresh = copied - fromLeftover;
  if (fromFresh > 0) {
    std::memcpy(output.GetDataAtFrame(static_cast<uint32_t>(fromLeftover)),
                m_intermediate.GetDataAtFrame(static_cast<uint32_t>(skip)),
                static_cast<size_t>(fromFresh) * frameBytes);
  }
  // The new leftover: the rest of the old one, then the rest of the fresh frames.
  const long long restOld = leftover - fromLeftover;
  const long long restFresh = fresh - fromFresh;
  // Built in a second buffer because the old leftover is still being read.
  m_leftoverSwap.SetFrameCount(static_cast<uint32_t>(restOld + restFresh + 1));
  if (restOld > 0) {
    std::memcpy(m_leftoverSwap.GetDataAtFrame(0), m_leftover.GetDataAtFrame(static_cast<uint32_t>(fromLeftover)),
                static_cast<size_t>(restOld) * frameBytes);
  }
  if (restFresh > 0) {
    std::memcpy(m_leftoverSwap.GetDataAtFrame(static_cast<uint32_t>(restOld)),
                m_intermediate.GetDataAtFrame(static_cast<uint32_t>(skip + fromFresh)),
                static_cast<size_t>(restFresh) * frameBytes);
  }
  m_leftoverSwap.SetFrameCount(static_cast<uint32_t>(restOld + restFresh));
  std::swap(m_leftover, m_leftoverSwap);
  output.SetFrameCount(static_cast<uint32_t>(copied));
  return copied;
}

}  // namespace qarn_audio
