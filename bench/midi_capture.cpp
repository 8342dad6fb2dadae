// How fast the command-line player captures whole songs: ten generated songs of 10 to
// 29 minutes (six tracks, about 60 MIDI events a second, as a full pit score) made into
// a show by the show builder, then each captured by `qarn-play SHOW --song N --fast
// --capture FILE` as a user runs it, its reports kept in a file as a user keeps them
// (a report printed at every clock step costs its write). The baseline, in the same
// run: `midicsv`, the plain MIDI-to-text converter, reading the same files.
//
//   midi_capture [--runs N] [--keep FOLDER] [--play PROGRAM]
//
// --runs: how often the whole set is timed (1 by default); the figures are the median
// of the runs. --keep: work in FOLDER (made anew) and leave the MIDI files, the show,
// the captures and the reports there; otherwise a temporary folder is removed at the
// end. --play: time this qarn-play (another build of it, to compare) instead of the
// one built beside the benchmark.
//
// One line per song on standard error (length, events, report lines, both times), then
// one line:
//   songs, song_minutes    the set;
//   midi_events            voice events in the ten MIDI files;
//   captured_events        events the captures hold (every event sent, the mix and the
//                          all-notes-off included);
//   report_lines           lines qarn-play printed (the reports and its own lines);
//   capture_s              wall time of the ten qarn-play runs, start-up included;
//   capture_cpu_s          CPU time they used (user and system), which a busy machine
//                          changes less than the wall time;
//   capture_events_per_s   midi_events / capture_s;
//   midicsv_s, midicsv_events_per_s   the same for midicsv over the same files;
//   capture_vs_midicsv     capture_s / midicsv_s.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace mf = qarn::midifile;

constexpr std::uint16_t kTicksPerQuarter = 480;
constexpr int kSongMinutes[] = {10, 12, 14, 16, 18, 20, 22, 25, 27, 29};

mf::MidiEvent Voice(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return {tick, status, 0, {data1, data2}};
}
mf::MidiEvent Program(std::uint8_t channel, std::uint8_t program) {
  return {0, static_cast<std::uint8_t>(0xC0 | channel), 0, {program}};
}
mf::MidiEvent Meta(std::uint32_t tick, std::uint8_t type, std::vector<std::uint8_t> data) {
  return {tick, mf::kStatusMeta, type, std::move(data)};
}
mf::MidiEvent Name(const std::string& text) {
  return Meta(0, mf::kMetaTrackName, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A note from `tick` for `length` ticks.
void Note(mf::MidiTrack& track, std::uint8_t channel, std::uint32_t tick, std::uint32_t length, std::uint8_t pitch,
          std::uint8_t velocity) {
  track.events.push_back(Voice(tick, static_cast<std::uint8_t>(0x90 | channel), pitch, velocity));
  track.events.push_back(Voice(tick + length, static_cast<std::uint8_t>(0x80 | channel), pitch, 0));
}

// One song: 4/4 at `bpm`, a chord progression over `minutes`. Track names the mixer
// plays (a name it takes for a vocal part would start the track muted).
mf::MidiFile MakeSong(int minutes, int bpm, unsigned seed) {
  const std::uint32_t beats = static_cast<std::uint32_t>(minutes * bpm);
  const std::uint32_t end = beats * kTicksPerQuarter;
  const std::uint32_t q = kTicksPerQuarter;
  const std::uint8_t roots[] = {48, 53, 55, 50, 45, 52, 47, 43};
  mf::MidiFile file;
  file.ticksPerQuarter = kTicksPerQuarter;
  mf::MidiTrack conductor;
  const std::uint32_t us = 60'000'000u / static_cast<std::uint32_t>(bpm);
  conductor.events = {Meta(0, mf::kMetaTempo,
                           {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                            static_cast<std::uint8_t>(us)}),
                      Meta(0, mf::kMetaTimeSignature, {4, 2, 24, 8})};
  mf::MidiTrack piano, bass, guitar, drums, kit, conductorPiano;
  piano.events = {Name("Piano"), Program(0, 0)};
  bass.events = {Name("Bass"), Program(1, 33)};
  guitar.events = {Name("Guitar"), Program(2, 25)};
  drums.events = {Name("Drums")};
  kit.events = {Name("Drum Kit")};
  conductorPiano.events = {Name("Piano/Conductor"), Program(4, 0)};
  for (std::uint32_t beat = 0; beat < beats; ++beat) {
    const std::uint32_t t = beat * q;
    const std::uint8_t root = roots[(beat / 4 + seed) % std::size(roots)];
    // A chord on every beat, a melody in eighths.
    for (std::uint8_t interval : {12, 16, 19, 24})
      Note(piano, 0, t, q - 20, static_cast<std::uint8_t>(root + interval), 70);
    for (std::uint32_t half = 0; half < 2; ++half) {
      const auto pitch = static_cast<std::uint8_t>(root + 24 + ((beat * 2 + half + seed) * 5) % 12);
      Note(conductorPiano, 4, t + half * q / 2, q / 2 - 10, pitch, 80);
    }
    Note(bass, 1, t, q - 30, root, 90);
    for (std::uint32_t eighth = 0; eighth < 2; ++eighth) {
      for (std::uint8_t interval : {0, 7, 12})
        Note(guitar, 2, t + eighth * q / 2, q / 2 - 20, static_cast<std::uint8_t>(root + 12 + interval), 60);
      Note(drums, 9, t + eighth * q / 2, q / 4, 42, 70);  // closed hi-hat
    }
    Note(kit, 9, t, q / 4, beat % 2 == 0 ? 36 : 38, 100);  // kick and snare
    if (beat % 16 == 0)
      piano.events.push_back(Voice(t, 0xB0, 64, 127));  // sustain, lifted before the next bar
    if (beat % 16 == 3)
      piano.events.push_back(Voice(t + q - 10, 0xB0, 64, 0));
  }
  for (mf::MidiTrack* track : {&piano, &bass, &guitar, &drums, &kit, &conductorPiano}) {
    std::stable_sort(track->events.begin(), track->events.end(),
                     [](const mf::MidiEvent& a, const mf::MidiEvent& b) { return a.tick < b.tick; });
    track->endTick = end;
  }
  conductor.endTick = end;
  file.tracks = {conductor, piano, bass, guitar, drums, kit, conductorPiano};
  return file;
}

std::size_t VoiceEvents(const mf::MidiFile& file) {
  std::size_t count = 0;
  for (const mf::MidiTrack& track : file.tracks) {
    for (const mf::MidiEvent& event : track.events)
      count += event.IsVoice() ? 1 : 0;
  }
  return count;
}

// Runs a program with its standard output written to `output` and its errors thrown
// away; its exit status, or -1.
int Run(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

std::size_t CountLines(const fs::path& path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);)
    ++lines;
  return lines;
}

// CPU time (user and system) of the children waited for so far, in seconds.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  std::string keep;
  std::string play = QARN_PLAY_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      keep = argv[++i];
    } else if (std::strcmp(argv[i], "--play") == 0 && i + 1 < argc) {
      play = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--keep FOLDER] [--play PROGRAM]\n", argv[0]);
      return 2;
    }
  }
  fs::path work = keep;
  if (keep.empty()) {
    std::string pattern = (fs::temp_directory_path() / "qarn-midi-capture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    work = pattern;
  } else {
    fs::remove_all(work);
    fs::create_directories(work);
  }
  const fs::path sources = work / "sources";
  fs::create_directories(sources);

  // The songs and the show built from them.
  std::ostringstream description;
  description << R"({"show": "Capture Bench", "customer": "Qarn Bench", "songs": [)";
  std::vector<std::size_t> fileEvents;
  std::size_t midiEvents = 0;
  int songMinutes = 0;
  for (std::size_t n = 0; n < std::size(kSongMinutes); ++n) {
    const int bpm = 96 + static_cast<int>(n * 7 % 40);  // 96 to 135
    const mf::MidiFile song = MakeSong(kSongMinutes[n], bpm, static_cast<unsigned>(n));
    const std::vector<std::uint8_t> bytes = mf::WriteMidiFile(song);
    std::ofstream(sources / (std::to_string(n + 1) + ".mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fileEvents.push_back(VoiceEvents(song));
    midiEvents += fileEvents.back();
    songMinutes += kSongMinutes[n];
    description << (n == 0 ? "" : ", ") << R"({"number": ")" << n + 1 << R"(", "name": "Song )" << n + 1
                << R"(", "midi": ")" << n + 1 << R"(.mid"})";
  }
  description << "]}";
  const fs::path show = work / "show";
  try {
    const auto parsed =
        qarn::showbuild::ParseShowDescription(description.str(), sources.string(), "the generated description");
    qarn::showbuild::BuildShowFolder(parsed, show.string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "midi_capture: cannot build the show: %s\n", error.what());
    if (keep.empty())
      fs::remove_all(work);
    return 1;
  }

  const bool haveMidicsv = Run({"midicsv", "-u"}) >= 0;
  if (!haveMidicsv)
    std::fprintf(stderr, "midi_capture: midicsv is not installed (scripts/install-deps.sh): no baseline\n");

  std::vector<double> captureTotals, midicsvTotals, captureCpuTotals;
  std::size_t capturedEvents = 0, reportLines = 0;
  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    double captureTotal = 0.0, midicsvTotal = 0.0, captureCpu = 0.0;
    capturedEvents = 0;
    reportLines = 0;
    for (std::size_t n = 0; n < std::size(kSongMinutes); ++n) {
      const std::string number = std::to_string(n + 1);
      const fs::path midi = sources / (number + ".mid");
      const fs::path capture = work / ("capture-" + number + ".csv");
      const fs::path text = work / ("midicsv-" + number + ".csv");
      const fs::path reports = work / ("reports-" + number + ".txt");

      double midicsvSeconds = 0.0;
      if (haveMidicsv) {
        const auto start = std::chrono::steady_clock::now();
        const int status = Run({"midicsv", midi.string(), text.string()});
        midicsvSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
          std::fprintf(stderr, "midi_capture: midicsv failed on %s\n", midi.c_str());
          ++failures;
        }
      }
      const double cpuBefore = ChildrenCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      const int status =
          Run({play, show.string(), "--song", number, "--fast", "--capture", capture.string()}, reports.string());
      const double captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      captureCpu += ChildrenCpuSeconds() - cpuBefore;
      if (status != 0) {
        std::fprintf(stderr, "midi_capture: qarn-play exited with %d on song %s\n", status, number.c_str());
        ++failures;
      }
      const std::size_t captured = CountLines(capture);
      const std::size_t lines = CountLines(reports);
      capturedEvents += captured;
      reportLines += lines;
      captureTotal += captureSeconds;
      midicsvTotal += midicsvSeconds;
      std::fprintf(stderr,
                   "run %d song %s: %d min, %zu file events, %zu captured, %zu report lines, capture %.3f s, "
                   "midicsv %.3f s\n",
                   run + 1, number.c_str(), kSongMinutes[n], fileEvents[n], captured, lines, captureSeconds,
                   midicsvSeconds);
    }
    captureTotals.push_back(captureTotal);
    captureCpuTotals.push_back(captureCpu);
    midicsvTotals.push_back(midicsvTotal);
  }
  if (keep.empty())
    fs::remove_all(work);

  const double captureSeconds = Median(captureTotals);
  const double midicsvSeconds = Median(midicsvTotals);
  std::printf(
      "songs=%zu song_minutes=%d midi_events=%zu captured_events=%zu report_lines=%zu capture_s=%.3f "
      "capture_cpu_s=%.3f capture_events_per_s=%.0f midicsv_s=%.3f midicsv_events_per_s=%.0f "
      "capture_vs_midicsv=%.1f\n",
      std::size(kSongMinutes), songMinutes, midiEvents, capturedEvents, reportLines, captureSeconds,
      Median(captureCpuTotals),
      static_cast<double>(midiEvents) / captureSeconds, midicsvSeconds,
      midicsvSeconds > 0.0 ? static_cast<double>(midiEvents) / midicsvSeconds : 0.0,
      midicsvSeconds > 0.0 ? captureSeconds / midicsvSeconds : 0.0);
  return failures == 0 ? 0 : 1;
}
