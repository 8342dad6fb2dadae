// How long a musician's pedal takes to reach the music. A learned note is injected on
// the virtual backend's input device while the product's interface object plays a
// show on the real MIDI clock, and the time from the injection to the first MIDI
// message the command causes on the output is measured:
//
//   continue   out of a held caesura: the first message of the music it plays on
//              (the hold's own sweep, still on its way in the hold's tail, is not
//              its answer);
//   play       from stopped: the first clock's message;
//   stop       while playing: the first all-notes-off;
//   marker     next marker while playing: the first message of the new position.
//
//   pedal_latency [--presses N] [--load N] [--seconds S]
//
// --presses: presses per row (200 by default); --load: that many busy threads run
// throughout; --seconds: length of the press storm and of the quiet stretches it is
// compared with (15 by default each, in three turns).
//
// The show is built in a scratch folder: one song, 4/4 at 120 quarter notes per
// minute, a caesura at bar 10 and a marker on every bar from 31. One track sends a
// note on every MIDI clock, its key the bar and its velocity the clock within the bar
// plus one, so every clock step shows in the capture and says which position it
// played. The pedals are learned through the interface's MIDI command API.
//
// What the musical action itself waits for, and how it is taken out:
//   - play, continue and stop wait for nothing: the clock starts at once (its first
//     step runs on the clock thread as the run begins) and all-notes-off is sent
//     outside the ring. Their figures are the whole time. A continue pressed in a
//     hold's tail (10 to 40 ms after the pause) waits its turn behind the hold's
//     sweep and refill, which its music must follow.
//   - next marker while playing moves the position the output fills from; the
//     buffers already filled for the old position are taken back, and their clocks
//     (the ring is four clocks deep) come silent before the new position's first.
//     The row counts the clock periods from the last step before the press to the
//     first step of the new position (`queued_clocks`, the silent ones among them),
//     and `beyond_*` is how late that step came against the clock grid as it stood
//     before the press: its time minus (the last step before the press + periods ×
//     period). `total_*` is the whole time.
//
// Presses land at random phases of the clock; a quarter of those made while playing
// aim just before a clock step's message, that is inside the step
// (`presses_in_step` counts the ones that landed within 300 µs before a step's
// message).
//
// Baselines from the same run: the bare dispatcher (a MidiMessageDispatcher on its
// own virtual backend: injection to the bound callable), and the machine's timer
// lateness (a bare absolute-deadline sleep loop at the clock's priority and period),
// for five seconds before the rows and again on a thread of its own while they run.
//
// The clock under presses: `clock_interval` rows give how far the time between two
// consecutive clock steps strays from the period (p99 and max, µs) while the clock
// plays with no press, while a storm of learned presses lands every 2 to 10 ms
// ("continue" while playing: the whole press path, the player's lock included,
// without changing what plays), and during the marker row.

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/clock_baseline.h"
#include "core/active_change_log.h"
#include "midi/midi_message_dispatcher.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/mme_types.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"
#include "tools/showbuild/show_builder.h"
#include "velora2_interface/velora2_interface.h"

namespace {

using namespace std::chrono_literals;
using qarn::bench::Percentile;
using Captured = qarn::mme::VirtualMidiBackend::CapturedEvent;
using Nanos = std::chrono::nanoseconds;

constexpr unsigned kTicksPerQuarter = 480;
constexpr unsigned kTicksPerClock = kTicksPerQuarter / 24;
constexpr unsigned kTicksPerBar = 4 * kTicksPerQuarter;
constexpr unsigned kClocksPerBar = kTicksPerBar / kTicksPerClock;
constexpr unsigned kBars = 60;
constexpr unsigned kCaesuraBar = 10;
constexpr unsigned kFirstMarkerBar = 31;
constexpr std::uint8_t kClockChannel = 9;
// 120 quarter notes per minute, 24 clocks each.
constexpr Nanos kPeriod{20'833'333};

// Command ids of the learned MIDI commands, and the pedal notes taught for them.
constexpr unsigned char kPlay = 2;
constexpr unsigned char kStop = 4;
constexpr unsigned char kNextMarker = 7;
constexpr unsigned char kContinue = 9;
constexpr std::uint8_t kPedalStatus = 0x90;

unsigned BarTick(unsigned bar) { return (bar - 1) * kTicksPerBar; }
double Us(Nanos value) { return std::chrono::duration<double, std::micro>(value).count(); }

// --- the show -------------------------------------------------------------------------

qarn::midifile::MidiEvent Voice(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return {tick, status, 0, {data1, data2}};
}

std::vector<std::uint8_t> BenchSong() {
  qarn::midifile::MidiFile file;
  file.format = 1;
  file.ticksPerQuarter = kTicksPerQuarter;
  qarn::midifile::MidiTrack clocks;
  qarn::midifile::MidiTrack chords;
  const std::uint32_t end = kBars * kTicksPerBar;
  for (std::uint32_t tick = 0; tick < end; tick += kTicksPerClock) {
    const auto bar = static_cast<std::uint8_t>(tick / kTicksPerBar + 1);
    const auto clock = static_cast<std::uint8_t>((tick % kTicksPerBar) / kTicksPerClock);
    clocks.events.push_back(Voice(tick, 0x90 | kClockChannel, bar, static_cast<std::uint8_t>(clock + 1)));
    clocks.events.push_back(Voice(tick + kTicksPerClock / 2, 0x80 | kClockChannel, bar, 0));
  }
  clocks.endTick = end;
  // A program, which every start and seek chases (the mixer hears of it), and a chord on
  // every beat, so seeks have held notes to chase.
  chords.events.push_back({0, 0xC0, 0, {1}});
  for (std::uint32_t tick = 0; tick < end; tick += kTicksPerQuarter) {
    for (std::uint8_t key : {60, 64, 67, 72})
      chords.events.push_back(Voice(tick, 0x90, key, 90));
    for (std::uint8_t key : {60, 64, 67, 72})
      chords.events.push_back(Voice(tick + kTicksPerQuarter - 40, 0x80, key, 0));
  }
  chords.endTick = end;
  file.tracks = {std::move(clocks), std::move(chords)};
  return qarn::midifile::WriteMidiFile(file);
}

void BuildBenchShow(const std::filesystem::path& work, const std::filesystem::path& folder) {
  const auto midiPath = work / "pedal.mid";
  const std::vector<std::uint8_t> bytes = BenchSong();
  std::ofstream(midiPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  using Kind = qarn::showbuild::EventDescription::Kind;
  qarn::showbuild::SongDescription song;
  song.number = "1";
  song.name = "Pedal";
  song.midiPath = midiPath.string();
  song.trackNames = {{0, "Piano"}, {kClockChannel, "Drums"}};
  song.where = "songs[0]";
  qarn::showbuild::EventDescription caesura;
  caesura.kind = Kind::Caesura;
  caesura.start = {kCaesuraBar, 1};
  caesura.where = "songs[0].events[0]";
  song.events.push_back(caesura);
  for (unsigned bar = kFirstMarkerBar; bar < kBars; ++bar) {
    qarn::showbuild::EventDescription marker;
    marker.kind = Kind::Marker;
    marker.start = {bar, 1};
    marker.text = "M";
    marker.text += std::to_string(bar);
    marker.where = "songs[0].events[";
    marker.where += std::to_string(song.events.size());
    marker.where += "]";
    song.events.push_back(marker);
  }
  qarn::showbuild::ShowDescription show;
  show.source = "pedal_latency";
  show.show = "Pedal Bench";
  show.customer = "Qarn Bench";
  show.songs.push_back(song);
  qarn::showbuild::BuildShowFolder(show, folder.string());
}

// --- the capture ----------------------------------------------------------------------

// One clock step as the clock track shows it.
struct Step {
  Nanos time;
  unsigned bar;
  unsigned clock;  // within the bar
  unsigned Position() const { return (bar - 1) * kClocksPerBar + clock; }
};

std::vector<Step> Steps(const std::vector<Captured>& events) {
  std::vector<Step> steps;
  for (const Captured& event : events) {
    if (event.Type() == qarn::mme::kEventShortMessage && event.Status() == (0x90 | kClockChannel) && event.Data2() > 0)
      steps.push_back({event.time, event.Data1(), static_cast<unsigned>(event.Data2() - 1)});
  }
  return steps;
}

bool IsAllNotesOff(const Captured& event) {
  return event.Type() == qarn::mme::kEventShortMessage && (event.Status() & 0xF0) == 0xB0 && event.Data1() == 123;
}

// What a stop's sweep sends: note-offs, all-notes-off and reset-all-controllers.
bool IsSweep(const Captured& event) {
  if (event.Type() != qarn::mme::kEventShortMessage)
    return false;
  const unsigned kind = event.Status() & 0xF0;
  return kind == 0x80 || (kind == 0x90 && event.Data2() == 0) ||
         (kind == 0xB0 && (event.Data1() == 123 || event.Data1() == 121));
}

// Whole clock periods in the span, at least one.
long Periods(Nanos span) { return std::max(1L, std::lround(static_cast<double>(span.count()) / kPeriod.count())); }

// |interval - period| of consecutive steps, in microseconds. With `silentClocks` (a
// jump's taken-back clocks make no sound), against the whole periods between them.
void AddIntervals(const std::vector<Step>& steps, Nanos from, Nanos to, std::vector<double>& out,
                  bool silentClocks = false) {
  for (std::size_t n = 1; n < steps.size(); ++n) {
    if (steps[n - 1].time >= from && steps[n].time <= to) {
      const Nanos interval = steps[n].time - steps[n - 1].time;
      const long periods = silentClocks ? Periods(interval) : 1;
      out.push_back(std::abs(Us(interval - periods * kPeriod)));
    }
  }
}

// --- helpers ----------------------------------------------------------------------------

bool WaitFor(const std::function<bool()>& done, Nanos timeout) {
  const auto deadline = qarn::mme::MonotonicNow() + timeout;
  while (!done()) {
    if (qarn::mme::MonotonicNow() > deadline)
      return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

using qarn::bench::Load;

void PrintRow(const char* name, const std::vector<double>& values, const std::string& extra = "") {
  std::printf("%-22s n=%-4zu p50_us=%8.1f p99_us=%8.1f max_us=%8.1f%s%s\n", name, values.size(),
              Percentile(values, 0.5), Percentile(values, 0.99),
              values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()), extra.empty() ? "" : "  ",
              extra.c_str());
  std::fflush(stdout);
}

class Bench {
 public:
  Bench(qarn::Velora2Interface& show, qarn::mme::VirtualMidiBackend& backend, unsigned presses)
      : m_show(show), m_backend(backend), m_presses(presses) {}

  void Learn(unsigned char command, std::uint8_t note) {
    m_show.LearnMidiCommand(command);
    m_backend.Inject(0, kPedalStatus, note, 100);
    if (!WaitFor([&] { return !m_show.IsMidiCommandLearning(command); }, 2s))
      Fail("the pedal for command " + std::to_string(command) + " was not learned");
    const auto learned = m_show.GetLearnedCommands();
    const auto found = learned.find(command);
    if (found == learned.end() || found->second.data != note)
      Fail("command " + std::to_string(command) + " learned another message");
    m_notes[command] = note;
  }

  // Injects the command's pedal; returns the injection time.
  Nanos Press(unsigned char command) {
    const Nanos now = qarn::mme::MonotonicNow();
    m_backend.Inject(0, kPedalStatus, m_notes[command], 100);
    return now;
  }

  void ContinueRow() {
    std::vector<double> latency;
    for (unsigned n = 0; n < m_presses; ++n) {
      m_show.Stop();
      m_show.Seek(BarTick(kCaesuraBar) - kTicksPerQuarter / 2);
      m_show.Play();
      if (!WaitFor([&] { return m_show.GetIsPaused(); }, 3s))
        Fail("playback did not hold at the caesura");
      // The hold primes the ring after it pauses; a press meets a primed ring.
      Sleep(Uniform(10ms, 40ms));
      ClearEvents();
      const Nanos pressed = Press(kContinue);
      // The music it plays on: the landing's state, then the first clock's notes.
      const auto first = FirstAfter(pressed, [](const Captured& event) { return !IsSweep(event); });
      if (!first)
        Fail("continue out of the caesura sent nothing");
      latency.push_back(Us(*first - pressed));
    }
    m_show.Stop();
    PrintRow("continue_from_caesura", latency, "required_wait_us=0");
  }

  void PlayStopRows() {
    std::vector<double> play;
    std::vector<double> stop;
    for (unsigned n = 0; n < m_presses; ++n) {
      m_show.Stop();
      m_show.Seek(BarTick(12 + static_cast<unsigned>(m_random() % 15)));
      Sleep(Uniform(20ms, 50ms));
      ClearEvents();
      const Nanos played = Press(kPlay);
      const auto first = FirstAfter(played, [](const Captured&) { return true; });
      if (!first)
        Fail("play sent nothing");
      play.push_back(Us(*first - played));

      const Nanos target =
          PhaseTarget(qarn::mme::MonotonicNow() + Uniform(60ms, 250ms), [](const Step&) { return true; });
      qarn::mme::SleepUntil(target);
      const Nanos stopped = Press(kStop);
      const auto off = FirstAfter(stopped, IsAllNotesOff);
      if (!off)
        Fail("stop sent no all-notes-off");
      stop.push_back(Us(*off - stopped));
      if (!WaitFor([&] { return m_show.GetIsStopped(); }, 2s))
        Fail("the stop pedal did not stop playback");
      CountPhase(stopped);
    }
    PrintRow("play_from_stopped", play, "required_wait_us=0");
    PrintRow("stop_while_playing", stop, "required_wait_us=0");
  }

  void MarkerRow() {
    std::vector<double> total;
    std::vector<double> beyond;
    unsigned queuedMin = 1000;
    unsigned queuedMax = 0;
    unsigned unexpected = 0;
    unsigned done = 0;
    while (done < m_presses) {
      m_show.Stop();
      m_show.Seek(BarTick(kFirstMarkerBar - 1));
      Sleep(20ms);
      ClearEvents();
      m_show.Play();
      if (!WaitFor([&] { return !Steps(Events()).empty(); }, 2s))
        Fail("play sent no clock");
      // From the run's first clock: how a run starts is the play row's business.
      const Nanos start = Steps(Events()).front().time;
      while (done < m_presses) {
        // Away from a bar's end, so the marker after the position is never the bar
        // the music reaches anyway.
        const Nanos target = PhaseTarget(qarn::mme::MonotonicNow() + Uniform(120ms, 350ms),
                                         [](const Step& at) { return at.clock >= 8 && at.clock + 16 < kClocksPerBar; });
        const std::vector<Step> before = Steps(Events());
        if (before.back().bar + 3 >= kBars)
          break;
        qarn::mme::SleepUntil(target);
        const Nanos pressed = Press(kNextMarker);
        std::optional<Step> landed;
        std::optional<Step> last;
        WaitFor(
            [&] {
              const std::vector<Step> all = Steps(Events());
              last.reset();
              for (const Step& step : all) {
                if (step.time < pressed) {
                  last = step;
                  continue;
                }
                const Step& previous = (&step == &all.front()) ? step : *(&step - 1);
                if (&step != &all.front() && step.Position() != previous.Position() + 1) {
                  landed = step;
                  return true;
                }
              }
              return false;
            },
            1s);
        if (!landed || !last) {
          ++unexpected;
          continue;
        }
        if (landed->clock != 0 || landed->bar < kFirstMarkerBar)
          ++unexpected;
        ++done;
        CountPhase(pressed);
        // The clock's periods, the silent clocks of the taken-back buffers among them.
        const long periods = Periods(landed->time - last->time);
        queuedMin = std::min(queuedMin, static_cast<unsigned>(periods));
        queuedMax = std::max(queuedMax, static_cast<unsigned>(periods));
        total.push_back(Us(landed->time - pressed));
        beyond.push_back(Us(landed->time - (last->time + periods * kPeriod)));
      }
      const Nanos end = qarn::mme::MonotonicNow();
      m_show.Stop();
      AddIntervals(Steps(Events()), start, end, m_markerIntervals, true);
    }
    char extra[160];
    std::snprintf(extra, sizeof extra, "queued_clocks=%u..%u unexpected=%u", queuedMin, queuedMax, unexpected);
    PrintRow("next_marker_total", total, extra);
    PrintRow("next_marker_beyond", beyond, "(the new position's step against the grid before the press)");
  }

  // The clock with no presses, then under a storm of them, over the same bars.
  void ClockRows(double seconds) {
    std::vector<double> quiet;
    std::vector<double> storm;
    unsigned stormPresses = 0;
    // Quiet and storm passes take turns, so a machine that grows busier or quieter
    // meanwhile weighs on both alike.
    constexpr int kPasses = 6;
    seconds /= kPasses / 2;
    for (int pass = 0; pass < kPasses; ++pass) {
      m_show.Stop();
      m_show.Seek(BarTick(12));
      Sleep(20ms);
      ClearEvents();
      m_show.Play();
      if (!WaitFor([&] { return Events().size() > 0; }, 2s))
        Fail("play sent nothing");
      const Nanos from = qarn::mme::MonotonicNow();
      const Nanos to = from + std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds));
      while (qarn::mme::MonotonicNow() < to) {
        if (pass % 2 == 1) {
          Press(kContinue);
          ++stormPresses;
          Sleep(Uniform(2ms, 10ms));
        } else {
          Sleep(10ms);
        }
      }
      m_show.Stop();
      AddIntervals(Steps(Events()), from, to, pass % 2 == 0 ? quiet : storm);
      if (!m_show.GetIsStopped())
        Fail("playback did not stop");
    }
    PrintRow("clock_interval_quiet", quiet, "(|interval - period|, no press)");
    char extra[120];
    std::snprintf(extra, sizeof extra, "presses=%u (continue while playing, every 2-10 ms)", stormPresses);
    PrintRow("clock_interval_storm", storm, extra);
    PrintRow("clock_interval_marker", m_markerIntervals, "(during the marker row)");
    std::printf("clock_interval_p99_storm_minus_quiet_us=%.1f clock_interval_p99_marker_minus_quiet_us=%.1f\n",
                Percentile(storm, 0.99) - Percentile(quiet, 0.99),
                Percentile(m_markerIntervals, 0.99) - Percentile(quiet, 0.99));
  }

  void PrintPhases() const {
    std::printf("presses_while_playing=%u presses_in_step=%u (a step's message followed within 300 us)\n", m_phased,
                m_inStep);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "pedal_latency: %s\n", what.c_str());
    std::exit(1);
  }

  Nanos Uniform(Nanos low, Nanos high) {
    std::uniform_int_distribution<long long> pick(low.count(), high.count());
    return Nanos(pick(m_random));
  }

  static void Sleep(Nanos duration) { qarn::mme::SleepUntil(qarn::mme::MonotonicNow() + duration); }

  // What the output sent, taken from the backend's record as it grows, so that no
  // poll here copies the whole record under the lock the clock step records under.
  const std::vector<Captured>& Events() {
    m_backend.TakeCaptured(m_events);
    return m_events;
  }
  void ClearEvents() {
    m_backend.TakeCaptured(m_events);
    m_events.clear();
  }

  // Counts a press made while playing, and whether it landed inside a clock step.
  void CountPhase(Nanos pressed) {
    ++m_phased;
    for (const Step& step : Steps(Events())) {
      if (step.time >= pressed && step.time - pressed <= 300us) {
        ++m_inStep;
        return;
      }
    }
  }

  // The first event at or after `from` that matches, waiting up to a second.
  std::optional<Nanos> FirstAfter(Nanos from, const std::function<bool(const Captured&)>& match) {
    std::optional<Nanos> found;
    WaitFor(
        [&] {
          for (const Captured& event : Events()) {
            if (event.time >= from && match(event)) {
              found = event.time;
              return true;
            }
          }
          return false;
        },
        1s);
    return found;
  }

  // A time at or after `earliest` at a random phase of the clock playing now: three
  // quarters anywhere in the period, a quarter just before a step's message. `allowed`
  // says at which position (predicted from the last step) a press may land.
  Nanos PhaseTarget(Nanos earliest, const std::function<bool(const Step&)>& allowed) {
    std::vector<Step> steps;
    WaitFor(
        [&] {
          steps = Steps(Events());
          return !steps.empty();
        },
        1s);
    if (steps.empty())
      return earliest;
    const Step last = steps.back();
    const Nanos phase = (m_random() % 4 == 0) ? kPeriod - Uniform(0us, 200us) : Uniform(0ns, kPeriod);
    Nanos target = last.time + phase;
    Step at = last;
    while (target < earliest || !allowed(at)) {
      target += kPeriod;
      at.clock = (at.clock + 1) % kClocksPerBar;
      if (at.clock == 0)
        ++at.bar;
    }
    return target;
  }

  qarn::Velora2Interface& m_show;
  qarn::mme::VirtualMidiBackend& m_backend;
  unsigned m_presses;
  std::mt19937_64 m_random{43};
  std::uint8_t m_notes[16] = {};
  std::vector<Captured> m_events;
  unsigned m_phased = 0;
  unsigned m_inStep = 0;
  std::vector<double> m_markerIntervals;
};

// The machine's timer while the rows run: the bare sleep loop, second after second,
// on a thread of its own until stopped.
class TimerAlongside {
 public:
  TimerAlongside()
      : m_thread([this] {
          while (!m_stop) {
            const std::vector<double> chunk =
                qarn::bench::BaselineLateness(std::chrono::duration<double>(kPeriod).count(), 1.0);
            m_values.insert(m_values.end(), chunk.begin(), chunk.end());
          }
        }) {}
  ~TimerAlongside() { Stop(); }
  TimerAlongside(const TimerAlongside&) = delete;
  TimerAlongside& operator=(const TimerAlongside&) = delete;
  std::vector<double> Stop() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    return m_values;
  }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<double> m_values;
  std::thread m_thread;
};

// The bare dispatcher on a virtual backend of its own: injection to the bound callable.
std::vector<double> DispatcherBaseline(unsigned presses) {
  qarn::mme::VirtualMidiBackend backend;
  std::vector<double> latency;
  latency.reserve(presses);
  std::atomic<long long> called{0};
  {
    MidiMessageDispatcher dispatcher(backend);
    dispatcher.ConnectWithSourceIndex(0);
    dispatcher.Start();
    dispatcher.SetMidiBinding({kPedalStatus, 40}, [&] { called = qarn::mme::MonotonicNow().count(); });
    std::mt19937_64 random(7);
    for (unsigned n = 0; n < presses; ++n) {
      called = 0;
      const Nanos pressed = qarn::mme::MonotonicNow();
      backend.Inject(0, kPedalStatus, 40, 100);
      if (!WaitFor([&] { return called.load() != 0; }, 1s))
        break;
      latency.push_back(Us(Nanos(called.load()) - pressed));
      std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 4000));
    }
    dispatcher.Disconnect();
  }
  return latency;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned presses = 200;
  int load = 0;
  double seconds = 15.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--presses") == 0 && i + 1 < argc) {
      presses = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
      load = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: pedal_latency [--presses N] [--load N] [--seconds S]\n");
      return 2;
    }
  }
  if (presses == 0 || load < 0 || !(seconds > 0.0)) {
    std::fprintf(stderr, "--presses needs a positive count, --load a count of threads, --seconds a positive number\n");
    return 2;
  }
  setenv("QARN_MIDI_BACKEND", "virtual", 1);
  qarn::mme::GetMidiBackend();
  qarn::mme::VirtualMidiBackend* backend = qarn::mme::GetVirtualMidiBackend();
  if (backend == nullptr) {
    std::fprintf(stderr, "pedal_latency: the virtual MIDI backend is not in use\n");
    return 1;
  }
  backend->SetRecording(true);
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  const auto work = std::filesystem::temp_directory_path() / ("qarn-pedal-latency-" + std::to_string(getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work / "settings");
  BuildBenchShow(work, work / "show");
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);

  const Load busy(load);
  std::printf("pedal_latency presses=%u load=%d\n", presses, load);
  PrintRow("baseline_dispatcher", DispatcherBaseline(presses), "(injection -> bound callable)");
  PrintRow("baseline_timer", qarn::bench::BaselineLateness(std::chrono::duration<double>(kPeriod).count(), 5.0),
           "(lateness of a bare absolute-deadline sleep loop)");
  {
    qarn::Velora2Interface show((work / "show").string(), (work / "settings").string(), nullptr,
                                MidiPlayerDevices{nullptr, backend});
    show.SetMidiSource(0);
    Bench bench(show, *backend, presses);
    TimerAlongside timer;
    bench.Learn(kPlay, 36);
    bench.Learn(kStop, 37);
    bench.Learn(kNextMarker, 38);
    bench.Learn(kContinue, 39);
    bench.ContinueRow();
    bench.PlayStopRows();
    bench.MarkerRow();
    bench.PrintPhases();
    bench.ClockRows(seconds);
    PrintRow("baseline_timer_during", timer.Stop(), "(the same loop on a thread of its own while the rows ran)");
    show.Shutdown();
  }
  SetActiveChangeLog(nullptr);
  std::filesystem::remove_all(work);
  return 0;
}
