// The MIDI streams of a large show: building every song's stream (time, and the
// resident memory the streams and their chase snapshots take), a seek anywhere in a
// song, and one buffer fill per MIDI clock.
//
// The show: 40 songs of 200 bars of 4/4 with a bars-and-beats entry on every beat,
// 30 tracks each with a note per beat and, per bar, volume, expression, sustain
// pedal and pitch bend.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/clock_grid.h"
#include "core/testing/builders.h"
#include "midi/tests/memory_midi_buffer.h"
#include "midi/velora_midi_stream.h"
#include "midi/velora_midi_stream_collection.h"

#include <sys/resource.h>

namespace {

constexpr int kSongs = 40;
constexpr int kTracks = 30;
constexpr int kBars = 200;
constexpr uint32_t kTicksPerQuarter = 480;
// 4 × 480 = 1920 ticks a bar, so a song of 200 bars spans 384,000 ticks.
constexpr uint32_t kBarTicks = 4 * kTicksPerQuarter;

// The shared test builder supplies the timeline, the tracks and their notes. Its result is const,
// so a second song is put together from it: each track is made anew with the same identity and
// note range, and its event list is copied, extended with controllers and sorted before the track
// is moved into the song.
qarn_midi::SongData BuildLargeSong(int number) {
  qarn::core::test::SongSpec shape;
  shape.number = std::to_string(number);
  shape.name = "Song " + shape.number;
  shape.bars = kBars;
  shape.tracks = kTracks;
  const qarn_midi::SongData base = qarn::core::test::BuildSong(shape);

  qarn_midi::SongData song(base.GetSongNumber(), base.GetSongName(), base.GetTicksPerQuarterNote());
  song.SetTimeline(base.GetTimeline());
  for (const auto& [id, source] : base.GetVoiceData()) {
    qarn_midi::VoiceTrack track(id, source->GetTrackName(), source->GetDefaultProgramChange(), source->GetChannel());
    track.SetNoteRange(source->GetNoteRangeLow(), source->GetNoteRangeHigh());
    auto events = source->GetEvents();
    const auto cc = static_cast<uint8_t>(0xB0 | source->GetChannel());
    for (uint32_t bar = 0; bar < kBars; ++bar) {
      const uint32_t start = bar * kBarTicks;
      // The modulo keeps the value a legal 7-bit data byte while it changes from bar to bar: 80 to
      // 119 here, 60 to 119 for expression below.
      events.emplace_back(start, cc, 7, static_cast<uint8_t>(80 + bar % 40));
      events.emplace_back(start + 10, cc, 11, static_cast<uint8_t>(60 + bar % 60));
      events.emplace_back(start + 20, cc, 64, 127);
      // The pedal is lifted at tick 1890 of the bar, before the next bar presses it again at its
      // tick 20.
      events.emplace_back(start + kBarTicks - 30, cc, 64, 0);
      // The high byte runs from 64 to 71 with a low byte of 0; 64 is the centre, so every eighth
      // bar has no bend.
      events.emplace_back(start + 960, static_cast<uint8_t>(0xE0 | source->GetChannel()), 0,
                          static_cast<uint8_t>(64 + bar % 8));
    }
    // The controllers were appended behind all the notes, so the list has to be put back into time
    // order. A stable sort keeps the copied events ahead of the volume change at the same bar
    // start.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.GetTime() < b.GetTime(); });
    track.GetEvents() = std::move(events);
    song.AddTrack(std::move(track));
  }
  return song;
}

// Built on the first call and then shared by the benchmarks. Callers fetch it before their timing
// loop, which keeps the building of the show out of the figures.
const qarn_midi::ShowData& LargeShow() {
  static const qarn_midi::ShowData show = [] {
    qarn_midi::ShowData built;
    for (int i = 1; i <= kSongs; ++i)
      built.AddSong(BuildLargeSong(i));
    return built;
  }();
  return show;
}

// The first two fields of statm are the total and the resident size, both in pages, hence the
// factor of the page size. An unreadable file gives 0.
double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// This is the high-water mark of the whole process, so it includes the show data and never falls
// between iterations.
double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_BuildShowStreams(benchmark::State& state) {
  const auto& show = LargeShow();
  const std::string last = std::to_string(kSongs);
  double grown = 0.0, snapshots = 0.0;
  for (auto _ : state) {
    const double before = ResidentMegabytes();
    VeloraMidiStreamCollection collection(show);
    collection.GetStream(last);  // waits until the last song's stream is built
    state.PauseTiming();
    // The first build shows the growth; later ones reuse the freed memory.
    grown = std::max(grown, ResidentMegabytes() - before);
    // Reset in each iteration, so the counter reports one show's snapshots and not the sum over
    // the iterations.
    snapshots = 0.0;
    for (int i = 1; i <= kSongs; ++i) {
      snapshots += static_cast<double>(collection.GetStream(std::to_string(i)).GetSnapshotStorageBytes());
    }
    state.ResumeTiming();
  }
  state.counters["streams_resident_MB"] = grown;
  state.counters["snapshots_MB"] = snapshots / (1024.0 * 1024.0);
  state.counters["peak_resident_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_BuildShowStreams)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both benchmarks below copy this stream, so each moves its own playing position and leaves the
// shared one untouched.
const VeloraMidiStream& OneStream() {
  static const VeloraMidiStream stream(LargeShow().GetSongData("1"));
  return stream;
}

void BM_SeekAnywhereInASong(benchmark::State& state) {
  VeloraMidiStream stream = OneStream();
  // A fixed seed gives every run the same sequence of seeks.
  std::mt19937 random(7);
  // The distribution includes both ends, so the last target is tick 383,999, still inside the
  // song.
  std::uniform_int_distribution<uint32_t> tick(0, kBars * kBarTicks - 1);
  for (auto _ : state) {
    stream.Seek(tick(random));
  }
}
BENCHMARK(BM_SeekAnywhereInASong)->Unit(benchmark::kMicrosecond);

void BM_FillOneClock(benchmark::State& state) {
  VeloraMidiStream stream = OneStream();
  MemoryMidiBuffer buffer(2, 8192);
  const ClockGrid grid(kTicksPerQuarter);
  unsigned tick = 0;
  for (auto _ : state) {
    // At the end of the song the stream and the tick go back to 0 together, since the fills must
    // follow the stream's position. The rewind is kept out of the timing.
    if (tick >= kBars * kBarTicks) {
      state.PauseTiming();
      stream.Seek(0);
      tick = 0;
      state.ResumeTiming();
    }
    buffer.Clear();
    // The tick advances before the fill, so the first fill runs up to the first clock after 0.
    tick = grid.OneClockAfter(tick);
    stream.EnqueueEvents(tick, 2, buffer, false);
  }
}
BENCHMARK(BM_FillOneClock)->Unit(benchmark::kMicrosecond);

}  // namespace
