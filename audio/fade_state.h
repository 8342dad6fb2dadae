#pragma once
// The filter's fade of the current read: which kind (FadeMode), how long, and the
// crossfade that runs on over several reads when a block is shorter than the fade.

#include "audio/sample_count_base.h"

namespace qarn_audio {

enum class FadeMode : int {
  None = 0,
  SeekFadeIn = 1,      // a seek while not playing: fade in from silence
  SeekFadeInJump = 2,  // the same, and the block ends at a jump (look-ahead)
  SeekFadeInDsp = 3,   // a seek while not playing onto other tempo or pitch
  LookAheadJump = 4,   // playing, the block ends at a jump
  PostJump = 5,        // a jump (not vamp, repeat or cut) has just been taken
  DspChange = 6,       // the tempo scale or transposition changed
};

// 10 ms at 44.1 kHz, in output frames.
inline constexpr long long kFadeFrames = 441;
inline constexpr long long kDspChangeFadeFrames = 882;
// Near a song's start the fade-in before a jump target is at most this long.
inline constexpr long long kMaxStartFadeInFrames = 200;

class FadeState {
 public:
  void ResetFullFade();
  void ResetPartialFade();
  void UpdateFadeInSampleCount();
  void UpdateFadeOutSampleCount();
  bool GetShouldDoFade() const;
  bool GetFadeInNeedsDsp() const;
  bool GetIsLookAhead() const;
  // The output asked for `shortfall` fewer frames than the block had room for.
  void AdjustForShortSampleCount(long long shortfall);

  FadeMode mode = FadeMode::None;
  long long fadeInSampleIndex = 0;
  SampleCountBase fadeInSampleCount;
  SampleCountBase fadeOutSampleCount;
  SampleCountBase samplesUntilFade;
  long double fadeInTempoScale = 1.0L;
  int fadeInPitchShift = 0;
  bool shouldDoPartialCrossfade = false;
  long long partialFadeSampleIndex = 0;
  long long totalFadeSampleCount = 0;
  bool shouldFadeIn = false;
  bool fadeInToDspUsedFadeIn = true;
};

// A count of `outputFrames` output frames at `scale`, exactly 0 when it rounds to 0.
SampleCountBase OutputFramesAt(long long outputFrames, long double scale);

}  // namespace qarn_audio
