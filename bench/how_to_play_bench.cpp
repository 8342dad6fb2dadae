// Cost of the how-to-play cursor on a long song: one advance per MIDI clock (the
// buffer fill's call) and a seek to anywhere (a jump).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/clock_grid.h"
#include "midi/how_to_play.h"

namespace {

constexpr int kBars = 2500;  // 10,000 beats: the timeline's entries
constexpr uint32_t kTicksPerQuarter = 480;
constexpr uint32_t kBarTicks = 4 * kTicksPerQuarter;

struct LongSong {
  LongSong() {
    auto& t = timeline;
    for (int bar = 0; bar < kBars; ++bar) {
      const uint32_t start = static_cast<uint32_t>(bar) * kBarTicks;
      for (int beat = 0; beat < 4; ++beat) {
        // Bars and beats count from 1: bar 2, beat 2 of the loops lands at tick 3840 + 960 = 4800
        // as beat 3 of bar "3".
        t.GetBarsBeats().push_back(TL::BarsBeats(start + beat * kTicksPerQuarter, std::to_string(bar + 1), beat + 1));
      }
      // Every fourth bar, 625 in all: tempos run from 100 to 136 in steps of 4, and pages from 1
      // to 625.
      if (bar % 4 == 0) {
        t.GetTempos().push_back(TL::Tempo::FromBpm(start, 100.0 + bar % 40));
        t.GetMeters().push_back(TL::Meter(start, 4, 4));
        t.GetKeys().push_back(TL::Key(start, static_cast<int16_t>(bar % 7), 0));
        t.GetPageNums().push_back(TL::PageNum(start, static_cast<uint32_t>(bar / 4 + 1)));
      }
      // Every eighth bar, 313 in all. The transposition and the click edit cover that bar and the
      // tempo scale the next one, so the cursor keeps entering and leaving ranges.
      if (bar % 8 == 0) {
        log.GetTranspositions().push_back(CL::Transpose(start, start + kBarTicks, "t", 2));
        log.GetTempoScales().push_back(CL::TempoScale(start + kBarTicks, start + 2 * kBarTicks, "s", 1.1));
        log.GetClicks().push_back(CL::Click(start, start + kBarTicks, "c", 4));
        log.GetMarkers().push_back(CL::Marker(start, std::to_string(bar), "m"));
      }
    }
    // 2500 * 1920 = 4,800,000, the end of the last bar; the last beat starts at 4,799,520.
    t.SetLastTickIndex(static_cast<uint32_t>(kBars) * kBarTicks);
  }
  TL::Timeline timeline;
  CL::SongLog log{"1", "Long"};
};

const LongSong& Song() {
  static const LongSong song;
  return song;
}

void BM_AdvanceOneClock(benchmark::State& state) {
  UserControls controls;
  HowToPlay cursor(controls);
  cursor.SetData(Song().log, Song().timeline, kTicksPerQuarter);
  const uint32_t last = cursor.GetLastTickIndex();
  const ClockGrid grid(kTicksPerQuarter);
  uint32_t tick = 0;
  for (auto _ : state) {
    // At MIDI's 24 clocks per quarter note a clock is 20 ticks here, so a pass is about 240,000
    // advances and the one seek at its end hardly shows in the mean.
    tick = grid.OneClockAfter(tick);
    if (tick > last) {
      tick = 0;  // a backward advance seeks: once per pass over the whole song
    }
    cursor.AdvanceToTickIndex(tick);
    benchmark::DoNotOptimize(cursor.UpdateClockTime());
    benchmark::DoNotOptimize(cursor.UpdateClocksPerClick());
  }
  state.SetLabel("10,000 beats; advance + the two clock queries");
}
BENCHMARK(BM_AdvanceOneClock);

void BM_SeekAnywhere(benchmark::State& state) {
  UserControls controls;
  HowToPlay cursor(controls);
  cursor.SetData(Song().log, Song().timeline, kTicksPerQuarter);
  // The fixed seed repeats the same targets from run to run. The range below includes both ends,
  // so the last tick can be drawn too.
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> anywhere(0, cursor.GetLastTickIndex());
  for (auto _ : state) {
    // Drawing the random target is timed along with the seek.
    cursor.Seek(anywhere(random));
    benchmark::DoNotOptimize(cursor.GetTickIndex());
  }
  state.SetLabel("10,000 beats; random target");
}
BENCHMARK(BM_SeekAnywhere);

}  // namespace
