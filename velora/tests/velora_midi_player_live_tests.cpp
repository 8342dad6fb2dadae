// What a musician does while the MIDI show plays: seeks, the performer's "go on", mutes
// and program changes from other threads while a real clock plays; a seek or a Stop
// that meets the output just as it stops; a seek while stopped that primes across an
// attacca song's end; and the program's way out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "midi/midi_buffer.h"
#include "midi/midi_output.h"
#include "midi/midi_output_win32.h"
#include "midi/win_synth.h"
#include "midi/standard_midi_clock.h"
#include "midi_app_core/midi_show_control.h"
#include "player_core/gui_update.h"
#include "player_core/loop_event_list.h"
#include "testing/log_capture.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora/tests/show_engine.h"

namespace {

using namespace std::chrono_literals;
using qarn::test::Eventually;
using qarn::velora_test::Captured;
using qarn::velora_test::ShowEngine;

bool IsNoteOnOfTrack(const Captured& event, unsigned short track) {
  return event.port == track / 16u && event.Status() == 0x90 + track % 16u && event.Data2() > 0;
}

// Three threads at once, against the output's queue and clock threads playing song
// "2" in real time: a seek every 0.3 ms (every eighth with a "go on"), a mute toggle
// and a program change every 0.3 ms, and a Stop or a Play every 5 ms, for 0.3 s. A
// call on the song's stream that is not serialised with the fill shows as a heap
// use-after-free under AddressSanitizer (in about half the runs) and as a data race
// under ThreadSanitizer; a wrong lock order as a hang. Afterwards the engine still
// plays from a clean start with the mute in force.
TEST(VeloraMidiPlayerLiveTest, SeeksMutesAndProgramChangesWhileARealClockPlays) {
  ShowEngine engine{ShowEngine::RealClock{}};
  engine.show->LoadSong("2");
  MidiPlayer& player = engine.Player();
  const unsigned start = player.GetShowControl().GetStartTickIndex();
  const unsigned end = player.GetShowControl().GetEndTickIndex();
  const auto tracks = engine.show->GetTrackNamesByTrackId();
  ASSERT_GE(tracks.size(), 2u);
  const unsigned short toggled = tracks.begin()->first;
  const unsigned short reprogrammed = std::next(tracks.begin())->first;

  engine.show->Play();
  std::atomic<bool> done{false};
  std::thread seeker([&] {
    // Spread over the first half of the song, so it never ends meanwhile.
    const unsigned span = (end - start) / 2;
    for (unsigned n = 1; !done; ++n) {
      player.Seek(start + (n * 7919u) % span);
      if (n % 8 == 0)
        engine.show->FlowControlExit();
      std::this_thread::sleep_for(300us);
    }
  });
  std::thread mixer([&] {
    for (unsigned n = 0; !done; ++n) {
      engine.show->SetTrackIsMuted(toggled, n % 2 == 0);
      engine.show->SetTrackProgramId(reprogrammed, static_cast<unsigned char>(n % 8));
      std::this_thread::sleep_for(300us);
    }
  });
  std::thread transport([&] {
    for (unsigned n = 1; !done; ++n) {
      if (n % 2 == 0)
        engine.show->Play();
      else
        engine.show->Stop();
      std::this_thread::sleep_for(5ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  done = true;
  seeker.join();
  mixer.join();
  transport.join();
  EXPECT_EQ(engine.show->GetCurrentSongNumber(), "2");

  engine.show->Stop();
  engine.show->SetTrackIsMuted(toggled, true);
  player.Seek(start);
  engine.backend.ClearCaptured();
  engine.show->Play();
  ASSERT_TRUE(Eventually([&] { return engine.OutputTick() >= start + 960; }));
  engine.show->Stop();
  const std::vector<Captured> sent = engine.Sent();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                          [](const Captured& event) { return (event.Status() & 0xF0) == 0x90 && event.Data2() > 0; }));
  EXPECT_TRUE(
      std::none_of(sent.begin(), sent.end(), [&](const Captured& event) { return IsNoteOnOfTrack(event, toggled); }));
}

// Quick moves while a real clock plays, from another thread: a storm of seeks to bars
// on either side and Previous Bar presses, 0 to 40 ms apart (many faster than a new
// position's first clock comes). The key sounding at each move goes off on the move
// itself, within a clock of it at the latest, however soon the next move follows.
TEST(VeloraMidiPlayerLiveTest, ASeekStormAndQuickPreviousBarPressesHoldNoKey) {
  auto engine = qarn::velora_test::HeldNotesEngine(16, "", false);
  const unsigned bar2 = engine->BarTick("1", "2");
  engine->show->Play();
  ASSERT_TRUE(Eventually([&] { return engine->OutputTick() >= bar2; }));
  struct Move {
    std::chrono::nanoseconds from;
    std::chrono::nanoseconds to;
  };
  std::vector<Move> moves;
  std::thread musician([&] {
    std::mt19937 random(92);
    for (int n = 0; n < 30; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
      const auto from = qarn::velora_test::Now();
      if (n % 3 == 0)
        engine->show->SeekToPreviousMeasure();
      else
        engine->show->Seek(engine->BarTick("1", std::to_string(2 + random() % 10)));
      moves.push_back({from, qarn::velora_test::Now()});
    }
  });
  musician.join();
  // A clock at 120 quarters a minute.
  const auto clock = std::chrono::nanoseconds(std::chrono::seconds(60)) / (120 * 24);
  std::this_thread::sleep_for(4 * clock);
  engine->show->Stop();
  const auto sent = engine->Sent();
  int held = 0;
  for (size_t n = 0; n < moves.size(); ++n) {
    SCOPED_TRACE(::testing::Message() << "move " << n);
    for (const auto& key : qarn::velora_test::KeysDownAt(sent, moves[n].from)) {
      ++held;
      EXPECT_TRUE(qarn::velora_test::ReleasedWithin(sent, key, moves[n].from, moves[n].to + clock))
          << "key " << std::get<2>(key) << " sounds on past the move";
    }
  }
  EXPECT_GT(held, 0) << "no move met a key sounding";
}

// While a real clock plays song "1"'s vamp, the performer's "go on" from one thread, and
// from another a pause and a play every 20 ms for 0.3 s with a save's reload of the
// change log among them: the vamp stays left, and the music plays on past its end
// without turning back (the sanitizers see the left vamp met by the fills).
TEST(VeloraMidiPlayerLiveTest, AVampLeftStaysLeftThroughPausesAndASaveFromOtherThreads) {
  ShowEngine engine{ShowEngine::RealClock{}};
  MidiPlayer& player = engine.Player();
  const unsigned vampEnd = engine.BarTick("1", "3");
  engine.show->Play();
  ASSERT_TRUE(Eventually([&] { return engine.OutputTick() > 0; }));
  std::thread([&] { engine.show->Continue(); }).join();
  std::atomic<bool> done{false};
  std::thread transport([&] {
    for (unsigned n = 1; !done; ++n) {
      if (n == 7) {
        engine.show->SaveChangelog(false);
        engine.show->LoadNewChangeLog();
      } else if (n % 2 == 0) {
        engine.show->Play();
      } else {
        engine.show->Pause(false);
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  done = true;
  transport.join();
  ASSERT_LT(engine.show->GetTickIndex(), vampEnd) << "the music left the vamp's bars meanwhile";
  const LoopEventList loops = player.GetShowControl().GetLoopEventsCopy();
  EXPECT_FALSE(loops.GetHasVamp()) << "the vamp left holds again";

  engine.show->Play();
  unsigned last = 0;
  bool turned = false;
  EXPECT_TRUE(Eventually(
      [&] {
        const unsigned tick = engine.OutputTick();
        turned = turned || tick < last;
        last = tick;
        return tick >= vampEnd;
      },
      std::chrono::seconds(20)))
      << "the music never passed the vamp's end";
  EXPECT_FALSE(turned) << "the music turned back";
  engine.show->Stop();
}

// Seeks to any tick from another thread, every 0.3 ms for 0.3 s, while a real clock
// plays a song of 256 ticks a quarter (MIDI clocks of 10 and 11 ticks) through a
// repeat: the clock walks the song's grid throughout (the sanitizers see the seeks
// meet the clock steps and the fills), and afterwards plays on from a clean start.
TEST(VeloraMidiPlayerLiveTest, SeeksWhileARealClockPlaysClocksOfUnequalTicks) {
  ShowEngine engine(
      nullptr,
      [](const std::string& show) {
        std::filesystem::remove_all(show);
        qarn::showbuild::test::BuildBarNotesShow(std::filesystem::path(show).parent_path(), 256, 12,
                                                 R"({"kind": "repeat", "start": "3", "end": "5", "count": 2})");
      },
      false);
  engine.show->LoadSong("1");
  MidiPlayer& player = engine.Player();
  const unsigned bar2 = engine.BarTick("1", "2");
  const unsigned bar8 = engine.BarTick("1", "8");
  const auto clock = [&player] { return dynamic_cast<StandardMidiClock&>(player.GetMidiClock()).GetClockState(); };
  EXPECT_EQ(clock().GetClockGrid(), ClockGrid(256));

  engine.show->Play();
  std::atomic<bool> done{false};
  std::thread seeker([&] {
    for (unsigned n = 1; !done; ++n) {
      player.Seek(bar2 + (n * 7919u) % (bar8 - bar2));
      std::this_thread::sleep_for(300us);
    }
  });
  std::this_thread::sleep_for(300ms);
  done = true;
  seeker.join();

  engine.show->Stop();
  player.Seek(bar2);
  engine.show->Play();
  ASSERT_TRUE(Eventually([&] { return engine.OutputTick() >= bar2 + 256; }));
  engine.show->Stop();
  EXPECT_EQ(clock().GetClockGrid(), ClockGrid(256));
  EXPECT_TRUE(ClockGrid(256).IsClockTick(clock().GetTickIndex())) << clock().GetTickIndex();
}

// A musician's pedals (Play, Stop, "go on", next marker), one every millisecond from
// one thread, while another loads songs, changes song and seeks near a song's end (so
// songs end and the next one loads on the player's own thread), on a real clock. No
// press hangs, and none leaves the engine half-started: afterwards Stop stops the
// clock as well, and Play plays.
TEST(VeloraMidiPlayerLiveTest, PedalsDuringSongLoadsAndSeeksLeaveTheEngineWhole) {
  ShowEngine engine{ShowEngine::RealClock{}};
  std::atomic<bool> done{false};
  std::thread pedals([&] {
    for (unsigned n = 0; !done; ++n) {
      switch (n % 4) {
        case 0:
          engine.show->Play();
          break;
        case 1:
          engine.show->Continue();
          break;
        case 2:
          engine.show->SeekRight();
          break;
        default:
          if (n % 12 == 3)
            engine.show->Stop();
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread operatorThread([&] {
    const char* songs[] = {"1", "2", "10", "10A"};
    for (unsigned n = 0; !done; ++n) {
      if (n % 3 == 0) {
        engine.show->LoadSong(songs[n / 3 % 4]);
      } else if (n % 3 == 1) {
        engine.show->NextSong();
      } else {
        const unsigned end = engine.Player().GetShowControl().GetEndTickIndex();
        engine.show->Seek(end > 60 ? end - 60 : 0);
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  std::this_thread::sleep_for(600ms);
  done = true;
  pedals.join();
  operatorThread.join();

  engine.show->Stop();
  EXPECT_TRUE(engine.show->GetIsStopped());
  EXPECT_FALSE(engine.Player().GetMidiClock().GetPlaybackIsArmed());
  engine.show->LoadSong("2");
  engine.backend.ClearCaptured();
  engine.show->Play();
  EXPECT_TRUE(Eventually([&] {
    const std::vector<Captured> sent = engine.Sent();
    return std::any_of(sent.begin(), sent.end(),
                       [](const Captured& event) { return (event.Status() & 0xF0) == 0x90 && event.Data2() > 0; });
  }));
  engine.show->Stop();
  EXPECT_TRUE(engine.show->GetIsStopped());
  EXPECT_FALSE(engine.Player().GetMidiClock().GetPlaybackIsArmed());
}

// The clock step stops the output (at the caesura of song "1" bar 10, or at the end of
// song "2"); right then, before the output's stopped thread reports the stop, the
// musician seeks or stops. The stop is judged as things stand when it is reported:
// the next song is never loaded for it, a seek leaves the player resting where it went
// (and Play goes on from there), a Stop leaves it stopped.
TEST(VeloraMidiPlayerLiveTest, ASeekOrStopAsTheOutputStopsIsNotTakenForTheSongsEnd) {
  struct Case {
    const char* name;
    const char* song;
    const char* startBar;
    bool seek;  // else Stop
  };
  for (const Case& c : {Case{"seek at the caesura", "1", "9", true}, Case{"stop at the caesura", "1", "9", false},
                        Case{"seek at the song's end", "2", "8", true}}) {
    SCOPED_TRACE(c.name);
    ShowEngine engine;
    engine.show->LoadSong(c.song);
    MidiPlayer& player = engine.Player();
    const unsigned target = engine.BarTick(c.song, "4");
    ASSERT_TRUE(engine.show->SeekToBar(c.startBar));

    // The output announces its disarm on the clock step's thread (here the test's),
    // before it hands the stop to its stopped thread.
    std::atomic<bool> armed{false};
    int tag = 0;
    notify::callbackDispatcher.AddCallback(&tag, notify::names::disarmedPlayback, [&] {
      if (!armed.exchange(false))
        return;
      if (c.seek)
        player.Seek(target);
      else
        player.Stop();
    });
    armed = true;
    engine.show->Play();
    ASSERT_TRUE(engine.Run([&] { return !armed; }));
    notify::callbackDispatcher.RemoveCallbacksForTarget(&tag);

    if (c.seek) {
      ASSERT_TRUE(Eventually([&] { return engine.show->GetIsPaused(); }));
      EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), target);
      engine.ticks.clear();
      engine.show->Play();
      EXPECT_EQ(engine.OutputTick(), target);
      ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= target + 80; }, 200));
      EXPECT_TRUE(std::all_of(engine.ticks.begin(), engine.ticks.end(), [&](unsigned tick) {
        return tick >= target && tick <= target + 80;
      })) << ::testing::PrintToString(engine.ticks);
    } else {
      EXPECT_TRUE(engine.show->GetIsStopped());
      // Nothing to wait for when the stop is judged right: give a wrong judgement the
      // moment it needs to show.
      EXPECT_FALSE(Eventually([&] { return engine.Stops() > 0; }, 300ms));
      EXPECT_TRUE(engine.show->GetIsStopped());
    }
    EXPECT_EQ(engine.Stops(), 0);
    EXPECT_EQ(engine.show->GetCurrentSongNumber(), c.song);
  }
}

// The output stops at the caesura of song "1" bar 10; the hold sends its sweep, which
// the device keeps (it hands the buffer back late), and meanwhile the performer's "go
// on" comes from one thread and then, from another, a program's Stop, a seek two clocks
// before the caesura (inside what Play's priming fills) and Play. They are taken in that
// order: the go-on plays on, and the music the program started holds at the caesura
// again. Nothing says the caesura was ignored.
TEST(VeloraMidiPlayerLiveTest, AGoOnInAHoldsTailIsTakenBeforeTheCommandsAfterIt) {
  ShowEngine engine;
  MidiPlayer& player = engine.Player();
  const unsigned caesura = engine.BarTick("1", "10");
  qarn::test::LogCapture log;
  // The device keeps the sweep's buffer for as long as the test needs.
  auto* output = dynamic_cast<MidiOutputWin32*>(player.GetMidiOutput());
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output->GetSynth(), nullptr);
  output->GetSynth()->SetDoneTimeout(std::chrono::minutes(5));
  std::atomic<bool> inHold{false};
  int tag = 0;
  notify::guiDispatcher.AddListener(&tag, notify::GuiItem::Caesura, [&](const notify::GuiNotification&) {
    if (inHold.exchange(true))
      return;
    // The hold's sweep that follows waits for the device.
    engine.backend.SetWithholdDone(true);
  });
  ASSERT_TRUE(engine.show->SeekToBar("9"));
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return inHold.load(); }));
  ASSERT_TRUE(Eventually([&] { return engine.show->GetIsPaused(); }));

  auto goOn = std::async(std::launch::async, [&] { engine.show->Continue(); });
  ASSERT_TRUE(Eventually([&] { return player.GetCommandsWaiting() == 1; }));
  auto program = std::async(std::launch::async, [&] {
    engine.show->Stop();
    engine.show->Seek(caesura - 40);
    engine.show->Play();
  });
  ASSERT_TRUE(Eventually([&] { return player.GetCommandsWaiting() == 2; }));
  engine.backend.SetWithholdDone(false);
  ASSERT_EQ(goOn.wait_for(qarn::test::kDeadline), std::future_status::ready);
  ASSERT_EQ(program.wait_for(qarn::test::kDeadline), std::future_status::ready);
  notify::guiDispatcher.RemoveListeners(&tag);

  ASSERT_TRUE(engine.show->GetIsPlaying());
  ASSERT_TRUE(engine.Run([&] { return engine.show->GetIsPaused(); }, 400)) << "the music ran through the caesura";
  EXPECT_EQ(engine.show->GetTickIndex(), caesura);
  EXPECT_EQ(log.Count("Ignored caesura"), 0u);
}

// A real clock plays the demo's bar 9 up to the caesura on bar 10. Just as the output
// stops there, while its stopped thread still lets the last beats reach the display,
// the musician presses Stop on another thread: the stop stands (playback does not
// come to rest at the caesura once those beats are shown, nor end the song), and the
// display does not move on in bar 9 after the stop.
TEST(VeloraMidiPlayerLiveTest, AStopAsTheOutputStopsAtACaesuraStandsWhileTheLastBeatsReachTheDisplay) {
  ShowEngine engine{ShowEngine::RealClock{}};
  engine.show->LoadSong("1");
  MidiPlayer& player = engine.Player();
  ASSERT_TRUE(engine.show->SeekToBar("9"));
  const unsigned bar9 = engine.BarTick("1", "9");
  const unsigned bar10 = engine.BarTick("1", "10");

  std::mutex mutex;
  bool stopReturned = false;
  unsigned stoppedAt = 0;
  unsigned shownAtStop = 0;  // where the display stood as the stop returned
  std::vector<unsigned> shownAfter;
  int tag = 0;
  notify::guiDispatcher.AddListener(&tag, notify::GuiItem::Playhead, [&](const notify::GuiNotification& n) {
    std::scoped_lock lock(mutex);
    if (stopReturned)
      shownAfter.push_back(static_cast<unsigned>(n.value));
    else
      shownAtStop = static_cast<unsigned>(n.value);
  });
  std::atomic<bool> armed{false};
  std::promise<void> disarmed;
  notify::callbackDispatcher.AddCallback(&tag, notify::names::disarmedPlayback, [&] {
    if (armed.exchange(false))
      disarmed.set_value();
  });
  std::thread musician([&, disarmedAt = disarmed.get_future()] {
    if (disarmedAt.wait_for(qarn::test::kDeadline) != std::future_status::ready)
      return;
    const unsigned at = engine.OutputTick();
    player.Stop();
    std::scoped_lock lock(mutex);
    stopReturned = true;
    stoppedAt = at;
  });
  armed = true;
  engine.show->Play();
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(mutex);
    return stopReturned;
  })) << (musician.join(), "no stop");
  musician.join();
  notify::callbackDispatcher.RemoveCallbacksForTarget(&tag);
  // Within a MIDI clock (20 ticks at 480 a quarter) of the caesura.
  EXPECT_LE(bar10 - stoppedAt, 20u) << "the stop did not come as the output stopped at the caesura";
  // What the display would still have shown of bar 9 comes within the delay.
  EXPECT_FALSE(Eventually([&] { return engine.show->GetIsPaused(); }, 500ms));
  EXPECT_TRUE(engine.show->GetIsStopped());
  EXPECT_EQ(engine.Stops(), 0);
  notify::guiDispatcher.RemoveListeners(&tag);
  std::scoped_lock lock(mutex);
  // The display stays where it stood, or leaves bar 9: it never moves on in it.
  EXPECT_TRUE(std::none_of(shownAfter.begin(), shownAfter.end(),
                           [&](unsigned tick) { return tick != shownAtStop && tick > bar9 && tick <= bar10; }))
      << "shown at the stop " << shownAtStop << ", after it " << ::testing::PrintToString(shownAfter);
}

// A real clock plays song "10A" (4/4 at 120, a beat is 480 ticks and half a second).
// Just as a beat goes out, whose playhead position waits out the display delay, the
// musician seeks back most of a beat: behind the music, yet past the beat the playhead
// still shows. The beat that went out belongs to the old place and is never shown:
// the playhead would jump ahead of the music and back again.
TEST(VeloraMidiPlayerLiveTest, ASeekWhilePlayingNeverShowsABeatOfTheOldPosition) {
  ShowEngine engine{ShowEngine::RealClock{}};
  engine.show->LoadSong("10A");
  MidiPlayer& player = engine.Player();
  const unsigned start = player.GetShowControl().GetStartTickIndex();
  const unsigned from = engine.BarTick("10A", "3");

  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, unsigned>> shown;
  int tag = 0;
  notify::guiDispatcher.AddListener(&tag, notify::GuiItem::Playhead, [&](const notify::GuiNotification& n) {
    std::scoped_lock lock(mutex);
    shown.emplace_back(Clock::now(), static_cast<unsigned>(n.value));
  });
  player.Seek(from);
  engine.show->Play();
  // A beat after the first one has been shown.
  ASSERT_TRUE(Eventually([&] {
    const unsigned tick = engine.OutputTick();
    return tick > from + 480 && (tick - start) % 480 == 0;
  }));
  const unsigned left = engine.OutputTick();
  const unsigned target = left - 400;
  player.Seek(target);
  const Clock::time_point seeked = Clock::now();
  // The old beat would show 0.22 s after it went out; the next beat from the target
  // goes out 0.42 s after the seek and shows 0.22 s later.
  std::this_thread::sleep_for(450ms);
  engine.show->Stop();
  notify::guiDispatcher.RemoveListeners(&tag);

  std::scoped_lock lock(mutex);
  std::vector<unsigned> after;
  for (const auto& [when, tick] : shown) {
    // A publication already under way as the seek came may still name the old place.
    if (when > seeked + 50ms && when < seeked + 450ms)
      after.push_back(tick);
  }
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](unsigned tick) { return tick > target && tick <= left; }))
      << "left " << left << ", went to " << target << ", shown " << ::testing::PrintToString(after);
}

// Stopped two clocks before the end of attacca song "2": priming fills the ring across
// into song "10", whose load runs the mixer's song-loaded hook (mutes, programs)
// inside the priming. The ring holds the last two clocks of "2", then the first two of
// "10", and plays them in that order.
TEST(VeloraMidiPlayerLiveTest, ASeekThatPrimesAcrossAnAttaccaEndKeepsTheRingInOrder) {
  ShowEngine engine;
  ASSERT_NE(engine.show->GetMixer(), nullptr);
  engine.show->SetAttacca("2", 1);
  engine.show->LoadSong("10");
  const unsigned nextStart = engine.Player().GetShowControl().GetStartTickIndex();
  engine.show->LoadSong("2");
  MidiPlayer& player = engine.Player();
  const unsigned target = player.GetShowControl().GetEndTickIndex() - 40;
  player.Seek(target);

  MidiOutput& output = *player.GetMidiOutput();
  std::vector<unsigned> ring;
  for (int index = 0; index < MidiOutput::kRingSize; ++index)
    ring.push_back(output.GetRingBuffer(index)->GetTickIndex());
  EXPECT_EQ(ring, (std::vector<unsigned>{target, target + 20, nextStart, nextStart + 20}));
  EXPECT_EQ(output.GetFillBufferIndex(), 0);

  // The ticks the output reached, each once (a step may fire a delayed downbeat); the
  // first clock goes out as Play arms.
  engine.show->Play();
  std::vector<unsigned> played{engine.OutputTick()};
  ASSERT_TRUE(engine.Run([&] {
    for (const unsigned tick : engine.ticks) {
      if (played.empty() || played.back() != tick)
        played.push_back(tick);
    }
    engine.ticks.clear();
    return played.size() >= 5;
  }));
  EXPECT_EQ(std::vector<unsigned>(played.begin(), played.begin() + 5),
            (std::vector<unsigned>{target, target + 20, nextStart, nextStart + 20, nextStart + 40}));
  EXPECT_EQ(engine.show->GetCurrentSongNumber(), "10");
}

// A seek into the cut of song "1" (bars 11 to 13) goes on to the cut's end; the
// full-frame time code names that point once, never the point inside the cut.
TEST(VeloraMidiPlayerLiveTest, TheTimeCodeOfASeekIntoACutNamesTheCutsEnd) {
  ShowEngine engine;
  MidiPlayer& player = engine.Player();
  std::mutex mutex;
  std::vector<double> sent;
  player.SetFullFrameTimeCodeCallback([&](double seconds) {
    std::scoped_lock lock(mutex);
    sent.push_back(seconds);
  });
  const unsigned cutEnd = engine.BarTick("1", "13");
  player.Seek(engine.BarTick("1", "12"));
  EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), cutEnd);
  std::scoped_lock lock(mutex);
  EXPECT_EQ(sent, std::vector<double>{player.GetShowControl().ConvertTickIndexToSeconds(cutEnd)});
}

// The program's way out while notes sound: PrepareForExit, then Shutdown (whose Stop
// finds the player stopped already). Every receiver channel gets its all-notes-off
// once after the last note that was sent (port 1's channels all arrive on channel 16).
TEST(VeloraMidiPlayerLiveTest, PrepareForExitThenShutdownTurnsEveryNoteOff) {
  ShowEngine engine;
  engine.show->LoadSong("2");
  engine.show->Play();
  auto noteOns = [&] {
    const std::vector<Captured> sent = engine.Sent();
    return std::count_if(sent.begin(), sent.end(),
                         [](const Captured& event) { return (event.Status() & 0xF0) == 0x90 && event.Data2() > 0; });
  };
  ASSERT_TRUE(engine.Run([&] { return noteOns() >= 4; }));
  engine.show->PrepareForExit();
  engine.show->Shutdown();

  const std::vector<Captured> sent = engine.Sent();
  const auto lastNoteOn = std::find_if(sent.rbegin(), sent.rend(), [](const Captured& event) {
    return (event.Status() & 0xF0) == 0x90 && event.Data2() > 0;
  });
  ASSERT_NE(lastNoteOn, sent.rend());
  std::vector<unsigned> closed(2, 0);
  for (auto it = sent.rbegin(); it != lastNoteOn; ++it) {
    if ((it->Status() & 0xF0) == 0xB0 && it->Data1() == 123 && it->port < closed.size())
      ++closed[it->port];
  }
  EXPECT_EQ(closed[0], 16u);
  EXPECT_EQ(closed[1], 1u);
}

// The musician seeks to a bar line while a real clock plays, by tick or by bar number,
// at a resolution of clocks of 10 and 11 ticks (256) and at 480: of the song's
// whole-bar notes, the one that ended on that line is not struck again, whether a
// note-off or a note-on of velocity 0 ended it; the bar's own note is struck once.
TEST(VeloraMidiPlayerLiveTest, ASeekToABarLineStrikesOnlyTheNoteThatBeginsThere) {
  using qarn::showbuild::test::NoteEnds;
  struct Case {
    std::uint16_t resolution;
    bool byBar;
    NoteEnds ends;
  };
  for (const Case& c : {Case{256, false, NoteEnds::NoteOff}, Case{256, true, NoteEnds::VelocityZero},
                        Case{480, false, NoteEnds::VelocityZero}, Case{480, true, NoteEnds::NoteOff}}) {
    SCOPED_TRACE(::testing::Message() << c.resolution << (c.byBar ? " by bar" : " by tick")
                                      << (c.ends == NoteEnds::NoteOff ? ", note-offs" : ", velocity 0"));
    ShowEngine engine(
        nullptr,
        [&c](const std::string& show) {
          std::filesystem::remove_all(show);
          qarn::showbuild::test::NotesSong song;
          song.ticksPerQuarter = c.resolution;
          song.ends = c.ends;
          qarn::showbuild::test::BuildNotesShow(std::filesystem::path(show).parent_path(), song);
        },
        false);
    engine.show->LoadSong("1");
    const unsigned bar3 = engine.BarTick("1", "3");
    engine.show->Play();
    // A beat into bar 1, whose note sounds; bar 2's is a bar away.
    ASSERT_TRUE(Eventually([&] { return engine.OutputTick() >= c.resolution; }));
    const size_t before = engine.Sent().size();
    if (c.byBar)
      ASSERT_TRUE(engine.show->SeekToBar("3"));
    else
      engine.show->Seek(bar3);
    ASSERT_TRUE(Eventually([&] { return engine.OutputTick() >= bar3 + c.resolution; }));
    engine.show->Stop();
    const std::vector<Captured> sent = engine.Sent();
    std::vector<int> struck;
    for (auto event = sent.begin() + static_cast<std::ptrdiff_t>(before); event != sent.end(); ++event) {
      if ((event->Status() & 0xF0) == 0x90 && event->Data2() > 0)
        struck.push_back(event->Data1());
    }
    EXPECT_EQ(struck, std::vector<int>{63});
  }
}

}  // namespace

namespace {

// A final vamp under the bows, on a real clock: the last bar loops at the song's end
// while the musician seeks about in it from another thread, and "go on" lets it play
// out: the song ends, once.
TEST(VeloraMidiPlayerLiveTest, AFinalVampLoopsUnderSeeksUntilGoOnThenTheSongEnds) {
  ShowEngine engine(
      nullptr,
      [](const std::string& show) {
        std::filesystem::remove_all(show);
        qarn::showbuild::test::BuildBarNotesShow(std::filesystem::path(show).parent_path(), 256, 2,
                                                 R"({"kind": "vamp", "start": "2", "end": "3", "count": 0})");
      },
      false);
  engine.show->LoadSong("1");
  const unsigned bar2 = engine.BarTick("1", "2");
  // A bar a second.
  engine.show->SetTempoScale(2.0);
  ASSERT_TRUE(engine.show->SeekToBar("2"));
  engine.show->Play();
  // Once round the vamp and back at its start.
  unsigned last = 0;
  ASSERT_TRUE(Eventually([&] {
    std::this_thread::sleep_for(1ms);
    const unsigned tick = engine.OutputTick();
    const bool back = tick < last;
    last = tick;
    return back;
  }));
  // A musician seeking about the vamp, a seek every 0.7 ms, while the clock plays.
  std::thread musician([&] {
    for (unsigned n = 1; n <= 300; ++n) {
      engine.Player().Seek(bar2 + (n * 7919u) % 1024u);
      std::this_thread::sleep_for(700us);
    }
  });
  musician.join();
  EXPECT_EQ(engine.Stops(), 0);
  EXPECT_TRUE(engine.show->GetIsPlaying());
  std::thread([&] { engine.show->FlowControlExit(); }).join();
  EXPECT_TRUE(Eventually([&] {
    std::this_thread::sleep_for(1ms);
    return engine.Stops() == 1 && !engine.show->GetIsPlaying();
  }));
  EXPECT_EQ(engine.Stops(), 1);
}

}  // namespace
