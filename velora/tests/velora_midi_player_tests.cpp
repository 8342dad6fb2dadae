// The product's MIDI player end to end over the demo show: transport, flow control,
// navigation and the tracks, on a virtual backend paced by a manual timer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <filesystem>
#include <future>
#include <exception>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/clock_grid.h"
#include "core/editor.h"
#include "core/events.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "core/show_data.h"
#include "core/song_data.h"
#include "kit/path.h"
#include "kit/thread_names.h"
#include "player_core/gui_update.h"
#include "player_core/loop_event_list.h"
#include "player_core/show_control.h"
#include "security/key_file.h"
#include "testing/recording_gui_observer.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora/tests/show_engine.h"

namespace {

using qarn::velora_test::Captured;
using qarn::velora_test::ShowEngine;

std::vector<int> NoteOnPitches(const std::vector<Captured>& events, int channel) {
  std::vector<int> pitches;
  for (const auto& event : events) {
    if (event.port == 0 && event.Status() == 0x90 + channel && event.Data2() > 0)
      pitches.push_back(event.Data1());
  }
  return pitches;
}

std::unique_ptr<qarn_midi::ShowData> ReadShow(const ShowEngine& engine) {
  for (const auto& entry : std::filesystem::directory_iterator(engine.ShowPath())) {
    if (entry.path().extension() == ".showdata")
      return std::make_unique<qarn_midi::ShowData>(entry.path().string(), qarn_sec::KeyPathForShow(engine.ShowPath()));
  }
  return nullptr;
}

TEST(VeloraMidiPlayerTest, PlaysASongToItsEndTransposedWithoutAMutedTrackAndStopsOnce) {
  ShowEngine engine;
  ASSERT_EQ(engine.show->GetCurrentSongNumber(), "1");
  engine.show->LoadSong("10A");
  // The drums are track 9 (port 0, channel 10); the melody is channel 1.
  engine.Player().SetTrackIsMuted(9, true);
  engine.show->SetTransposition(2);
  engine.backend.ClearCaptured();
  engine.show->Play();
  ASSERT_TRUE(engine.RunToEnd());

  const std::vector<Captured> sent = engine.Sent();
  EXPECT_TRUE(NoteOnPitches(sent, 9).empty());
  std::vector<int> expected;
  const auto show = ReadShow(engine);
  ASSERT_TRUE(show);
  for (const auto& [track, voice] : show->GetSongData("10A").GetVoiceData()) {
    for (const auto& event : voice->GetEvents()) {
      if (event.GetStatus() == 0x90 && event.GetData2() > 0)
        expected.push_back(event.GetData1() + 2);
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(NoteOnPitches(sent, 0), expected);
  // All notes off once on every receiver channel closes the song (port 1's channels
  // all arrive on channel 16), and it stopped exactly once: the seek back to the start
  // after the last song sends no second sweep.
  std::vector<unsigned> closed;
  for (auto it = sent.rbegin(); it != sent.rend() && (it->Status() & 0xF0) == 0xB0; ++it) {
    if (it->Data1() == 123)
      closed.push_back(it->port);
  }
  EXPECT_EQ(std::count(closed.begin(), closed.end(), 0u), 16);
  EXPECT_EQ(std::count(closed.begin(), closed.end(), 1u), 1);
  EXPECT_EQ(engine.Stops(), 1);
  EXPECT_TRUE(engine.show->GetIsStopped());
}

// A change log saved before songs were added to the show (a rebuilt show installed
// over it): the songs it has keep their edits, the others play whole without any, and
// the status line names those songs and the log's file.
TEST(VeloraMidiPlayerTest, AChangeLogLackingSongsOfTheShowStillPlaysThem) {
  std::string logName;
  qarn::test::RecordingGuiObserver gui;
  ShowEngine engine(nullptr, [&](const std::string& showPath) {
    for (const auto& entry : std::filesystem::directory_iterator(showPath)) {
      if (entry.path().extension() != ".logdata")
        continue;
      logName = entry.path().filename().string();
      CL::ChangeLog log(entry.path().string(), qarn_sec::KeyPathForShow(showPath));
      log.GetSongLogs().erase("2");
      log.GetSongLogs().erase("10A");
      log.Save(entry.path().string());
    }
  });
  ASSERT_FALSE(logName.empty());
  const auto notice = gui.Last(notify::GuiItem::StatusNotice);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->text, "The change log " + logName + " does not have songs 2, 10A, so they play without edits.");

  // Song 1 keeps its vamp; song 10A plays every note of its MIDI file to the end.
  ASSERT_EQ(engine.show->GetCurrentSongNumber(), "1");
  EXPECT_FALSE(engine.show->GetSongLog()->GetVamps().empty());
  engine.show->LoadSong("10A");
  ASSERT_NE(engine.show->GetSongLog(), nullptr);
  EXPECT_TRUE(engine.show->GetSongLog()->GetVamps().empty());
  engine.backend.ClearCaptured();
  engine.show->Play();
  ASSERT_TRUE(engine.RunToEnd());
  std::vector<int> expected;
  const auto show = ReadShow(engine);
  ASSERT_TRUE(show);
  for (const auto& [track, voice] : show->GetSongData("10A").GetVoiceData()) {
    for (const auto& event : voice->GetEvents()) {
      if (event.GetStatus() == 0x90 && event.GetData2() > 0)
        expected.push_back(event.GetData1());
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(NoteOnPitches(engine.Sent(), 0), expected);
}

TEST(VeloraMidiPlayerTest, AVampLoopsUntilReleased) {
  ShowEngine engine;
  const unsigned vampEnd = engine.BarTick("1", "3");
  engine.show->Play();
  // Two bars of vamp are 192 clocks: three times that and it still loops.
  ASSERT_FALSE(engine.Run([&] { return engine.OutputTick() >= vampEnd; }, 600));
  EXPECT_TRUE(std::any_of(engine.ticks.begin() + 1, engine.ticks.end(), [&, previous = 0u](unsigned tick) mutable {
    const bool back = tick < previous;
    previous = tick;
    return back;
  }));
  engine.show->FlowControlExit();
  EXPECT_TRUE(engine.Run([&] { return engine.OutputTick() >= vampEnd; }, 600));
}

// Continue (the Right key) while stopped in a vamp plays on out of it, as while playing.
TEST(VeloraMidiPlayerTest, ContinueWhileStoppedInAVampLeavesIt) {
  ShowEngine engine;
  const unsigned vampEnd = engine.BarTick("1", "3");
  ASSERT_TRUE(engine.show->GetIsStopped());
  engine.show->Continue();
  EXPECT_TRUE(engine.show->GetIsPlaying());
  EXPECT_TRUE(engine.Run([&] { return engine.OutputTick() >= vampEnd; }, 600));
}

// A vamp without a count over a song's last bar loops at the song's end until the
// performer goes on, then plays out and the song ends. A skip region holds until the
// performer goes on: left in its first bar it skips the rest to the song's end, which
// ends the song there; over the last bar it holds to the song's end, the final bar line
// after the last note has ended, and going on there ends the song at once. The file
// ends its last note, and its tracks, half a beat before that line, as most files do.
// At resolutions of whole and of uneven clocks.
// Stop is the musician's panic button: every press sends the note-off of each key held
// and 123 + 121 once per receiver channel, the second and the third in a row too; a
// sweep the synth refused goes again, its keys too, at the next press.
TEST(VeloraMidiPlayerTest, EveryStopSweepsAndOneTheSynthRefusedGoesAgain) {
  auto engine = qarn::velora_test::HeldNotesEngine(8);
  engine->show->Play();
  const unsigned bar2 = engine->BarTick("1", "2");
  ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= bar2 + 480; }));
  engine->backend.SetRefuseSends(true);
  try {
    engine->show->Stop();
  } catch (const std::exception&) {
    // The refused send is the device's failure; the stop is made all the same.
  }
  engine->backend.SetRefuseSends(false);
  EXPECT_TRUE(engine->show->GetIsStopped());
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(::testing::Message() << "press " << press << " after the refused one");
    const size_t from = engine->Sent().size();
    engine->show->Stop();
    const auto sent = engine->Sent();
    std::set<int> swept;
    std::vector<std::string> released;
    for (size_t i = from; i < sent.size(); ++i) {
      const int kind = sent[i].Status() & 0xF0;
      if (kind == 0xB0 && sent[i].Data1() == 123 && sent[i].port == 0)
        swept.insert(sent[i].Status() & 0x0F);
      if (kind == 0x80)
        released.push_back(::testing::PrintToString(std::make_pair(int{sent[i].Data1()}, swept.size())));
    }
    EXPECT_EQ(swept.size(), 16u);
    const std::vector<std::string> expected{::testing::PrintToString(std::make_pair(62, size_t{0}))};
    EXPECT_EQ(released, press == 1 ? expected : std::vector<std::string>{}) << "the key held, before the 123s";
  }
}

// A jump lets go at once: the key that sounds goes off on the jump itself, before the
// jump returns, not once the new position's first clock comes; then the music lands
// where it went. Previous Bar, a jump forward, a fermata's release.
TEST(VeloraMidiPlayerTest, AJumpReleasesTheKeysThatSoundOnTheJumpItself) {
  struct Case {
    const char* name;
    std::string events;
    const char* lands;  // the first bar it may land in; it lands before the bar after it
    std::function<void(ShowEngine&)> move;
  };
  const Case cases[] = {
      {"Previous Bar", "", "2", [](ShowEngine& e) { e.show->SeekToPreviousMeasure(); }},
      {"a jump forward", "", "6", [](ShowEngine& e) { e.show->Seek(e.BarTick("1", "6")); }},
      {"a fermata's release", R"({"kind": "fermata", "start": "3", "end": "6"})", "6",
       [](ShowEngine& e) { e.show->FlowControlExit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = qarn::velora_test::HeldNotesEngine(8, c.events);
    engine->show->Play();
    const unsigned bar3 = engine->BarTick("1", "3");
    ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= bar3 + 480; }));
    const auto down = qarn::velora_test::KeysDownAt(engine->Sent(), qarn::velora_test::Now());
    ASSERT_EQ(down.size(), 1u) << "bar 3's note sounds";
    const auto from = qarn::velora_test::Now();
    c.move(*engine);
    const auto to = qarn::velora_test::Now();
    const auto sent = engine->Sent();
    for (const auto& key : down)
      EXPECT_TRUE(qarn::velora_test::ReleasedWithin(sent, key, from, to)) << "key " << std::get<2>(key);
    const unsigned first = engine->BarTick("1", c.lands);
    const unsigned last = std::string_view(c.lands) == "2" ? bar3 + 480 : first + 480;
    EXPECT_TRUE(engine->Run([&] { return engine->OutputTick() >= first && engine->OutputTick() < last; }, 40))
        << "the music did not land";
  }
}

// A jump in the song's last clocks moves the music: the song's end already filled is
// taken back with the rest, and the song plays on from where the jump went.
TEST(VeloraMidiPlayerTest, AJumpInTheSongsLastClocksMovesTheMusic) {
  auto engine = qarn::velora_test::HeldNotesEngine(4);
  const unsigned end = engine->show->GetSongLength("1");
  const unsigned bar2 = engine->BarTick("1", "2");
  engine->show->Seek(engine->BarTick("1", "4"));
  engine->show->Play();
  ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() + 40 >= end; }));
  engine->WaitForFullRing();
  engine->show->Seek(bar2);
  ASSERT_TRUE(engine->Run(
      [&] { return (engine->OutputTick() >= bar2 + 480 && engine->OutputTick() < end - 480) || engine->Stops() > 0; },
      200));
  EXPECT_EQ(engine->Stops(), 0) << "the song ended";
  EXPECT_TRUE(engine->show->GetIsPlaying());
  EXPECT_EQ(qarn::velora_test::StrikesByPitch(engine->Sent()).count(62), 1u);
}

TEST(VeloraMidiPlayerTest, AVampOrASkipToTheSongsEndHoldsUntilContinueThenTheSongEnds) {
  constexpr unsigned kBars = 4;
  struct Case {
    const char* kind;
    const char* start;  // the bar it starts at; it ends on the song's end
  };
  for (const std::uint16_t resolution : {100, 256, 480}) {
    for (const Case c : {Case{"vamp", "4"}, Case{"fermata", "3"}, Case{"fermata", "4"}}) {
      SCOPED_TRACE(::testing::Message() << resolution << " " << c.kind << " from bar " << c.start);
      const bool vamp = std::string_view(c.kind) == "vamp";
      qarn::showbuild::test::NotesSong song;
      song.ticksPerQuarter = resolution;
      song.bars = kBars;
      song.lastNoteShort = song.BeatTicks() / 2;
      song.events = std::string(R"({"kind": ")") + c.kind + R"(", "start": ")" + c.start + R"(", "end": "5")" +
                    (vamp ? R"(, "count": 0})" : "}");
      ShowEngine engine(nullptr, [&](const std::string& show) {
        std::filesystem::remove_all(show);
        qarn::showbuild::test::BuildNotesShow(std::filesystem::path(show).parent_path(), song);
      });
      engine.show->LoadSong("1");
      const unsigned bar3 = engine.BarTick("1", "3");
      const unsigned bar4 = engine.BarTick("1", "4");
      const unsigned end = kBars * song.BarTicks();
      ASSERT_EQ(engine.show->GetSongLength("1"), end) << "the song ends on its final bar line";
      const ClockGrid grid(resolution);
      engine.show->Play();
      bool leftInTheLastBar = true;
      if (vamp) {
        // Three times over the last bar and the song still plays; each pass turns at
        // the song's end, after the last clock before the line.
        std::vector<unsigned> turnedFrom;
        unsigned last = 0;
        ASSERT_TRUE(engine.Run([&] {
          const unsigned tick = engine.OutputTick();
          if (tick < last)
            turnedFrom.push_back(last);
          last = tick;
          return turnedFrom.size() == 2;
        }));
        EXPECT_EQ(engine.OutputTick(), bar4);
        EXPECT_EQ(turnedFrom, std::vector<unsigned>(2, grid.ClockTickAtOrBefore(end - 1)));
      } else if (std::string_view(c.start) == "3") {
        ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar3 + resolution; }));
        leftInTheLastBar = false;
      } else {
        // In the last bar's rest, after the last note has ended: the song still plays.
        const unsigned rest = end - song.BeatTicks() / 4;
        ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= rest || engine.Stops() > 0; }));
        EXPECT_GE(engine.OutputTick(), rest);
      }
      EXPECT_EQ(engine.Stops(), 0);
      engine.show->FlowControlExit();
      ASSERT_TRUE(engine.RunToEnd());
      EXPECT_EQ(engine.Stops(), 1);
      const std::map<int, int> strikes = qarn::velora_test::StrikesByPitch(engine.Sent());
      EXPECT_EQ(strikes.at(61), 1);
      if (vamp) {
        EXPECT_GE(strikes.at(64), 3);
      } else if (leftInTheLastBar) {
        EXPECT_EQ(strikes.at(64), 1);
      } else {
        // Left in bar 3: the last bar is skipped.
        EXPECT_EQ(strikes.at(63), 1);
        EXPECT_EQ(strikes.count(64), 0u);
      }
    }
  }
}

// A caesura that the editor stores on a song's end, the final bar line (the file's last
// note ends half a beat before it), holds the song there; Play then ends the song.
TEST(VeloraMidiPlayerTest, ACaesuraOnTheSongsFinalBarLineHoldsThereThenTheSongEnds) {
  for (const std::uint16_t resolution : {100, 480, 960}) {
    SCOPED_TRACE(resolution);
    qarn::showbuild::test::NotesSong song;
    song.ticksPerQuarter = resolution;
    song.bars = 3;
    song.ends = qarn::showbuild::test::NoteEnds::VelocityZero;
    song.lastNoteShort = song.BeatTicks() / 2;
    ShowEngine engine(nullptr, [&](const std::string& show) {
      std::filesystem::remove_all(show);
      qarn::showbuild::test::BuildNotesShow(std::filesystem::path(show).parent_path(), song);
    });
    const unsigned end = engine.show->GetSongLength("1");
    ASSERT_EQ(end, song.bars * song.BarTicks());
    CL::Editor& editor = *engine.show->GetChangeLogEditor();
    editor.SelectSongLogForEditing("1");
    editor.AddEvent(CL::Caesura(end, "at-the-end", 0));
    ASSERT_EQ(engine.show->GetSongLog()->GetCaesuras().size(), 1u);
    EXPECT_EQ(engine.show->GetSongLog()->GetCaesuras()[0].abs_time(), end);
    engine.show->LoadNewChangeLog();
    engine.show->LoadSong("1");
    engine.show->Play();
    ASSERT_TRUE(engine.Run([&] { return engine.show->GetIsPaused() || engine.Stops() > 0; }));
    EXPECT_EQ(engine.Stops(), 0);
    EXPECT_TRUE(engine.show->GetIsPaused());
    EXPECT_EQ(engine.Player().GetShowControl().GetCaesuraTickIndex(), end);
    EXPECT_EQ(engine.Player().GetShowControl().GetTickIndex(), end);

    engine.backend.ClearCaptured();
    engine.show->Play();
    ASSERT_TRUE(engine.RunToEnd());
    EXPECT_EQ(engine.Stops(), 1);
    EXPECT_TRUE(qarn::velora_test::StrikesByPitch(engine.Sent()).empty()) << "nothing plays after the end";
  }
}

// A change log saved when songs ended at their last event keeps a loop and a caesura
// stored there (half a beat before the final bar line here): it loads, the loop turns
// where it was stored, the caesura holds there, and the song ends on its line.
TEST(VeloraMidiPlayerTest, EditsStoredAtTheLastEventOfAnOlderBuildStillLoadAndPlay) {
  for (const std::uint16_t resolution : {100, 480}) {
    SCOPED_TRACE(resolution);
    qarn::showbuild::test::NotesSong song;
    song.ticksPerQuarter = resolution;
    song.bars = 2;
    song.lastNoteShort = song.BeatTicks() / 2;
    ShowEngine engine(nullptr, [&](const std::string& show) {
      std::filesystem::remove_all(show);
      qarn::showbuild::test::BuildNotesShow(std::filesystem::path(show).parent_path(), song);
    });
    const unsigned end = engine.show->GetSongLength("1");
    const unsigned lastEvent = end - song.lastNoteShort;
    CL::Editor& editor = *engine.show->GetChangeLogEditor();
    editor.SelectSongLogForEditing("1");
    editor.AddEvent(CL::Repeat(0, lastEvent, "old-repeat", 2));
    editor.AddEvent(CL::Caesura(lastEvent, "old-caesura", 0));
    engine.show->LoadNewChangeLog();
    engine.show->LoadSong("1");
    engine.show->Play();
    ASSERT_TRUE(engine.Run([&] { return engine.show->GetIsPaused() || engine.Stops() > 0; }));
    EXPECT_EQ(engine.Stops(), 0);
    EXPECT_EQ(engine.Player().GetShowControl().GetCaesuraTickIndex(),
              ClockGrid(resolution).ClockTickAtOrBefore(lastEvent));
    engine.show->Play();
    ASSERT_TRUE(engine.RunToEnd());
    EXPECT_EQ(engine.Stops(), 1);
    EXPECT_EQ(qarn::velora_test::StrikesByPitch(engine.Sent()), (std::map<int, int>{{61, 2}, {62, 2}}));
    // Past the last event, the output plays the last clock before the final bar line.
    EXPECT_EQ(*std::max_element(engine.ticks.begin(), engine.ticks.end()),
              ClockGrid(resolution).ClockTickAtOrBefore(end - 1));
  }
}

// The whole song selected and repeated, where the song's last tick lies between two
// clocks (a show built when a song ended at its file's end of track, here a few ticks
// after a bar line): the song's last clock comes before the repeat's end, and the
// repeat turns there.
TEST(VeloraMidiPlayerTest, ARepeatOfASongThatEndsBetweenTwoClocksTurnsAtItsLastClock) {
  using namespace qarn::showbuild;
  using namespace qarn::showbuild::test;
  for (const std::uint16_t resolution : {100, 256, 480}) {
    SCOPED_TRACE(resolution);
    const std::uint32_t songEnd = 3u * 4u * resolution + 7u;
    ShowEngine engine(nullptr, [&](const std::string& show) {
      std::filesystem::remove_all(show);
      const std::filesystem::path source = std::filesystem::path(show).parent_path() / "source";
      std::filesystem::create_directories(source);
      MidiFile file = MeterFile(resolution, {TimeSignature(0, 4, 2), Tempo(0, 500000)}, songEnd);
      file.tracks[1].events.insert(file.tracks[1].events.begin(), Text(0, qarn::midifile::kMetaTrackName, "Piano"));
      WriteMidi((source / "1.mid").string(), file);
      const BuildResult built = BuildShowFolder(ParseShowDescription(R"({"show": "Short", "customer": "Test", "songs": [
          {"number": "1", "name": "Short", "midi": "1.mid"}]})",
                                                                     source.string(), "show.json"),
                                                show);
      // Built now, the song ends on the bar line before the sliver; stored so before.
      const qarn_midi::ShowData current(built.showDataPath, built.keyPath);
      ASSERT_EQ(current.GetSongData("1").GetTimeline().GetLastTickIndex(), songEnd - 7);
      qarn_midi::SongData stored = current.GetSongData("1");
      stored.GetTimeline().SetLastTickIndex(songEnd);
      qarn_midi::ShowData before;
      before.AddSong(std::move(stored));
      before.Save(built.showDataPath, built.keyPath);
    });
    ASSERT_EQ(engine.show->GetSongLength("1"), songEnd);
    ASSERT_FALSE(ClockGrid(resolution).IsClockTick(songEnd));
    CL::Editor& editor = *engine.show->GetChangeLogEditor();
    editor.SelectSongLogForEditing("1");
    editor.AddEvent(CL::Repeat(engine.show->GetSongStartTickIndex("1"), songEnd, "whole", 2));
    engine.show->LoadNewChangeLog();
    engine.show->LoadSong("1");
    engine.show->Play();
    ASSERT_TRUE(engine.RunToEnd());
    EXPECT_EQ(engine.Stops(), 1);
    EXPECT_EQ(qarn::velora_test::StrikesByPitch(engine.Sent()), (std::map<int, int>{{60, 2}}));
  }
}

// A transposition edited to start and end between two MIDI clocks (ticks 1930 and
// 3850 at 480 a quarter, clocks every 20 ticks) takes effect at those ticks, not at
// the clock that holds them: the bass note ending at each is released at its own pitch
// and never struck again; the piano's beat note held across each is struck again at
// the pitch in force, and the events before the change in its clock keep the old one.
TEST(VeloraMidiPlayerTest, ATranspositionBetweenTwoClocksTakesEffectAtItsOwnTick) {
  using qarn::showbuild::test::NoteEnds;
  for (const NoteEnds ends : {NoteEnds::NoteOff, NoteEnds::VelocityZero}) {
    SCOPED_TRACE(ends == NoteEnds::NoteOff ? "note-offs" : "velocity 0");
    ShowEngine engine(nullptr, [ends](const std::string& show) {
      std::filesystem::remove_all(show);
      qarn::showbuild::test::NotesSong song;
      song.perBeat = true;
      song.bars = 4;
      song.ends = ends;
      using namespace qarn::showbuild::test;
      MidiTrack bass;
      bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass"),
                     NoteOn(0, 1, 50),
                     NoteEnd(1930, 1, 50, ends),
                     NoteOn(1930, 1, 51),
                     NoteEnd(3850, 1, 51, ends),
                     NoteOn(3850, 1, 52),
                     NoteEnd(5760, 1, 52, ends)};
      song.moreTracks = {bass};
      qarn::showbuild::test::BuildNotesShow(std::filesystem::path(show).parent_path(), song);
    });
    CL::Editor& editor = *engine.show->GetChangeLogEditor();
    editor.SelectSongLogForEditing("1");
    editor.AddEvent(CL::Transpose(1930, 3850, "between-clocks", 2));
    engine.show->LoadNewChangeLog();
    engine.show->LoadSong("1");
    engine.show->Play();
    ASSERT_TRUE(engine.RunToEnd());
    const std::vector<Captured> sent = engine.Sent();
    EXPECT_EQ(NoteOnPitches(sent, 1), (std::vector<int>{50, 53, 52}));
    EXPECT_EQ(NoteOnPitches(sent, 0),
              (std::vector<int>{40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 48, 49, 50, 51, 52, 53, 54, 55}));
  }
}

// The banner beat by beat, as a musician reads it: for each bar-and-beat report, the
// tempo and transposition it shows once that report's publication is out (what was sent
// before the next bar-and-beat report).
struct BannerBeat {
  std::string barBeat;
  std::string tempo;
  std::int64_t transposition = 0;
};

std::vector<BannerBeat> BannerBeats(const std::vector<notify::GuiNotification>& sent) {
  std::vector<BannerBeat> beats;
  BannerBeat shown;
  for (const auto& notification : sent) {
    if (notification.item == notify::GuiItem::BarBeat) {
      shown.barBeat = notification.text;
      beats.push_back(shown);
      continue;
    }
    if (notification.item == notify::GuiItem::Tempo)
      shown.tempo = notification.text;
    else if (notification.item == notify::GuiItem::Transposition)
      shown.transposition = notification.value;
    else
      continue;
    if (!beats.empty()) {
      beats.back().tempo = shown.tempo;
      beats.back().transposition = shown.transposition;
    }
  }
  return beats;
}

int BarOf(const BannerBeat& beat) { return std::stoi(beat.barBeat.substr(0, beat.barBeat.find(':'))); }

// Song 1 with the log as edited, played to its end: the banner's beats (none when the
// song did not end or the banner was not published).
std::vector<BannerBeat> PlayedBanner(ShowEngine& engine) {
  qarn::test::RecordingGuiObserver gui;
  engine.show->LoadNewChangeLog();
  engine.show->LoadSong("1");
  engine.show->Play();
  if (!engine.RunToEnd() || !gui::GetGuiUpdate().WaitUntilPublished(std::chrono::seconds(5))) {
    ADD_FAILURE() << "the song did not play to its end and its banner was not published";
    return {};
  }
  return BannerBeats(gui.All());
}

// A show of one song built from the file, opened on the manual clock.
std::unique_ptr<ShowEngine> OneSongEngine(const qarn::midifile::MidiFile& file) {
  using namespace qarn::showbuild;
  return std::make_unique<ShowEngine>(nullptr, [&](const std::string& show) {
    std::filesystem::remove_all(show);
    const std::filesystem::path source = std::filesystem::path(show).parent_path() / "source";
    std::filesystem::create_directories(source);
    test::WriteMidi((source / "1.mid").string(), file);
    BuildShowFolder(ParseShowDescription(R"({"show": "Banner", "customer": "Test", "songs": [
        {"number": "1", "name": "Banner", "midi": "1.mid"}]})",
                                         source.string(), "show.json"),
                    show);
  });
}

// Two bars of 4/4 at 126 quarter notes a minute, then 6/8 clicked in dotted quarters
// with the tempo unchanged: the banner reads 84.00 in the 6/8 bars whether they were
// played into (on both passes of a repeat of bars 1-4) or reached by the turn.
TEST(VeloraMidiPlayerTest, TheBannersTempoInSixEightIsTheSameHoweverTheBarIsReached) {
  using namespace qarn::showbuild::test;
  // 4/4 bars of 1920 ticks, 6/8 bars of 1440.
  const auto engine = OneSongEngine(MeterFile(
      480, {TimeSignature(0, 4, 2), Tempo(0, 476190), TimeSignature(3840, 6, 3, 36, 8)}, 3840 + 3 * 1440));
  CL::Editor& editor = *engine->show->GetChangeLogEditor();
  editor.SelectSongLogForEditing("1");
  editor.AddEvent(CL::Repeat(0, 3840 + 2 * 1440, "again", 2));
  const std::vector<BannerBeat> beats = PlayedBanner(*engine);
  ASSERT_FALSE(beats.empty());
  int turns = 0;
  for (size_t i = 0; i < beats.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + beats[i].barBeat);
    EXPECT_EQ(beats[i].tempo, BarOf(beats[i]) <= 2 ? "126.00" : "84.00");
    turns += i > 0 && BarOf(beats[i]) < BarOf(beats[i - 1]) && BarOf(beats[i - 1]) == 4 ? 1 : 0;
  }
  EXPECT_EQ(turns, 1);
}

// A transposition of bars 3-4 and a repeat of bars 1-4: in bars 1-2 of the second pass
// the banner shows no transposition, as the notes there are played.
TEST(VeloraMidiPlayerTest, TheBannersTranspositionEndsAtALoopsTurn) {
  using namespace qarn::showbuild::test;
  const auto engine = OneSongEngine(MeterFile(480, {TimeSignature(0, 4, 2), Tempo(0, 500000)}, 6 * 1920));
  CL::Editor& editor = *engine->show->GetChangeLogEditor();
  editor.SelectSongLogForEditing("1");
  editor.AddEvent(CL::Transpose(2 * 1920, 4 * 1920, "up", 2));
  editor.AddEvent(CL::Repeat(0, 4 * 1920, "again", 2));
  const std::vector<BannerBeat> beats = PlayedBanner(*engine);
  ASSERT_FALSE(beats.empty());
  int pass = 0;
  std::vector<int> shownPerPass(3, 0);
  for (size_t i = 0; i < beats.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + beats[i].barBeat);
    const int bar = BarOf(beats[i]);
    // A pass starts at the song's start and at the turn from bar 4 (the song's end at
    // bar 6 returns to its start too).
    if (i == 0 || (bar < BarOf(beats[i - 1]) && BarOf(beats[i - 1]) == 4))
      ++pass;
    EXPECT_EQ(beats[i].transposition, bar == 3 || bar == 4 ? 2 : 0) << "pass " << pass;
    if (pass <= 2 && bar <= 2)
      ++shownPerPass[static_cast<size_t>(pass)];
  }
  EXPECT_EQ(pass, 2);
  EXPECT_GT(shownPerPass[2], 0);
}

TEST(VeloraMidiPlayerTest, ACaesuraStopsAndPlayResumesThenTheCutIsSkipped) {
  ShowEngine engine;
  const unsigned caesura = engine.BarTick("1", "10");
  const unsigned cutStart = engine.BarTick("1", "11");
  const unsigned cutEnd = engine.BarTick("1", "13");
  ASSERT_TRUE(engine.show->SeekToBar("9"));
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.show->GetIsPaused(); }));
  EXPECT_LE(engine.OutputTick(), caesura);
  EXPECT_GE(engine.OutputTick() + 40, caesura);
  EXPECT_EQ(engine.Stops(), 0);

  engine.ticks.clear();
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() > cutEnd; }));
  EXPECT_TRUE(std::none_of(engine.ticks.begin(), engine.ticks.end(),
                           [&](unsigned tick) { return tick > cutStart && tick < cutEnd; }));
  EXPECT_TRUE(std::any_of(engine.ticks.begin(), engine.ticks.end(), [&](unsigned tick) { return tick > caesura; }));
}

// A caesura between a song's last beat and its end has no beat after it to take the
// resume tempo from: the output still stops there, Play goes on at the tempo in force,
// and the queue keeps filling to the song's end.
TEST(VeloraMidiPlayerTest, ACaesuraAfterTheLastBeatStopsAndPlayResumesToTheEnd) {
  ShowEngine engine;
  engine.show->LoadSong("10A");
  const unsigned lastBeat = engine.show->GetBarsBeats("10A", false).elements().back().tick;
  const unsigned end = engine.Player().GetShowControl().GetEndTickIndex();
  const unsigned caesura = lastBeat + 240;
  ASSERT_LT(caesura + 40, end);
  CL::Editor& editor = *engine.show->GetChangeLogEditor();
  editor.SelectSongLogForEditing("10A");
  editor.AddEvent(CL::Caesura(caesura, "late-caesura", 0));
  engine.show->LoadNewChangeLog();
  engine.Player().Seek(lastBeat - 480);
  engine.show->Play();
  // 36 clocks to the caesura.
  ASSERT_TRUE(engine.Run([&] { return engine.show->GetIsPaused(); }, 100));
  EXPECT_LE(engine.OutputTick(), caesura);
  EXPECT_GE(engine.OutputTick() + 40, caesura);
  EXPECT_EQ(engine.Stops(), 0);

  engine.ticks.clear();
  engine.backend.ClearCaptured();
  engine.show->Play();
  ASSERT_TRUE(engine.RunToEnd());
  EXPECT_TRUE(std::any_of(engine.ticks.begin(), engine.ticks.end(), [&](unsigned tick) { return tick > caesura; }));
  EXPECT_FALSE(engine.Sent().empty());
  EXPECT_EQ(engine.Stops(), 1);
}

// A song change stops the player, releases its lock to look the next song up, then
// loads it; a pedal's Play can land in between, on a ring the stop left unprimed. It
// plays: the output is armed and the music goes on, never a player that shows playing
// with a clock running in silence (which a second Play would not wake).
TEST(VeloraMidiPlayerTest, PlayBetweenAStopAndItsRefillPlays) {
  ShowEngine engine;
  engine.show->LoadSong("2");
  const unsigned start = engine.Player().GetShowControl().GetStartTickIndex();
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= start + 480; }));
  engine.Player().Stop();
  ASSERT_FALSE(engine.Player().GetOutputShouldRun());

  engine.backend.ClearCaptured();
  engine.show->Play();
  EXPECT_TRUE(engine.Player().GetOutputShouldRun());
  EXPECT_TRUE(engine.Run(
      [&] {
        const std::vector<Captured> sent = engine.Sent();
        return std::any_of(sent.begin(), sent.end(),
                           [](const Captured& event) { return (event.Status() & 0xF0) == 0x90 && event.Data2() > 0; });
      },
      200));
  engine.show->Stop();
}

TEST(VeloraMidiPlayerTest, NextSongAfterTheLastSongStaysAtItsStart) {
  ShowEngine engine;
  engine.show->LoadSong("10A");
  engine.Player().Seek(960);
  EXPECT_TRUE(engine.Player().NextSong());
  EXPECT_EQ(engine.show->GetCurrentSongNumber(), "10A");
  EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), engine.Player().GetShowControl().GetStartTickIndex());
}

TEST(VeloraMidiPlayerTest, PreviousSongLoadsThePreviousSongOnlyNearTheStart) {
  struct Case {
    unsigned past;
    const char* song;
  };
  for (const Case& c : {Case{0, "1"}, Case{1920, "1"}, Case{1921, "2"}}) {
    SCOPED_TRACE(c.past);
    ShowEngine engine;
    engine.show->LoadSong("2");
    const unsigned start = engine.Player().GetShowControl().GetStartTickIndex();
    engine.Player().Seek(start + c.past);
    engine.Player().PreviousSong();
    EXPECT_EQ(engine.show->GetCurrentSongNumber(), c.song);
    if (std::string(c.song) == "2") {
      EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), start);
    }
  }
}

TEST(VeloraMidiPlayerTest, TheEndOfASongLoadsTheNextOneOffTheOutputsThreads) {
  ShowEngine engine;
  std::mutex mutex;
  std::vector<std::string> loadedOn;
  int tag = 0;
  notify::callbackDispatcher.AddCallback(&tag, notify::names::songLoaded, [&] {
    std::scoped_lock lock(mutex);
    loadedOn.push_back(kit::threadNames.GetNameOfCurrentThread());
  });
  engine.show->LoadSong("2");
  {
    std::scoped_lock lock(mutex);
    loadedOn.clear();
  }
  engine.show->Play();
  ASSERT_TRUE(engine.RunToEnd());
  ASSERT_TRUE(qarn::test::Eventually([&] {
    std::scoped_lock lock(mutex);
    return !loadedOn.empty();
  }));
  EXPECT_EQ(engine.show->GetCurrentSongNumber(), "10");
  notify::callbackDispatcher.RemoveCallbacksForTarget(&tag);
  std::scoped_lock lock(mutex);
  ASSERT_EQ(loadedOn.size(), 1u);
  EXPECT_EQ(loadedOn.front(), "MidiPlayer::SongEndThread");
  EXPECT_EQ(engine.Stops(), 1);
}

TEST(VeloraMidiPlayerTest, AnEditedChangeLogReloadsWhilePlayingAndItsOldEventsAreReleased) {
  ShowEngine engine;
  const unsigned vampEnd = engine.BarTick("1", "3");
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= 480; }));
  // Moving the song's events retires their storage; the reload releases it, and
  // playback goes on with the log as it stands (a freed event read here would be
  // reported by the address sanitizer).
  CL::Editor& editor = *engine.show->GetChangeLogEditor();
  editor.SelectSongLogForEditing("1");
  editor.AddEvent(CL::Vamp(vampEnd + 1920, vampEnd + 3840, "new-vamp", 1));
  engine.show->LoadNewChangeLog();
  EXPECT_TRUE(engine.show->GetIsStopped());
  engine.show->Play();
  engine.show->FlowControlExit();
  EXPECT_TRUE(engine.Run([&] { return engine.OutputTick() >= vampEnd + 1920; }, 2000));
}

TEST(VeloraMidiPlayerTest, ZeroLengthLoopsAndCutsInTheLogPlayThrough) {
  ShowEngine engine;
  const unsigned at = engine.BarTick("1", "4");
  CL::Editor& editor = *engine.show->GetChangeLogEditor();
  editor.SelectSongLogForEditing("1");
  editor.AddEvent(CL::Vamp(at, at, "still-vamp", 0));
  editor.AddEvent(CL::Cut(at + 960, at + 960, "still-cut", 0));
  engine.show->LoadNewChangeLog();
  ASSERT_TRUE(engine.show->SeekToBar("3"));
  engine.show->Play();
  EXPECT_TRUE(engine.Run([&] { return engine.OutputTick() >= at + 1920; }, 2000));
}

// The output's stopped thread is held inside the caesura stop (under the player
// lock) while Shutdown begins on another thread: both finish.
TEST(VeloraMidiPlayerTest, ShutdownWhileTheOutputStopsAtACaesuraReturns) {
  ShowEngine engine;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held{false};
  int tag = 0;
  notify::guiDispatcher.AddListener(&tag, notify::GuiItem::PlaybackPaused, [&](const notify::GuiNotification&) {
    held = true;
    released.wait();
  });
  ASSERT_TRUE(engine.show->SeekToBar("9"));
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return held.load(); }));
  auto shutdown = std::async(std::launch::async, [&] { engine.show->Shutdown(); });
  release.set_value();
  EXPECT_EQ(shutdown.wait_for(qarn::test::kDeadline), std::future_status::ready);
  notify::guiDispatcher.RemoveListeners(&tag);
}

TEST(VeloraMidiPlayerTest, ShutdownWhilePlayingEndsEveryThreadAndIsRepeatable) {
  ShowEngine engine;
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= 480; }));
  engine.show->Shutdown();
  engine.show->Shutdown();
  EXPECT_EQ(engine.Player().GetMidiOutput(), nullptr);
}

}  // namespace

// The loop events in force as (start, end, pass, left) rows.
std::vector<std::tuple<unsigned, unsigned, int, bool>> FlowState(ShowControl& control) {
  const LoopEventList loops = control.GetLoopEventsCopy();
  std::vector<std::tuple<unsigned, unsigned, int, bool>> rows;
  for (const LoopEvent& event : loops.GetEvents())
    rows.emplace_back(event.start, event.end, event.count, event.canceled);
  return rows;
}

// Right (go on) leaves the vamp while it plays; then, in its bar or once the output
// has filled past its end (still heard inside it), a save takes the player onto the
// saved log, paused as an edit does, or Space pauses, and while paused the mixer moves
// a fader, mutes a track and changes a program, and the tempo scale and transposition
// change. The music stands where it was: the vamp is still left and its light off, and
// Play goes on past its end without a turn. A seek into it afterwards arms it again,
// as every seek does.
TEST(VeloraMidiPlayerTest, AVampLeftStaysLeftThroughASaveOrAPause) {
  struct Case {
    const char* name;
    bool filledPastEnd;
    bool save;
    bool changesWhilePaused = false;
  };
  for (const Case& c :
       {Case{"save in the vamp", false, true}, Case{"save filled past its end", true, true},
        Case{"pause in the vamp", false, false}, Case{"pause filled past its end", true, false},
        Case{"pause in the vamp, then the mixer, tempo scale and transposition", false, false, true},
        Case{"pause filled past its end, then the mixer, tempo scale and transposition", true, false, true}}) {
    SCOPED_TRACE(c.name);
    ShowEngine engine;
    const unsigned vampEnd = engine.BarTick("1", "3");
    ShowControl& control = engine.Player().GetShowControl();
    qarn::test::RecordingGuiObserver gui;
    engine.show->Play();
    ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= vampEnd / 2; }));
    engine.show->Continue();
    ASSERT_TRUE(engine.show->GetIsPlaying());
    const auto left = FlowState(control);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(std::get<3>(left.front())) << "Right did not leave the vamp";
    if (c.filledPastEnd) {
      ASSERT_TRUE(engine.Run([&] { return control.GetTickIndex() >= vampEnd; }));
      ASSERT_LT(engine.show->GetTickIndex(), vampEnd) << "the heard playhead is past the vamp already";
    }
    if (c.save) {
      engine.show->SaveChangelog(false);
      engine.show->LoadNewChangeLog();
      EXPECT_FALSE(engine.show->GetIsPlaying()) << "a save pauses as an edit does";
    } else {
      engine.show->Pause(false);
      EXPECT_TRUE(engine.show->GetIsPaused());
    }
    if (c.changesWhilePaused) {
      // Each refills the ring where the music stands.
      const auto tracks = engine.show->GetTrackNamesByTrackId();
      ASSERT_GE(tracks.size(), 2u);
      const unsigned short first = tracks.begin()->first;
      const unsigned short second = std::next(tracks.begin())->first;
      engine.show->SetTrackVolume(first, 60);
      engine.show->SetTrackIsMuted(second, !engine.show->GetTrackIsMuted(second));
      engine.show->SetTrackProgramId(first, 5);
      engine.show->SetTempoScale(1.1);
      engine.show->SetTransposition(2);
    }
    const unsigned standing = engine.show->GetTickIndex();
    ASSERT_LT(standing, vampEnd);
    const auto after = FlowState(control);
    EXPECT_EQ(after, left) << "the vamp left holds again";
    bool lit = false;
    for (const auto& notification : gui.All()) {
      if (notification.item == notify::GuiItem::VampOn || notification.item == notify::GuiItem::VampOff)
        lit = notification.item == notify::GuiItem::VampOn;
    }
    EXPECT_FALSE(lit) << "the vamp's light is on again";

    engine.ticks.clear();
    engine.show->Play();
    ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= vampEnd; }, 600)) << "the vamp loops again";
    EXPECT_TRUE(std::is_sorted(engine.ticks.begin(), engine.ticks.end())) << "the music turned back";

    engine.show->Pause(false);
    engine.show->Seek(standing);
    const auto sought = FlowState(control);
    ASSERT_EQ(sought.size(), 1u);
    EXPECT_FALSE(std::get<3>(sought.front())) << "a seek into the vamp arms it";
  }
}
