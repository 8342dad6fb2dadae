/*
 * Works out the lengths of a block's fade, each held as a count that pairs output frames with a
 * tempo scale. The two sides of a crossfade are matched by output frames, as they are heard
 * together, so their content lengths differ when their scales do. A crossfade in progress has a
 * reset of its own, apart from the fade's other settings, and so can outlive a block.
 */
#include "audio/fade_state.h"

#include <algorithm>
#include <cmath>

#include "audio/buffer_handler.h"

namespace qarn_audio {

SampleCountBase OutputFramesAt(long long outputFrames, long double scale) {
  SampleCountBase count(0, scale);
  count.SetScaled(outputFrames);
  return count;
}

void FadeState::ResetFullFade() {
  mode = FadeMode::None;
  fadeInSampleIndex = 0;
  fadeInSampleCount = SampleCountBase(0, 1.0L);
  samplesUntilFade = SampleCountBase(0, 1.0L);
  fadeInTempoScale = 1.0L;
  fadeInPitchShift = 0;
  shouldFadeIn = false;
}

void FadeState::ResetPartialFade() {
  shouldDoPartialCrossfade = false;
  partialFadeSampleIndex = 0;
  totalFadeSampleCount = 0;
}

void FadeState::UpdateFadeInSampleCount() {
  fadeInSampleCount = OutputFramesAt(fadeOutSampleCount.GetScaled(), fadeInTempoScale);
}

void FadeState::UpdateFadeOutSampleCount() {
  fadeOutSampleCount = OutputFramesAt(fadeInSampleCount.GetScaled(), fadeOutSampleCount.GetScale());
}

bool FadeState::GetShouldDoFade() const {
  if (mode == FadeMode::SeekFadeInDsp) {
    return fadeInToDspUsedFadeIn;
  }
  return mode != FadeMode::None || shouldDoPartialCrossfade;
}

bool FadeState::GetFadeInNeedsDsp() const { return TempoScalesDiffer(fadeInTempoScale, 1.0L) || fadeInPitchShift != 0; }

bool FadeState::GetIsLookAhead() const { return mode == FadeMode::SeekFadeInJump || mode == FadeMode::LookAheadJump; }

void FadeState::AdjustForShortSampleCount(long long shortfall) {
  if (shortfall <= 0) {
    return;
  }
  // With 100 frames before the fade and a shortfall of 150, the lead falls to 0 and a fade of 441
  // shrinks to 391.
  const long long until = samplesUntilFade.GetScaled() - shortfall;
  if (until >= 0) {
    samplesUntilFade = OutputFramesAt(until, samplesUntilFade.GetScale());
    return;
  }
  samplesUntilFade = OutputFramesAt(0, samplesUntilFade.GetScale());
  const long long fade = std::max(0LL, fadeOutSampleCount.GetScaled() + until);
  fadeOutSampleCount = OutputFramesAt(fade, fadeOutSampleCount.GetScale());
  UpdateFadeInSampleCount();
}

}  // namespace qarn_audio
