// Makes the demo's sound effects and their manifest: a door knock and a bell (primary
// effects) and a rain ambience that loops without a seam. Each is synthesised here,
// encoded as stereo Ogg Vorbis and stored scrambled, as installed effect files are
// (every byte combined with the effect file key). The output is the same on every
// build (a fixed noise seed).
//
//   qarn_demo_effects OUTPUT_FOLDER
//
// writes knock.sfx, bell.sfx, rain.sfx and manifest.json into OUTPUT_FOLDER.

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sfx/effect_file_key.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
  explicit Stereo(size_t frames) : left(frames), right(frames) {}
  size_t Frames() const { return left.size(); }
};

// A small deterministic noise source (xorshift), -1 to 1.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : m_state(seed) {}
  float Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<float>(m_state) / 2147483648.0f - 1.0f;
  }

 private:
  std::uint32_t m_state;
};

// Three knocks on a wooden door: a low body thump with a short burst of filtered noise.
Stereo Knock() {
  Stereo out(static_cast<size_t>(kRate * 1.1));
  Noise noise(0x51ed);
  for (double start : {0.02, 0.30, 0.52}) {
    const auto first = static_cast<size_t>(start * kRate);
    float low = 0.0f;
    for (size_t i = 0; first + i < out.Frames() && i < static_cast<size_t>(0.25 * kRate); ++i) {
      const double t = static_cast<double>(i) / kRate;
      low += 0.18f * (noise.Next() - low);  // one-pole low-pass: wood, not hiss
      const double body = std::sin(2 * kPi * 95.0 * t) * std::exp(-t * 38.0);
      const double click = low * std::exp(-t * 90.0);
      const auto value = static_cast<float>(0.55 * body + 0.9 * click);
      out.left[first + i] += value;
      out.right[first + i] += value * 0.92f;
    }
  }
  return out;
}

// A hand bell: inharmonic partials that ring out over two and a half seconds.
Stereo Bell() {
  Stereo out(static_cast<size_t>(kRate * 2.5));
  struct Partial {
    double ratio, gain, decay;
  };
  const Partial partials[] = {{1.0, 0.45, 1.6}, {2.76, 0.22, 2.6}, {5.40, 0.12, 4.0}, {8.93, 0.06, 6.0}};
  const double fundamental = 880.0;
  for (size_t i = 0; i < out.Frames(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double attack = std::min(1.0, t / 0.002);
    double value = 0.0;
    for (const Partial& p : partials)
      value += p.gain * std::sin(2 * kPi * fundamental * p.ratio * t) * std::exp(-t * p.decay);
    out.left[i] = static_cast<float>(attack * value);
    out.right[i] = static_cast<float>(attack * value);
  }
  return out;
}

// Rain: soft band-limited noise with scattered drops, four seconds whose end flows
// into its start (the last half second is cross-faded over the first), so it loops.
Stereo Rain() {
  const size_t frames = static_cast<size_t>(kRate * 4.0);
  const size_t overlap = static_cast<size_t>(kRate * 0.5);
  Stereo raw(frames + overlap);
  Noise noise(0x7a1c);
  float lowL = 0.0f, lowR = 0.0f, bandL = 0.0f, bandR = 0.0f;
  for (size_t i = 0; i < raw.Frames(); ++i) {
    lowL += 0.35f * (noise.Next() - lowL);
    lowR += 0.35f * (noise.Next() - lowR);
    bandL += 0.05f * (lowL - bandL);
    bandR += 0.05f * (lowR - bandR);
    raw.left[i] = 0.35f * (lowL - bandL);
    raw.right[i] = 0.35f * (lowR - bandR);
  }
  Noise drops(0xd409);
  for (int n = 0; n < 90; ++n) {
    const auto at = static_cast<size_t>((drops.Next() * 0.5f + 0.5f) * static_cast<float>(raw.Frames() - 2000));
    const double pitch = 2200.0 + 1500.0 * (drops.Next() * 0.5 + 0.5);
    const float pan = drops.Next() * 0.5f + 0.5f;
    for (size_t i = 0; i < 1800 && at + i < raw.Frames(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const auto value = static_cast<float>(0.12 * std::sin(2 * kPi * pitch * t) * std::exp(-t * 160.0));
      raw.left[at + i] += value * (1.0f - pan);
      raw.right[at + i] += value * pan;
    }
  }
  Stereo out(frames);
  for (size_t i = 0; i < frames; ++i) {
    out.left[i] = raw.left[i];
    out.right[i] = raw.right[i];
  }
  for (size_t i = 0; i < overlap; ++i) {
    const float in = static_cast<float>(i) / static_cast<float>(overlap);
    out.left[i] = raw.left[i] * in + raw.left[frames + i] * (1.0f - in);
    out.right[i] = raw.right[i] * in + raw.right[frames + i] * (1.0f - in);
  }
  return out;
}

// The sound as stereo Ogg Vorbis, in memory.
std::vector<std::uint8_t> EncodeOgg(const Stereo& sound, int serial) {
  std::vector<std::uint8_t> bytes;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, kRate, 0.4f) != 0) {
    vorbis_info_clear(&info);
    throw std::runtime_error("the Vorbis encoder refused its settings");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  auto keepPage = [&] {
    bytes.insert(bytes.end(), page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
  };
  while (ogg_stream_flush(&stream, &page) != 0)
    keepPage();
  size_t done = 0;
  bool ended = false;
  while (!ended) {
    const size_t chunk = std::min<size_t>(4096, sound.Frames() - done);
    if (chunk == 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
      for (size_t i = 0; i < chunk; ++i) {
        buffer[0][i] = std::clamp(sound.left[done + i], -1.0f, 1.0f);
        buffer[1][i] = std::clamp(sound.right[done + i], -1.0f, 1.0f);
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
      done += chunk;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          keepPage();
          if (ogg_page_eos(&page) != 0)
            ended = true;
        }
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return bytes;
}

// Written beside, then renamed: a reader never sees half a file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
      throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

void WriteEffect(const std::filesystem::path& path, const Stereo& sound, int serial) {
  std::vector<std::uint8_t> bytes = EncodeOgg(sound, serial);
  for (auto& byte : bytes)
    byte ^= qarn::audio::kEffectFileKey;
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

constexpr const char* kManifest = R"({
  "metadata": {"version": "1.1", "count": 2, "ambientCount": 1},
  "sfx": [
    {"id": "knock", "name": "Door Knock", "path": "knock.sfx"},
    {"id": "bell", "name": "Hand Bell", "path": "bell.sfx"}
  ],
  "ambient": [
    {"id": "rain", "name": "Rain", "path": "rain.sfx"}
  ]
}
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qarn_demo_effects OUTPUT_FOLDER\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    WriteEffect(folder / "knock.sfx", Knock(), 0x4b01);
    WriteEffect(folder / "bell.sfx", Bell(), 0x4b02);
    WriteEffect(folder / "rain.sfx", Rain(), 0x4b03);
    // The manifest last: it names only files that are already complete.
    WriteFile(folder / "manifest.json", kManifest);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "qarn_demo_effects: " << error.what() << "\n";
    return 1;
  }
}
