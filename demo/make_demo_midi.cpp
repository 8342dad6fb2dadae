// Writes the demo show's Standard MIDI Files into a folder. The music is composed
// here from fixed rules (chord progressions, a seeded melodic walk, plain drum
// patterns), so the files are the same on every build.
//
//   qarn_demo_midi OUTPUT_FOLDER
//   qarn_demo_midi --real-shape OUTPUT_FOLDER
//
// The second form writes two longer songs shaped as files from other sequencers often
// are: 120 ticks per quarter note and track names padded with spaces to a fixed width.
// Tests build a show of their own from them.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kit/path.h"
#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"

namespace {

using qarn::midifile::MidiEvent;
using qarn::midifile::MidiFile;
using qarn::midifile::MidiTrack;
namespace mf = qarn::midifile;

// 480 for the demo; the real-shape files use 120.
std::uint16_t g_ticksPerQuarter = 480;
constexpr std::uint8_t kDrumChannel = 9;

// A meter section: `bars` bars of numerator/denominator.
struct Section {
  int bars;
  int numerator;
  int denominatorPower;  // 2: quarters, 3: eighths
  std::uint32_t Beat() const { return 4u * g_ticksPerQuarter >> denominatorPower; }
  std::uint32_t Bar() const { return Beat() * static_cast<std::uint32_t>(numerator); }
};

// A key: its tonic's MIDI note in the middle octave and whether it is minor.
struct Key {
  int tonic;
  bool minor;
  std::int8_t sharpsOrFlats;
};

MidiEvent Meta(std::uint32_t tick, std::uint8_t type, std::vector<std::uint8_t> data) {
  return {tick, mf::kStatusMeta, type, std::move(data)};
}
MidiEvent Text(std::uint32_t tick, std::uint8_t type, const std::string& text) {
  return Meta(tick, type, std::vector<std::uint8_t>(text.begin(), text.end()));
}
MidiEvent Voice(std::uint32_t tick, std::uint8_t status, std::vector<std::uint8_t> data) {
  return {tick, status, 0, std::move(data)};
}
MidiEvent TempoAt(std::uint32_t tick, double bpm) {
  const auto us = static_cast<std::uint32_t>(60'000'000.0 / bpm);
  return Meta(tick, mf::kMetaTempo,
              {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
}
MidiEvent MeterAt(std::uint32_t tick, const Section& section) {
  // A click per beat: 24 MIDI clocks per quarter note.
  const auto clocks = static_cast<std::uint8_t>(96 >> section.denominatorPower);
  return Meta(
      tick, mf::kMetaTimeSignature,
      {static_cast<std::uint8_t>(section.numerator), static_cast<std::uint8_t>(section.denominatorPower), clocks, 8});
}
MidiEvent KeyAt(std::uint32_t tick, const Key& key) {
  return Meta(tick, mf::kMetaKeySignature,
              {static_cast<std::uint8_t>(key.sharpsOrFlats), static_cast<std::uint8_t>(key.minor ? 1 : 0)});
}

// One instrument's part: notes are added in any order and sorted when written.
class Part {
 public:
  Part(std::string name, std::uint8_t port, std::uint8_t channel, std::uint8_t program)
      : m_name(std::move(name)), m_port(port), m_channel(channel), m_program(program) {}

  void Note(std::uint32_t tick, std::uint32_t length, int pitch, int velocity) {
    m_notes.push_back({tick, length, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(velocity)});
  }

  MidiTrack Track(std::uint32_t endTick) const {
    MidiTrack track;
    track.events.push_back(Text(0, mf::kMetaTrackName, m_name));
    track.events.push_back(Meta(0, mf::kMetaPort, {m_port}));
    if (m_channel != kDrumChannel) {
      track.events.push_back(Voice(0, static_cast<std::uint8_t>(0xC0 | m_channel), {m_program}));
    }
    track.events.push_back(Voice(0, static_cast<std::uint8_t>(0xB0 | m_channel), {7, 100}));
    AppendNotes(track.events, m_channel);
    track.endTick = endTick;
    return track;
  }

  // The notes as voice messages, in time order with note-offs before note-ons at
  // one tick (a repeated note must end before it sounds again).
  void AppendNotes(std::vector<MidiEvent>& events, std::uint8_t channel) const {
    std::vector<MidiEvent> voice;
    for (const auto& note : m_notes) {
      voice.push_back(Voice(note.tick + note.length, static_cast<std::uint8_t>(0x80 | channel), {note.pitch, 0}));
      voice.push_back(Voice(note.tick, static_cast<std::uint8_t>(0x90 | channel), {note.pitch, note.velocity}));
    }
    std::stable_sort(voice.begin(), voice.end(), [](const MidiEvent& a, const MidiEvent& b) {
      if (a.tick != b.tick)
        return a.tick < b.tick;
      return a.Command() == 0x80 && b.Command() == 0x90;
    });
    events.insert(events.end(), voice.begin(), voice.end());
  }

 private:
  struct NoteOn {
    std::uint32_t tick;
    std::uint32_t length;
    std::uint8_t pitch;
    std::uint8_t velocity;
  };
  std::string m_name;
  std::uint8_t m_port;
  std::uint8_t m_channel;
  std::uint8_t m_program;
  std::vector<NoteOn> m_notes;
};

// A small deterministic generator (linear congruential), so every build writes the
// same music.
class Walk {
 public:
  explicit Walk(std::uint32_t seed) : m_state(seed) {}
  int Next(int range) {
    m_state = m_state * 1664525u + 1013904223u;
    return static_cast<int>((m_state >> 16) % static_cast<std::uint32_t>(range));
  }

 private:
  std::uint32_t m_state;
};

int ScaleNote(const Key& key, int degree) {
  static const int major[] = {0, 2, 4, 5, 7, 9, 11};
  static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
  const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
  const int step = degree - octave * 7;
  return key.tonic + octave * 12 + (key.minor ? minor[step] : major[step]);
}

// Writes one bar of every part: a held chord, a bass on each beat, a melody that
// walks between chord tones, and drums when the song has them.
struct Band {
  Part melody, chords, bass, drums;
  bool withDrums;
  Walk walk;
  int melodyDegree = 7;

  void Bar(std::uint32_t start, const Section& section, const Key& key, int chordDegree, bool lastBar) {
    const std::uint32_t beat = section.Beat();
    for (int tone = 0; tone < 3; ++tone)
      chords.Note(start, section.Bar() - 10, ScaleNote(key, chordDegree + 2 * tone), 60);
    for (int b = 0; b < section.numerator; ++b) {
      const std::uint32_t at = start + static_cast<std::uint32_t>(b) * beat;
      bass.Note(at, beat - 20, ScaleNote(key, chordDegree - 14 + (b % 2 == 1 ? 4 : 0)), b == 0 ? 96 : 80);
      if (lastBar && b > 0)
        continue;
      // Toward a chord tone near the last note, now and then with a passing eighth.
      const int targets[] = {chordDegree + 7, chordDegree + 9, chordDegree + 11};
      int target = targets[walk.Next(3)];
      while (target - melodyDegree > 3)
        target -= 7;
      while (melodyDegree - target > 3)
        target += 7;
      const std::uint32_t length = lastBar ? section.Bar() : beat;
      if (!lastBar && walk.Next(3) == 0 && target != melodyDegree) {
        melody.Note(at, length / 2 - 10, ScaleNote(key, melodyDegree + (target > melodyDegree ? 1 : -1)), 84);
        melody.Note(at + length / 2, length / 2 - 10, ScaleNote(key, target), 90);
      } else {
        melody.Note(at, length - 20, ScaleNote(key, target), b == 0 ? 100 : 88);
      }
      melodyDegree = target;
      if (withDrums) {
        const bool strong = b == 0 || (section.numerator == 4 && b == 2);
        drums.Note(at, 60, strong ? 36 : 38, strong ? 110 : 90);  // bass drum, snare
        drums.Note(at, 60, 42, 70);                               // closed hi-hat
        drums.Note(at + beat / 2, 60, 42, 55);
      }
    }
  }
};

struct Plan {
  std::vector<Section> sections;
  std::vector<std::pair<int, Key>> keys;       // from bar (counted from 0)
  std::vector<std::pair<int, double>> tempos;  // from bar, quarter notes per minute
  std::vector<std::pair<int, std::string>> markers;
  std::vector<int> progression;  // chord degrees, bar by bar, repeating
};

// Pads a track name with spaces to `width` characters, as some sequencers write them.
std::string Padded(std::string name, std::size_t width) {
  if (name.size() < width)
    name.append(width - name.size(), ' ');
  return name;
}

MidiFile Compose(const std::string& title, const Plan& plan, bool withDrums, std::uint32_t seed, bool formatZero,
                 std::size_t nameWidth = 0) {
  // Every part is heard on a channel of its own: the output sends every port but port 0
  // on channel 16, so the bass is the only part on port 1, and the drums play on port
  // 0's channel 10, a General MIDI drum kit.
  Band band{Part(Padded("Melody", nameWidth), 0, 0, 73),
            Part(Padded("Piano", nameWidth), 0, 1, 0),
            Part(Padded("Bass", nameWidth), 1, 0, 32),
            Part(Padded("Drums", nameWidth), 0, kDrumChannel, 0),
            withDrums,
            Walk(seed)};
  MidiTrack conductor;
  conductor.events.push_back(Text(0, mf::kMetaTrackName, title));
  std::vector<std::uint32_t> barTicks;
  std::uint32_t tick = 0;
  int totalBars = 0;
  for (const auto& section : plan.sections)
    totalBars += section.bars;
  int bar = 0;
  for (const auto& section : plan.sections) {
    conductor.events.push_back(MeterAt(tick, section));
    for (int b = 0; b < section.bars; ++b, ++bar) {
      barTicks.push_back(tick);
      Key key = plan.keys.front().second;
      for (const auto& [from, k] : plan.keys) {
        if (from <= bar)
          key = k;
      }
      const int degree = plan.progression[static_cast<std::size_t>(bar) % plan.progression.size()];
      band.Bar(tick, section, key, bar + 1 == totalBars ? 0 : degree, bar + 1 == totalBars);
      tick += section.Bar();
    }
  }
  const std::uint32_t end = tick;
  for (const auto& [from, key] : plan.keys)
    conductor.events.push_back(KeyAt(barTicks[static_cast<std::size_t>(from)], key));
  for (const auto& [from, bpm] : plan.tempos)
    conductor.events.push_back(TempoAt(barTicks[static_cast<std::size_t>(from)], bpm));
  for (const auto& [from, text] : plan.markers) {
    conductor.events.push_back(Text(barTicks[static_cast<std::size_t>(from)], mf::kMetaMarker, text));
  }
  std::stable_sort(conductor.events.begin(), conductor.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  conductor.endTick = end;

  MidiFile file;
  file.ticksPerQuarter = g_ticksPerQuarter;
  if (formatZero) {
    // One track holding everything, on port 0: melody on channel 1, drums on 10.
    file.format = 0;
    MidiTrack all = conductor;
    band.melody.AppendNotes(all.events, 0);
    band.drums.AppendNotes(all.events, kDrumChannel);
    all.events.insert(all.events.begin() + 1, Voice(0, 0xC0, {73}));
    std::stable_sort(all.events.begin(), all.events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    file.tracks = {all};
    return file;
  }
  file.format = 1;
  file.tracks = {conductor, band.melody.Track(end), band.chords.Track(end), band.bass.Track(end)};
  if (withDrums)
    file.tracks.push_back(band.drums.Track(end));
  return file;
}

bool Write(const std::string& path, const MidiFile& file) {
  const auto bytes = mf::WriteMidiFile(file, true);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    std::cerr << "qarn_demo_midi: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool realShape = argc == 3 && std::string(argv[1]) == "--real-shape";
  if (argc != 2 && !realShape) {
    std::cerr << "usage: qarn_demo_midi [--real-shape] OUTPUT_FOLDER\n";
    return 2;
  }
  const std::string folder = argv[argc - 1];
  const Key dMajor{62, false, 2}, eMajor{64, false, 4}, aMinor{57, true, 0}, fMajor{65, false, -1};
  const Section common{8, 4, 2}, waltz{8, 3, 2}, jig{8, 6, 3};

  if (realShape) {
    g_ticksPerQuarter = 120;
    constexpr std::size_t kNameWidth = 10;
    // "1": 40 bars of 4/4 at 100. "4A": 12 bars of 3/4 at 138, then 24 of 4/4 at 96.
    Plan opening{{Section{40, 4, 2}}, {{0, dMajor}}, {{0, 100.0}}, {}, {0, 3, 4, 4, 0, 5, 3, 4}};
    Plan reprise{{Section{12, 3, 2}, Section{24, 4, 2}},
                 {{0, aMinor}, {12, fMajor}},
                 {{0, 138.0}, {12, 96.0}},
                 {},
                 {0, 3, 5, 4}};
    const bool ok = Write(kit::path::Join(folder, "1-opening.mid"),
                          Compose("Opening", opening, true, 5, false, kNameWidth)) &&
                    Write(kit::path::Join(folder, "4A-reprise.mid"),
                          Compose("Reprise", reprise, true, 5, false, kNameWidth));
    return ok ? 0 : 1;
  }

  // "1": 4/4 at 112 then 3/4 at 132 from bar 9, D major then E major from bar 13.
  Plan overture{{common, waltz},
                {{0, dMajor}, {12, eMajor}},
                {{0, 112.0}, {8, 132.0}},
                {{0, "Opening"}, {8, "Waltz"}, {12, "Finale"}},
                {0, 5, 3, 4}};
  // "2": 6/8 in A minor, slowing over its last two bars.
  Plan lantern{{jig}, {{0, aMinor}}, {{0, 96.0}, {6, 84.0}, {7, 72.0}}, {{0, "Lantern"}}, {0, 3, 5, 4}};
  // "10": a waltz in F major.
  Plan tide{{waltz}, {{0, fMajor}}, {{0, 144.0}}, {{0, "Tide"}, {4, "Swell"}}, {0, 3, 1, 4}};
  // "10A": four bars of the waltz's tune in 4/4, one track (format 0).
  Plan playoff{{Section{4, 4, 2}}, {{0, fMajor}}, {{0, 120.0}}, {{0, "Playoff"}}, {0, 4, 1, 4}};

  const bool ok =
      Write(kit::path::Join(folder, "1-overture.mid"), Compose("Overture", overture, true, 11, false)) &&
      Write(kit::path::Join(folder, "2-lantern-song.mid"), Compose("Lantern Song", lantern, false, 23, false)) &&
      Write(kit::path::Join(folder, "10-tide-waltz.mid"), Compose("Tide Waltz", tide, true, 37, false)) &&
      Write(kit::path::Join(folder, "10A-tide-waltz-playoff.mid"),
            Compose("Tide Waltz Playoff", playoff, true, 37, true));
  return ok ? 0 : 1;
}
