/*
 * Turns an audio file or ready PCM into stereo frames held in memory, and copies runs of them out
 * on request. A file goes through ReadAudioFile and OggVorbisDecoder; ready PCM skips both and is
 * taken to be 16-bit. Either way mono is doubled, and any channel count but one or two is refused
 * before the PCM is stored.
 */
#include "audio/audio_sample_content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/audio_errors.h"
#include "audio/audio_file.h"
#include "audio/ogg_vorbis_decoder.h"
#include "kit/format.h"

namespace qarn_audio {
namespace {

// Every sample of a mono stream goes to both channels of a stereo frame.
std::vector<uint8_t> MonoToStereo(const std::vector<uint8_t>& mono) {
  std::vector<uint8_t> stereo(mono.size() * 2);
  // Steps by one 2-byte sample: bytes A B become A B A B. An odd last byte is not copied, and its
  // place in the output stays zero.
  for (size_t in = 0, out = 0; in + 1 < mono.size(); in += 2, out += 4) {
    stereo[out] = stereo[out + 2] = mono[in];
    stereo[out + 1] = stereo[out + 3] = mono[in + 1];
  }
  return stereo;
}

}  // namespace

uint8_t AudioSampleContent::GetBytesPerSample() const {
  return static_cast<uint8_t>(m_bitsPerChannel / 8 * static_cast<uint8_t>(m_channelCount));
}

uint32_t AudioSampleContent::Read(int64_t firstFrame, int64_t* frameCount, void* destination) const {
  // A position before the start would copy from outside the PCM.
  if (firstFrame < 0 || firstFrame >= static_cast<int64_t>(m_sampleCount) || *frameCount <= 0) {
    *frameCount = 0;
    return 0;
  }
  // A default-made object has a frame size of 0 but also 0 frames, so it has returned above and
  // never reaches the division below.
  const size_t bytesPerFrame = GetBytesPerSample();
  // The byte count must fit the 32-bit result.
  const int64_t maxFrames = static_cast<int64_t>(UINT32_MAX / bytesPerFrame);
  *frameCount = std::min({*frameCount, static_cast<int64_t>(m_sampleCount) - firstFrame, maxFrames});
  // With 1000 stereo 16-bit frames, asking for 256 from frame 900 gives 100 frames: 400 bytes,
  // copied from byte 3600.
  const size_t bytes = static_cast<size_t>(*frameCount) * bytesPerFrame;
  std::memcpy(destination, m_pcm.data() + static_cast<size_t>(firstFrame) * bytesPerFrame, bytes);
  return static_cast<uint32_t>(bytes);
}

std::unique_ptr<AudioSampleContent> CreateAudioSampleContent(const std::string& path, const std::string& keyPath) {
  auto content = std::make_unique<AudioSampleContent>();
  content->m_sourcePath = path;
  std::vector<uint8_t> pcm;
  {
    // The inner block frees the file's bytes and the decoder before mono audio is doubled, which
    // needs a second buffer.
    const std::vector<uint8_t> ogg = ReadAudioFile(path, keyPath);
    OggVorbisDecoder decoder(ogg.data(), static_cast<int64_t>(ogg.size()));
    // Must run before the frame count is read below.
    pcm = decoder.Decode();
    content->m_bitsPerChannel = decoder.BitsPerChannel();
    content->m_channelCount = decoder.ChannelCount();
    content->m_sampleRateHz = decoder.SampleRateHz();
    content->m_sampleCount = decoder.SampleCount();
  }
  // The output steps through its buffers in stereo 16-bit frames; anything else would
  // run past the end of them.
  if (content->m_channelCount == 1) {
    pcm = MonoToStereo(pcm);
    // The frame count stays as it is: doubling makes each frame wider, not more of them.
    content->m_channelCount = 2;
  } else if (content->m_channelCount != 2) {
    throw AudioSampleContentError(
        kit::format("Audio file %s has %d channels; only mono and stereo audio can be played.", path.c_str(),
                    static_cast<int>(content->m_channelCount)));
  }
  content->m_pcm = std::move(pcm);
  return content;
}

std::unique_ptr<AudioSampleContent> CreateAudioSampleContentFromPcm(std::vector<uint8_t> pcm, uint16_t channelCount,
                                                                    uint32_t sampleRateHz,
                                                                    const std::string& sourcePath) {
  auto content = std::make_unique<AudioSampleContent>();
  content->m_sourcePath = sourcePath;
  content->m_bitsPerChannel = 16;
  content->m_sampleRateHz = sampleRateHz;
  if (channelCount == 1) {
    pcm = MonoToStereo(pcm);
    channelCount = 2;
  } else if (channelCount != 2) {
    throw AudioSampleContentError(kit::format("Audio %s has %d channels; only mono and stereo audio can be played.",
                                              sourcePath.c_str(), static_cast<int>(channelCount)));
  }
  content->m_channelCount = channelCount;
  // A partial last frame is cut off so that the count and the bytes agree: 10 bytes give 2 frames
  // and 8 bytes kept.
  content->m_sampleCount = static_cast<uint32_t>(pcm.size() / 4);
  pcm.resize(static_cast<size_t>(content->m_sampleCount) * 4);
  content->m_pcm = std::move(pcm);
  return content;
}

}  // namespace qarn_audio
