// The MIDI output end to end: ring, queue thread, clock step, stream device and the
// delayed downbeats, paced by a manual timer over the virtual backend.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/notify/callback_dispatcher.h"
#include "kit/format.h"
#include "midi/delayed_gui.h"
#include "midi/midi_buffer.h"
#include "midi/midi_message_dispatcher.h"
#include "midi/midi_output_win32.h"
#include "midi/qarn_midi_error.h"
#include "midi/receiver_state.h"
#include "midi/win_synth.h"
#include "midi/standard_midi_clock_impl.h"
#include "platform/mme/manual_timer.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"
#include "testing/recording_callback_listener.h"
#include "testing/recording_gui_observer.h"

namespace {

using namespace std::chrono_literals;
using Captured = qarn::mme::VirtualMidiBackend::CapturedEvent;
using qarn::test::Eventually;

constexpr double kClockTime = 1.0 / 48;
constexpr std::chrono::nanoseconds kPeriod{20833333};
constexpr uint32_t kTicksPerClock = 20;

// A song without end unless told: fill n carries one note-on whose first data byte is
// n and whose second is the ring index of the buffer; tick n * 20, clock number n % 24.
class Song {
 public:
  void Fill(MidiBuffer& buffer) {
    int sequence = 0;
    bool last = false;
    bool program = false;
    {
      std::unique_lock lock(m_mutex);
      m_entered = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return !m_hold; });
      sequence = m_fills++;
      last = sequence == m_lastAt;
      program = sequence == m_programAt;
      if (sequence == m_throwAt)
        throw std::runtime_error("fill " + std::to_string(sequence) + " failed");
    }
    const int ring = buffer.GetName().back() - '0';
    buffer.SetTickIndex(static_cast<unsigned>(sequence) * kTicksPerClock);
    buffer.SetClockNumber(sequence % 24);
    buffer.AddEventToBuffer(
        0, qarn_midi::VoiceEvent(0, 0x90, static_cast<uint8_t>(sequence % 128), static_cast<uint8_t>(ring)));
    if (program)
      buffer.AddEventToBuffer(1, qarn_midi::VoiceEvent(0, 0xC2, 5, 0));
    if (last) {
      buffer.SetIsLastBuffer(true);
    } else {
      buffer.SetHasData(true);
    }
  }
  void SetLastAt(int sequence) {
    std::scoped_lock lock(m_mutex);
    m_lastAt = sequence;
  }
  // Fill `sequence` also carries a program change to 5 on port 1 (status 0xC2).
  void SetProgramChangeAt(int sequence) {
    std::scoped_lock lock(m_mutex);
    m_programAt = sequence;
  }
  // Fill `sequence` throws (after taking its number, as a fill that got halfway).
  void SetThrowAt(int sequence) {
    std::scoped_lock lock(m_mutex);
    m_throwAt = sequence;
  }
  // While held, the next fill waits at its start.
  void Hold() {
    std::scoped_lock lock(m_mutex);
    m_hold = true;
    m_entered = false;
  }
  bool WaitUntilHeldFillEntered() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, qarn::test::kDeadline, [this] { return m_entered; });
  }
  void Release() {
    std::scoped_lock lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
  }
  int Fills() {
    std::scoped_lock lock(m_mutex);
    return m_fills;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_fills = 0;
  int m_lastAt = -1;
  int m_throwAt = -1;
  int m_programAt = -1;
  bool m_hold = false;
  bool m_entered = false;
};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.SetRecording(true);
    output = std::make_unique<MidiOutputWin32>(
        2, [this](MidiBuffer& buffer) { song.Fill(buffer); },
        [this](unsigned int tick) {
          std::scoped_lock lock(mutex);
          downbeats.push_back(tick);
        },
        [this] { ++stops; }, [] {}, [this](unsigned int tick) { return tick == caesuraTick.load(); }, clock,
        &playerLock, backend, &timer);
    output->Initialize(2);
    output->CreateSynthOutput();
  }

  void Prime() {
    std::unique_lock lock(output->GetMutex());
    output->PrimeBuffers(lock);
  }
  // Prime, arm and start: the first clock step runs on the clock thread.
  void Play() {
    Prime();
    clock.ArmPlayback(ClockGrid(24 * kTicksPerClock), 24, kClockTime, 0, 0);
    ASSERT_TRUE(output->ArmPlayback());
    // The manual timer stands still between runs: move it on a little, so a request
    // left by a run that a disarm ended is older than this start and never taken for
    // this run's first step.
    timer.Advance(std::chrono::nanoseconds(1));
    const auto start = timer.Now();
    const size_t before = NoteOns().size();
    clock.ContinuousMode();
    // The first step has sent its buffer and asked for the next clock (the delayed
    // downbeats ask the same timer for times much later; a request of a run that a
    // disarm ended was made before the start).
    ASSERT_TRUE(Eventually([&] {
      for (const auto& request : timer.Pending()) {
        if (request.requestedAt >= start && request.deadline < start + 2 * kPeriod)
          return NoteOns().size() == before + 1;
      }
      return false;
    }));
  }
  void Clock(int count = 1) {
    // A little more than a period, so rounding of the deadlines never leaves a clock
    // for the next call.
    for (int i = 0; i < count; ++i)
      timer.Advance(kPeriod + std::chrono::nanoseconds(10));
  }
  std::vector<Captured> Sent() {
    backend.WaitForCallbacks();
    return backend.Captured();
  }
  std::vector<Captured> NoteOns() {
    std::vector<Captured> found;
    for (const auto& event : Sent()) {
      if (event.Status() == 0x90)
        found.push_back(event);
    }
    return found;
  }
  std::vector<unsigned> Downbeats() {
    std::scoped_lock lock(mutex);
    return downbeats;
  }

  qarn::mme::VirtualMidiBackend backend;
  qarn::mme::ManualTimer timer;
  StandardMidiClockImpl clock{timer};  // outlives the output
  std::recursive_mutex playerLock;
  Song song;
  std::atomic<int> stops{0};
  std::atomic<unsigned> caesuraTick{~0u};
  std::mutex mutex;
  std::vector<unsigned> downbeats;
  std::unique_ptr<MidiOutputWin32> output;
};

TEST_F(PlaybackTest, PrimedBuffersGoOutOnePerClockInRingOrder) {
  // [GIVEN] nothing primed: arming is refused.
  EXPECT_FALSE(output->ArmPlayback());
  EXPECT_FALSE(output->PlaybackIsActive());

  Play();
  Clock(4);
  const auto sent = NoteOns();
  ASSERT_EQ(5u, sent.size());
  const std::vector<int> expectedRing{0, 1, 2, 3, 0};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(i), sent[i].Data1());
    EXPECT_EQ(expectedRing[i], sent[i].Data2());
    EXPECT_EQ(0, sent[i].port);
  }
  EXPECT_EQ(1, output->GetPlayBufferIndex());
  EXPECT_EQ(4u * kTicksPerClock, output->GetTickIndex());

  // Priming while playing is refused and changes nothing.
  std::unique_lock lock(output->GetMutex());
  try {
    output->PrimeBuffers(lock);
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ("PrimeBuffers() must only be called when playback is stopped.", error.what());
  }
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_EQ(1, output->GetPlayBufferIndex());
}

// The programs a played buffer carried are reported (the mixer listens), but not by
// the clock step: a listener that waits, as one does for a mixer busy on another
// thread, never holds up the clock. The report comes as the ring refills the buffer.
TEST_F(PlaybackTest, ProgramReportsNeverHoldUpTheClock) {
  song.SetProgramChangeAt(0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex reportMutex;
  std::vector<notify::ProgramIds> reports;
  int tag = 0;
  notify::callbackDispatcher.AddCallback(&tag, notify::names::currentProgramIds, [&](const notify::ProgramIds& ids) {
    {
      std::scoped_lock lock(reportMutex);
      reports.push_back(ids);
    }
    released.wait();
  });
  // Whatever fails below, the listener is let go before it is removed.
  struct Cleanup {
    std::promise<void>& release;
    int& tag;
    ~Cleanup() {
      release.set_value();
      notify::callbackDispatcher.RemoveCallbacksForTarget(&tag);
    }
  } cleanup{release, tag};

  Play();  // the first step sends the buffer with the program change
  Clock(2);
  EXPECT_EQ(3u, NoteOns().size());
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(reportMutex);
    return !reports.empty();
  }));
  std::scoped_lock lock(reportMutex);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ((notify::ProgramIds{{258, 5}}), reports.front());
}

TEST_F(PlaybackTest, LastBufferSendsAllNotesOffAndStopsOnce) {
  qarn::test::RecordingCallbackListener listener;
  listener.Watch(notify::names::disarmedPlayback);
  song.SetLastAt(2);
  Play();
  Clock(4);

  const auto sent = Sent();
  // Two clocks of music, then the stop's sweep: a note-off for each key down, then 123
  // and 121 once per receiver channel (16 on port 0; port 1's all arrive on channel
  // 16); the last buffer's own event is not sent.
  std::vector<std::string> sweep;
  for (std::size_t i = 2; i < sent.size(); ++i)
    sweep.push_back(kit::format("%u:%02X %d", sent[i].port, sent[i].Status(), sent[i].Data1()));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 2; ++i) {
    if (sent[i].Data2() == 0)  // a note-on of velocity 0 holds no key
      continue;
    const std::string off = kit::format("%u:%02X %d", sent[i].port, 0x80 | (sent[i].Status() & 0x0F), sent[i].Data1());
    if (std::find(expected.begin(), expected.end(), off) == expected.end())
      expected.push_back(off);
  }
  for (int channel = 0; channel < 16; ++channel) {
    expected.push_back(kit::format("0:%02X 123", 0xB0 | channel));
    expected.push_back(kit::format("0:%02X 121", 0xB0 | channel));
  }
  expected.push_back("1:BF 123");
  expected.push_back("1:BF 121");
  EXPECT_EQ(expected, sweep);
  EXPECT_EQ(1, sent[1].Data1());

  ASSERT_TRUE(Eventually([&] { return stops.load() == 1; }));
  EXPECT_FALSE(output->PlaybackIsActive());
  EXPECT_FALSE(clock.GetPlaybackIsArmed());
  EXPECT_EQ(1u, listener.Count(notify::names::disarmedPlayback));
  // Stopped: no arming without a new priming, and no further clock sends anything.
  EXPECT_FALSE(output->ArmPlayback());
  Clock(2);
  EXPECT_EQ(sent.size(), Sent().size());
  EXPECT_EQ(1, stops.load());
}

TEST_F(PlaybackTest, CaesuraStopsAfterTheBufferOfItsTickAndPlaybackResumesAfterPriming) {
  caesuraTick = 2 * kTicksPerClock;
  Play();
  Clock(3);
  ASSERT_EQ(3u, NoteOns().size());
  ASSERT_TRUE(Eventually([&] { return stops.load() == 1; }));
  EXPECT_FALSE(output->PlaybackIsActive());

  caesuraTick = ~0u;
  backend.ClearCaptured();
  output->Seek(3 * kTicksPerClock);
  Play();
  Clock(1);
  const auto sent = NoteOns();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(0, sent[0].Data2());  // priming starts the ring again at buffer 0
}

TEST_F(PlaybackTest, DownbeatsComeOnlyForClicksAfterTheDelay) {
  Play();     // clock number 0 at tick 0
  Clock(24);  // the next click starts at tick 480, half a second later
  const auto later = timer.Now() + 220ms;
  // The delayed thread asks the timer for each downbeat's time; let due requests fire.
  ASSERT_TRUE(Eventually([&] {
    timer.Advance(later - timer.Now() > 0ns ? later - timer.Now() : 0ns);
    return Downbeats().size() == 2;
  }));
  EXPECT_EQ((std::vector<unsigned>{0, 480}), Downbeats());
}

TEST_F(PlaybackTest, DisarmDuringAFillReturnsOnlyOnceTheQueueThreadHasParked) {
  Play();
  // The first clock freed buffer 0; its refill is held at its start.
  song.Hold();
  Clock(1);
  ASSERT_TRUE(song.WaitUntilHeldFillEntered());

  std::vector<std::string> order;
  std::mutex orderMutex;
  auto disarm = std::async(std::launch::async, [&] {
    output->DisarmPlayback();
    std::scoped_lock lock(orderMutex);
    order.push_back("disarm returned");
  });
  ASSERT_TRUE(Eventually([&] { return !clock.GetPlaybackIsArmed(); }));
  {
    std::scoped_lock lock(orderMutex);
    order.push_back("fill released");
  }
  song.Release();
  ASSERT_EQ(std::future_status::ready, disarm.wait_for(qarn::test::kDeadline));
  EXPECT_EQ((std::vector<std::string>{"fill released", "disarm returned"}), order);
  EXPECT_FALSE(output->ArmPlayback());

  // Parked: priming is the only filling now.
  const int fills = song.Fills();
  Prime();
  EXPECT_EQ(fills + 4, song.Fills());
}

TEST_F(PlaybackTest, AFillThatThrowsSilencesItsClockAndPlaybackGoesOn) {
  qarn::test::LogCapture log;
  qarn::test::RecordingGuiObserver observer;
  song.SetThrowAt(5);  // the queue thread's second fill: 0 to 3 are primed
  Play();              // clock 0
  Clock(5);
  // The failed clock keeps the position of the clock before it.
  EXPECT_EQ(4u * kTicksPerClock, output->GetTickIndex());
  Clock(4);

  // [THEN] clock 5 sends all-notes-off on both ports' receiver channels in place of its music, and every
  // other clock its own note; no clock step waited in vain for its buffer.
  std::vector<int> notes;
  std::map<int, int> silenced;  // all-notes-off per port
  for (const auto& event : Sent()) {
    if (event.Status() == 0x90) {
      notes.push_back(event.Data1());
    } else if ((event.Status() & 0xF0) == 0xB0 && event.Data1() == 123) {
      EXPECT_EQ(5u, notes.size()) << "all-notes-off outside the failed clock";
      ++silenced[event.port];
    }
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9}), notes);
  // Once per receiver channel: port 1's channels all arrive on channel 16.
  EXPECT_EQ((std::map<int, int>{{0, 16}, {1, 1}}), silenced);
  // Reported once to the log and once to the user interface.
  EXPECT_EQ(1u, log.Count("fill 5 failed"));
  const auto errors = observer.Of(notify::GuiItem::UnrecoverablePlaybackError);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].text.find("fill 5 failed")) << errors[0].text;

  // Stop, taken under the player lock as the player does, returns at once, and the
  // next Play plays.
  auto stop = std::async(std::launch::async, [&] {
    std::scoped_lock lock(playerLock);
    output->DisarmPlayback();
  });
  ASSERT_EQ(std::future_status::ready, stop.wait_for(qarn::test::kDeadline));
  backend.ClearCaptured();
  Play();
  Clock(1);
  EXPECT_EQ(2u, NoteOns().size());
}

TEST_F(PlaybackTest, ImmediateEventsCheckTheirPortAndNeverSendADataByteAbove127) {
  qarn::test::LogCapture log;
  output->SendAllNotesOff(0x13);
  output->SetTrackProgramId(0x05, 100);
  output->SetTrackProgramId(0x20, 1);  // port 2 of two ports
  output->SetTrackProgramId(0x05, 200);
  output->SetAllTracksProgramId({{0x01, 5}, {0x00, 4}, {0x31, 6}});

  const auto sent = Sent();
  ASSERT_EQ(5u, sent.size());
  // Port 1 carries its events on channel 15.
  EXPECT_EQ(1, sent[0].port);
  EXPECT_EQ(0xBF, sent[0].Status());
  EXPECT_EQ(123, sent[0].Data1());
  EXPECT_EQ(121, sent[1].Data1());
  EXPECT_EQ(0, sent[2].port);
  EXPECT_EQ(0xC5, sent[2].Status());
  EXPECT_EQ(100, sent[2].Data1());
  EXPECT_EQ(0xC0, sent[3].Status());
  EXPECT_EQ(4, sent[3].Data1());
  EXPECT_EQ(0xC1, sent[4].Status());
  EXPECT_EQ(2u, log.Count("WARNING: event for track"));
  EXPECT_TRUE(log.Contains("Attempting to add invalid voice event:"));
}

TEST_F(PlaybackTest, GuiDelayMovesInTenMillisecondStepsWithinItsRange) {
  qarn::test::RecordingGuiObserver observer;
  for (int i = 0; i < 5; ++i)
    output->IncreaseGuiDelay();
  auto reports = observer.Of(notify::GuiItem::GuiDelayMessage);
  ASSERT_EQ(5u, reports.size());
  EXPECT_EQ(230, reports[0].value);
  EXPECT_EQ(250, reports[2].value);
  EXPECT_EQ(250, reports[4].value);
  for (int i = 0; i < 30; ++i)
    output->DecreaseGuiDelay();
  EXPECT_EQ(0, observer.Last(notify::GuiItem::GuiDelayMessage)->value);
  EXPECT_DOUBLE_EQ(0.0, output->GetDelayedGui().GetSecondsDelay());
}

TEST_F(PlaybackTest, ClockNeverCallsADestroyedOutput) {
  Play();
  Clock(2);
  output.reset();
  const size_t sent = Sent().size();
  // The clock lives on and runs again: its callback now does nothing.
  clock.ArmPlayback(ClockGrid(24 * kTicksPerClock), 24, kClockTime, 0, 0);
  clock.ContinuousMode();
  ASSERT_TRUE(Eventually([&] { return timer.Pending().size() == 1; }));
  Clock(3);
  EXPECT_EQ(sent, Sent().size());
}

// A learned pedal command runs on the MIDI input thread and takes the player lock,
// which the clock step holds while it waits for the stream's "done". Presses that
// land inside clock steps, and others at any moment, must never hold up the music.
// The record is what reached each port, changed as each port is sent: a send the device
// refuses or does not hand back in time leaves that port unknown (the others keep what
// they hold), an output with no device bound records nothing, and a device opened
// again holds nothing the record knows of.
TEST_F(PlaybackTest, TheRecordIsWhatReachedEachPort) {
  const auto programs = [&] {
    const ReceiverState held = output->GetReceivers();
    return kit::format("%d %d", held.Find(0, 0)->program, held.Find(1, 15)->program);
  };
  output->GetSynth()->SetDoneTimeout(std::chrono::milliseconds(20));
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<void()> mend;
    bool throws;
  };
  const Case cases[] = {
      {"refused", [&] { backend.SetRefuseSends(true); }, [&] { backend.SetRefuseSends(false); }, true},
      {"timed out", [&] { backend.SetWithholdDone(true); }, [&] { backend.SetWithholdDone(false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output->SetAllTracksProgramId({{0x00, 5}, {0x10, 7}});
    ASSERT_EQ("5 7", programs());
    c.fault();
    if (c.throws) {
      EXPECT_THROW(output->SetTrackProgramId(0x00, 9), MidiImplementationError);
    } else {
      output->SetTrackProgramId(0x00, 9);
    }
    c.mend();
    EXPECT_EQ("-1 7", programs()) << "port 0 is not known, port 1 keeps its program";
  }

  output->SetAllTracksProgramId({{0x00, 5}, {0x10, 7}});
  output->CreateSynthOutput();
  EXPECT_EQ("-1 -1", programs()) << "a device opened again";

  StandardMidiClockImpl otherClock{timer};
  MidiOutputWin32 unbound(2, [](MidiBuffer&) {}, [](unsigned) {}, [] {}, [] {}, [](unsigned) { return false; },
                          otherClock, nullptr, backend, &timer);
  unbound.Initialize(2);
  unbound.SetTrackProgramId(0x00, 5);
  EXPECT_EQ(ReceiverState::kUnknown, unbound.GetReceivers().Find(0, 0)->program) << "no device bound";
}

// A jump in the song's last clocks moves the music: the last buffer already filled is
// taken back like the others, and the clocks it leaves silent carry no position of the
// old one: none is recorded, and none meets a caesura the old position planned there.
TEST_F(PlaybackTest, AJumpInTheSongsLastClocksMovesTheMusicAndItsSilentClocksCarryNoPosition) {
  song.SetLastAt(5);
  caesuraTick = 3 * kTicksPerClock;
  Play();
  Clock(1);
  // The ring holds fills 2 to 5, the last.
  ASSERT_TRUE(Eventually([&] { return song.Fills() == 6; }));
  {
    std::scoped_lock lock(playerLock);
    song.SetLastAt(-1);
    output->TakeBackUnsent();
  }
  std::vector<unsigned> ticks;
  for (int i = 0; i < 6; ++i) {
    Clock();
    Sent();
    ticks.push_back(output->GetTickIndex());
  }
  EXPECT_EQ(0, stops.load());
  EXPECT_TRUE(output->PlaybackIsActive());
  std::vector<int> played;
  for (const auto& event : NoteOns())
    played.push_back(event.Data1());
  EXPECT_EQ((std::vector<int>{0, 1, 6, 7}), played);
  EXPECT_EQ((std::vector<unsigned>{20, 20, 20, 20, 120, 140}), ticks);
}

// The stop's sweep is a panic button: every stop sends it whole, a second and a third in
// a row too. It releases the keys down one by one, then sends 123 and 121 once per
// receiver channel: 16 on port 0, one on port 1 whose channels all arrive on channel
// 16. A sweep the device refused leaves its keys down in the record, so the next stop
// releases them again; a sweep that went out leaves the record knowing nothing: the
// next start sends its whole state.
TEST_F(PlaybackTest, EveryStopSendsTheWholeSweepAndOneThatFailedGoesAgain) {
  song.SetProgramChangeAt(1);
  Play();
  Clock(2);
  std::unique_lock lock(playerLock);  // as the player stops
  output->DisarmPlayback();
  backend.SetRefuseSends(true);
  EXPECT_THROW(output->AllNotesOff(), MidiImplementationError);
  backend.SetRefuseSends(false);

  std::map<std::string, int> once{{"1:15", 1}};
  for (int channel = 0; channel < 16; ++channel)
    once[kit::format("0:%d", channel)] = 1;
  for (int stop = 1; stop <= 3; ++stop) {
    SCOPED_TRACE(kit::format("stop %d after the refused one", stop));
    const size_t from = Sent().size();
    output->AllNotesOff();
    const auto sent = Sent();
    std::map<std::string, int> sweeps;  // "port:channel" -> 123s
    std::vector<std::string> releases;
    for (size_t i = from; i < sent.size(); ++i) {
      if ((sent[i].Status() & 0xF0) == 0xB0 && sent[i].Data1() == 123)
        ++sweeps[kit::format("%u:%d", sent[i].port, sent[i].Status() & 0x0F)];
      if ((sent[i].Status() & 0xF0) == 0x80)
        releases.push_back(kit::format("%02X %d before %zu 123s", sent[i].Status(), sent[i].Data1(), sweeps.size()));
    }
    EXPECT_EQ(once, sweeps);
    const std::vector<std::string> expected =
        stop == 1 ? std::vector<std::string>{"80 1 before 0 123s", "80 2 before 0 123s"} : std::vector<std::string>{};
    EXPECT_EQ(expected, releases);
    const ReceiverState held = output->GetReceivers();
    EXPECT_EQ(ReceiverState::kUnknown, held.Find(1, 15)->program);
    EXPECT_TRUE(held.Find(0, 0)->keys.none());
  }
}

// A jump while a real clock plays, made from another thread as the player makes it
// (under its lock and the fill's): what was filled for the old position is taken back,
// so nothing of it goes out once the jump is made, and the keys it holds are released
// on the jump itself, after the old position's last clock and before the jump returns,
// with the reset: none rings on while the new position comes, however quick the jumps
// (twenty at random moments, many faster than a landing).
TEST(MidiOutputJump, NothingOfTheOldPositionGoesOutOrSoundsOnAfterAJump) {
  constexpr double kSecondsPerClock = 0.01;
  constexpr int kJumps = 20;
  qarn::mme::VirtualMidiBackend backend;
  backend.SetRecording(true);
  StandardMidiClockImpl clock;  // the real timer
  std::recursive_mutex playerLock;
  // Each position strikes one key at its first fill and holds it: its number (the
  // jumps so far).
  std::recursive_mutex fillLock;  // the stream lock: a fill holds it throughout
  int position = 0;
  int filledPosition = -1;
  unsigned fills = 0;
  ReceiverState landing;
  auto fill = [&](MidiBuffer& buffer) {
    std::scoped_lock lock(fillLock);
    // A fill that meets the jump lands, learning what the receivers will hold.
    if (position != filledPosition) {
      buffer.GetReceiverSource()->ExpectedReceivers(buffer, landing);
      buffer.AddEventToBuffer(0, qarn_midi::VoiceEvent(0, 0x90, static_cast<uint8_t>(position), 100));
    }
    filledPosition = position;
    buffer.SetTickIndex(fills * kTicksPerClock);
    buffer.SetClockNumber(static_cast<int>(fills % 24));
    ++fills;
    buffer.SetHasData(true);
  };
  auto output = std::make_unique<MidiOutputWin32>(2, fill, [](unsigned) {}, [] {}, [] {},
                                                  [](unsigned) { return false; }, clock, &playerLock, backend);
  output->Initialize(2);
  output->CreateSynthOutput();
  {
    // As the player primes: the fill's lock before the output's.
    std::scoped_lock filling(fillLock);
    std::unique_lock lock(output->GetMutex());
    output->PrimeBuffers(lock);
  }
  clock.ArmPlayback(ClockGrid(24 * kTicksPerClock), 24, kSecondsPerClock, 0, 0);
  ASSERT_TRUE(output->ArmPlayback());
  clock.ContinuousMode();

  struct Jump {
    size_t from = 0;  // what went out before the jump
    size_t to = 0;    // and once it returned
    std::vector<int> held;
    bool heldAfter = false;
  };
  const auto keysDown = [&] {
    std::vector<int> keys;
    const ReceiverState receivers = output->GetReceivers();
    for (int key = 0; key < 128; ++key) {
      if (receivers.Find(0, 0)->keys.test(static_cast<size_t>(key)))
        keys.push_back(key);
    }
    return keys;
  };
  std::mt19937 random(87);
  std::vector<Jump> jumps;
  std::thread musician([&] {
    for (int jump = 1; jump <= kJumps; ++jump) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
      std::scoped_lock lock(playerLock, fillLock);
      backend.WaitForCallbacks();
      Jump made{backend.CapturedCount(), 0, keysDown(), false};
      position = jump;
      output->TakeBackUnsent();
      backend.WaitForCallbacks();
      made.to = backend.CapturedCount();
      made.heldAfter = !keysDown().empty();
      jumps.push_back(made);
    }
  });
  musician.join();
  ASSERT_TRUE(Eventually([&] {
    for (const auto& event : backend.Captured()) {
      if (event.Status() == 0x90 && event.Data1() == kJumps)
        return true;
    }
    return false;
  }));
  output->DisarmPlayback();
  backend.WaitForCallbacks();

  const auto sent = backend.Captured();
  int holding = 0;
  for (int jump = 1; jump <= kJumps; ++jump) {
    SCOPED_TRACE(kit::format("jump %d", jump));
    const Jump& made = jumps[static_cast<size_t>(jump - 1)];
    holding += made.held.empty() ? 0 : 1;
    EXPECT_FALSE(made.heldAfter) << "a key held on after the jump";
    std::vector<int> released;
    bool reset = false;
    for (size_t i = made.from; i < made.to; ++i) {
      if ((sent[i].Status() & 0xF0) == 0x80)
        released.push_back(sent[i].Data1());
      reset = reset || ((sent[i].Status() & 0xF0) == 0xB0 && sent[i].Data1() == 121);
    }
    EXPECT_EQ(made.held, released) << "the keys down go off on the jump";
    EXPECT_TRUE(reset);
    for (size_t i = made.to; i < sent.size(); ++i) {
      if (sent[i].Status() == 0x90) {
        ASSERT_GE(sent[i].Data1(), jump) << "a note of the old position after the jump";
      }
    }
  }
  EXPECT_GT(holding, 0) << "no jump met a key down";
  output.reset();
}

// A landing reads the record whole: a buffer goes out port by port, and a fill that
// learns what the receivers will hold meanwhile sees it either sent on every port or not
// at all, never counted twice. Here the buffer's port 0 (a data increment) has gone out
// and its port 1 is still under way when the fill reads.
TEST(MidiOutputRecord, ALandingSeesABufferSentOnEveryPortOrNotAtAll) {
  qarn::mme::VirtualMidiBackend backend;
  backend.SetRecording(true);
  qarn::mme::ManualTimer timer;
  StandardMidiClockImpl clock{timer};
  std::recursive_mutex playerLock;
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = true;
  bool entered = false;
  bool landed = false;
  int fills = 0;
  ReceiverState landing;
  auto fill = [&](MidiBuffer& buffer) {
    int n = 0;
    {
      std::unique_lock lock(mutex);
      n = fills++;
      if (n == 4) {
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
      }
    }
    if (n == 4)
      buffer.GetReceiverSource()->ExpectedReceivers(buffer, landing);
    buffer.SetTickIndex(static_cast<unsigned>(n) * kTicksPerClock);
    buffer.SetClockNumber(n % 24);
    if (n == 1) {
      buffer.AddEventToBuffer(0, qarn_midi::VoiceEvent(0, 0xB0, 96, 0));
      buffer.AddEventToBuffer(1, qarn_midi::VoiceEvent(0, 0xC0, 6, 0));
    }
    buffer.SetHasData(true);
    std::scoped_lock lock(mutex);
    landed = landed || n == 4;
    changed.notify_all();
  };
  auto output = std::make_unique<MidiOutputWin32>(2, fill, [](unsigned) {}, [] {}, [] {},
                                                  [](unsigned) { return false; }, clock, &playerLock, backend, &timer);
  output->Initialize(2);
  output->CreateSynthOutput();
  // Port 0, channel 1: the bend range, 2 semitones.
  output->SendNow([](MidiBuffer& buffer) {
    for (const uint8_t controller : {101, 100})
      buffer.AddEventToBuffer(0, qarn_midi::VoiceEvent(0, 0xB0, controller, 0));
    buffer.AddEventToBuffer(0, qarn_midi::VoiceEvent(0, 0xB0, 6, 2));
  });
  const auto bendRange = [](const ReceiverState& receivers) {
    const ReceiverState::Parameter* range = receivers.Find(0, 0)->FindParameter(true, 0, 0);
    return range == nullptr ? ReceiverState::kUnknown : range->valueMsb;
  };
  ASSERT_EQ(2, bendRange(output->GetReceivers()));
  {
    std::unique_lock lock(output->GetMutex());
    output->PrimeBuffers(lock);
  }
  output->GetSynth()->SetDoneTimeout(std::chrono::milliseconds(300));
  clock.ArmPlayback(ClockGrid(24 * kTicksPerClock), 24, kClockTime, 0, 0);
  ASSERT_TRUE(output->ArmPlayback());
  // The first clock sends fill 0 (empty) and frees its buffer: fill 4 begins, and waits.
  clock.ContinuousMode();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, qarn::test::kDeadline, [&] { return entered; }));
  }
  // The next clock sends fill 1: its port 0 is handed back, its port 1 is not (it times
  // out in the end).
  backend.SetWithholdDone(true);
  const size_t before = backend.CapturedCount();
  std::thread step([&] { timer.Advance(kPeriod + std::chrono::nanoseconds(10)); });
  ASSERT_TRUE(Eventually([&] { return backend.CapturedCount() > before; }));
  backend.SetWithholdDone(false);
  backend.SetWithholdDone(true);
  ASSERT_TRUE(Eventually([&] { return bendRange(output->GetReceivers()) == 3; }));
  {
    std::scoped_lock lock(mutex);
    hold = false;
    changed.notify_all();
  }
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, qarn::test::kDeadline, [&] { return landed; }));
  }
  step.join();
  backend.SetWithholdDone(false);
  EXPECT_EQ(3, bendRange(landing)) << "the increment counted twice";
  EXPECT_EQ(3, bendRange(output->GetReceivers()));
  output->DisarmPlayback();
  output.reset();
}

TEST(MidiOutputLiveInput, PedalPressesDuringPlaybackNeverLeaveAGapOfMoreThanTwoClocks) {
  constexpr double kSecondsPerClock = 0.1;
  constexpr int kForcedPresses = 4;
  constexpr int kClocks = 30;
  qarn::mme::VirtualMidiBackend backend;
  backend.SetRecording(true);
  StandardMidiClockImpl clock;  // the real timer
  std::recursive_mutex playerLock;
  Song song;
  std::atomic<int> handled{0};
  MidiMessageDispatcher dispatcher(backend);
  dispatcher.SetMidiBinding({0x90, 60}, [&] {
    std::scoped_lock lock(playerLock);  // as a transport command does
    ++handled;
  });
  dispatcher.ConnectWithSourceIndex(0);
  dispatcher.Start();

  std::atomic<int> steps{0};
  std::atomic<int> pressed{0};
  // Runs inside the clock step, under the player lock: a press injected here reaches
  // the input before the step's "done" comes back.
  auto onClock = [&] {
    const int step = steps++;
    if (step % 4 == 2 && step / 4 < kForcedPresses && backend.Inject(0, 0x90, 60, 100))
      ++pressed;
  };
  auto output = std::make_unique<MidiOutputWin32>(
      2, [&](MidiBuffer& buffer) { song.Fill(buffer); }, [](unsigned) {}, [] {}, onClock,
      [](unsigned) { return false; }, clock, &playerLock, backend);
  output->Initialize(2);
  output->CreateSynthOutput();
  {
    std::unique_lock lock(output->GetMutex());
    output->PrimeBuffers(lock);
  }
  clock.ArmPlayback(ClockGrid(24 * kTicksPerClock), 24, kSecondsPerClock, 0, 0);
  ASSERT_TRUE(output->ArmPlayback());
  clock.ContinuousMode();

  // Presses at any moment meanwhile, paced by the clock steps (an atomic count: a
  // lock polled here would hold up the real-time clock thread), and ended by the
  // deadline when the clock stalls.
  std::mt19937 random(14);
  const auto deadline = std::chrono::steady_clock::now() + qarn::test::kDeadline;
  // One step more than counted below: a step's notes are sent after its callback, so
  // the last counted clock has sent its notes once the next step has begun.
  while (steps.load() < kClocks + 1 && std::chrono::steady_clock::now() < deadline) {
    if (backend.Inject(0, 0x90, 60, 100))
      ++pressed;
    const int target = steps.load() + static_cast<int>(random() % 3);
    Eventually([&] { return steps.load() >= target; });
  }
  output->DisarmPlayback();
  backend.WaitForCallbacks();
  EXPECT_EQ(pressed.load(), handled.load());

  std::vector<std::chrono::nanoseconds> times;
  for (const auto& event : backend.Captured()) {
    if (event.Status() == 0x90)
      times.push_back(event.time);
  }
  ASSERT_GE(times.size(), static_cast<size_t>(kClocks));
  const auto allowed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(2 * kSecondsPerClock));
  for (size_t i = 1; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(times[i] - times[i - 1], allowed);
  }
  output.reset();
}

// Destroying output and clock at any moment, over the real timer: while parked,
// while filling, while clocks are being sent, and after a stop.
TEST(MidiOutputShutdown, DestructionAtAnyMomentNeverHangs) {
  auto run = std::async(std::launch::async, [] {
    qarn::mme::VirtualMidiBackend backend;
    backend.SetRecording(true);
    for (int round = 0; round < 24; ++round) {
      auto clock = std::make_unique<StandardMidiClockImpl>();
      std::recursive_mutex playerLock;
      Song song;
      if (round % 4 == 3)
        song.SetLastAt(6);
      auto output = std::make_unique<MidiOutputWin32>(
          2, [&](MidiBuffer& buffer) { song.Fill(buffer); }, [](unsigned) {}, [] {}, [] {},
          [](unsigned) { return false; }, *clock, &playerLock, backend);
      output->Initialize(2);
      output->CreateSynthOutput();
      if (round % 4 != 0) {
        {
          std::unique_lock lock(output->GetMutex());
          output->PrimeBuffers(lock);
        }
        // One millisecond per clock, so the round sees many clocks.
        clock->ArmPlayback(ClockGrid(24 * kTicksPerClock), 24, 0.001, 0, 0);
        output->ArmPlayback();
        clock->ContinuousMode();
        const auto enough = static_cast<size_t>(round % 5);
        while (backend.CapturedCount() < enough && song.Fills() < 40)
          std::this_thread::yield();
      }
      if (round % 4 == 2)
        output->DisarmPlayback();
      output.reset();
      clock.reset();
      backend.ClearCaptured();
    }
  });
  if (run.wait_for(qarn::test::kDeadline * 3) != std::future_status::ready) {
    std::fputs("Shutdown of the MIDI output hangs\n", stderr);
    std::_Exit(1);
  }
  run.get();
}

// What a DelayedGui delivered, in order; filled on its thread.
class DeliveredTicks {
 public:
  std::function<void(unsigned)> Callback() {
    return [this](unsigned tick) {
      std::scoped_lock lock(m_mutex);
      m_ticks.push_back(tick);
    };
  }
  std::vector<unsigned> Get() {
    std::scoped_lock lock(m_mutex);
    return m_ticks;
  }

 private:
  std::mutex m_mutex;
  std::vector<unsigned> m_ticks;
};

// The downbeat queue on its own: each tick is due at its signal time plus the delay.
TEST(DelayedGui, TicksCloserThanTheDelayKeepTheirSpacing) {
  qarn::mme::ManualTimer timer;
  DeliveredTicks ticks;
  DelayedGui gui(ticks.Callback(), 0.22, timer);
  auto Delivered = [&] { return ticks.Get(); };
  auto RequestAt = [&](std::chrono::nanoseconds deadline) {
    return Eventually([&] {
      const auto pending = timer.Pending();
      return pending.size() == 1 && pending[0].deadline == deadline;
    });
  };
  const auto start = timer.Now();
  gui.SignalDelayedCallback(1);
  ASSERT_TRUE(RequestAt(start + 220ms));
  timer.Advance(100ms);
  gui.SignalDelayedCallback(2);
  timer.Advance(120ms);
  ASSERT_TRUE(Eventually([&] { return Delivered() == std::vector<unsigned>{1}; }));
  // Due 220 ms after its own signal, not 220 ms after the first delivery.
  ASSERT_TRUE(RequestAt(start + 320ms));
  timer.Advance(100ms);
  ASSERT_TRUE(Eventually([&] { return Delivered() == std::vector<unsigned>{1, 2}; }));

  // Reset drops what was not delivered yet.
  gui.SignalDelayedCallback(3);
  gui.Reset();
  EXPECT_FALSE(gui.HasScheduledCallbacks());
  gui.SignalDelayedCallback(4);
  ASSERT_TRUE(Eventually([&] {
    timer.Advance(10ms);
    return Delivered().size() == 3;
  }));
  EXPECT_EQ((std::vector<unsigned>{1, 2, 4}), Delivered());
}

// At the end of playback every pending tick reaches the display, in order: those due
// within the patience when they are due, the rest at once (here a timer nobody moves).
// A Reset while it waits (a stop by the user) drops them and ends the wait.
TEST(DelayedGui, DeliverAllPendingDeliversEveryTickInOrderOrEndsAtAReset) {
  qarn::mme::ManualTimer timer;
  DeliveredTicks ticks;
  DelayedGui gui(ticks.Callback(), 0.22, timer);
  auto Delivered = [&] { return ticks.Get(); };
  gui.SignalDelayedCallback(1);
  timer.Advance(100ms);
  for (unsigned tick = 2; tick <= 5; ++tick)
    gui.SignalDelayedCallback(tick);
  timer.Advance(120ms);  // the first is due; the others only 100 ms later, and the timer stays
  ASSERT_TRUE(Eventually([&] { return Delivered() == std::vector<unsigned>{1}; }));
  ASSERT_TRUE(gui.DeliverAllPending(10ms, 5s)) << "the ticks not due were not delivered at once";
  EXPECT_EQ(Delivered(), (std::vector<unsigned>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(gui.HasScheduledCallbacks());

  // Nothing pending: returns at once.
  EXPECT_TRUE(gui.DeliverAllPending(0ms, 0ms));

  // A user's stop while it waits out a patience longer than the test's deadline: the stop ends
  // the wait. Stops come until it has ended, so whether the first comes before or
  // during the wait, only a wait that no stop wakes misses the deadline.
  gui.SignalDelayedCallback(6);
  auto waiting = std::async(std::launch::async,
                            [&] { return gui.DeliverAllPending(2 * qarn::test::kDeadline, qarn::test::kDeadline); });
  const auto deadline = std::chrono::steady_clock::now() + qarn::test::kDeadline;
  while (waiting.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
    gui.Reset();
  ASSERT_EQ(waiting.wait_for(0ms), std::future_status::ready) << "a stop did not end the wait";
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(Delivered().size(), 5u);
}

}  // namespace
