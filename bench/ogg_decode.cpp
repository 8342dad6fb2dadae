// ogg_decode FILE [--key KEY_FILE] [--output PCM_FILE] [--repeat N]
//
// Decodes a song or effect file (plain Ogg Vorbis, or enciphered with the show key
// in KEY_FILE) to raw signed 16-bit little-endian PCM in the stream's own channel
// layout, on standard output or into PCM_FILE, and reports the decode speed as a
// multiple of real time. The PCM is the decoder's own output, so it can be compared
// byte for byte with other decoders'.
//
// Beside it, in the same run, the same bytes go through a bare libvorbisfile loop
// (ov_read into a buffer allocated and touched beforehand): the library's own speed
// on this machine at this moment. Each is run N times (3 by default), alternately, and
// the best run of each counts:
//
//   ours_xrt=… bare_xrt=… ratio=…
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/ogg_vorbis_decoder.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ogg_decode FILE [--key KEY_FILE] [--output PCM_FILE] [--repeat N]\n");
  return 2;
}

bool WriteAll(int descriptor, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// Through a temporary file beside the target, so a failed write leaves no half file.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string temporary = folder + ".ogg_decode-XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    return false;
  }
  // mkstemp makes the file private; the PCM gets the modes any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = fchmod(descriptor, 0666 & ~mask) == 0 && WriteAll(descriptor, bytes) && fsync(descriptor) == 0;
  if (close(descriptor) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

// A device, a pipe or a socket is written as it is: replacing it with a file would
// break it for everyone (a root run given /dev/null would replace the device).
bool WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
    return WriteFileReplacing(path, bytes);
  }
  const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  const bool written = WriteAll(descriptor, bytes);
  const int error = errno;
  if (close(descriptor) != 0 || !written) {
    errno = written ? errno : error;
    return false;
  }
  return true;
}

// The bare library: libvorbisfile over the same bytes in memory, read in order as
// the decoder reads them (a seekable stream decodes more slowly), ov_read straight
// into `out`, which is allocated and touched before the clock starts.
struct Memory {
  const uint8_t* data;
  long size;
  long position;
};

size_t ReadMemory(void* destination, size_t size, size_t count, void* source) {
  auto* memory = static_cast<Memory*>(source);
  const size_t bytes = std::min(size * count, static_cast<size_t>(memory->size - memory->position));
  std::memcpy(destination, memory->data + memory->position, bytes);
  memory->position += static_cast<long>(bytes);
  return bytes;
}

// Seconds the bare loop takes; the PCM bytes it produced in `produced`.
double BareDecode(const std::vector<uint8_t>& ogg, std::vector<char>& out, size_t& produced) {
  const auto start = std::chrono::steady_clock::now();
  Memory memory{ogg.data(), static_cast<long>(ogg.size()), 0};
  OggVorbis_File file;
  if (ov_open_callbacks(&memory, &file, nullptr, 0, ov_callbacks{ReadMemory, nullptr, nullptr, nullptr}) != 0) {
    throw std::runtime_error("the bare loop cannot open the stream");
  }
  produced = 0;
  int link = 0;
  for (;;) {
    const size_t room = std::min<size_t>(out.size() - produced, std::numeric_limits<int>::max());
    if (room == 0)
      break;
    const long result = ov_read(&file, out.data() + produced, static_cast<int>(room), 0, 2, 1, &link);
    if (result == OV_HOLE)
      continue;
    if (result <= 0)
      break;
    produced += static_cast<size_t>(result);
  }
  ov_clear(&file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, keyPath, outputPath;
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--key" || arg == "--output") && i + 1 < argc) {
      (arg == "--key" ? keyPath : outputPath) = argv[++i];
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
      if (repeat < 1)
        return Usage();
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
    const auto readStart = std::chrono::steady_clock::now();
    const std::vector<uint8_t> ogg = qarn_audio::ReadAudioFile(input, keyPath);
    const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();

    std::vector<uint8_t> pcm;
    uint32_t frames = 0, rate = 0;
    unsigned channels = 0;
    double ours = std::numeric_limits<double>::infinity();
    double bare = std::numeric_limits<double>::infinity();
    std::vector<char> bareOut;
    for (int run = 0; run < repeat; ++run) {
      pcm.clear();
      pcm.shrink_to_fit();
      const auto start = std::chrono::steady_clock::now();
      qarn_audio::OggVorbisDecoder decoder(ogg.data(), static_cast<int64_t>(ogg.size()));
      pcm = decoder.Decode();
      ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      frames = decoder.SampleCount();
      rate = decoder.SampleRateHz();
      channels = decoder.ChannelCount();

      if (bareOut.size() != pcm.size() + 65536)
        bareOut.assign(pcm.size() + 65536, 1);
      size_t produced = 0;
      bare = std::min(bare, BareDecode(ogg, bareOut, produced));
      if (produced != pcm.size() || std::memcmp(bareOut.data(), pcm.data(), produced) != 0) {
        std::fprintf(stderr, "ogg_decode: the bare loop made other PCM (%zu bytes against %zu)\n", produced,
                     pcm.size());
        return 1;
      }
    }

    const bool toStdout = outputPath.empty();
    if (toStdout ? !WriteAll(STDOUT_FILENO, pcm) : !WriteOutput(outputPath, pcm)) {
      std::fprintf(stderr, "ogg_decode: cannot write the PCM: %s\n", std::strerror(errno));
      return 1;
    }
    const double audioSeconds = rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
    std::FILE* report = toStdout ? stderr : stdout;
    std::fprintf(report, "%s: %u frames, %u channels, %u Hz: %.2f s of audio; read in %.3f s, decoded in %.3f s\n",
                 input.c_str(), frames, channels, rate, audioSeconds, readSeconds, ours);
    std::fprintf(report, "ours_xrt=%.1f bare_xrt=%.1f ratio=%.3f\n", ours > 0 ? audioSeconds / ours : 0.0,
                 bare > 0 ? audioSeconds / bare : 0.0, ours > 0 ? bare / ours : 0.0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ogg_decode: %s\n", error.what());
    return 1;
  }
  return 0;
}
