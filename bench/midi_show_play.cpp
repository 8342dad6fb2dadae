// Timing of a MIDI show as heard: plays a song of a show folder through the product's
// interface object, the real MIDI clock and the virtual device, pass after pass until
// the time asked for has been played, and compares every captured note with its
// ideal time. The ideal times come from one pass of the same song driven by a manual
// timer (every step at its exact deadline), so they are what the engine itself
// intends, tempo map, click and loops included.
//
//   midi_show_play [--show FOLDER] [--song NUMBER] [--seconds N]
//
// Defaults: the demo show the build makes, song "10A" (4/4 at 120 quarter notes per
// minute), 30 seconds.
//
// Output: one line per pass on standard error (notes compared, the pass's largest
// error), then one line:
//   notes        note events compared;
//   p50_us, p99_us, max_us   |captured - ideal| of each note, the ideal time counted
//                from the pass's first event;
//   first_event_ms_p50, first_event_ms_max   from Play to the first event sent, per pass
//                (the song loaded and primed beforehand);
//   interval_p99_us          |captured - ideal| of the time between two notes of
//                different clocks: the timing error without the shift that a clock
//                re-anchored after a stall carries to every later note;
//   baseline_p99_us          in the same run, how late a bare loop of absolute-deadline
//                clock_nanosleep calls at the clock's priority and period wakes.

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/clock_baseline.h"
#include "core/active_change_log.h"
#include "platform/mme/mme_types.h"
#include "platform/mme/thread_priority.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "tools/play/play_session.h"
#include "velora2_interface/velora2_interface.h"

namespace {

using qarn::bench::BaselineP99;
using qarn::bench::Percentile;

using Captured = qarn::mme::VirtualMidiBackend::CapturedEvent;
using namespace std::chrono_literals;

bool IsNote(const Captured& event) {
  const int kind = event.Status() & 0xF0;
  return event.Type() == qarn::mme::kEventShortMessage && (kind == 0x80 || kind == 0x90);
}

// The notes of one pass: times in microseconds from the pass's first event.
std::vector<double> NoteTimes(const std::vector<std::pair<std::chrono::nanoseconds, Captured>>& events) {
  std::vector<double> times;
  if (events.empty())
    return times;
  const auto origin = events.front().first;
  for (const auto& [time, event] : events) {
    if (IsNote(event))
      times.push_back(std::chrono::duration<double, std::micro>(time - origin).count());
  }
  return times;
}

struct Show {
  std::string folder;
  std::string settings;
};

// One pass driven by a manual timer, as the command-line player's fast mode drives
// it: the ideal times, in microseconds from the pass's first event.
std::vector<double> IdealPass(const std::string& folder, const std::string& song, double seconds) {
  qarn::play::PlayOptions options;
  options.showFolder = folder;
  options.song = song;
  options.fast = true;
  options.seconds = seconds;
  std::ostringstream out, err;
  const qarn::play::PlayResult result = qarn::play::RunPlay(options, out, err);
  SetActiveChangeLog(nullptr);
  std::vector<double> times;
  if (result.exitCode != 0) {
    std::fprintf(stderr, "midi_show_play: the ideal pass failed: %s", err.str().c_str());
    return times;
  }
  for (const qarn::play::CapturedMidiEvent& event : result.captured) {
    const int kind = event.status & 0xF0;
    if (kind == 0x80 || kind == 0x90)
      times.push_back(static_cast<double>(event.timeUs - result.captured.front().timeUs));
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = QARN_DEMO_SHOW;
  std::string song = "10A";
  double seconds = 30.0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--show" && i + 1 < argc) {
      folder = argv[++i];
    } else if (argument == "--song" && i + 1 < argc) {
      song = argv[++i];
    } else if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: midi_show_play [--show FOLDER] [--song NUMBER] [--seconds N]\n");
      return 2;
    }
  }
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  // The engine may write beside the show (settings): play a copy.
  const auto work = std::filesystem::temp_directory_path() / ("qarn-midi-show-play-" + std::to_string(getpid()));
  const Show paths{(work / "show").string(), (work / "settings").string()};
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::filesystem::copy(folder, paths.folder, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(paths.settings);

  const std::vector<double> ideal = IdealPass(paths.folder, song, seconds + 1.0);
  if (ideal.empty()) {
    std::fprintf(stderr, "midi_show_play: song %s played no notes\n", song.c_str());
    return 1;
  }

  std::vector<double> errors;
  std::vector<double> firstEvent;
  std::vector<double> intervals;
  double played = 0.0;
  int passes = 0;
  qarn::mme::VirtualMidiBackend backend;
  backend.SetRecording(true);
  {
    qarn::Velora2Interface show(paths.folder, paths.settings, nullptr, MidiPlayerDevices{nullptr, &backend});
    while (played < seconds) {
      show.LoadSong(song);
      backend.ClearCaptured();
      const auto start = qarn::mme::MonotonicNow();
      show.Play();
      while (show.GetIsPlaying() &&
             std::chrono::duration<double>(qarn::mme::MonotonicNow() - start).count() < seconds - played + 1.0)
        std::this_thread::sleep_for(5ms);
      show.Stop();
      const auto all = backend.Captured();
      if (all.empty())
        break;
      played += std::chrono::duration<double>(all.back().time - all.front().time).count();
      ++passes;
      firstEvent.push_back(std::chrono::duration<double, std::milli>(all.front().time - start).count());
      std::vector<std::pair<std::chrono::nanoseconds, Captured>> events;
      for (const auto& event : all)
        events.emplace_back(event.time, event);
      const std::vector<double> real = NoteTimes(events);
      const std::size_t count = std::min(real.size(), ideal.size());
      double passMax = 0.0;
      for (std::size_t n = 0; n < count; ++n)
        passMax = std::max(passMax, std::abs(real[n] - ideal[n]));
      std::fprintf(stderr, "pass %d: notes %zu of %zu, max_us %.1f\n", passes, real.size(), ideal.size(), passMax);
      for (std::size_t n = 0; n < count; ++n) {
        errors.push_back(std::abs(real[n] - ideal[n]));
        if (n > 0 && ideal[n] != ideal[n - 1])
          intervals.push_back(std::abs((real[n] - real[n - 1]) - (ideal[n] - ideal[n - 1])));
      }
    }
    show.Shutdown();
  }
  SetActiveChangeLog(nullptr);
  std::filesystem::remove_all(work);

  // A clock at 120 quarter notes per minute: 24 per quarter.
  const double baseline = BaselineP99(60.0 / (120.0 * 24.0), std::min(seconds, 10.0));
  std::printf(
      "song=%s passes=%d notes=%zu p50_us=%.1f p99_us=%.1f max_us=%.1f first_event_ms_p50=%.2f "
      "first_event_ms_max=%.2f interval_p99_us=%.1f baseline_p99_us=%.1f\n",
      song.c_str(), passes, errors.size(), Percentile(errors, 0.5), Percentile(errors, 0.99),
      errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end()), Percentile(firstEvent, 0.5),
      firstEvent.empty() ? 0.0 : *std::max_element(firstEvent.begin(), firstEvent.end()), Percentile(intervals, 0.99),
      baseline);
  return 0;
}
