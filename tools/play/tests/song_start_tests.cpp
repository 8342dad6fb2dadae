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
#include <optional>
#include <set>
#include <tuple>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/active_change_log.h"
#include "kit/format.h"
#include "midi/delayed_gui.h"
#include "midi/midi_output_win32.h"
#include "player_core/gui_update.h"
#include "testing/gm_receiver.h"
#include "testing/temp_dir.h"
#include "tools/play/play_session.h"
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
// non-registered parameter the songs step and the parameter selected, and the sound
// (bank and program).
std::string Heard(const GmReceiver::Channel& c) {
  std::ostringstream text;
  for (const int n : {1, 7, 10, 11, 64, 74, 91})
    text << " c" << n << '=' << c.Controller(n);
  text << " pb=" << c.bend;
  for (const int p : {0, 1, 2})
    text << " rpn" << p << '=' << c.Parameter(true, p);
  text << " nrpn1/8=" << c.Parameter(false, 1 * 128 + 8);
  // The parameter a data entry or an increment would reach.
  const int msb = c.Controller(c.nonRegisteredSelected ? 99 : 101), lsb = c.Controller(c.nonRegisteredSelected ? 98 : 100);
  text << " selected=" << (msb == 127 && lsb == 127 ? "none" : (c.nonRegisteredSelected ? "nrpn" : "rpn") +
                                                                    std::to_string(msb) + '/' + std::to_string(lsb));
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

// --- where playback lands within a song ------------------------------------------------

namespace {

using qarn::showbuild::test::Meta;
using qarn::showbuild::test::Voice;

// A receiver channel, its port and channel (from 0), and a key on it.
using ReceiverKey = std::tuple<unsigned, int, int>;

// Six bars of 4/4 at 120 quarter notes a minute, a note on every beat on each receiver
// channel, every key once. On port 0 channel 2, a guitar chooses bank 0 program 49 and
// sets volume 90, pan 30, expression 40 and modulation 100 at its start, and selects a
// non-registered parameter (70, stepped up twice to 72); from bar 3 it chooses bank 8
// program 49, and on bar 3's third beat it steps the parameter once more; it writes
// its expression, modulation and parameter select again, unchanged, on every beat. A
// pad on the same channel sets nothing and plays off the beat. A bass (channel 3) sets
// volume 80 from bar 3. On port 1 (which goes out on channel 16, one receiver channel
// for both) brass on the file's channel 5 set volume 110, pan 20 and program 26 at
// the start; strings on channel 4 set volume 70, pan 100 and program 34 on bar 1's
// later beats; the brass set volume 90 from bar 3 and the strings program 40 from bar
// 4. (The file's guitar and pad make one track of the show; the strings and brass two,
// named as the mix knows.)
struct Landings {
  std::uint16_t ticksPerQuarter;
  bool runningStatus;
  std::string events;  // the song's change-log events, a JSON list's items

  static constexpr unsigned kBars = 6;
  std::uint32_t Beat() const { return ticksPerQuarter; }
  std::uint32_t Bar(int bar) const { return static_cast<std::uint32_t>(bar - 1) * 4 * ticksPerQuarter; }

  struct Track {
    unsigned port;
    MidiTrack track;
  };

  std::vector<Track> Tracks() const {
    const std::uint32_t beat = Beat();
    const auto named = [](const char* name) {
      MidiTrack track;
      track.events = {Text(0, qarn::midifile::kMetaTrackName, name)};
      return track;
    };
    // The mix mutes a track whose name is not an instrument's.
    MidiTrack guitar = named("Guitar"), pad = named("Guitar"), bass = named("Bass"), strings = named("Piano"),
              brass = named("Drums");
    strings.events.push_back(Meta(0, qarn::midifile::kMetaPort, {1}));
    brass.events.push_back(Meta(0, qarn::midifile::kMetaPort, {1}));
    const auto cc = [](MidiTrack& track, std::uint32_t tick, std::uint8_t channel, std::uint8_t n, std::uint8_t v) {
      track.events.push_back(Voice(tick, static_cast<std::uint8_t>(0xB0 | channel), {n, v}));
    };
    for (const auto& [n, v] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
             {0, 0}, {32, 0}, {7, 90}, {10, 30}, {11, 40}, {1, 100}, {99, 1}, {98, 8}, {6, 70}, {96, 0}, {96, 0}})
      cc(guitar, 0, 1, n, v);
    guitar.events.push_back(Voice(0, 0xC1, {49}));
    cc(guitar, Bar(3), 1, 0, 8);
    cc(guitar, Bar(3), 1, 32, 0);
    guitar.events.push_back(Voice(Bar(3), 0xC1, {49}));
    cc(guitar, Bar(3) + 2 * beat, 1, 96, 0);
    // As a controller lane writes them: the expression, the modulation and the
    // parameter's select again on every beat, unchanged.
    for (unsigned n = 1; n < kBars * 4; ++n) {
      for (const auto& [number, value] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{11, 40}, {1, 100}, {99, 1}, {98, 8}})
        cc(guitar, n * beat, 1, number, value);
    }
    cc(bass, Bar(3), 2, 7, 80);
    cc(brass, 0, 4, 7, 110);
    cc(brass, 0, 4, 10, 20);
    brass.events.push_back(Voice(0, 0xC4, {26}));
    cc(strings, beat, 3, 7, 70);
    cc(strings, 2 * beat, 3, 10, 100);
    strings.events.push_back(Voice(3 * beat, 0xC3, {34}));
    cc(brass, Bar(3), 4, 7, 90);
    strings.events.push_back(Voice(Bar(4), 0xC3, {40}));
    const NoteEnds ends = runningStatus ? NoteEnds::VelocityZero : NoteEnds::NoteOff;
    const auto note = [&](MidiTrack& track, std::uint8_t channel, std::uint32_t at, unsigned key, std::uint32_t length) {
      track.events.push_back(NoteOn(at, channel, static_cast<std::uint8_t>(key)));
      track.events.push_back(NoteEnd(at + length, channel, static_cast<std::uint8_t>(key), ends));
    };
    for (unsigned n = 0; n < kBars * 4; ++n) {
      note(guitar, 1, n * beat, 60 + n, beat / 2);
      note(pad, 1, n * beat + beat / 2, 90 + n, beat / 4);
      note(bass, 2, n * beat, 30 + n, beat / 2);
      note(strings, 3, n * beat, 40 + n, beat / 2);
      note(brass, 4, n * beat + beat / 2, 70 + n, beat / 4);
    }
    std::vector<Track> tracks{{0, guitar}, {0, pad}, {0, bass}, {1, strings}, {1, brass}};
    for (Track& t : tracks) {
      std::stable_sort(t.track.events.begin(), t.track.events.end(),
                       [](const auto& a, const auto& b) { return a.tick < b.tick; });
      t.track.endTick = Bar(kBars + 1);
    }
    return tracks;
  }

  void Build(const std::filesystem::path& folder) const {
    using qarn::showbuild::test::Tempo;
    using qarn::showbuild::test::TimeSignature;
    const std::filesystem::path source = folder / "source";
    std::filesystem::create_directories(source);
    qarn::midifile::MidiFile file;
    file.ticksPerQuarter = ticksPerQuarter;
    MidiTrack conductor;
    conductor.events = {TimeSignature(0, 4, 2, 24), Tempo(0, 500000)};
    conductor.endTick = Bar(kBars + 1);
    file.tracks = {conductor};
    for (const Track& t : Tracks())
      file.tracks.push_back(t.track);
    qarn::showbuild::test::WriteBytes((source / "1.mid").string(), qarn::midifile::WriteMidiFile(file, runningStatus));
    const std::string description = R"({"show": "Landings", "customer": "Test", "songs": [
        {"number": "1", "name": "One", "midi": "1.mid", "events": [)" +
                                    events + "]}]}";
    qarn::showbuild::BuildShowFolder(qarn::showbuild::ParseShowDescription(description, source.string(), "show.json"),
                                     (folder / "show").string());
  }

  // Each key as the file has it heard, and the tick it is struck at: every track's
  // events in the order of their ticks, into one receiver (port 1 on channel 16).
  struct Written {
    std::map<ReceiverKey, std::string> heard;
    std::map<ReceiverKey, std::uint32_t> tick;
  };
  Written AsWritten() const {
    struct Event {
      unsigned port;
      qarn::midifile::MidiEvent event;
    };
    std::vector<Event> all;
    for (const Track& t : Tracks()) {
      for (const auto& event : t.track.events) {
        if (event.IsVoice() && !event.data.empty())
          all.push_back({t.port, event});
      }
    }
    std::stable_sort(all.begin(), all.end(), [](const Event& a, const Event& b) { return a.event.tick < b.event.tick; });
    Written written;
    GmReceiver receiver;
    for (const auto& [port, event] : all) {
      const int channel = port == 0 ? event.Channel() : 15;
      const auto status = static_cast<std::uint8_t>((event.status & 0xF0) | channel);
      const std::uint8_t data2 = event.data.size() > 1 ? event.data[1] : 0;
      if (event.IsNoteOn()) {
        written.heard[{port, channel, event.data[0]}] = Heard(receiver.At(port, channel));
        written.tick[{port, channel, event.data[0]}] = event.tick;
      }
      receiver.Feed(port, status, event.data[0], data2);
    }
    return written;
  }
};

std::string Name(const Landings& song) {
  return std::to_string(song.ticksPerQuarter) + (song.runningStatus ? "_running_status" : "");
}

bool IsNoteOn(const Captured& m) { return (m.Status() & 0xF0) == 0x90 && m.Data2() > 0; }

// The names of what two texts of Heard differ in ("c11 nrpn1/8").
std::string Differing(const std::string& heard, const std::string& written) {
  std::istringstream a(heard), b(written);
  std::string names;
  for (std::string x, y; a >> x && b >> y;) {
    if (x != y)
      names += (names.empty() ? "" : " ") + x.substr(0, x.find('='));
  }
  return names;
}

// Every note-on sent, as the synth hears it, against the file: on each receiver
// channel, the first note for each kind of difference (what is wrong) and how many
// more; then the keys struck while down or left sounding. The synth starts elsewhere;
// from message `restart` on, it is a synth switched off and on again.
std::string NotesNotAsWritten(const std::vector<Captured>& sent, const Landings::Written& written,
                              std::optional<size_t> restart, int* checked) {
  GmReceiver synth(GmReceiver::Start::Elsewhere);
  std::ostringstream faults;
  std::map<std::tuple<unsigned, int, std::string>, int> wrong;
  for (size_t i = 0; i < sent.size(); ++i) {
    const Captured& m = sent[i];
    if (restart && i == *restart)
      synth.Restart(GmReceiver::Start::GeneralMidi);
    const int channel = m.Status() & 0x0F;
    if (IsNoteOn(m)) {
      const auto note = written.heard.find({m.port, channel, m.Data1()});
      const std::string heard = Heard(synth.At(m.port, channel));
      if (note == written.heard.end()) {
        faults << kit::format("port %u channel %d key %d: no such note in the song\n", m.port, channel + 1, m.Data1());
      } else if (++*checked; heard != note->second && ++wrong[{m.port, channel, Differing(heard, note->second)}] == 1) {
        faults << kit::format("port %u channel %d key %d (message %zu):\n  heard  %s\n  written%s\n", m.port,
                              channel + 1, m.Data1(), i, heard.c_str(), note->second.c_str());
      }
    }
    synth.Feed(m.port, m.Status(), m.Data1(), m.Data2(), static_cast<std::int64_t>(i));
  }
  for (const auto& [what, count] : wrong) {
    faults << kit::format("port %u channel %d: %d notes with %s wrong\n", std::get<0>(what), std::get<1>(what) + 1,
                          count, std::get<2>(what).c_str());
  }
  return faults.str() + KeyFaults(synth);
}

// After a jump's reset (its first all-notes-off or reset-all-controllers from message
// `from` on), each receiver channel's keys are struck in the song's order from where
// playback landed, up to message `to`: a key of the old position struck after the reset
// comes before the landing's, earlier in the song.
std::string OldPositionAfterTheReset(const std::vector<Captured>& sent, size_t from, size_t to,
                                     const Landings::Written& written) {
  size_t reset = from;
  while (reset < to && !((sent[reset].Status() & 0xF0) == 0xB0 &&
                         (sent[reset].Data1() == 121 || sent[reset].Data1() == 123)))
    ++reset;
  if (reset == to)
    return kit::format("no reset between messages %zu and %zu\n", from, to);
  std::map<std::pair<unsigned, int>, std::pair<int, std::uint32_t>> last;  // key and tick
  std::ostringstream faults;
  for (size_t i = reset; i < to; ++i) {
    const Captured& m = sent[i];
    const auto tick = written.tick.find({m.port, m.Status() & 0x0F, m.Data1()});
    if (!IsNoteOn(m) || tick == written.tick.end())
      continue;
    const auto where = std::pair{static_cast<unsigned>(m.port), m.Status() & 0x0F};
    if (const auto before = last.find(where); before != last.end() && before->second.second > tick->second) {
      faults << kit::format("port %u channel %d: key %d (tick %u) struck after the reset (message %zu) before key %d "
                            "(tick %u)\n",
                            m.port, where.second + 1, before->second.first, before->second.second, reset, m.Data1(),
                            tick->second);
    }
    last[where] = {m.Data1(), tick->second};
  }
  return faults.str();
}

// A receiver channel reset twice in one sweep (a run of resets with nothing else
// between: a sweep repeated, or sent once for each track or port the channel serves):
// the first few.
std::string SweptTwice(const std::vector<Captured>& sent) {
  std::set<std::tuple<unsigned, int, int>> sweep;
  std::ostringstream faults;
  int found = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const Captured& m = sent[i];
    const bool reset = (m.Status() & 0xF0) == 0xB0 && (m.Data1() == 120 || m.Data1() == 121 || m.Data1() == 123);
    if (!reset) {
      sweep.clear();
    } else if (!sweep.insert({m.port, m.Status() & 0x0F, m.Data1()}).second && ++found <= 3) {
      faults << kit::format("message %zu: port %u channel %d: controller %d again in one sweep\n", i, m.port,
                            (m.Status() & 0x0F) + 1, m.Data1());
    }
  }
  return faults.str();
}

struct LandingPath {
  const char* name;
  const char* events;
  // Plays the song and moves within it; notes the message at which each jump while
  // playing was asked for, and where the synth restarts, if it does.
  std::function<void(ShowEngine&, const Landings&, std::vector<size_t>& jumps, std::optional<size_t>& restart)> run;
};

// The song loaded, every track heard (each named as an instrument the mix knows).
void Open(ShowEngine& engine) {
  engine.show->LoadSong("1");
  for (const auto& [track, name] : engine.show->GetTrackNamesByTrackId())
    ASSERT_FALSE(engine.show->GetTrackIsMuted(track)) << name;
}

bool PlayTo(ShowEngine& engine, std::uint32_t tick) {
  engine.show->Play();
  return engine.Run([&] { return engine.OutputTick() >= tick; });
}

int StrikesOf(ShowEngine& engine, unsigned port, std::uint8_t status, int key) {
  int strikes = 0;
  for (const Captured& m : engine.Sent())
    strikes += m.port == port && m.Status() == status && m.Data1() == key && m.Data2() > 0 ? 1 : 0;
  return strikes;
}

// Eight jumps while playing, each asked for a clock later than the one before, from
// four clocks after half a beat after the beat `beat` on, as the musician sees that
// beat shown; each lands before `beat`.
void JumpEightTimes(ShowEngine& e, const Landings& s, std::uint32_t beat, std::vector<size_t>& jumps,
                    const std::function<void()>& jump) {
  e.show->Play();
  const std::uint32_t clock = s.ticksPerQuarter / 24;
  for (std::uint32_t k = 0; k < 8; ++k) {
    // Up to a clock before the next beat, which the ring already holds.
    ASSERT_TRUE(e.Run([&] { return e.OutputTick() >= beat + s.Beat() / 2 + (4 + k) * clock; }));
    // The position is shown beat by beat, a little after it is heard (the beat was
    // heard at least a third of a second ago).
    auto* output = dynamic_cast<MidiOutputWin32*>(e.Player().GetMidiOutput());
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(qarn::test::Eventually([&] { return !output->GetDelayedGui().HasScheduledCallbacks(); }));
    ASSERT_TRUE(gui::GetGuiUpdate().WaitUntilPublished(qarn::test::kDeadline));
    jumps.push_back(e.Sent().size());
    jump();
    ASSERT_TRUE(e.Run([&] { return e.OutputTick() < beat; }));
    ASSERT_GT(e.OutputTick(), 0u) << "the song ended: no jump";
  }
}

std::vector<LandingPath> LandingPaths() {
  using Restart = std::optional<size_t>;
  return {
      {"jump_back_while_playing", "",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>& jumps, Restart&) {
         JumpEightTimes(e, s, s.Bar(4) + s.Beat(), jumps, [&] { ASSERT_TRUE(e.show->SeekToBar("2")); });
       }},
      {"jump_to_the_bar_while_playing", "",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>& jumps, Restart&) {
         JumpEightTimes(e, s, s.Bar(2) + s.Beat(), jumps, [&] { ASSERT_TRUE(e.show->SeekToBar("2")); });
       }},
      {"jump_forward_while_playing", "",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>& jumps, Restart&) {
         ASSERT_TRUE(PlayTo(e, s.Bar(3) + 2 * s.Beat()));
         jumps.push_back(e.Sent().size());
         ASSERT_TRUE(e.show->SeekToBar("5"));
       }},
      {"previous_bar_while_playing", "",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>& jumps, Restart&) {
         JumpEightTimes(e, s, s.Bar(4) + 2 * s.Beat(), jumps, [&] { e.show->SeekToPreviousMeasure(); });
       }},
      {"previous_marker_while_playing", R"({"kind": "marker", "at": "2", "text": "A"})",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>& jumps, Restart&) {
         JumpEightTimes(e, s, s.Bar(3) + s.Beat(), jumps, [&] { e.show->SeekLeft(); });
       }},
      {"vamp_released", R"({"kind": "vamp", "start": "2", "end": "3", "count": 0})",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>&, Restart&) {
         // Bar 2 played three times over, then released in its fourth pass.
         ASSERT_TRUE(PlayTo(e, s.Bar(2)));
         ASSERT_TRUE(e.Run([&] { return StrikesOf(e, 0, 0x91, 64 + 2) >= 4; }));
         e.show->FlowControlExit();
       }},
      {"caesura_released", R"({"kind": "caesura", "at": "3"})",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>&, Restart&) {
         ASSERT_TRUE(PlayTo(e, s.Bar(2)));
         // The caesura holds playback paused on bar 3's line; Play goes on.
         ASSERT_TRUE(e.Run([&] { return e.show->GetIsPaused(); }));
         e.show->Play();
       }},
      {"stop_jump_back_play", "",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>&, Restart&) {
         ASSERT_TRUE(PlayTo(e, s.Bar(4) + s.Beat()));
         e.show->Stop();
         ASSERT_TRUE(e.show->SeekToBar("2"));
         e.show->Play();
       }},
      {"synth_restarted_while_stopped", "",
       [](ShowEngine& e, const Landings& s, std::vector<size_t>&, Restart& restart) {
         ASSERT_TRUE(PlayTo(e, s.Bar(4) + s.Beat()));
         e.show->Stop();
         restart = e.Sent().size();
         ASSERT_TRUE(e.show->SeekToBar("2"));
         e.show->Play();
       }},
  };
}

struct LandingCase {
  LandingPath path;
  Landings song;
};

void PrintTo(const LandingCase& c, std::ostream* out) { *out << c.path.name << ", " << Name(c.song); }

class ALanding : public ::testing::TestWithParam<LandingCase> {};

// Each note from the song's start on sounds as its file says where it is struck, with
// the bank and program, on every receiver channel; nothing of the old position sounds
// after a jump's reset; no key is struck while down or left sounding; and no channel
// is reset twice over.
TEST_P(ALanding, SoundsAsTheFileSaysOnEveryNote) {
  const LandingCase& c = GetParam();
  const auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        c.song.Build(std::filesystem::path(show).parent_path());
      },
      true);
  Open(*engine);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  std::vector<size_t> jumps;
  std::optional<size_t> restart;
  c.path.run(*engine, c.song, jumps, restart);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_TRUE(engine->RunToEnd(engine->Stops()));
  const std::vector<Captured> sent = engine->Sent();
  const Landings::Written written = c.song.AsWritten();
  int checked = 0;
  EXPECT_EQ(NotesNotAsWritten(sent, written, restart, &checked), "");
  std::map<std::pair<int, int>, int> strikes;
  for (const Captured& m : sent)
    strikes[{m.port, m.Status() & 0x0F}] += IsNoteOn(m) ? 1 : 0;
  EXPECT_GE(checked, 5 * 4 * 4) << "notes heard " << ::testing::PrintToString(strikes);
  std::string old;
  for (size_t n = 0; n < jumps.size(); ++n)
    old += OldPositionAfterTheReset(sent, jumps[n], n + 1 < jumps.size() ? jumps[n + 1] : sent.size(), written);
  EXPECT_EQ(old, "");
  EXPECT_EQ(SweptTwice(sent), "");
}

std::vector<LandingCase> LandingCases() {
  std::vector<LandingCase> cases;
  for (const LandingPath& path : LandingPaths()) {
    for (const auto& [resolution, running] : {std::pair{std::uint16_t{96}, true}, std::pair{std::uint16_t{384}, false},
                                              std::pair{std::uint16_t{480}, true}})
      cases.push_back({path, Landings{resolution, running, path.events}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, ALanding, ::testing::ValuesIn(LandingCases()),
                         [](const ::testing::TestParamInfo<LandingCase>& info) {
                           return std::string(info.param.path.name) + "_" + Name(info.param.song);
                         });

// `qarn-play --from`: the run starts mid-song, at bar 3, 4 and 5 (after each change of
// the two port-1 tracks sharing channel 16), and every note sounds as the file says.
TEST(ALandingFromTheCommandLine, SoundsAsTheFileSaysOnEveryNote) {
  const Landings song{480, false, ""};
  const Landings::Written written = song.AsWritten();
  for (const char* bar : {"3", "4", "5"}) {
    SCOPED_TRACE(std::string("--from ") + bar);
    qarn::test::TempDir dir;
    song.Build(dir.path());
    qarn::play::PlayOptions options;
    options.showFolder = (dir.path() / "show").string();
    options.song = "1";
    options.fromBar = bar;
    options.fast = true;
    options.seconds = 60.0;
    std::ostringstream out, err;
    const qarn::play::PlayResult result = qarn::play::RunPlay(options, out, err);
    SetActiveChangeLog(nullptr);
    ASSERT_EQ(result.exitCode, 0) << err.str();
    std::vector<Captured> sent;
    for (const qarn::play::CapturedMidiEvent& event : result.captured) {
      Captured message;
      message.port = static_cast<std::uint8_t>(event.port);
      message.event.event = event.status | event.data1 << 8 | event.data2 << 16;
      sent.push_back(message);
    }
    int checked = 0;
    EXPECT_EQ(NotesNotAsWritten(sent, written, std::nullopt, &checked), "");
    EXPECT_GE(checked, 2 * 4 * 5) << "notes heard";
  }
}

// Under a real clock (a bar a second), a musician on another thread jumps back 24
// times: to bar 2 or 3, or to the previous bar, from a little later each time. After
// each jump's reset nothing of the old position is struck, and every note from the
// start sounds as the file says where it is struck.
TEST(ALandingWhileARealClockPlays, SoundsAsTheFileSaysAfterEveryJump) {
  using namespace std::chrono_literals;
  const Landings song{480, false, ""};
  const auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        song.Build(std::filesystem::path(show).parent_path());
      },
      false);
  Open(*engine);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  engine->show->SetTempoScale(2.0);
  engine->show->Play();
  ASSERT_TRUE(qarn::test::Eventually([&] { return engine->OutputTick() >= song.Bar(2) + song.Beat(); },
                                     qarn::test::kProgramDeadline));
  std::vector<size_t> marks;
  std::thread musician([&] {
    for (unsigned n = 0; n < 24; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200 + (n * 137) % 450));
      marks.push_back(engine->Sent().size());
      if (n % 3 == 2)
        engine->show->SeekToPreviousMeasure();
      else
        engine->show->SeekToBar(n % 3 == 0 ? "2" : "3");
    }
    std::this_thread::sleep_for(300ms);
    marks.push_back(engine->Sent().size());
  });
  musician.join();
  EXPECT_EQ(engine->Stops(), 0);
  ASSERT_TRUE(qarn::test::Eventually(
      [&] {
        std::this_thread::sleep_for(1ms);
        return engine->Stops() == 1 && !engine->show->GetIsPlaying();
      },
      qarn::test::kProgramDeadline));
  const std::vector<Captured> sent = engine->Sent();
  const Landings::Written written = song.AsWritten();
  int checked = 0;
  EXPECT_EQ(NotesNotAsWritten(sent, written, std::nullopt, &checked), "");
  std::string old;
  for (size_t n = 0; n + 1 < marks.size(); ++n)
    old += OldPositionAfterTheReset(sent, marks[n], marks[n + 1], written);
  EXPECT_EQ(old, "");
  EXPECT_EQ(SweptTwice(sent), "");
}

}  // namespace
