/*
 * Wraps the stretcher for 16-bit audio and answers how many frames go in for how many come out.
 * ReloadDsp builds the instance from an output's rate and channels; until that succeeds the counts
 * and ProcessSamples give 0. The stretcher offers just the forward count, so
 * GetUnscaledSampleCount searches backwards by trying GetScaledSampleCount, and
 * GetConvertibleScaledSampleCount searches on top of that. m_mutex guards the instance call by
 * call; the two searches take no lock of their own, so it is free between trials.
 */
#include "audio/dirac_dsp.h"

#include <cmath>
#include <cstdlib>

#include "audio/audio_sample_output_interface.h"

namespace qarn_audio {

namespace {
constexpr int kSearchLimit = 64;  // the searches run on the fill thread: never unbounded
// The stretcher wants a length factor, the inverse of tempo: tempo 2 gives 0.5, half as many
// frames.
double TimeFactor(long double tempoScale) { return static_cast<double>(1.0L / tempoScale); }
// Twelve half steps double the pitch: 12 gives 2.0, -12 gives 0.5 and 0 gives 1.0.
double PitchFactor(int halfSteps) { return std::pow(2.0, halfSteps / 12.0); }
}  // namespace

DiracDsp::DiracDsp(const AudioSampleOutputInterface* output) { ReloadDsp(output); }

DiracDsp::~DiracDsp() = default;

void DiracDsp::ReloadDsp(const AudioSampleOutputInterface* output) {
  std::scoped_lock lock(m_mutex);
  // The old instance goes first, so an output that is null or reports no rate or channels leaves
  // none, with latency 0.
  m_kit.reset();
  m_latency = 0;
  m_bytesPerFrame = 4;
  if (output == nullptr || output->GetSampleRateHz() == 0 || output->GetChannelCount() == 0) {
    return;
  }
  m_kit = std::make_unique<qarn::ztx::Stretcher>(static_cast<double>(output->GetSampleRateHz()),
                                                 static_cast<int>(output->GetChannelCount()));
  m_bytesPerFrame = output->GetBytesPerSample();
  m_latency = m_kit->LatencyFrames();
}

bool DiracDsp::HasInstance() const {
  std::scoped_lock lock(m_mutex);
  return m_kit != nullptr;
}

void DiracDsp::Reset(bool) {
  std::scoped_lock lock(m_mutex);
  if (m_kit) {
    m_kit->Reset();
  }
}

long long DiracDsp::GetLatencyFrameCount() {
  std::scoped_lock lock(m_mutex);
  return m_latency;
}

long long DiracDsp::GetScaledSampleCount(long double tempoScale, int, long long inputFrames) const {
  std::scoped_lock lock(m_mutex);
  // Written as a negation so that NaN is refused along with 0 and negative scales, before
  // TimeFactor divides by it.
  if (!m_kit || inputFrames == 0 || !(tempoScale > 0)) {
    return 0;
  }
  return qarn::ztx::Stretcher::OutputFrameCount(TimeFactor(tempoScale), inputFrames);
}

long long DiracDsp::GetMaxOutputBufferFramesRequired(long double tempoScale, long long inputFrames) const {
  std::scoped_lock lock(m_mutex);
  if (!m_kit || inputFrames == 0 || !(tempoScale > 0)) {
    return 0;
  }
  return qarn::ztx::Stretcher::MaxOutputFrames(TimeFactor(tempoScale), inputFrames);
}

long long DiracDsp::ProcessSamples(long double tempoScale, int halfSteps, long long inputFrames, const void* input,
                                   void* output) const {
  std::scoped_lock lock(m_mutex);
  if (!m_kit || inputFrames == 0 || !(tempoScale > 0)) {
    return 0;
  }
  return m_kit->Process(TimeFactor(tempoScale), PitchFactor(halfSteps), static_cast<const int16_t*>(input),
                        static_cast<int16_t*>(output), inputFrames);
}

long long DiracDsp::GetUnscaledSampleCount(long double tempoScale, int halfSteps, long long outputFrames,
                                           long double* trialScale) const {
  if (outputFrames == 0) {
    return 0;
  }
  long long count = std::llround(static_cast<double>(outputFrames * tempoScale));
  if (count == 0) {
    return 0;
  }
  // Taken from the rounded count and not from tempoScale: 3 output frames at 1.1 give 3.3, rounded
  // to 3, so the search starts at 1.0.
  long double d = static_cast<long double>(count) / static_cast<long double>(outputFrames);
  long double step = 0.001L;
  int direction = 0;  // -1 down, 1 up
  long long bestCount = count;
  long double bestScale = d;
  long long bestDistance = -1;
  for (int i = 0; i < kSearchLimit; ++i) {
    const long long r = GetScaledSampleCount(d, halfSteps, count);
    const long long distance = std::llabs(r - outputFrames);
    // The nearest trial is kept because the search can reach its limit without an exact match. On
    // a tie the earlier one stays, so without an instance, where each trial gives 0, the first
    // estimate is returned.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      bestCount = count;
      bestScale = d;
    }
    if (r == outputFrames) {
      break;
    }
    if (r < outputFrames) {
      // Too few frames came out, so the tempo is lowered to lengthen the output; at the floor of
      // 0.5 an input frame is added instead. The other branch mirrors this with the ceiling of
      // 2.0.
      if (d <= 0.5L) {
        ++count;
        d = 0.5L;
      } else {
        if (direction == 1) {
          // The step halves at each change of direction, from 0.001 to 0.0005 and so on, closing
          // in on the target from both sides.
          step /= 2;
        }
        d = std::max(d / (1 + step), 0.5L);
        direction = -1;
      }
    } else {
      if (d >= 2.0L) {
        --count;
        d = 2.0L;
      } else {
        if (direction == -1) {
          step /= 2;
        }
        d = std::min(d * (1 + step), 2.0L);
        direction = 1;
      }
    }
  }
  if (trialScale != nullptr) {
    *trialScale = bestScale;
  }
  return bestCount;
}

long long DiracDsp::GetConvertibleScaledSampleCount(unsigned int inputFrames, long long* outputFrames,
                                                    long double tempoScale, int halfSteps, long double*) {
  long long out = GetScaledSampleCount(tempoScale, halfSteps, inputFrames);
  long long u = 0;
  int lastMove = 0;
  // Moves out one frame at a time until its input need equals inputFrames or the direction would
  // turn. If 500 frames need 1000 and 501 need 1002, an input of 1001 ends at 500 from either
  // side. An output count of 0 skips the search and returns 0.
  for (int i = 0; i < kSearchLimit && out != 0; ++i) {
    u = GetUnscaledSampleCount(tempoScale, halfSteps, out, nullptr);
    if (u < static_cast<long long>(inputFrames)) {
      if (lastMove == -1) {
        break;
      }
      ++out;
      lastMove = 1;
    } else if (u > static_cast<long long>(inputFrames)) {
      --out;
      // Turning back after a step up, out has just returned to the count tried before, so another
      // round would repeat itself.
      if (lastMove == 1) {
        break;
      }
      lastMove = -1;
    } else {
      break;
    }
  }
  if (outputFrames != nullptr) {
    *outputFrames = out;
  }
  return u;
}

}  // namespace qarn_audio
