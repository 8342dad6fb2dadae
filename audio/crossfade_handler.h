#pragma once
// The two buffers of a crossfade (the audio fading out and the audio fading in) and
// the linear crossfade over stereo 16-bit frames. Each output sample is
// round(old x (1 - x) + new x x), so it always lies between its two inputs.

#include <cstdint>

#include "audio/dsp_buffer.h"
#include "audio/fade_state.h"

namespace qarn_audio {

// Crossfades n frames, x = i / n for frame i.
void DoCrossfade(const int16_t* oldFrames, const int16_t* newFrames, int16_t* destination, long long frames);
// Frames a to b - 1 of a crossfade of `total` frames, x = k / total; `oldFrames`
// and `newFrames` are indexed by k, `destination` from its start.
void DoPartialCrossfade(const int16_t* oldFrames, const int16_t* newFrames, int16_t* destination, long long total,
                        long long first, long long end);

class CrossfadeHandler {
 public:
  explicit CrossfadeHandler(FadeState& fade);

  void SetBytesPerFrame(uint32_t bytes);
  void FillFadeOutBufferWithZeros();
  void FillFadeInBufferWithZeros();
  void SetFadeOutBufferToDefaultSize() { m_fadeOut.SetFrameCount(0); }
  DspBuffer& FadeOut() { return m_fadeOut; }
  DspBuffer& FadeIn() { return m_fadeIn; }

  // Crossfades `frames` frames from the fade-out buffer into the fade-in buffer.
  void DoCrossfade(int16_t* destination, long long frames);
  // Writes `framesToWrite` frames of `source` (from `sourceOffset`) to `destination`,
  // the first ones crossfaded from the fade-out buffer over `fadeLength` frames (or
  // continuing a crossfade begun by an earlier read). Returns the frames crossfaded.
  long long DoCrossfadeToBuffer(long long framesToWrite, long long sourceOffset, long long fadeLength,
                                int16_t* destination, const int16_t* source);

 private:
  FadeState& m_fade;
  DspBuffer m_fadeOut{"FadeOutBuffer"};
  DspBuffer m_fadeIn{"FadeInBuffer"};
  DspBuffer m_zeros{"ZeroBuffer"};
};

}  // namespace qarn_audio
