#pragma once
// A song's decoded audio, held in memory for the whole life of the song: interleaved
// signed 16-bit little-endian stereo frames. It never changes after loading, so
// reads take no lock and the output's fill thread never waits on them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qarn_audio {

class AudioSampleContent {
 public:
  AudioSampleContent() = default;
  AudioSampleContent(const AudioSampleContent&) = default;
  AudioSampleContent(AudioSampleContent&&) = default;
  AudioSampleContent& operator=(const AudioSampleContent&) = default;
  AudioSampleContent& operator=(AudioSampleContent&&) = default;
  ~AudioSampleContent() = default;

  uint8_t GetBitsPerChannel() const { return m_bitsPerChannel; }
  uint16_t GetChannelCount() const { return m_channelCount; }
  uint32_t GetSampleRateHz() const { return m_sampleRateHz; }
  // Frames.
  uint32_t GetSampleCount() const { return m_sampleCount; }
  // Bytes per frame.
  uint8_t GetBytesPerSample() const;
  uint32_t GetAudioStartOffsetTicks() const { return 0; }

  // Copies up to *frameCount frames from `firstFrame` into `destination`; the count
  // becomes the frames copied (0 at or past the end, or before the start). Returns
  // the bytes copied.
  uint32_t Read(int64_t firstFrame, int64_t* frameCount, void* destination) const;

 private:
  friend std::unique_ptr<AudioSampleContent> CreateAudioSampleContent(const std::string& path,
                                                                      const std::string& keyPath);
  friend std::unique_ptr<AudioSampleContent> CreateAudioSampleContentFromPcm(std::vector<uint8_t> pcm,
                                                                             uint16_t channelCount,
                                                                             uint32_t sampleRateHz,
                                                                             const std::string& sourcePath);

  std::vector<uint8_t> m_pcm;
  uint8_t m_bitsPerChannel = 0;
  uint16_t m_channelCount = 0;
  uint32_t m_sampleRateHz = 0;
  uint32_t m_sampleCount = 0;
  std::string m_sourcePath;
};

// Loads and decodes the song file at `path` (plain or enciphered; the key path names
// the show's key file). The output plays stereo only: mono audio is made stereo
// here, and audio of more channels is refused with AudioSampleContentError. File
// errors are AudioSampleContentError, stream errors OggVorbisDecodeError; the
// security library's errors pass through.
std::unique_ptr<AudioSampleContent> CreateAudioSampleContent(const std::string& path, const std::string& keyPath);

// Content over PCM already in memory (interleaved signed 16-bit little-endian frames
// of `channelCount` channels), as generated audio for tests and benchmarks. Mono is
// made stereo as for files; more channels throw AudioSampleContentError.
std::unique_ptr<AudioSampleContent> CreateAudioSampleContentFromPcm(std::vector<uint8_t> pcm, uint16_t channelCount,
                                                                    uint32_t sampleRateHz,
                                                                    const std::string& sourcePath = {});

}  // namespace qarn_audio
