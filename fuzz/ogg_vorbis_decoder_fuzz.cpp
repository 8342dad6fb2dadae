// Song and effect files come from show downloads and disks: whatever bytes they
// hold (or deciphering with a wrong key makes of them), the decoder must answer with
// its error or with PCM that matches its own counts.
#include <cstddef>
#include <cstdint>

#include "audio/audio_errors.h"
#include "audio/ogg_vorbis_decoder.h"
#include "kit/cout_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    kit::SetLineSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  try {
    qarn_audio::OggVorbisDecoder decoder(data, static_cast<int64_t>(size));
    const std::vector<uint8_t> pcm = decoder.Decode();
    const uint64_t frameBytes = uint64_t{decoder.BitsPerChannel()} / 8 * decoder.ChannelCount();
    if (decoder.BitsPerChannel() != 16 || decoder.ChannelCount() == 0 ||
        pcm.size() / frameBytes != decoder.SampleCount()) {
      __builtin_trap();
    }
  } catch (const qarn_audio::OggVorbisDecodeError&) {
  }
  return 0;
}
