// Every way into a song, after every kind of state a song before can leave on the
// synth: each note of the song that follows must sound as its file says. The check
// feeds every message the engine sent into a model of a General MIDI receiver (written
// from the receiver's rules, not from the engine's tables) that starts somewhere no
// song left it, and compares it, at each note-on, with the same model fed only the
// song's own file from a receiver's start state; no key may be struck while it is
// down, nor be left sounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kit/format.h"
#include "testing/gm_receiver.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora/tests/show_engine.h"

namespace {

using qarn::showbuild::test::MidiTrack;
using qarn::showbuild::test::NoteEnd;
using qarn::showbuild::test::NoteEnds;
using qarn::showbuild::test::NoteOn;
using qarn::showbuild::test::Text;
using qarn::showbuild::test::Voice;
using qarn::velora_test::Captured;
using qarn::velora_test::ShowEngine;

constexpr std::uint8_t kGuitar = 1;  // channels, from 0
constexpr std::uint8_t kBass = 2;

using qarn::test::GmReceiver;

// What a note is heard with: the levels, the bend and its range, a tuning, the
// non-registered parameter the songs step, and the sound (bank and program).
std::string Heard(const GmReceiver::Channel& c) {
  std::ostringstream text;
  for (const int n : {1, 7, 10, 11, 64, 74, 91})
    text << " c" << n << '=' << c.Controller(n);
  text << " pb=" << c.bend;
  for (const int p : {0, 1, 2})
    text << " rpn" << p << '=' << c.Parameter(true, p);
  text << " nrpn1/8=" << c.Parameter(false, 1 * 128 + 8);
  text << " bank=" << c.programBank / 128 << '/' << c.programBank % 128 << " program=" << c.program;
  return text.str();
}

// Keys struck while down, and keys left sounding once everything was sent.
std::string KeyFaults(GmReceiver& synth) {
  std::ostringstream faults;
  for (const std::string& line : synth.Doubled())
    faults << line << '\n';
  for (const std::string& line : synth.Stuck())
    faults << line << '\n';
  return faults.str();
}

// What the song before leaves on its guitar's channel.
enum class Leftover { FadeToZero, HardPan, PedalDown, BendRange12, Nrpn, ResetAllControllers, ExpressionMidSong };

std::string Name(Leftover leftover) {
  switch (leftover) {
    case Leftover::FadeToZero:
      return "fade_to_0";
    case Leftover::HardPan:
      return "hard_pan";
    case Leftover::PedalDown:
      return "pedal_down";
    case Leftover::BendRange12:
      return "bend_range_12";
    case Leftover::Nrpn:
      return "nrpn_with_increments";
    case Leftover::ResetAllControllers:
      return "reset_all_controllers";
    case Leftover::ExpressionMidSong:
      return "expression_mid_song";
  }
  return "";
}

// Four bars of 4/4 at 120 quarter notes a minute, a note of half a beat on every beat
// of a guitar (channel 2) and a bass (channel 3), every pitch once. Song "1" plays
// guitar 50 + n and bass 30 + n and leaves its guitar as `leftover` says. Songs "2" and
// "3" play guitar 70 + n and bass 50 + n and set no levels: the guitar selects a
// non-registered parameter at the start (70, stepped up twice to 72) and steps it once
// more in bar 3, where it first sets its expression (90); the bass sets its volume
// (80) from bar 3.
struct Songs {
  std::uint16_t ticksPerQuarter;
  bool runningStatus;
  Leftover leftover;

  std::uint32_t Bar(int bar) const { return static_cast<std::uint32_t>(bar - 1) * 4 * ticksPerQuarter; }

  std::vector<MidiTrack> Tracks(int song) const {
    const std::uint32_t beat = ticksPerQuarter;
    MidiTrack guitar, bass;
    guitar.events = {Text(0, qarn::midifile::kMetaTrackName, "Guitar")};
    bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass")};
    const auto cc = [](MidiTrack& track, std::uint32_t tick, std::uint8_t channel, std::uint8_t n, std::uint8_t v) {
      track.events.push_back(Voice(tick, static_cast<std::uint8_t>(0xB0 | channel), {n, v}));
    };
    if (song == 1) {
      switch (leftover) {
        case Leftover::FadeToZero:
          cc(guitar, 0, kGuitar, 7, 90);
          for (std::uint32_t n = 0; n < 4; ++n)
            cc(guitar, Bar(4) + n * beat, kGuitar, 7, static_cast<std::uint8_t>(60 - 20 * n));
          break;
        case Leftover::HardPan:
          cc(guitar, 0, kGuitar, 10, 0);
          cc(bass, 0, kBass, 10, 127);
          break;
        case Leftover::PedalDown:
          cc(guitar, beat, kGuitar, 64, 127);
          break;
        case Leftover::BendRange12:
          for (const auto& [n, v] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{101, 0}, {100, 0}, {6, 12}, {38, 0}})
            cc(guitar, 0, kGuitar, n, v);
          guitar.events.push_back(Voice(0, static_cast<std::uint8_t>(0xE0 | kGuitar), {0, 96}));
          break;
        case Leftover::Nrpn:
          for (const auto& [n, v] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{99, 1}, {98, 8}, {6, 20}, {96, 0}, {96, 0}, {96, 0}})
            cc(guitar, 0, kGuitar, n, v);
          break;
        case Leftover::ResetAllControllers:
          for (const auto& [n, v] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{11, 50}, {1, 40}, {101, 0}, {100, 0}, {6, 12}})
            cc(guitar, 0, kGuitar, n, v);
          cc(guitar, Bar(3), kGuitar, 121, 0);
          cc(guitar, Bar(3), kGuitar, 6, 5);
          cc(guitar, Bar(3) + beat, kGuitar, 64, 127);
          break;
        case Leftover::ExpressionMidSong:
          cc(guitar, Bar(3), kGuitar, 11, 40);
          break;
      }
    } else {
      for (const auto& [n, v] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{99, 1}, {98, 8}, {6, 70}, {96, 0}, {96, 0}})
        cc(guitar, 0, kGuitar, n, v);
      cc(guitar, Bar(3), kGuitar, 11, 90);
      cc(guitar, Bar(3) + 2 * beat, kGuitar, 96, 0);
      cc(bass, Bar(3), kBass, 7, 80);
    }
    const std::uint8_t guitarBase = song == 1 ? 50 : 70;
    const std::uint8_t bassBase = song == 1 ? 30 : 50;
    for (std::uint32_t n = 0; n < 16; ++n) {
      const auto g = static_cast<std::uint8_t>(guitarBase + n);
      const auto b = static_cast<std::uint8_t>(bassBase + n);
      guitar.events.push_back(NoteOn(n * beat, kGuitar, g));
      guitar.events.push_back(NoteEnd(n * beat + beat / 2, kGuitar, g, runningStatus ? NoteEnds::VelocityZero : NoteEnds::NoteOff));
      bass.events.push_back(NoteOn(n * beat, kBass, b));
      bass.events.push_back(NoteEnd(n * beat + beat / 2, kBass, b, runningStatus ? NoteEnds::VelocityZero : NoteEnds::NoteOff));
    }
    for (MidiTrack* track : {&guitar, &bass}) {
      std::stable_sort(track->events.begin(), track->events.end(),
                       [](const auto& a, const auto& b) { return a.tick < b.tick; });
      track->endTick = Bar(5);
    }
    return {guitar, bass};
  }

  void Build(const std::filesystem::path& folder) const {
    using qarn::showbuild::test::Tempo;
    using qarn::showbuild::test::TimeSignature;
    const std::filesystem::path source = folder / "source";
    std::filesystem::create_directories(source);
    for (const int song : {1, 2, 3}) {
      qarn::midifile::MidiFile file;
      file.ticksPerQuarter = ticksPerQuarter;
      MidiTrack conductor;
      conductor.events = {TimeSignature(0, 4, 2, 24), Tempo(0, 500000)};
      conductor.endTick = Bar(5);
      file.tracks = {conductor};
      for (const MidiTrack& track : Tracks(song))
        file.tracks.push_back(track);
      qarn::showbuild::test::WriteBytes((source / (std::to_string(song) + ".mid")).string(),
                                        qarn::midifile::WriteMidiFile(file, runningStatus));
    }
    const std::string description = R"({"show": "Songs", "customer": "Test", "songs": [
        {"number": "1", "name": "One", "midi": "1.mid", "events": []},
        {"number": "2", "name": "Two", "midi": "2.mid", "events": []},
        {"number": "3", "name": "Three", "midi": "3.mid", "events": []}]})";
    qarn::showbuild::BuildShowFolder(qarn::showbuild::ParseShowDescription(description, source.string(), "show.json"),
                                     (folder / "show").string());
  }

  // How the following song's notes sound by its file: per channel and pitch.
  std::map<std::pair<int, int>, std::string> AsWritten() const {
    std::map<std::pair<int, int>, std::string> heard;
    for (const MidiTrack& track : Tracks(2)) {
      GmReceiver receiver;
      for (const auto& event : track.events) {
        if (!event.IsVoice() || event.data.empty())
          continue;
        const std::uint8_t data2 = event.data.size() > 1 ? event.data[1] : 0;
        if (event.IsNoteOn())
          heard[{event.Channel(), event.data[0]}] = Heard(receiver.At(0, event.Channel()));
        receiver.Feed(0, event.status, event.data[0], data2);
      }
    }
    return heard;
  }
};

std::string Name(const Songs& songs) {
  return std::to_string(songs.ticksPerQuarter) + (songs.runningStatus ? "_running_status" : "");
}

// Every note-on of the following song from message `from` on, as the synth hears it,
// against the file: a line for each that differs. `shift` is the transposition heard.
std::string NotesNotAsWritten(const std::vector<Captured>& sent, size_t from, int shift,
                              const std::map<std::pair<int, int>, std::string>& written, int* checked) {
  GmReceiver synth(GmReceiver::Start::Elsewhere);
  std::ostringstream faults;
  int wrong = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const Captured& m = sent[i];
    if (m.port != 0)
      continue;
    const int channel = m.Status() & 0x0F;
    if (i >= from && (m.Status() & 0xF0) == 0x90 && m.Data2() > 0) {
      const auto note = written.find({channel, m.Data1() - shift});
      if (note != written.end()) {
        ++*checked;
        const std::string heard = Heard(synth.At(0, channel));
        // The first few tell the story.
        if (heard != note->second && ++wrong <= 3)
          faults << kit::format("channel %d note %d:\n  heard  %s\n  written%s\n", channel + 1, m.Data1(),
                                heard.c_str(), note->second.c_str());
      }
    }
    synth.Feed(m.port, m.Status(), m.Data1(), m.Data2(), static_cast<std::int64_t>(i));
  }
  if (wrong > 3)
    faults << wrong << " notes in all\n";
  return faults.str() + KeyFaults(synth);
}

struct Path {
  const char* name;
  // Plays song 1 (or not) and moves into the following song; returns the index of the
  // first message from which the following song's notes are checked, and sets the
  // transposition heard.
  std::function<size_t(ShowEngine&, const Songs&, int& shift)> run;
};

// Plays song 1 until its last bar's third beat, inside the fade.
void IntoLastBar(ShowEngine& engine, const Songs& songs) {
  engine.show->LoadSong("1");
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= songs.Bar(4) + 2 * songs.ticksPerQuarter; }));
}

// Plays song 1 to its end: song 2 is then loaded.
void ToTheEnd(ShowEngine& engine) {
  engine.show->LoadSong("1");
  engine.show->Play();
  ASSERT_TRUE(engine.RunToEnd());
  ASSERT_TRUE(qarn::test::Eventually([&] { return engine.show->GetCurrentSongNumber() == "2"; }));
  // The musician acts once the position shown is song 2's start.
  ASSERT_TRUE(qarn::test::Eventually([&] { return engine.show->GetTickIndex() == engine.BarTick("2", "1"); }));
}

unsigned short TrackNamed(ShowEngine& engine, const std::string& name) {
  for (const auto& [track, trackName] : engine.show->GetTrackNamesByTrackId()) {
    if (trackName == name)
      return track;
  }
  ADD_FAILURE() << "no track " << name;
  return 0;
}

// Plays the following song into bar 2, where the musician acts; returns the mark.
size_t ActInBar2(ShowEngine& engine, const Songs& songs, const std::function<void()>& act,
                 const std::function<void()>& after = {}) {
  engine.show->Play();
  EXPECT_TRUE(engine.Run([&] { return engine.OutputTick() >= songs.Bar(2) + songs.ticksPerQuarter / 4; }));
  const size_t mark = engine.Sent().size();
  act();
  if (after) {
    EXPECT_TRUE(engine.Run([&] { return engine.OutputTick() >= songs.Bar(2) + 2 * songs.ticksPerQuarter; }));
    after();
  }
  return mark;
}

std::vector<Path> Paths() {
  const auto play = [](ShowEngine& engine) {
    const size_t mark = engine.Sent().size();
    engine.show->Play();
    return mark;
  };
  return {
      {"play_after_the_end", [=](ShowEngine& e, const Songs&, int&) { ToTheEnd(e); return play(e); }},
      {"next_song_twice",
       [=](ShowEngine& e, const Songs& s, int&) {
         IntoLastBar(e, s);
         e.show->NextSong();
         e.show->NextSong();
         return play(e);
       }},
      {"stop_next_song",
       [=](ShowEngine& e, const Songs& s, int&) {
         IntoLastBar(e, s);
         e.show->Stop();
         e.show->NextSong();
         return play(e);
       }},
      {"pause_next_song",
       [=](ShowEngine& e, const Songs& s, int&) {
         IntoLastBar(e, s);
         e.show->Pause(false);
         e.show->NextSong();
         return play(e);
       }},
      {"playlist",
       [=](ShowEngine& e, const Songs& s, int&) {
         IntoLastBar(e, s);
         e.show->LoadSong("3");
         return play(e);
       }},
      {"the_song_loaded_again",
       [=](ShowEngine& e, const Songs&, int&) {
         ToTheEnd(e);
         e.show->LoadSong("2");
         return play(e);
       }},
      {"stop_jump_into_another_song",
       [=](ShowEngine& e, const Songs& s, int&) {
         IntoLastBar(e, s);
         e.show->Stop();
         e.show->LoadSongAtTime("2", e.BarTick("2", "2") + s.ticksPerQuarter / 2);
         return play(e);
       }},
      {"attacca",
       [=](ShowEngine& e, const Songs&, int&) {
         e.show->SetAttacca("1", 1);
         e.show->LoadSong("1");
         return play(e);
       }},
      {"from_bar_3",
       [=](ShowEngine& e, const Songs&, int&) {
         ToTheEnd(e);
         EXPECT_TRUE(e.show->SeekToBar("3"));
         return play(e);
       }},
      {"stop_jump_within",
       [=](ShowEngine& e, const Songs& s, int&) {
         ToTheEnd(e);
         e.show->Play();
         EXPECT_TRUE(e.Run([&] { return e.OutputTick() >= e.BarTick("2", "4"); }));
         e.show->Stop();
         EXPECT_TRUE(e.show->SeekToBar("2"));
         (void)s;
         return play(e);
       }},
      {"mute_unmute",
       [=](ShowEngine& e, const Songs& s, int&) {
         ToTheEnd(e);
         const unsigned short guitar = TrackNamed(e, "Guitar");
         return ActInBar2(e, s, [&] { e.show->SetTrackIsMuted(guitar, true); },
                          [&] { e.show->SetTrackIsMuted(guitar, false); });
       }},
      {"solo",
       [=](ShowEngine& e, const Songs& s, int&) {
         ToTheEnd(e);
         const unsigned short bass = TrackNamed(e, "Bass");
         return ActInBar2(e, s, [&] { e.show->SetTrackIsSoloed(bass, true); },
                          [&] { e.show->SetTrackIsSoloed(bass, false); });
       }},
      {"live_transposition",
       [=](ShowEngine& e, const Songs& s, int& shift) {
         ToTheEnd(e);
         shift = 2;
         return ActInBar2(e, s, [&] { e.show->SetTransposition(2); });
       }},
      {"transposition_while_stopped",
       [=](ShowEngine& e, const Songs&, int& shift) {
         ToTheEnd(e);
         e.show->SetTransposition(3);
         shift = 3;
         return play(e);
       }},
  };
}

struct Case {
  Path path;
  Leftover leftover;
  Songs songs;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.path.name << " after " << Name(c.leftover) << ", " << Name(c.songs);
}

class TheFollowingSong : public ::testing::TestWithParam<Case> {};

TEST_P(TheFollowingSong, SoundsAsItsFileSaysOnEveryNote) {
  const Case& c = GetParam();
  const auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        c.songs.Build(std::filesystem::path(show).parent_path());
      },
      true);
  int shift = 0;
  const size_t from = c.path.run(*engine, c.songs, shift);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // To the end of the following song.
  ASSERT_TRUE(engine->RunToEnd(engine->Stops()));
  int checked = 0;
  EXPECT_EQ(NotesNotAsWritten(engine->Sent(), from, shift, c.songs.AsWritten(), &checked), "");
  std::ostringstream strikes;
  const auto sent = engine->Sent();
  for (size_t i = from; i < sent.size(); ++i) {
    if ((sent[i].Status() & 0xF0) == 0x90 && sent[i].Data2() > 0)
      strikes << ' ' << (sent[i].Status() & 0x0F) + 1 << ':' << int{sent[i].Data1()};
  }
  EXPECT_GE(checked, 8) << "notes of the following song heard:" << strikes.str();
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::array<std::pair<std::uint16_t, bool>, 3> files{{{96, true}, {384, false}, {480, true}}};
  size_t n = 0;
  for (const Path& path : Paths()) {
    for (const Leftover leftover : {Leftover::FadeToZero, Leftover::HardPan, Leftover::PedalDown,
                                    Leftover::BendRange12, Leftover::Nrpn, Leftover::ResetAllControllers,
                                    Leftover::ExpressionMidSong}) {
      const auto& [resolution, running] = files[n++ % files.size()];
      cases.push_back({path, leftover, Songs{resolution, running, leftover}});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, TheFollowingSong, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.path.name) + "_after_" + Name(info.param.leftover) + "_" +
                                  Name(info.param.songs);
                         });

}  // namespace

namespace {

// Under a real clock (a bar a second), from another thread: a Stop while song 1 plays,
// Next Song and Play, the guitar muted and unmuted while song 2 plays, then a Stop,
// song 3 from the playlist and Play. Song 3's notes sound as its file says.
TEST(TheFollowingSongWhileARealClockPlays, SoundsAsItsFileSays) {
  using namespace std::chrono_literals;
  const Songs songs{480, false, Leftover::FadeToZero};
  const auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        songs.Build(std::filesystem::path(show).parent_path());
      },
      false);
  engine->show->LoadSong("1");
  engine->show->SetTempoScale(2.0);
  engine->show->Play();
  ASSERT_TRUE(qarn::test::Eventually([&] { return engine->OutputTick() >= songs.Bar(2); }));
  const unsigned short guitar = TrackNamed(*engine, "Guitar");
  size_t from = 0;
  std::thread musician([&] {
    engine->show->Stop();
    engine->show->NextSong();
    engine->show->Play();
    std::this_thread::sleep_for(150ms);
    engine->show->SetTrackIsMuted(guitar, true);
    std::this_thread::sleep_for(40ms);
    engine->show->SetTrackIsMuted(guitar, false);
    std::this_thread::sleep_for(100ms);
    engine->show->Stop();
    engine->show->LoadSong("3");
    from = engine->Sent().size();
    engine->show->Play();
  });
  musician.join();
  ASSERT_TRUE(qarn::test::Eventually(
      [&] {
        std::this_thread::sleep_for(1ms);
        return engine->show->GetCurrentSongNumber() == "3" && engine->OutputTick() >= songs.Bar(2) + 240;
      },
      qarn::test::kProgramDeadline));
  engine->show->Stop();
  int checked = 0;
  EXPECT_EQ(NotesNotAsWritten(engine->Sent(), from, 0, songs.AsWritten(), &checked), "");
  EXPECT_GE(checked, 8) << "notes of song 3 heard";
}

}  // namespace
