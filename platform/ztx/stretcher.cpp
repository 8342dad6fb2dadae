/*
 * Turns Rubber Band's uneven output into exact frame counts by putting a ring of 16-bit frames in
 * between. Process starts the stream on its first call after construction or Reset, feeds the
 * input in blocks and takes the wanted frames from the ring; Feed_ drains Rubber Band into the
 * ring after each block. The ring's level at the end of the first call becomes the target that
 * later calls steer towards. The ring's size is a whole number of frames, which the indexing
 * relies on.
 */
#include "platform/ztx/stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qarn::ztx {

namespace {
constexpr size_t kBlockFrames = 2048;     // input frames per Rubber Band call
constexpr double kMaxNudge = 0.005;       // the largest correction of the time ratio
constexpr double kLatencySeconds = 0.1;   // covers Rubber Band's hop-sized output steps
constexpr double kLevelSmoothing = 0.05;  // weight of each call in the averaged level
// How far the averaged level may stray, either way, before the ratio is corrected.
constexpr double kDeadBandFrames = 1024;
}  // namespace

Stretcher::Stretcher(double sampleRateHz, int channels) : m_channels(channels), m_rate(sampleRateHz) {
  // The negated comparisons refuse a NaN rate too; 8 channels is the size of m_lastFrame.
  if (channels < 1 || channels > 8 || !(sampleRateHz >= 8000.0) || !(sampleRateHz <= 384000.0)) {
    throw std::invalid_argument("The time-stretcher serves 1 to 8 channels at 8 to 384 kHz.");
  }
  m_latency = static_cast<long long>(std::lround(sampleRateHz * kLatencySeconds));
  using RB = RubberBand::RubberBandStretcher;
  m_stretcher = std::make_unique<RB>(
      static_cast<size_t>(sampleRateHz), static_cast<size_t>(channels),
      RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionTransientsMixed | RB::OptionPitchHighConsistency);
  m_stretcher->setMaxProcessSize(kBlockFrames);
  // The planes are never resized after this, so the raw pointers taken below stay valid.
  m_inPlanes.assign(static_cast<size_t>(channels), std::vector<float>(kBlockFrames));
  m_outPlanes.assign(static_cast<size_t>(channels), std::vector<float>(kBlockFrames * 4));
  for (int c = 0; c < channels; ++c) {
    m_inPointers.push_back(m_inPlanes[static_cast<size_t>(c)].data());
    m_outPointers.push_back(m_outPlanes[static_cast<size_t>(c)].data());
  }
  m_queue.resize(static_cast<size_t>(sampleRateHz) * static_cast<size_t>(channels));
}

Stretcher::~Stretcher() = default;

long long Stretcher::OutputFrameCount(double timeFactor, long long inputFrames) {
  if (inputFrames <= 0 || !(timeFactor > 0.0)) {
    return 0;
  }
  // Halves round away from zero: 3 frames at 1.5 give 4.5, so 5.
  return std::llround(static_cast<double>(inputFrames) * timeFactor);
}

long long Stretcher::MaxOutputFrames(double timeFactor, long long inputFrames) {
  return OutputFrameCount(timeFactor, inputFrames) + 1;
}

void Stretcher::Reset() {
  m_stretcher->reset();
  // Makes the next Process call StartStream_, which sets the ratio, pitch, drop count and level
  // target anew; m_underrunFrames keeps counting across resets.
  m_started = false;
  m_queueHead = 0;
  m_queueFrames = 0;
  std::fill(std::begin(m_lastFrame), std::end(m_lastFrame), 0);
}

void Stretcher::StartStream_(double timeFactor, double pitchFactor) {
  m_ratio = timeFactor;
  m_pitch = pitchFactor;
  m_stretcher->setTimeRatio(timeFactor);
  m_stretcher->setPitchScale(pitchFactor);
  // Rubber Band's own alignment: pad the input, drop the same delay from its output.
  size_t pad = m_stretcher->getPreferredStartPad();
  // Set before the padding is fed, since Feed_ drains and Drain_ discards by this count.
  m_dropFrames = m_stretcher->getStartDelay();
  for (auto& plane : m_inPlanes) {
    std::fill(plane.begin(), plane.end(), 0.0f);
  }
  while (pad > 0) {
    const size_t frames = std::min(pad, kBlockFrames);
    Feed_(m_inPointers.data(), frames);
    pad -= frames;
  }
  // Our latency: the queue begins with that much silence.
  const size_t silence = static_cast<size_t>(OutputFrameCount(timeFactor, m_latency));
  // At 44100 Hz the latency is 4410 input frames; at factor 1.25 that is 5512.5, so 5513 frames of
  // silence. The head is 0 in a new stream, so a plain resize keeps the frames in order.
  const size_t needed = (m_queueFrames + silence) * static_cast<size_t>(m_channels);
  if (m_queue.size() < needed) {
    m_queue.resize(needed * 2);
  }
  for (size_t i = 0; i < silence * static_cast<size_t>(m_channels); ++i) {
    m_queue[(m_queueHead * static_cast<size_t>(m_channels) + m_queueFrames * static_cast<size_t>(m_channels) + i) %
            m_queue.size()] = 0;
  }
  m_queueFrames += silence;
  m_started = true;
  m_levelTarget = -1;
}

void Stretcher::Feed_(const float* const* planes, size_t frames) {
  m_stretcher->process(planes, frames, false);
  Drain_();
}

void Stretcher::Drain_() {
  const size_t channels = static_cast<size_t>(m_channels);
  for (;;) {
    const int available = m_stretcher->available();
    if (available <= 0) {
      return;
    }
    const size_t frames = std::min(static_cast<size_t>(available), m_outPlanes[0].size());
    const size_t got = m_stretcher->retrieve(m_outPointers.data(), frames);
    size_t start = 0;
    if (m_dropFrames > 0) {
      // With 1500 frames to drop and 1024 retrieved, all 1024 go and 476 remain; the next 1024
      // lose 476 and keep 548.
      start = std::min(m_dropFrames, got);
      m_dropFrames -= start;
    }
    const size_t keep = got - start;
    if ((m_queueFrames + keep) * channels > m_queue.size()) {
      // Grow the ring, keeping its order.
      std::vector<int16_t> larger((m_queueFrames + keep) * channels * 2);
      for (size_t i = 0; i < m_queueFrames * channels; ++i) {
        larger[i] = m_queue[(m_queueHead * channels + i) % m_queue.size()];
      }
      m_queue.swap(larger);
      m_queueHead = 0;
    }
    for (size_t f = start; f < got; ++f) {
      const size_t slot = ((m_queueHead + m_queueFrames) * channels) % m_queue.size();
      for (size_t c = 0; c < channels; ++c) {
        // The top is 32767 because a sample of 1.0 scales to 32768, one past int16_t.
        const float value = std::clamp(m_outPlanes[c][f] * 32768.0f, -32768.0f, 32767.0f);
        m_queue[(slot + c) % m_queue.size()] = static_cast<int16_t>(std::lround(value));
      }
      ++m_queueFrames;
    }
    // Without this, output announced but not delivered would keep the loop spinning.
    if (got == 0) {
      return;
    }
  }
}

long long Stretcher::Process(double timeFactor, double pitchFactor, const int16_t* input, int16_t* output,
                             long long inputFrames) {
  const long long wanted = OutputFrameCount(timeFactor, inputFrames);
  if (wanted <= 0) {
    return 0;
  }
  if (!m_started) {
    StartStream_(timeFactor, pitchFactor);
  } else if (pitchFactor != m_pitch) {
    m_pitch = pitchFactor;
    m_stretcher->setPitchScale(pitchFactor);
  }
  // Keep the queue at its level: a queue that grows means Rubber Band gave more
  // than the announced counts took, so stretch a little less, and the reverse.
  // A dead band of a few Rubber Band hops leaves the ratio alone while the level only
  // breathes with the hops; every change of the ratio costs some phase coherence.
  double nudge = 0;
  // Positive when the queue runs low, which raises the ratio and so the output. At 44100 Hz an
  // error just past the dead band, 1025 / 44100 = 0.023, is already clamped to 0.005: a factor of
  // 1.25 becomes 1.25625.
  const double error = m_levelTarget < 0 ? 0 : m_levelTarget - m_levelAverage;
  if (std::fabs(error) > kDeadBandFrames) {
    nudge = std::clamp(error / m_rate, -kMaxNudge, kMaxNudge);
  }
  const double ratio = timeFactor * (1.0 + nudge);
  if (ratio != m_ratio) {
    m_ratio = ratio;
    m_stretcher->setTimeRatio(ratio);
  }

  const size_t channels = static_cast<size_t>(m_channels);
  // Blocks fit the planes and the size given to setMaxProcessSize: 4410 frames go in as 2048, 2048
  // and 314.
  for (long long done = 0; done < inputFrames;) {
    const size_t frames = static_cast<size_t>(std::min<long long>(inputFrames - done, kBlockFrames));
    for (size_t f = 0; f < frames; ++f) {
      for (size_t c = 0; c < channels; ++c) {
        m_inPlanes[c][f] = static_cast<float>(input[(static_cast<size_t>(done) + f) * channels + c]) / 32768.0f;
      }
    }
    Feed_(m_inPointers.data(), frames);
    done += static_cast<long long>(frames);
  }

  size_t handed = 0;
  for (; handed < static_cast<size_t>(wanted) && m_queueFrames > 0; ++handed) {
    const size_t slot = (m_queueHead * channels) % m_queue.size();
    for (size_t c = 0; c < channels; ++c) {
      // slot + c needs no wrap because the ring holds whole frames. m_lastFrame is kept for the
      // loop below, should the queue run dry.
      output[handed * channels + c] = m_lastFrame[c] = m_queue[slot + c];
    }
    m_queueHead = (m_queueHead + 1) % (m_queue.size() / channels);
    --m_queueFrames;
  }
  for (; handed < static_cast<size_t>(wanted); ++handed) {
    for (size_t c = 0; c < channels; ++c) {
      output[handed * channels + c] = m_lastFrame[c];
    }
    ++m_underrunFrames;
  }
  const double level = static_cast<double>(m_queueFrames);
  // The first call only sets the target; afterwards a jump of 1000 frames moves the average by 50,
  // so one uneven call barely shifts it.
  if (m_levelTarget < 0) {
    m_levelTarget = level;
    m_levelAverage = level;
  } else {
    m_levelAverage += (level - m_levelAverage) * kLevelSmoothing;
  }
  return wanted;
}

}  // namespace qarn::ztx
