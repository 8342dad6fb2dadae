// Makes the demo's sound effects and their manifest: a door knock and a bell (primary
// effects) and a rain ambience that loops without a seam. Each is synthesised here,
// encoded as stereo Ogg Vorbis and stored scrambled, as installed effect files are
// (every byte combined with the effect file key). The output is the same on every
// build (a fixed noise seed).
//
//   qarn_demo_effects OUTPUT_FOLDER
//
// writes knock.sfx, bell.sfx, rain.sfx and manifest.json into OUTPUT_FOLDER.


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "demo/vorbis_encode.h"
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
// The encoder takes samples in -1..1; the sounds are mixed without a limiter.
std::vector<std::uint8_t> EncodeOgg(const Stereo& sound, int serial) {
  auto clamped = [](std::vector<float> samples) {
    for (float& sample : samples)
      sample = std::clamp(sample, -1.0f, 1.0f);
    return samples;
  };
  const std::vector<float> left = clamped(sound.left);
  const std::vector<float> right = clamped(sound.right);
  return qarn::demo::EncodeVorbis({&left, &right}, kRate, 0.4f, serial);
}

void WriteEffect(const std::filesystem::path& path, const Stereo& sound, int serial) {
  std::vector<std::uint8_t> bytes = EncodeOgg(sound, serial);
  for (auto& byte : bytes)
    byte ^= qarn::audio::kEffectFileKey;
  qarn::demo::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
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
    qarn::demo::WriteWholeFile(folder / "manifest.json", kManifest);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "qarn_demo_effects: " << error.what() << "\n";
    return 1;
  }
}
