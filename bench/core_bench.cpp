// Loading a large generated show: 40 songs of 30 tracks and 200 bars each. Reports
// the time per load and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "core/change_log.h"
#include "core/show_data.h"
#include "core/testing/builders.h"

namespace {

// Writes the show and its change log to a folder named after the process id, so that runs side by
// side don't share files. The log is built from the same show, and the size is read only after the
// save.
struct LargeShow {
  LargeShow() {
    folder = std::filesystem::temp_directory_path() / ("qarn-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    qarn::core::test::SongSpec shape;
    shape.bars = 200;
    shape.tracks = 30;
    const qarn_midi::ShowData show = qarn::core::test::BuildShow(40, shape);
    showPath = (folder / "large.showdata").string();
    show.Save(showPath, "");
    logPath = (folder / "large-1.0.logdata").string();
    CL::ChangeLog log = qarn::core::test::BuildChangeLog(show);
    log.Save(logPath);
    bytes = std::filesystem::file_size(showPath);
  }
  ~LargeShow() { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  std::string showPath;
  std::string logPath;
  uintmax_t bytes = 0;
};

// Built on the first call, before the caller's timed loop, then reused by later calls and the
// other benchmark; the folder goes when the static is destroyed at exit.
const LargeShow& Show() {
  static LargeShow show;
  return show;
}

// Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process, so generating the
// show counts too and the figure never falls from one benchmark to the next.
double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_LoadLargeShowData(benchmark::State& state) {
  const LargeShow& show = Show();
  for (auto _ : state) {
    // Destroyed at the end of each round, so the time covers freeing the show as well as loading
    // it.
    qarn_midi::ShowData data(show.showPath, "");
    benchmark::DoNotOptimize(data.GetSongs().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * show.bytes));
  state.counters["file_MiB"] = static_cast<double>(show.bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_LoadLargeShowData)->Unit(benchmark::kMillisecond);

void BM_LoadChangeLog(benchmark::State& state) {
  const LargeShow& show = Show();
  for (auto _ : state) {
    CL::ChangeLog log(show.logPath, "");
    benchmark::DoNotOptimize(log.GetSongLogs().size());
  }
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_LoadChangeLog)->Unit(benchmark::kMicrosecond);

}  // namespace
