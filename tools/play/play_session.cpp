#include "tools/play/play_session.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "midi/midi_output.h"
#include "platform/mme/manual_timer.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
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

// A settings folder of the run's own, removed afterwards.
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

// Prints the banner's reports, one line each, and notices the end of the song.
class Banner {
 public:
  explicit Banner(std::ostream& out) : m_out(out) {
    notify::guiDispatcher.AddListenerForAllItems(this, [this](const notify::GuiNotification& n) { Print(n); });
    notify::callbackDispatcher.AddCallback(this, notify::names::stopped_at_end_of_song, [this] {
      std::scoped_lock lock(m_mutex);
      m_ended = true;
      m_changed.notify_all();
    });
  }
  ~Banner() {
    notify::callbackDispatcher.RemoveCallbacksForTarget(this);
    notify::guiDispatcher.RemoveListeners(this);
  }
  Banner(const Banner&) = delete;
  Banner& operator=(const Banner&) = delete;

  bool Ended() {
    std::scoped_lock lock(m_mutex);
    return m_ended;
  }
  // Waits until the song ends or the time passes; true when it ended.
  bool WaitForEnd(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, until, [this] { return m_ended; });
  }
  // Nothing is printed from now on (the engine reports its own shut-down).
  void Close() {
    std::scoped_lock lock(m_mutex);
    m_closed = true;
  }

 private:
  void Print(const notify::GuiNotification& n) {
    using notify::GuiItem;
    std::ostringstream line;
    switch (n.item) {
      case GuiItem::SongLoaded:
        line << "song " << n.text;
        break;
      case GuiItem::SongTitle:
        line << "title " << n.text;
        break;
      case GuiItem::BarBeat:
        line << "bar " << n.text;
        break;
      case GuiItem::Tempo:
        line << "tempo " << n.text;
        break;
      case GuiItem::TempoScale:
        line << "tempo scale " << n.text;
        break;
      case GuiItem::Meter:
        line << "meter " << n.text;
        break;
      case GuiItem::Marker:
        line << "marker " << n.text;
        break;
      case GuiItem::Transposition:
        line << "transposition " << n.value;
        break;
      case GuiItem::StatusFlowControl:
        line << "status " << n.text << " " << n.value;
        break;
      case GuiItem::Caesura:
        line << "caesura " << n.value;
        break;
      case GuiItem::VampOn:
        line << "vamp on";
        break;
      case GuiItem::VampOff:
        line << "vamp off";
        break;
      case GuiItem::PlaybackStarted:
        line << "playing";
        break;
      case GuiItem::PlaybackPaused:
        line << "paused";
        break;
      case GuiItem::PlaybackStopped:
        line << "stopped";
        break;
      case GuiItem::NoNextSong:
        line << "no next song";
        break;
      case GuiItem::UnrecoverablePlaybackError:
        line << "error " << n.text;
        break;
      default:
        return;
    }
    std::scoped_lock lock(m_mutex);
    if (!m_closed)
      m_out << line.str() << std::endl;
  }

  std::ostream& m_out;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ended = false;
  bool m_closed = false;
};

// Turns the virtual backend's records into captured events. In fast mode the time
// is the manual timer's at the step that sent them; otherwise the send time.
class CaptureCollector {
 public:
  explicit CaptureCollector(qarn::mme::VirtualMidiBackend* backend) : m_backend(backend) {}

  void Collect(std::optional<std::chrono::nanoseconds> ideal) {
    if (m_backend == nullptr)
      return;
    const auto all = m_backend->Captured();
    for (; m_seen < all.size(); ++m_seen) {
      const auto& event = all[m_seen];
      if (event.Type() != qarn::mme::kEventShortMessage)
        continue;
      const std::chrono::nanoseconds time = ideal ? *ideal : event.time;
      if (!m_origin)
        m_origin = time;
      CapturedMidiEvent captured;
      captured.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(time - *m_origin).count();
      captured.port = event.port;
      captured.status = event.Status();
      captured.data1 = event.Data1();
      captured.data2 = event.Data2();
      m_events.push_back(captured);
    }
  }
  // The first clock's time, when known before any event arrives (fast mode).
  void SetOrigin(std::chrono::nanoseconds origin) { m_origin = origin; }
  std::vector<CapturedMidiEvent>& Events() { return m_events; }

 private:
  qarn::mme::VirtualMidiBackend* m_backend;
  std::size_t m_seen = 0;
  std::optional<std::chrono::nanoseconds> m_origin;
  std::vector<CapturedMidiEvent> m_events;
};

}  // namespace

void WaitForFullRing(MidiPlayer& player) {
  MidiOutput* output = player.GetMidiOutput();
  if (output == nullptr)
    return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (output->PlaybackIsActive() && output->GetFillBufferIndex() != output->GetPlayBufferIndex() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

std::string PlayUsage() {
  return "usage: qarn-play SHOW_FOLDER [--song NUMBER] [--from BAR] [--seconds S] [--fast] [--capture FILE] "
         "[--audio]\n";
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

std::string FormatCapture(const std::vector<CapturedMidiEvent>& events) {
  std::ostringstream text;
  for (const auto& event : events) {
    text << event.timeUs << ',' << event.port << ',' << static_cast<unsigned>(event.status) << ','
         << static_cast<unsigned>(event.data1) << ',' << static_cast<unsigned>(event.data2) << '\n';
  }
  return text.str();
}

PlayResult RunPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
  PlayResult result;
  auto fail = [&](const std::string& message) {
    err << "qarn-play: " << message << std::endl;
    result.exitCode = 1;
    return result;
  };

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

  std::optional<TemporaryFolder> settings;
  try {
    settings.emplace();
  } catch (const std::exception& error) {
    return fail(error.what());
  }

  qarn::mme::ManualTimer timer;
  MidiPlayerDevices devices;
  if (options.fast)
    devices.timer = &timer;
  if (virtualBackend != nullptr)
    devices.backend = virtualBackend;

  Banner banner(out);
  CaptureCollector collector(virtualBackend);
  std::unique_ptr<qarn::Velora2Interface> show;
  try {
    show = std::make_unique<qarn::Velora2Interface>(options.showFolder, settings->Path(), nullptr, devices);
  } catch (const std::exception& error) {
    banner.Close();
    return fail("cannot open the show in " + options.showFolder + ": " + error.what());
  }

  try {
    if (options.song) {
      if (!show->SongExists(*options.song))
        throw std::invalid_argument("the show has no song " + *options.song);
      show->LoadSong(*options.song);
    }
    if (options.fromBar && !show->SeekToBar(*options.fromBar))
      throw std::invalid_argument("song " + show->GetCurrentSongNumber() + " has no bar " + *options.fromBar);

    const double seconds = options.seconds ? *options.seconds : (options.fast ? kFastModeDefaultSeconds : 0.0);
    if (virtualBackend != nullptr)
      virtualBackend->ClearCaptured();
    if (options.fast) {
      const auto origin = timer.Now();
      collector.SetOrigin(origin);
      show->Play();
      const auto limit =
          origin + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
      auto idleSince = std::chrono::steady_clock::now();
      while (true) {
        if (banner.Ended()) {
          result.endReason = "end of song";
          break;
        }
        if (timer.Now() >= limit) {
          result.endReason = "time limit";
          break;
        }
        // A pending request means the step that made it has sent its events.
        if (!timer.Pending().empty()) {
          // As in real time, the queue thread fills the whole ring ahead of the clock
          // before the next step (a fill still running when the clock reaches it would
          // find a caesura too late to stop there).
          WaitForFullRing(show->GetVeloraMidiPlayer());
          // What was sent so far went out at the current time; what the request sends
          // goes out at its deadline, which is the time when FireNext returns.
          collector.Collect(timer.Now());
          timer.FireNext();
          collector.Collect(timer.Now());
          idleSince = std::chrono::steady_clock::now();
          continue;
        }
        // Nothing asks for time: the first clock has not run yet, the song is ending,
        // or playback rests at a caesura.
        const bool resting = show->GetIsPaused();
        const auto idle = std::chrono::steady_clock::now() - idleSince;
        if (resting && idle > 200ms) {
          result.endReason = "resting";
          break;
        }
        if (idle > 10s)
          throw std::runtime_error("the MIDI clock stopped without ending the song");
        std::this_thread::sleep_for(200us);
      }
      collector.Collect(timer.Now());
    } else {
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
          result.endReason = "resting";
          break;
        }
      }
      show->Stop();
      collector.Collect(std::nullopt);
    }
  } catch (const std::exception& error) {
    banner.Close();
    show.reset();
    return fail(error.what());
  }
  // The banner prints from the engine's threads until it is closed.
  banner.Close();
  out << "end: " << result.endReason << std::endl;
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
