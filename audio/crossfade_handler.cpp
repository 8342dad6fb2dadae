/*
 * Blends old audio into new, either in one go or spread over several reads. The free functions do
 * the arithmetic; CrossfadeHandler supplies the old audio from its fade-out buffer and pads it
 * with silence where it is short. A fade longer than one read leaves its length and progress in
 * the shared FadeState, and the next DoCrossfadeToBuffer call carries on from there.
 * SetBytesPerFrame has to come before the buffers are filled.
 */
#include "audio/crossfade_handler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qarn_audio {

namespace {
constexpr int kChannels = 2;

int16_t Mix(int16_t oldSample, int16_t newSample, double x) {
  // With old 100, new 200 and x 0.25 this gives 75 + 50 = 125. As x stays from 0 to below 1, the
  // result fits 16 bits and the cast loses nothing.
  return static_cast<int16_t>(std::lround(oldSample * (1.0 - x) + newSample * x));
}
}  // namespace

void DoCrossfade(const int16_t* oldFrames, const int16_t* newFrames, int16_t* destination, long long frames) {
  if (frames <= 0) {
    return;
  }
  const double step = 1.0 / static_cast<double>(frames);
  for (long long i = 0; i < frames; ++i) {
    // Four frames get x = 0, 0.25, 0.5 and 0.75: the first is purely old, and purely new audio
    // begins with the frame after the fade.
    const double x = static_cast<double>(i) * step;
    for (int c = 0; c < kChannels; ++c) {
      destination[i * kChannels + c] = Mix(oldFrames[i * kChannels + c], newFrames[i * kChannels + c], x);
    }
  }
}

void DoPartialCrossfade(const int16_t* oldFrames, const int16_t* newFrames, int16_t* destination, long long total,
                        long long first, long long end) {
  if (total <= 0) {
    return;
  }
  const double step = 1.0 / static_cast<double>(total);
  // Old audio is read at k, counted from the start of the whole fade, while new audio and
  // destination are read from 0 for this call. With total 400, first 100 and end 200, x runs from
  // 0.25 to 0.4975 over old frames 100 to 199 and new frames 0 to 99.
  for (long long k = first, out = 0; k < end; ++k, ++out) {
    const double x = static_cast<double>(k) * step;
    for (int c = 0; c < kChannels; ++c) {
      destination[out * kChannels + c] = Mix(oldFrames[k * kChannels + c], newFrames[out * kChannels + c], x);
    }
  }
}

CrossfadeHandler::CrossfadeHandler(FadeState& fade) : m_fade(fade) {}

void CrossfadeHandler::SetBytesPerFrame(uint32_t bytes) {
  m_fadeOut.SetBytesPerFrame(bytes);
  m_fadeIn.SetBytesPerFrame(bytes);
  m_zeros.SetBytesPerFrame(bytes);
  m_fadeOut.ClearAndReserve(kDspChangeFadeFrames);
  m_fadeIn.ClearAndReserve(kDspChangeFadeFrames);
}

void CrossfadeHandler::FillFadeOutBufferWithZeros() {
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned one.
  const uint32_t frames = static_cast<uint32_t>(std::max(0LL, m_fade.fadeOutSampleCount.GetScaled()));
  m_fadeOut.SetFrameCount(frames);
  m_fadeOut.ZeroFrom(0);
}

void CrossfadeHandler::FillFadeInBufferWithZeros() {
  const uint32_t frames = static_cast<uint32_t>(std::max(0LL, m_fade.fadeInSampleCount.GetScaled()));
  m_fadeIn.SetFrameCount(frames);
  m_fadeIn.ZeroFrom(0);
}

void CrossfadeHandler::DoCrossfade(int16_t* destination, long long frames) {
  // Either buffer may hold fewer frames than asked: the missing ones are silence.
  const uint32_t count = static_cast<uint32_t>(std::max(0LL, frames));
  const uint32_t outFrames = m_fadeOut.GetFrameCount();
  const uint32_t inFrames = m_fadeIn.GetFrameCount();
  // Grown just for this call: with 300 frames held and 400 asked, frames 300 to 399 become zeros,
  // and the count goes back to 300 after the mix.
  m_fadeOut.SetFrameCount(std::max(outFrames, count));
  m_fadeOut.ZeroFrom(outFrames);
  m_fadeIn.SetFrameCount(std::max(inFrames, count));
  m_fadeIn.ZeroFrom(inFrames);
  qarn_audio::DoCrossfade(m_fadeOut.Samples(), m_fadeIn.Samples(), destination, frames);
  m_fadeOut.SetFrameCountWithoutGrowing(outFrames);
  m_fadeIn.SetFrameCountWithoutGrowing(inFrames);
}

long long CrossfadeHandler::DoCrossfadeToBuffer(long long framesToWrite, long long sourceOffset, long long fadeLength,
                                                int16_t* destination, const int16_t* source) {
  const int16_t* newFrames = source + sourceOffset * kChannels;
  long long faded = 0;
  // Sized for the whole fade and not for this read, because later reads index the same buffer
  // further on; the larger count is therefore kept.
  auto oldAudio = [this](long long total) {
    // The old audio of the whole fade; frames it lacks are silence.
    const uint32_t have = m_fadeOut.GetFrameCount();
    if (static_cast<long long>(have) < total) {
      m_fadeOut.SetFrameCount(static_cast<uint32_t>(total));
      m_fadeOut.ZeroFrom(have);
    }
    return m_fadeOut.Samples();
  };
  if (m_fade.shouldDoPartialCrossfade) {
    const long long total = m_fade.totalFadeSampleCount;
    const long long done = m_fade.partialFadeSampleIndex;
    // While a fade is under way fadeLength is ignored. With total 1000, 960 done and 480 to write,
    // 40 frames are faded and the other 440 are copied below.
    faded = std::min(framesToWrite, total - done);
    DoPartialCrossfade(oldAudio(total), newFrames, destination, total, done, done + faded);
    if (done + faded >= total) {
      m_fade.ResetPartialFade();
    } else {
      m_fade.partialFadeSampleIndex = done + faded;
    }
  } else if (fadeLength > 0 && framesToWrite < fadeLength) {
    // The read is too short for the fade: 480 frames of a 1000-frame fade are mixed now, and the
    // stored index 480 tells the next read where to go on.
    m_fade.shouldDoPartialCrossfade = true;
    m_fade.totalFadeSampleCount = fadeLength;
    faded = framesToWrite;
    DoPartialCrossfade(oldAudio(fadeLength), newFrames, destination, fadeLength, 0, faded);
    m_fade.partialFadeSampleIndex = faded;
  } else if (fadeLength > 0) {
    faded = fadeLength;
    qarn_audio::DoCrossfade(oldAudio(fadeLength), newFrames, destination, fadeLength);
  }
  if (framesToWrite > faded) {
    // memmove and not memcpy, since source and destination may overlap.
    std::memmove(destination + faded * kChannels, newFrames + faded * kChannels,
                 static_cast<size_t>(framesToWrite - faded) * kChannels * sizeof(int16_t));
  }
  return faded;
}

}  // namespace qarn_audio
