#pragma once
// Ogg Vorbis streams made at test time: a sine of known length, and page surgery to
// damage a stream the way a lost page would.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qarn_audio::test {

// `frames` frames of a 440 Hz sine (a different pitch per channel), encoded at VBR
// quality `quality`, as one logical stream with that serial number. Concatenated
// streams of different serials make a chained stream.
std::vector<uint8_t> EncodeSine(int channels, long sampleRateHz, long frames, float quality = 0.4f,
                                int serial = 0x5151);

// Start offset and length of each Ogg page, in order.
struct OggPage {
  size_t offset;
  size_t size;
};
std::vector<OggPage> SplitOggPages(const std::vector<uint8_t>& ogg);

// The stream without page `index`.
std::vector<uint8_t> RemoveOggPage(const std::vector<uint8_t>& ogg, size_t index);

}  // namespace qarn_audio::test
