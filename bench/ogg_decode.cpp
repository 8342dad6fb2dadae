// ogg_decode FILE [--key KEY_FILE] [--output PCM_FILE]
//
// Decodes a song or effect file (plain Ogg Vorbis, or enciphered with the show key
// in KEY_FILE) to raw signed 16-bit little-endian PCM in the stream's own channel
// layout, on standard output or into PCM_FILE, and reports how many times faster
// than real time reading, deciphering and decoding ran. The PCM is the decoder's own
// output, so it can be compared byte for byte with other decoders'.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/ogg_vorbis_decoder.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ogg_decode FILE [--key KEY_FILE] [--output PCM_FILE]\n");
  return 2;
}

bool WriteAll(std::FILE* file, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

// Through a temporary file beside the target, so a failed write leaves no half file.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string temporary = folder + (slash == std::string::npos ? "/" : "") + ".ogg_decode-XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    return false;
  }
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    close(descriptor);
    unlink(temporary.c_str());
    return false;
  }
  // mkstemp makes the file private; the PCM gets the modes any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = fchmod(descriptor, 0666 & ~mask) == 0 && WriteAll(file, bytes) && fsync(descriptor) == 0;
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, keyPath, outputPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--key" || arg == "--output") && i + 1 < argc) {
      (arg == "--key" ? keyPath : outputPath) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      input = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty()) {
    return Usage();
  }

  try {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> ogg = qarn_audio::ReadAudioFile(input, keyPath);
    qarn_audio::OggVorbisDecoder decoder(ogg.data(), static_cast<int64_t>(ogg.size()));
    const std::vector<uint8_t> pcm = decoder.Decode();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const bool toStdout = outputPath.empty();
    if (toStdout ? !WriteAll(stdout, pcm) : !WriteFileReplacing(outputPath, pcm)) {
      std::fprintf(stderr, "ogg_decode: cannot write the PCM: %s\n", std::strerror(errno));
      return 1;
    }
    const double audioSeconds =
        decoder.SampleRateHz() == 0 ? 0.0 : static_cast<double>(decoder.SampleCount()) / decoder.SampleRateHz();
    std::fprintf(toStdout ? stderr : stdout,
                 "%s: %u frames, %u channels, %u Hz: %.2f s of audio decoded in %.3f s, %.1fx real time\n",
                 input.c_str(), decoder.SampleCount(), static_cast<unsigned>(decoder.ChannelCount()),
                 decoder.SampleRateHz(), audioSeconds, seconds, seconds > 0 ? audioSeconds / seconds : 0.0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ogg_decode: %s\n", error.what());
    return 1;
  }
  return 0;
}
