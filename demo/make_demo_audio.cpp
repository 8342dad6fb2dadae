// Renders a demo song's Standard MIDI File to Ogg Vorbis with a small synthesiser of
// its own, so the demo show can be played as audio too. Pitched notes are sines with
// a few harmonics and a short attack and release; drum notes are decaying noise
// bursts (a low thump for bass drums). The audio follows the file's tempo map and
// lasts exactly from tick 0 to the last track's end, so it stays in step with the
// show's ticks. The output is the same on every build (a fixed noise seed).
//
//   qarn_demo_audio MIDI_FILE OUTPUT.ogg


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "demo/vorbis_encode.h"
#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_reader.h"

namespace {

namespace mf = qarn::midifile;

constexpr int kRate = 44100;
constexpr std::uint8_t kDrumChannel = 9;

// Seconds at each tick from the file's tempo changes (120 quarters a minute before the first).
class TempoMap {
 public:
  explicit TempoMap(const mf::MidiFile& file) : m_ticksPerQuarter(file.ticksPerQuarter) {
    std::map<std::uint32_t, std::uint32_t> changes{{0, 500000}};
    for (const mf::MidiTrack& track : file.tracks) {
      for (const mf::MidiEvent& event : track.events) {
        if (event.IsMeta(mf::kMetaTempo))
          changes[event.tick] = event.MicrosecondsPerQuarter();
      }
    }
    double seconds = 0.0;
    std::uint32_t previousTick = 0;
    std::uint32_t previousUs = 500000;
    for (const auto& [tick, us] : changes) {
      seconds += static_cast<double>(tick - previousTick) * previousUs / 1e6 / m_ticksPerQuarter;
      m_points.push_back({tick, seconds, us});
      previousTick = tick;
      previousUs = us;
    }
  }
  double Seconds(std::uint32_t tick) const {
    auto point = std::upper_bound(m_points.begin(), m_points.end(), tick,
                                  [](std::uint32_t t, const Point& p) { return t < p.tick; });
    --point;
    return point->seconds + static_cast<double>(tick - point->tick) * point->us / 1e6 / m_ticksPerQuarter;
  }

 private:
  struct Point {
    std::uint32_t tick;
    double seconds;
    std::uint32_t us;
  };
  unsigned m_ticksPerQuarter;
  std::vector<Point> m_points;
};

struct Note {
  double start;
  double end;
  int key;
  int velocity;
  bool drum;
};

std::vector<Note> CollectNotes(const mf::MidiFile& file, const TempoMap& tempo) {
  std::vector<Note> notes;
  for (const mf::MidiTrack& track : file.tracks) {
    std::map<int, std::pair<std::uint32_t, int>> sounding;  // channel * 128 + key -> (tick, velocity)
    for (const mf::MidiEvent& event : track.events) {
      if (!event.IsVoice())
        continue;
      const int id = event.Channel() * 128 + event.data.at(0);
      if (event.IsNoteOn()) {
        sounding[id] = {event.tick, event.data[1]};
      } else if (event.IsNoteOff()) {
        auto found = sounding.find(id);
        if (found == sounding.end())
          continue;
        notes.push_back({tempo.Seconds(found->second.first), tempo.Seconds(event.tick), event.data[0],
                         found->second.second, event.Channel() == kDrumChannel});
        sounding.erase(found);
      }
    }
  }
  return notes;
}

void Render(const Note& note, std::vector<float>& out) {
  const auto first = static_cast<long>(note.start * kRate);
  const double gain = 0.08 * note.velocity / 127.0;
  if (note.drum) {
    // A decaying noise burst; bass drums (35, 36) a falling low sine.
    std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(first);
    const long length = kRate / 8;
    for (long i = 0; i < length && first + i < static_cast<long>(out.size()); ++i) {
      const double envelope = std::exp(-static_cast<double>(i) / (kRate / 40.0));
      double value = 0.0;
      if (note.key == 35 || note.key == 36) {
        value = std::sin(2 * M_PI * (60.0 - 20.0 * i / length) * i / kRate) * 2.0;
      } else {
        seed = seed * 1664525u + 1013904223u;
        value = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5);
      }
      out[first + i] += static_cast<float>(gain * envelope * value);
    }
    return;
  }
  const double hz = 440.0 * std::pow(2.0, (note.key - 69) / 12.0);
  const auto last = static_cast<long>(note.end * kRate);
  const long release = kRate / 20;
  for (long i = first; i < last + release && i < static_cast<long>(out.size()); ++i) {
    const double t = static_cast<double>(i - first) / kRate;
    double envelope = std::min(1.0, t * 200.0) * std::exp(-t * 1.5);
    if (i >= last)
      envelope *= 1.0 - static_cast<double>(i - last) / release;
    const double phase = 2 * M_PI * hz * t;
    const double value = std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
    out[i] += static_cast<float>(gain * envelope * value);
  }
}

bool EncodeOgg(const std::vector<float>& samples, const std::string& path) {
  try {
    const std::vector<std::uint8_t> bytes = qarn::demo::EncodeVorbis({&samples}, kRate, 0.1f, 0x0de5);
    qarn::demo::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    return true;
  } catch (const std::exception& e) {
    std::cerr << "qarn_demo_audio: cannot write " << path << ": " << e.what() << "\n";
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qarn_demo_audio MIDI_FILE OUTPUT.ogg\n";
    return 2;
  }
  try {
    const mf::MidiFile file = mf::ReadMidiFileAt(argv[1]);
    const TempoMap tempo(file);
    std::uint32_t lastTick = 0;
    for (const mf::MidiTrack& track : file.tracks)
      lastTick = std::max(lastTick, track.endTick);
    std::vector<float> samples(static_cast<size_t>(std::lround(tempo.Seconds(lastTick) * kRate)));
    for (const Note& note : CollectNotes(file, tempo))
      Render(note, samples);
    for (float& sample : samples)
      sample = std::clamp(sample, -1.0f, 1.0f);
    return EncodeOgg(samples, argv[2]) ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "qarn_demo_audio: " << error.what() << "\n";
    return 1;
  }
}
