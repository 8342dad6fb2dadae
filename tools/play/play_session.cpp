#include "tools/play/play_session.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/editor.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "core/show_data.h"
#include "midi/delayed_gui.h"
#include "midi/midi_output.h"
#include "midi/midi_output_win32.h"
#include "platform/mme/manual_timer.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/thread_priority.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/gui_update.h"
#include "security/atomic_file.h"
#include "security/show_content_codec.h"
#include "velora2_interface/velora2_interface.h"

namespace qarn::play {
namespace {

using namespace std::chrono_literals;

double ParseSeconds(const std::string& text) {
  std::size_t used = 0;
  double value = 0.0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !(value > 0.0) || value > 1e6)
    throw std::invalid_argument("--seconds needs a number of seconds above 0, not \"" + text + "\"");
  return value;
}

// A folder of the run's own, removed afterwards: the settings folder, and the show
// as the run plays it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qarn-play-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary settings folder");
    m_path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The engine saves the mix beside the show data, so the run plays a copy and leaves
// the user's show folder as it was. The folder's own files are copied; its
// sub-folders (the songs' audio, which nothing writes) are linked, not copied.
void CopyShowFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(from))
    throw std::runtime_error("no such folder");
  fs::create_directory(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    if (entry.is_directory())
      fs::create_directory_symlink(fs::absolute(entry.path()), target);
    else if (entry.is_regular_file())
      fs::copy_file(entry.path(), target);
  }
}

// Prints the banner's reports and the run's own lines, one line each under one lock,
// and notices the end of the song. A report that tells a state (the song, the bar, the
// tempo, the flow control, the transport...) is printed when what it says changes:
// the engine repeats them as it plays. What the show reports as it opens, loads the
// run's song and seeks to its first bar is held until Start, which prints the state
// where the run starts: the last report of each state, not the ones the load or the
// seek left behind. Forget drops what the song the show opened on told, when the run
// plays another. The run tells of its own song only: once it has played and stopped,
// what ending it does (the next song loaded, the seek to the start at the end of the
// show) is not printed.
//
// The vamp indicator (on while a vamp or fermata holds) is not printed: it is sent as
// the engine fills ahead of the music, while the flow control is published when the
// music gets there, and says what holds ("vamp 2", "skip" for a fermata) and when it
// ends ("cleared").
class Banner {
 public:
  explicit Banner(std::ostream& out) : m_out(out) {
    notify::guiDispatcher.AddListenerForAllItems(this, [this](const notify::GuiNotification& n) { Print(n); });
  }
  ~Banner() {
    notify::callbackDispatcher.RemoveCallbacksForTarget(this);
    notify::guiDispatcher.RemoveListeners(this);
  }
  Banner(const Banner&) = delete;
  Banner& operator=(const Banner&) = delete;

  // Called once the show is open: the player's own end-of-song handling (the next
  // song loaded, or the seek to the start at the end of the show) registered first
  // and runs first, so when Ended() turns true everything that ending the song
  // sends has been sent.
  void ListenForEnd() {
    notify::callbackDispatcher.AddCallback(this, notify::names::stopped_at_end_of_song, [this] {
      std::scoped_lock lock(m_mutex);
      m_ended = true;
      m_changed.notify_all();
    });
  }
  bool Ended() {
    std::scoped_lock lock(m_mutex);
    return m_ended;
  }
  // Waits until the song ends or the time passes; true when it ended.
  bool WaitForEnd(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, until, [this] { return m_ended; });
  }
  // Drops what was held and what it told of the states: the run plays another song
  // than the one the show opened on.
  void Forget() {
    std::scoped_lock lock(m_mutex);
    m_states.clear();
    m_held.clear();
  }
  // Prints what was held, the last report of each state where the state first
  // reported; from now on reports are printed.
  void Start() {
    std::scoped_lock lock(m_mutex);
    for (const Held& held : m_held) {
      if (held.line.empty())
        continue;
      if (held.slot) {
        std::string& before = m_printed[*held.slot];
        if (held.line == before || (*held.slot == notify::GuiItem::StatusFlowControl &&
                                    !TellsFlowControl(held.flowControlText, held.line, before)))
          continue;
        before = held.line;
      }
      m_out << held.line << '\n';
    }
    m_out.flush();
    m_held.clear();
    m_holding = false;
  }
  // A line of the run's own, never inside a banner line.
  void Line(const std::string& text) {
    std::scoped_lock lock(m_mutex);
    if (!m_closed)
      m_out << text << std::endl;
  }
  // Nothing is printed from now on (the engine reports its own shut-down).
  void Close() {
    std::scoped_lock lock(m_mutex);
    m_closed = true;
  }

 private:
  // What a report says, for telling whether it changed: the item it sets (playing,
  // paused and stopped are one) and its values.
  struct State {
    notify::GuiItem item;
    std::string text;
    std::int64_t value = 0;
  };
  static std::optional<notify::GuiItem> StateSlot(notify::GuiItem item) {
    using notify::GuiItem;
    switch (item) {
      case GuiItem::SongLoaded:
      case GuiItem::SongTitle:
      case GuiItem::BarBeat:
      case GuiItem::Tempo:
      case GuiItem::TempoScale:
      case GuiItem::Meter:
      case GuiItem::Marker:
      case GuiItem::Transposition:
      case GuiItem::StatusFlowControl:
      case GuiItem::Caesura:
        return item;
      case GuiItem::PlaybackStarted:
      case GuiItem::PlaybackPaused:
      case GuiItem::PlaybackStopped:
        return GuiItem::PlaybackStarted;
      default:
        return std::nullopt;
    }
  }

  // The report as a line; empty for one that says nothing to a reader.
  static std::string LineFor(const notify::GuiNotification& n) {
    using notify::GuiItem;
    switch (n.item) {
      case GuiItem::SongLoaded:
        return "song " + n.text;
      case GuiItem::SongTitle:
        return "title " + n.text;
      case GuiItem::BarBeat:
        return "bar " + n.text;
      case GuiItem::Tempo:
        return "tempo " + n.text;
      case GuiItem::TempoScale:
        return "tempo scale " + n.text;
      case GuiItem::Meter:
        return "meter " + n.text;
      case GuiItem::Marker:
        // No marker at the playhead: nothing to tell.
        return n.text.empty() ? std::string() : "marker " + n.text;
      case GuiItem::Transposition:
        return "transposition " + std::to_string(n.value);
      case GuiItem::StatusFlowControl:
        return FlowControlLine(n.text, n.value);
      case GuiItem::Caesura:
        return "caesura " + std::to_string(n.value);
      case GuiItem::PlaybackStarted:
        return "playing";
      case GuiItem::PlaybackPaused:
        return "paused";
      case GuiItem::PlaybackStopped:
        return "stopped";
      case GuiItem::NoNextSong:
        return "no next song";
      case GuiItem::UnrecoverablePlaybackError:
        return "error " + n.text;
      default:
        return {};
    }
  }

  // Whether a flow-control line is worth printing after what was printed before:
  // "cleared" only ends something that was shown (the engine clears the status at
  // every load and start), and the MIDI show control's clearing of the pickup beat
  // ends only the wait for it.
  static bool TellsFlowControl(const std::string& text, const std::string& line, const std::string& before) {
    if (line != kFlowControlCleared)
      return true;
    if (text.rfind("ClearPickupBeat", 0) == 0)
      return before.rfind("waiting for the pickup beat", 0) == 0;
    return !before.empty() && before != kFlowControlCleared;
  }

  // Runs on the engine's threads, for reports the engine repeats at every clock step:
  // an unchanged state is told apart without building its line or copying its text.
  void Print(const notify::GuiNotification& n) {
    using notify::GuiItem;
    const auto slot = StateSlot(n.item);
    std::scoped_lock lock(m_mutex);
    if (m_closed || m_finished)
      return;
    if (slot) {
      const auto at = m_states.find(*slot);
      if (at == m_states.end()) {
        m_states.emplace(*slot, State{n.item, n.text, n.value});
      } else if (at->second.item == n.item && at->second.text == n.text && at->second.value == n.value) {
        return;
      } else {
        at->second.item = n.item;
        at->second.text.assign(n.text);
        at->second.value = n.value;
      }
    }
    const std::string line = LineFor(n);
    if (m_holding) {
      Hold(slot, line, n.text);
      return;
    }
    if (line.empty())
      return;
    if (slot) {
      std::string& before = m_printed[*slot];
      if (line == before)
        return;
      if (n.item == GuiItem::StatusFlowControl && !TellsFlowControl(n.text, line, before))
        return;
      before = line;
    }
    m_out << line << std::endl;
    // The run's song has played and stopped: what follows belongs to the next one.
    if (n.item == GuiItem::PlaybackStarted && !m_holding)
      m_played = true;
    if (n.item == GuiItem::PlaybackStopped && m_played)
      m_finished = true;
  }

  // A held report: a state's (its slot) replaces the one held before; one that says
  // nothing (no marker) leaves the state untold.
  struct Held {
    std::optional<notify::GuiItem> slot;
    std::string line;
    std::string flowControlText;  // the engine's own text, for a flow-control report
  };
  void Hold(std::optional<notify::GuiItem> slot, const std::string& line, const std::string& text) {
    if (slot) {
      const auto same = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) { return held.slot == slot; });
      if (same != m_held.end()) {
        same->line = line;
        same->flowControlText = text;
        return;
      }
    }
    if (!line.empty() && m_held.size() < kMostHeld)
      m_held.push_back(Held{slot, line, text});
  }

  // Opening a show reports a few dozen lines; a bound all the same.
  static constexpr std::size_t kMostHeld = 10000;
  static constexpr const char* kFlowControlCleared = "flow control cleared";

  std::ostream& m_out;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ended = false;
  bool m_closed = false;
  bool m_holding = true;  // until Start
  bool m_played = false;    // the run's song has started playing
  bool m_finished = false;  // and stopped since
  std::vector<Held> m_held;
  std::map<notify::GuiItem, State> m_states;         // the last report of each state
  std::map<notify::GuiItem, std::string> m_printed;  // the last line printed of each
};

// Turns the virtual backend's records into captured events. In fast mode the time
// is the manual timer's at the step that sent them; otherwise the send time.
class CaptureCollector {
 public:
  explicit CaptureCollector(qarn::mme::VirtualMidiBackend* backend) : m_backend(backend) {}

  void Collect(std::optional<std::chrono::nanoseconds> ideal) {
    if (m_backend == nullptr)
      return;
    m_taken.clear();
    m_backend->TakeCaptured(m_taken);
    for (const auto& event : m_taken) {
      const std::chrono::nanoseconds time = ideal ? *ideal : event.time;
      if (!m_origin)
        m_origin = time;
      Add(event, std::chrono::duration_cast<std::chrono::microseconds>(time - *m_origin).count());
    }
  }
  // What the song's load and a seek sent before Play: at time 0, before the clock.
  void CollectSentBeforePlay() {
    if (m_backend == nullptr)
      return;
    m_taken.clear();
    m_backend->TakeCaptured(m_taken);
    for (const auto& event : m_taken)
      Add(event, 0);
  }
  // The first clock's time, when known before any event arrives (fast mode).
  void SetOrigin(std::chrono::nanoseconds origin) { m_origin = origin; }
  std::vector<CapturedMidiEvent>& Events() { return m_events; }

 private:
  void Add(const qarn::mme::VirtualMidiBackend::CapturedEvent& event, int64_t timeUs) {
    if (event.Type() != qarn::mme::kEventShortMessage)
      return;
    CapturedMidiEvent captured;
    captured.timeUs = timeUs;
    captured.port = event.port;
    captured.status = event.Status();
    captured.data1 = event.Data1();
    captured.data2 = event.Data2();
    m_events.push_back(captured);
  }

  qarn::mme::VirtualMidiBackend* m_backend;
  std::vector<qarn::mme::VirtualMidiBackend::CapturedEvent> m_taken;  // reused between steps
  std::optional<std::chrono::nanoseconds> m_origin;
  std::vector<CapturedMidiEvent> m_events;
};

// Fast mode hands each clock step from thread to thread: the step wakes the queue
// thread, every send waits for the backend's "done" thread, and the driver waits for
// the refill. While this object lives, the calling thread and every thread started
// meanwhile (the engine's) share the CPU it runs on, so each hand-off is a switch on
// that CPU rather than a wake-up across CPUs; the affinity it found is restored at
// the end (threads started meanwhile keep the one CPU).
class OneCpu {
 public:
  OneCpu() {
    m_pinned = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
    const int cpu = sched_getcpu();
    if (!m_pinned || cpu < 0)
      return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCpu() {
    if (m_pinned)
      sched_setaffinity(0, sizeof m_before, &m_before);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t m_before{};
  bool m_pinned = false;
};

// The fast loop runs at the clock's priority, as the clock's timer thread does in
// real time: the threads a step wakes (the queue thread, the backend's "done") wait
// for the driver to yield instead of preempting it, and nothing of normal priority
// cuts into the chain of hand-offs. It lets normal threads run now and then, and
// the waits below sleep rather than spin once they last, so a normal thread holding
// a lock the engine needs is never kept off the CPU.
class DriverPriority {
 public:
  DriverPriority() { m_raised = qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest) == 0; }
  ~DriverPriority() {
    if (m_raised)
      qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Normal);
  }
  DriverPriority(const DriverPriority&) = delete;
  DriverPriority& operator=(const DriverPriority&) = delete;
  void LetOthersRun() {
    if (!m_raised)
      return;
    qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Normal);
    std::this_thread::yield();
    qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest);
  }

 private:
  bool m_raised = false;
};

// One line per track of the loaded song that the mix mutes.
std::vector<std::string> MutedTrackLines(qarn::Velora2Interface& show) {
  std::vector<std::string> lines;
  std::map<unsigned short, std::string> tracks;
  try {
    tracks = show.GetTrackNamesByTrackId();
  } catch (const std::exception&) {
    return lines;  // a build without a mixer mutes nothing
  }
  for (const auto& [track, name] : tracks) {
    if (show.GetTrackIsMuted(track))
      lines.push_back("muted track " + std::to_string(track) + " \"" + name + "\"");
  }
  return lines;
}

}  // namespace

void WaitForFullRing(MidiPlayer& player) {
  MidiOutput* output = player.GetMidiOutput();
  if (output == nullptr)
    return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // A fill takes microseconds: yield rather than sleep, whose shortest slice would
  // outlast it many times over; a fill that takes longer waits for something else,
  // which a sleep lets run.
  const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (output->PlaybackIsActive() && output->GetFillBufferIndex() != output->GetPlayBufferIndex() &&
         std::chrono::steady_clock::now() < until) {
    if (std::chrono::steady_clock::now() < spinUntil)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

namespace {

// The tick of --from's bar, or bar and beat; throws std::invalid_argument saying why
// there is none.
unsigned FromTick(Interface& show, const std::string& from) {
  const std::string song = show.GetCurrentSongNumber();
  const std::size_t colon = from.find(':');
  const std::string bar = from.substr(0, colon);
  if (colon == std::string::npos) {
    try {
      return show.GetChangeLogEditor()->GetBarTickIndex(song, bar);
    } catch (const std::out_of_range&) {
      throw std::invalid_argument("song " + song + " has no bar " + bar + " (--from takes BAR or BAR:BEAT)");
    }
  }
  int beat = 0;
  const std::string beatText = from.substr(colon + 1);
  const auto [end, error] = std::from_chars(beatText.data(), beatText.data() + beatText.size(), beat);
  if (error != std::errc() || end != beatText.data() + beatText.size() || beatText.empty() || beat < 1)
    throw std::invalid_argument("--from takes BAR or BAR:BEAT, as the banner shows them (6 or 6:3), not " + from);
  // The beats as the banner names them, on the clicks a click edit sets.
  int beats = 0;
  for (const TL::BarsBeats& item : show.GetBarsBeats(song)) {
    if (item.bar_number() != bar)
      continue;
    beats = std::max(beats, item.beat);
    if (item.beat == beat)
      return item.tick;
  }
  if (beats == 0)
    throw std::invalid_argument("song " + song + " has no bar " + bar + " (--from takes BAR or BAR:BEAT)");
  throw std::invalid_argument("bar " + bar + " of song " + song + " has beats 1 to " + std::to_string(beats) +
                              ", not " + beatText);
}

}  // namespace

std::string PlayUsage() {
  return "usage: qarn-play SHOW_FOLDER [--song NUMBER] [--from BAR[:BEAT]] [--seconds S] [--fast] [--capture FILE] "
         "[--audio]\n"
         "       qarn-play --help\n"
         "Plays a show folder from the song (and bar) given to the song's end, for S seconds, or until\n"
         "playback rests at a caesura, printing the banner's reports.\n"
         "  --song NUMBER   the song to play (the show's first song by default)\n"
         "  --from BAR[:BEAT]  the bar, or bar and beat, to start from, as the banner shows them (6 or 6:3)\n"
         "  --seconds S     stop after S seconds\n"
         "  --fast          drive the MIDI clock as fast as the engine fills its buffers (ideal times)\n"
         "  --capture FILE  write every MIDI event sent from the song's load on (the mix's instruments\n"
         "                  first), as time_us,port,status,data1,data2 lines\n"
         "  --audio         play the songs' pre-rendered audio instead of MIDI\n"
         "The show folder is left as it is: the run plays a copy, with settings of its own.\n";
}

PlayOptions ParsePlayArguments(const std::vector<std::string>& arguments) {
  PlayOptions options;
  auto value = [&](std::size_t& index) -> const std::string& {
    if (index + 1 >= arguments.size())
      throw std::invalid_argument(arguments[index] + " needs a value");
    return arguments[++index];
  };
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--song") {
      options.song = value(index);
    } else if (argument == "--from") {
      options.fromBar = value(index);
    } else if (argument == "--seconds") {
      options.seconds = ParseSeconds(value(index));
    } else if (argument == "--fast") {
      options.fast = true;
    } else if (argument == "--capture") {
      options.capturePath = value(index);
    } else if (argument == "--audio") {
      options.audio = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
      return options;
    } else if (!argument.empty() && argument[0] == '-') {
      throw std::invalid_argument("unknown option " + argument);
    } else if (options.showFolder.empty()) {
      options.showFolder = argument;
    } else {
      throw std::invalid_argument("more than one show folder given");
    }
  }
  if (options.showFolder.empty())
    throw std::invalid_argument("no show folder given");
  return options;
}

std::string FlowControlLine(const std::string& text, int count) {
  // The engine's texts: "Vamp", "Repeat", "Skip" (a fermata or skip region),
  // "Caesura", "" when nothing holds, and the MIDI show control's "PickupBeat" and
  // "ClearPickupBeat".
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ')
    trimmed.pop_back();
  if (trimmed.empty() || trimmed == "ClearPickupBeat")
    return "flow control cleared";
  std::string line;
  if (trimmed == "PickupBeat") {
    line = "waiting for the pickup beat";
  } else {
    line = "flow control ";
    for (const char c : trimmed)
      line += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (count != 0) {
    line += ' ';
    line += std::to_string(count);
  }
  return line;
}

// A whole song is hundreds of thousands of events: the numbers are written straight
// into one buffer, as a stream writes them in the classic locale.
std::string FormatCapture(const std::vector<CapturedMidiEvent>& events) {
  std::string text;
  text.reserve(events.size() * 24);
  const auto number = [&text](auto value, char after) {
    char digits[24];  // an int64_t's 20 digits and its sign
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    text += after;
  };
  for (const auto& event : events) {
    number(event.timeUs, ',');
    number(event.port, ',');
    number(static_cast<unsigned>(event.status), ',');
    number(static_cast<unsigned>(event.data1), ',');
    number(static_cast<unsigned>(event.data2), '\n');
  }
  return text;
}

namespace {

// Playback rests at a caesura: the caesura's stop is one of the player's commands, so
// once the commands asked before now have run what it sends has been sent, and the
// position where it rests has been published once the publisher has answered its wake-up.
void WaitUntilRestingIsShown(MidiPlayer& player) {
  player.WaitForCommands();
  if (gui::HasGuiUpdate())
    gui::GetGuiUpdate().WaitUntilPublished(5s);
}

}  // namespace

PlayResult RunPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
  PlayResult result;
  auto fail = [&](const std::string& message) {
    err << "qarn-play: " << message << std::endl;
    result.exitCode = 1;
    return result;
  };

  std::optional<OneCpu> oneCpu;
  if (options.fast)
    oneCpu.emplace();
  const bool onVirtual = options.fast || options.capturePath.has_value();
  if (onVirtual && std::getenv("QARN_MIDI_BACKEND") == nullptr)
    setenv("QARN_MIDI_BACKEND", "virtual", 0);
  qarn::mme::VirtualMidiBackend* virtualBackend = nullptr;
  if (onVirtual) {
    qarn::mme::GetMidiBackend();
    virtualBackend = qarn::mme::GetVirtualMidiBackend();
    if (virtualBackend == nullptr)
      return fail("--fast and --capture play on the virtual MIDI backend, but QARN_MIDI_BACKEND chooses another");
  }

  // Show data and change logs are read plain or enciphered as their first bytes say.
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);

  std::optional<TemporaryFolder> work;
  std::string settingsFolder;
  std::string showFolder;
  try {
    work.emplace();
    settingsFolder = (std::filesystem::path(work->Path()) / "settings").string();
    std::filesystem::create_directory(settingsFolder);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  try {
    showFolder = (std::filesystem::path(work->Path()) / "show").string();
    CopyShowFolder(options.showFolder, showFolder);
  } catch (const std::exception& error) {
    return fail("cannot open the show in " + options.showFolder + ": " + error.what());
  }

  // Fast mode: the clock's timer, and one of their own for the delayed position
  // reports, moved along with it (see MidiPlayerDevices).
  qarn::mme::ManualTimer timer;
  qarn::mme::ManualTimer reportTimer;
  MidiPlayerDevices devices;
  if (options.fast) {
    devices.timer = &timer;
    devices.guiTimer = &reportTimer;
  }
  if (virtualBackend != nullptr)
    devices.backend = virtualBackend;

  // The run records what it sends from its song's load to its end (the backend is the
  // process's, which records nothing unless asked), and leaves the switch as it found
  // it. The load sends what the mix chooses (its instruments) before any clock.
  struct Recording {
    qarn::mme::VirtualMidiBackend* backend;
    bool before = backend != nullptr && backend->Recording();
    ~Recording() {
      if (backend != nullptr && !before) {
        backend->SetRecording(false);
        backend->ClearCaptured();
      }
    }
  } recording{virtualBackend};

  Banner banner(out);
  CaptureCollector collector(recording.backend);
  if (recording.backend != nullptr) {
    recording.backend->ClearCaptured();
    recording.backend->SetRecording(true);
  }
  std::unique_ptr<qarn::Velora2Interface> show;
  try {
    show = std::make_unique<qarn::Velora2Interface>(showFolder, settingsFolder, nullptr, devices);
  } catch (const std::exception& error) {
    banner.Close();
    return fail("cannot open the show in " + options.showFolder + ": " + error.what());
  }
  banner.ListenForEnd();

  try {
    if (options.song) {
      if (!show->SongExists(*options.song))
        throw std::invalid_argument("the show has no song " + *options.song);
      using qarn_midi::ShowData;
      if (ShowData::LookupForm(*options.song) != ShowData::LookupForm(show->GetCurrentSongNumber()))
        banner.Forget();
      // What loading the song the show opened on sent is not the run's.
      if (recording.backend != nullptr)
        recording.backend->ClearCaptured();
      show->LoadSong(*options.song);
    }
    if (options.fromBar)
      show->Seek(FromTick(*show, *options.fromBar));
    // The load and the seek report on the publishing thread: the run starts telling
    // once they have, from the state where it starts.
    if (gui::HasGuiUpdate())
      gui::GetGuiUpdate().WaitUntilPublished(2s);
    banner.Start();
    // A track the mix mutes plays nothing: say which, as a file with unexpected
    // track names may otherwise play silent.
    for (const std::string& line : MutedTrackLines(*show))
      banner.Line(line);

    const double seconds = options.seconds ? *options.seconds : (options.fast ? kFastModeDefaultSeconds : 0.0);
    if (options.fast) {
      MidiPlayer& player = show->GetVeloraMidiPlayer();
      const auto origin = timer.Now();
      collector.CollectSentBeforePlay();
      collector.SetOrigin(origin);
      show->Play();
      const auto limit =
          origin + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
      auto idleSince = std::chrono::steady_clock::now();
      DriverPriority priority;
      unsigned long steps = 0;
      while (true) {
        if (banner.Ended()) {
          result.endReason = "end of song";
          break;
        }
        if (timer.Now() >= limit) {
          result.endReason = "time limit";
          break;
        }
        // Once the output has stopped (the song's end, a caesura) no clock is fired:
        // what the player sends while it stops goes out at the last clock's time.
        MidiOutput* output = player.GetMidiOutput();
        const bool sending = output != nullptr && output->PlaybackIsActive();
        // A pending request means the step that made it has sent its events.
        if (sending && timer.HasPending()) {
          // As in real time, the queue thread fills the whole ring ahead of the clock
          // before the next step (a fill still running when the clock reaches it would
          // find a caesura too late to stop there).
          WaitForFullRing(player);
          // What was sent so far went out at the current time; what the request sends
          // goes out at its deadline, which is the time when FireNext returns.
          collector.Collect(timer.Now());
          timer.FireNext();
          collector.Collect(timer.Now());
          // Time for the threads of normal priority (the banner's reports) once a beat.
          if (++steps % 24 == 0)
            priority.LetOthersRun();
          // The positions due by now are delivered and published before the clock moves
          // on, as the display keeps up in real time: the song's last beats would
          // otherwise still wait when its end loads the next song, which drops them.
          reportTimer.Advance(timer.Now() - reportTimer.Now());
          if (auto* output = dynamic_cast<MidiOutputWin32*>(player.GetMidiOutput())) {
            output->GetDelayedGui().WaitUntilDueDelivered(2s);
            gui::GetGuiUpdate().WaitUntilPublished(2s);
          }
          idleSince = std::chrono::steady_clock::now();
          continue;
        }
        // Nothing to fire: the song is ending, or playback rests at a caesura. The
        // positions heard before the stop come due, as they would in real time: the
        // stopped thread shows them before the player tells where it rests.
        if (!sending) {
          if (auto* output = dynamic_cast<MidiOutputWin32*>(player.GetMidiOutput());
              output != nullptr && output->GetDelayedGui().HasScheduledCallbacks())
            reportTimer.Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(MidiOutputWin32::kMaxGuiDelaySeconds)));
        }
        if (show->GetIsPaused()) {
          WaitUntilRestingIsShown(player);
          result.endReason = "resting";
          break;
        }
        if (std::chrono::steady_clock::now() - idleSince > 10s)
          throw std::runtime_error("the MIDI clock stopped without ending the song");
        std::this_thread::sleep_for(100us);
      }
      collector.Collect(timer.Now());
    } else {
      collector.CollectSentBeforePlay();
      show->Play();
      const auto start = std::chrono::steady_clock::now();
      const auto until = seconds > 0.0 ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(seconds))
                                       : std::chrono::steady_clock::time_point::max();
      while (true) {
        const auto step = std::min(until, std::chrono::steady_clock::now() + 50ms);
        if (banner.WaitForEnd(step)) {
          result.endReason = "end of song";
          break;
        }
        if (std::chrono::steady_clock::now() >= until) {
          result.endReason = "time limit";
          break;
        }
        if (show->GetIsPaused() && std::chrono::steady_clock::now() - start > 200ms) {
          WaitUntilRestingIsShown(show->GetVeloraMidiPlayer());
          result.endReason = "resting";
          break;
        }
      }
      // The run's own stop moves the song elsewhere (its start): nothing of that is
      // the run's to tell.
      banner.Line("end: " + result.endReason);
      banner.Close();
      show->Stop();
      collector.Collect(std::nullopt);
    }
  } catch (const std::exception& error) {
    banner.Close();
    show.reset();
    return fail(error.what());
  }
  // Through the banner's lock: the engine's threads print until it is closed.
  if (options.fast) {
    banner.Line("end: " + result.endReason);
    banner.Close();
    // Cut off by the time limit, the music stops as a user's stop does: what sounds is
    // turned off, at the last clock's time.
    if (result.endReason == "time limit") {
      try {
        show->Stop();
      } catch (const std::exception& error) {
        show.reset();
        return fail(error.what());
      }
      collector.Collect(timer.Now());
    }
  }
  show.reset();
  result.captured = std::move(collector.Events());

  if (options.capturePath) {
    try {
      const std::string text = FormatCapture(result.captured);
      qarn_sec::WriteFileAtomically(*options.capturePath,
                                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0644);
    } catch (const std::exception& error) {
      return fail("cannot write " + *options.capturePath + ": " + error.what());
    }
  }
  return result;
}

}  // namespace qarn::play
