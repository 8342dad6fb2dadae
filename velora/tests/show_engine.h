#pragma once
// The product's engine over a copy of the demo show, on a virtual MIDI backend of its
// own and paced by a manual timer: Run fires the clock's timer requests one by one
// (a request is only made once the step before it has sent its events), so a whole
// song plays in a moment and every event can be stamped with its ideal time. With
// RealClock the clock and the downbeats run on timer threads of their own, in real
// time, as in the program (Run is then of no use).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/active_change_log.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "midi/midi_output.h"
#include "platform/mme/manual_timer.h"
#include "platform/mme/mme_types.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "tools/showbuild/tests/fixtures.h"
#include "testing/temp_dir.h"
#include "velora2_interface/velora2_interface.h"

namespace qarn::velora_test {

using Captured = qarn::mme::VirtualMidiBackend::CapturedEvent;

// How often each pitch was struck (note-ons of velocity above 0, any channel or port).
inline std::map<int, int> StrikesByPitch(const std::vector<Captured>& events) {
  std::map<int, int> strikes;
  for (const Captured& event : events) {
    if ((event.Status() & 0xF0) == 0x90 && event.Data2() > 0)
      ++strikes[event.Data1()];
  }
  return strikes;
}

// The keys a General MIDI receiver holds once the events sent before `until` reached it,
// as (port, channel, key): a note-on of velocity above 0 strikes, a note-off (or
// velocity 0) releases, and controller 123 releases the channel.
inline std::set<std::tuple<unsigned, int, int>> KeysDownAt(const std::vector<Captured>& sent,
                                                           std::chrono::nanoseconds until) {
  std::set<std::tuple<unsigned, int, int>> down;
  for (const Captured& event : sent) {
    if (event.time >= until)
      break;
    const int kind = event.Status() & 0xF0;
    const int channel = event.Status() & 0x0F;
    if (kind == 0x90 && event.Data2() > 0)
      down.emplace(event.port, channel, event.Data1());
    else if (kind == 0x80 || kind == 0x90)
      down.erase({event.port, channel, event.Data1()});
    else if (kind == 0xB0 && event.Data1() == 123)
      std::erase_if(down, [&](const auto& key) { return std::get<0>(key) == event.port && std::get<1>(key) == channel; });
  }
  return down;
}

// Whether the key's own note-off went out at `from` or later and before `to`.
inline bool ReleasedWithin(const std::vector<Captured>& sent, const std::tuple<unsigned, int, int>& key,
                           std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
  for (const Captured& event : sent) {
    const int kind = event.Status() & 0xF0;
    const bool off = kind == 0x80 || (kind == 0x90 && event.Data2() == 0);
    if (off && event.time >= from && event.time < to &&
        std::tuple<unsigned, int, int>(event.port, event.Status() & 0x0F, event.Data1()) == key)
      return true;
  }
  return false;
}

// On the clock that stamps what the backend captured.
inline std::chrono::nanoseconds Now() { return qarn::mme::MonotonicNow(); }

class ShowEngine {
 public:
  struct RealClock {};

  explicit ShowEngine(RealClock) : ShowEngine(nullptr, {}, false) {}
  // `prepare` may change the copied show folder before the engine opens it.
  explicit ShowEngine(std::shared_ptr<qarn::PlayerOscCallback> osc = nullptr,
                      const std::function<void(const std::string& showPath)>& prepare = {}, bool manualClock = true) {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
    std::filesystem::copy(QARN_DEMO_SHOW, ShowPath(), std::filesystem::copy_options::recursive);
    if (prepare)
      prepare(ShowPath());
    std::filesystem::create_directories(SettingsPath());
    backend.SetRecording(true);
    notify::callbackDispatcher.AddCallback(this, notify::names::stopped_at_end_of_song, [this] {
      std::scoped_lock lock(m_mutex);
      ++m_stops;
    });
    show = std::make_unique<qarn::Velora2Interface>(ShowPath(), SettingsPath(), std::move(osc),
                                                    MidiPlayerDevices{manualClock ? &timer : nullptr, &backend});
  }
  ~ShowEngine() {
    notify::callbackDispatcher.RemoveCallbacksForTarget(this);
    show.reset();
    SetActiveChangeLog(nullptr);
  }

  std::string ShowPath() const { return (m_folder.path() / "show").string(); }
  std::string SettingsPath() const { return (m_folder.path() / "settings").string(); }
  MidiPlayer& Player() { return show->GetVeloraMidiPlayer(); }
  unsigned OutputTick() { return Player().GetMidiOutput()->GetTickIndex(); }
  unsigned BarTick(const std::string& song, const std::string& bar) {
    return show->GetChangeLogEditor()->GetBarTickIndex(song, bar);
  }
  int Stops() {
    std::scoped_lock lock(m_mutex);
    return m_stops;
  }

  // Fires timer requests until `until` holds (true), or `maxSteps` were fired or the
  // clock asked for nothing for the deadline (false). The output's tick after each
  // step goes to `ticks`.
  bool Run(const std::function<bool()>& until, int maxSteps = 20000) {
    auto idleSince = std::chrono::steady_clock::now();
    for (int steps = 0; steps < maxSteps;) {
      if (until())
        return true;
      if (!timer.Pending().empty()) {
        WaitForFullRing();
        timer.FireNext();
        ticks.push_back(OutputTick());
        ++steps;
        idleSince = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - idleSince > qarn::test::kDeadline)
        return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return until();
  }
  // Steps until the song has ended (the stopped notice was handled).
  bool RunToEnd(int stopsBefore = 0) {
    return Run([&] { return Stops() > stopsBefore; }) && qarn::test::Eventually([&] { return !show->GetIsPlaying(); });
  }

  // As in real time, the queue thread fills the ring ahead of the next clock.
  void WaitForFullRing() {
    MidiOutput* output = Player().GetMidiOutput();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (output != nullptr && output->PlaybackIsActive() &&
           output->GetFillBufferIndex() != output->GetPlayBufferIndex() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  // Short messages sent so far.
  std::vector<Captured> Sent() const {
    std::vector<Captured> sent;
    for (const auto& event : backend.Captured()) {
      if (event.Type() == qarn::mme::kEventShortMessage)
        sent.push_back(event);
    }
    return sent;
  }

  qarn::mme::ManualTimer timer;
  qarn::mme::VirtualMidiBackend backend;
  std::unique_ptr<qarn::Velora2Interface> show;
  std::vector<unsigned> ticks;

 private:
  qarn::test::TempDir m_folder;
  std::mutex m_mutex;
  int m_stops = 0;
};

// An engine over a song of one note a bar, held the whole bar (pitch 60 + bar), at 120
// quarters a minute, with the change log's events given.
inline std::unique_ptr<ShowEngine> HeldNotesEngine(unsigned bars, const std::string& events = "",
                                            bool manualClock = true) {
  qarn::showbuild::test::NotesSong song;
  song.bars = bars;
  song.events = events;
  auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        qarn::showbuild::test::BuildNotesShow(std::filesystem::path(show).parent_path(), song);
      },
      manualClock);
  engine->show->LoadSong("1");
  return engine;
}

}  // namespace qarn::velora_test
