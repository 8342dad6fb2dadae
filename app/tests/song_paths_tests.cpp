// The window's paths into a song (Stop then Next Song, Next Song twice, a choice in the
// playlist, Jump to Bar) through the real launcher, main window and player on an X
// display of the test's own, each taken after the song before left the synth somewhere
// else: a fade to 0, a hard pan, an expression, the pedal down, a bend and a bend range
// of 12 written in the file, or a fader pulled down and a pan turned hard in the mixer.
// Every message sent goes to a General MIDI receiver (testing/gm_receiver.h); each note of
// the song that follows must be heard with what that song asks for at that point, on
// the demo show and on a show whose songs set no levels at all.
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/devices/mixer_models.h"
#include "app/shell/current_show_record.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/interface.h"
#include "testing/eventually.h"
#include "testing/gm_receiver.h"
#include "testing/temp_dir.h"
#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;
namespace mf = qarn::midifile;
using test::Spin;

using test::GmReceiver;
constexpr int kUnknown = GmReceiver::kUnknown;

// What a note must be heard with: by default the General MIDI defaults (the songs here
// set none of them before the notes checked) and any bank and program. The pedal is
// 0 (up), 1 (down) or unknown.
constexpr int kAny = -2;

struct Heard {
  int volume = 100, pan = 64, expression = 127, modulation = 0, bendRange = 2, bend = 8192, pedal = 0;
  int bank = kAny, program = kAny;  // MSB * 128 + LSB

  bool operator==(const Heard&) const = default;
  std::string Text() const {
    const auto value = [](int v) { return v == kUnknown ? std::string("unknown") : std::to_string(v); };
    std::string text = "volume " + value(volume) + ", pan " + value(pan) + ", expression " + value(expression) +
                       ", modulation " + value(modulation) + ", bend range " + value(bendRange) + ", bend " +
                       value(bend) + ", pedal " +
                       (pedal == kUnknown ? "unknown"
                        : pedal != 0      ? "down"
                                          : "up");
    if (program != kAny) {
      text += ", bank " + (bank == kUnknown ? value(bank) : value(bank / 128) + "/" + value(bank % 128)) + " program " +
              value(program);
    }
    return text;
  }
};

Heard HeardWith(const GmReceiver::Channel& channel, const Heard& wanted) {
  const int pedal = channel.Controller(64);
  Heard heard{channel.Controller(7),
              channel.Controller(10),
              channel.Controller(11),
              channel.Controller(1),
              channel.BendRange(),
              channel.bend,
              pedal == kUnknown ? kUnknown
              : pedal >= 64     ? 1
                                : 0};
  // The sound is judged where the song chooses one.
  if (wanted.program != kAny) {
    heard.bank = channel.programBank;
    heard.program = channel.program;
  }
  return heard;
}

// The synth, fed every short message sent: it starts unknown (the synth may have been
// left anywhere before the program started).
void Feed(GmReceiver& synth, const mme::VirtualMidiBackend::CapturedEvent& event) {
  if (event.Type() == mme::kEventShortMessage)
    synth.Feed(event.port, event.Status(), event.Data1(), event.Data2(), event.time.count());
}
int ChannelKey(unsigned port, int channel) { return static_cast<int>(port) * 16 + channel; }

// A song of the test show: 8 bars of 4/4 at 240 a quarter (a bar a second), a note on
// every beat on the guitar (channel 2) and the bass (channel 3).
constexpr std::uint8_t kGuitar = 1, kBass = 2;
constexpr std::uint32_t kBar = 1920;

mf::MidiFile Song(const std::vector<mf::MidiEvent>& guitarLevels, const std::vector<mf::MidiEvent>& bassLevels,
                  bool portOne = false) {
  mf::MidiFile file;
  file.ticksPerQuarter = 480;
  mf::MidiTrack conductor;
  conductor.events = {{0, mf::kStatusMeta, mf::kMetaTempo, {0x03, 0xD0, 0x90}},
                      {0, mf::kStatusMeta, mf::kMetaTimeSignature, {4, 2, 24, 8}}};
  conductor.endTick = 8 * kBar;
  file.tracks.push_back(conductor);
  for (const auto& [channel, name, levels] :
       {std::tuple{kGuitar, std::string("Guitar"), guitarLevels}, std::tuple{kBass, std::string("Bass"), bassLevels}}) {
    mf::MidiTrack track;
    track.events.push_back({0, mf::kStatusMeta, mf::kMetaTrackName, {name.begin(), name.end()}});
    track.events.insert(track.events.end(), levels.begin(), levels.end());
    for (std::uint32_t beat = 0; beat < 32; ++beat) {
      const auto key = static_cast<std::uint8_t>(channel == kBass ? 40 + beat % 3 : 64 + beat % 5);
      track.events.push_back({beat * 480, static_cast<std::uint8_t>(0x90 | channel), 0, {key, 90}});
      track.events.push_back({beat * 480 + 240, static_cast<std::uint8_t>(0x80 | channel), 0, {key, 0}});
    }
    // The levels of an instant before its notes.
    std::stable_sort(track.events.begin(), track.events.end(),
                     [](const mf::MidiEvent& a, const mf::MidiEvent& b) { return a.tick < b.tick; });
    track.endTick = 8 * kBar;
    file.tracks.push_back(track);
  }
  // Two tracks on port 1, which goes out on channel 16, one receiver channel for both:
  // drums that set volume 110, pan 20 and program 26 at the start, and a piano that
  // sets volume 70, pan 100 and program 34 on the first bar's later beats.
  for (std::uint8_t channel = 3; portOne && channel <= 4; ++channel) {
    const std::string name = channel == 3 ? "Piano" : "Drums";
    mf::MidiTrack track;
    track.events.push_back({0, mf::kStatusMeta, mf::kMetaTrackName, {name.begin(), name.end()}});
    track.events.push_back({0, mf::kStatusMeta, mf::kMetaPort, {1}});
    const auto control = static_cast<std::uint8_t>(0xB0 | channel);
    const auto program = static_cast<std::uint8_t>(0xC0 | channel);
    if (channel == 3) {
      track.events.push_back({480, control, 0, {7, 70}});
      track.events.push_back({960, control, 0, {10, 100}});
      track.events.push_back({1440, program, 0, {34}});
    } else {
      track.events.push_back({0, control, 0, {7, 110}});
      track.events.push_back({0, control, 0, {10, 20}});
      track.events.push_back({0, program, 0, {26}});
    }
    for (std::uint32_t beat = 0; beat < 32; ++beat) {
      const std::uint32_t at = beat * 480 + (channel == 3 ? 0 : 240);
      const auto key = static_cast<std::uint8_t>((channel == 3 ? 50 : 70) + beat % 4);
      track.events.push_back({at, static_cast<std::uint8_t>(0x90 | channel), 0, {key, 90}});
      track.events.push_back({at + 120, static_cast<std::uint8_t>(0x80 | channel), 0, {key, 0}});
    }
    std::stable_sort(track.events.begin(), track.events.end(),
                     [](const mf::MidiEvent& a, const mf::MidiEvent& b) { return a.tick < b.tick; });
    track.endTick = 8 * kBar;
    file.tracks.push_back(track);
  }
  return file;
}

mf::MidiEvent Control(std::uint32_t tick, std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
  return {tick, static_cast<std::uint8_t>(0xB0 | channel), 0, {number, value}};
}

// Song "1" sets the guitar at 100, expression 40 and modulation 100 with bank 0
// program 49, and the bass at 90 from its start, and has two tracks on port 1; from
// bar 3 it leaves the synth elsewhere: the guitar chooses bank 8 program 49, fades to
// 0, panned hard left, bend range 12 and bent up, the pedal down; the bass at 20,
// panned hard right. Songs "2" and "3" set nothing at all. Song "4" sets what song 1
// sets at its start, and holds in a vamp over bar 2 and at a caesura on bar 5.
void BuildLevelsShow(const fs::path& show) {
  test::TempDir sources;
  const auto write = [&](const char* name, const mf::MidiFile& file) {
    const std::vector<std::uint8_t> bytes = mf::WriteMidiFile(file);
    std::ofstream(sources.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const std::uint32_t left = 2 * kBar;
  const mf::MidiEvent program{0, static_cast<std::uint8_t>(0xC0 | kGuitar), 0, {49}};
  write("1.mid", Song({Control(0, kGuitar, 7, 100),
                       Control(0, kGuitar, 0, 0),
                       Control(0, kGuitar, 32, 0),
                       program,
                       Control(0, kGuitar, 11, 40),
                       Control(0, kGuitar, 1, 100),
                       Control(left, kGuitar, 0, 8),
                       Control(left, kGuitar, 32, 0),
                       {left, program.status, 0, {49}},
                       Control(left, kGuitar, 10, 0),
                       Control(left, kGuitar, 11, 40),
                       Control(left, kGuitar, 101, 0),
                       Control(left, kGuitar, 100, 0),
                       Control(left, kGuitar, 6, 12),
                       Control(left, kGuitar, 38, 0),
                       Control(left, kGuitar, 64, 127),
                       {left, static_cast<std::uint8_t>(0xE0 | kGuitar), 0, {0x00, 0x70}},
                       Control(left, kGuitar, 7, 60),
                       Control(left + 120, kGuitar, 7, 30),
                       Control(left + 240, kGuitar, 7, 0)},
                      {Control(0, kBass, 7, 90), Control(left, kBass, 10, 127), Control(left, kBass, 7, 20)}, true));
  write("2.mid", Song({}, {}));
  write("3.mid", Song({}, {}));
  write("4.mid", Song({Control(0, kGuitar, 7, 100), Control(0, kGuitar, 0, 0), Control(0, kGuitar, 32, 0), program,
                       Control(0, kGuitar, 11, 40), Control(0, kGuitar, 1, 100)},
                      {Control(0, kBass, 7, 90)}, true));
  const std::string description = R"({"show": "Harbour Lights", "customer": "Qarn Demo Company", "songs": [
      {"number": "1", "name": "Leaves The Synth Elsewhere", "midi": "1.mid", "pages": [1]},
      {"number": "2", "name": "Sets Nothing", "midi": "2.mid", "pages": [2]},
      {"number": "3", "name": "Sets Nothing Either", "midi": "3.mid", "pages": [3]},
      {"number": "4", "name": "Holds", "midi": "4.mid", "pages": [4], "events": [
          {"kind": "vamp", "start": "2", "end": "3", "count": 0}, {"kind": "caesura", "at": "5"}]}]})";
  showbuild::BuildShowFolder(showbuild::ParseShowDescription(description, sources.str(), "levels show"), show.string());
}

enum class Path {
  StopNext,
  NextTwice,
  Playlist,
  JumpToBar,
  JumpWhilePlaying,
  SynthRestarted,
  VampReleased,
  CaesuraReleased,
  StopThrice,
  QuickBarMoves,
  VampLeftThroughMixer
};

const char* PathName(Path path) {
  switch (path) {
    case Path::StopNext:
      return "Stop, Next Song";
    case Path::NextTwice:
      return "Next Song twice while playing";
    case Path::Playlist:
      return "a choice in the playlist while playing";
    case Path::JumpToBar:
      return "Stop, Jump to Bar";
    case Path::JumpWhilePlaying:
      return "Jump to Bar while playing";
    case Path::SynthRestarted:
      return "Stop, the synth restarted, Jump to Bar";
    case Path::VampReleased:
      return "a vamp released";
    case Path::CaesuraReleased:
      return "a caesura released";
    case Path::StopThrice:
      return "Stop three times";
    case Path::QuickBarMoves:
      return "Jump to Bar and quick Previous Bars while playing";
    case Path::VampLeftThroughMixer:
      return "a vamp left, Pause, a fader moved, Play";
  }
  return "";
}

struct Row {
  bool demo;  // the demo show, left elsewhere by the mixer; else the levels show
  Path path;
  std::string song;           // where the path lands
  std::map<int, Heard> heard;  // channel key → what its notes are heard with; others the defaults
};

std::string RowName(const Row& row) {
  return std::string(row.demo ? "the demo, " : "a show of no levels, ") + PathName(row.path) + " into song " + row.song;
}

void PrintTo(const Row& row, std::ostream* out) { *out << RowName(row); }

// One row: the program started on its show in a data folder of its own, what it sends
// recorded from its first message, driven with the window's buttons, keys and list.
class SongPaths : public test::WalkFixture, public ::testing::WithParamInterface<Row> {
 protected:
  SongPaths() : m_backend(mme::GetVirtualMidiBackend()) {
    const fs::path data = m_home.dir().path() / "velora";
    if (GetParam().demo) {
      InstallDemo(QARN_DEMO_SHOW, nullptr);
    } else {
      fs::create_directories(data);
      BuildLevelsShow(data / "harbour_lights");
      CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(data.string());
    }
  }

  bool Start() {
    if (m_backend == nullptr)
      return false;
    m_backend->SetRecording(true);
    m_backend->ClearCaptured();
    return Launch(std::make_unique<qt::VeloraPlayerFactory>(), [&] { return Player().GetCurrentSongNumber() == "1"; });
  }

  // A transport button of the window, clicked.
  void Press(const char* button) { Click(Window(), Named(button)); }

  // The playlist's row of `song` chosen from the keys: Down to it, Return.
  void Choose(const std::string& song) {
    QQuickItem* rows = test::ListByName(Window(), QStringLiteral("songList"));
    ASSERT_NE(rows, nullptr);
    const auto songs = Player().GetSongNamesBySongNumber();
    const auto found = songs.find(song);
    ASSERT_NE(found, songs.end());
    const int index = static_cast<int>(std::distance(songs.begin(), found));
    rows->forceActiveFocus(Qt::TabFocusReason);
    for (int step = 0; step < static_cast<int>(songs.size()) && rows->property("currentIndex").toInt() < index; ++step)
      Key(Qt::Key_Down);
    ASSERT_EQ(rows->property("currentIndex").toInt(), index);
    Key(Qt::Key_Return);
  }

  // Turns the event loop until `done` holds, taking what was sent on the way.
  bool Until(const std::function<bool()>& done) {
    return Spin([&] {
      m_backend->TakeCaptured(m_sent);
      return done();
    });
  }
  bool Sent(std::size_t from, const std::function<bool(const mme::VirtualMidiBackend::CapturedEvent&)>& match) {
    for (std::size_t i = from; i < m_sent.size(); ++i) {
      if (m_sent[i].Type() == mme::kEventShortMessage && match(m_sent[i]))
        return true;
    }
    return false;
  }
  static bool IsNote(const mme::VirtualMidiBackend::CapturedEvent& event) {
    return (event.Status() & 0xF0) == 0x90 && event.Data2() > 0;
  }
  static bool IsReset(const mme::VirtualMidiBackend::CapturedEvent& event) {
    return (event.Status() & 0xF0) == 0xB0 && (event.Data1() == 121 || event.Data1() == 123);
  }
  // The receiver channels sent all-notes-off from `from` on.
  std::set<int> SweptFrom(std::size_t from) {
    std::set<int> swept;
    for (std::size_t i = from; i < m_sent.size(); ++i) {
      const auto& e = m_sent[i];
      if (e.Type() == mme::kEventShortMessage && (e.Status() & 0xF0) == 0xB0 && e.Data1() == 123)
        swept.insert(ChannelKey(e.port, e.Status() & 0x0F));
    }
    return swept;
  }
  std::map<int, int> NotesFrom(std::size_t from) {
    std::map<int, int> notes;
    for (std::size_t i = from; i < m_sent.size(); ++i) {
      if (m_sent[i].Type() == mme::kEventShortMessage && IsNote(m_sent[i]))
        ++notes[ChannelKey(m_sent[i].port, m_sent[i].Status() & 0x0F)];
    }
    return notes;
  }

  // The demo's first song with every track of the mixer pulled down and panned hard
  // left while it plays.
  bool LeaveDemoElsewhere() {
    auto* mixer = Window()->property("mixerControl").value<QObject*>();
    auto* model =
        mixer == nullptr ? nullptr : qobject_cast<MixerModel*>(mixer->property("mixerModel").value<QObject*>());
    if (model == nullptr || model->count() == 0)
      return false;
    const std::size_t from = m_sent.size();
    for (int s = 0; s < model->count(); ++s) {
      MixerTracksModel* tracks = model->section(s)->tracksModel;
      for (int i = 0; i < tracks->count(); ++i) {
        tracks->setData(tracks->index(i), 0.05, MixerTracksModel::VolumeScaledDbRole);
        tracks->setData(tracks->index(i), -1.0, MixerTracksModel::PanRole);
      }
    }
    return Until([&] {
      return Sent(from, [](const auto& e) { return (e.Status() & 0xF0) == 0xB0 && e.Data1() == 10 && e.Data2() == 0; });
    });
  }

  mme::VirtualMidiBackend* m_backend = nullptr;
  std::vector<mme::VirtualMidiBackend::CapturedEvent> m_sent;
};

constexpr int kGuitarKey = kGuitar, kBassKey = kBass;  // port 0

// Every path into a song, after the song before left the synth elsewhere: each of the
// first notes on every channel of the song it lands in is heard as that song asks.
TEST_P(SongPaths, TheSongLandedInSoundsAsItAsks) {
  const Row& row = GetParam();
  constexpr int kNotesChecked = 3;
  ASSERT_TRUE(Start());

  // Song 1 plays until it has left the synth elsewhere.
  Press("playButton");
  ASSERT_TRUE(Until([&] { return Player().GetIsPlaying(); }));
  if (row.demo) {
    ASSERT_TRUE(LeaveDemoElsewhere());
  } else {
    ASSERT_TRUE(Until([&] {
      return Sent(0, [&](const auto& e) { return e.Status() == (0xB0 | kGuitar) && e.Data1() == 7 && e.Data2() == 0; });
    }));
  }

  std::optional<std::size_t> jump, restart;
  switch (row.path) {
    case Path::StopThrice: {
      // Stop is the panic button: every press, the second and third too, turns off
      // every receiver channel the song uses.
      const std::set<int> used{kGuitarKey, kBassKey, ChannelKey(1, 15)};
      for (int press = 1; press <= 3; ++press) {
        const std::size_t from = m_sent.size();
        Press("stopButton");
        // The sweep goes out on the press: a wait of the cross-thread deadline, not the
        // program's.
        test::Eventually(
            [&] {
              QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
              m_backend->TakeCaptured(m_sent);
              return std::ranges::includes(SweptFrom(from), used) && !Player().GetIsPlaying();
            },
            test::kDeadline);
        std::string swept;
        for (const int key : SweptFrom(from))
          swept += " " + std::to_string(key / 16) + "/" + std::to_string(key % 16 + 1);
        if (swept.empty())
          swept = " none";
        EXPECT_TRUE(std::ranges::includes(SweptFrom(from), used))
            << "Stop press " << press << " sent all-notes-off only on port/channel:" << swept;
      }
      GmReceiver synth(GmReceiver::Start::Unknown);
      for (const auto& event : m_sent)
        Feed(synth, event);
      EXPECT_EQ(synth.Stuck(), std::vector<std::string>{});
      return;
    }
    case Path::QuickBarMoves: {
      // A jump forward, then Previous Bar again as soon as each jump's reset is heard:
      // at each jump's reset no key of the old position is still down.
      std::vector<std::size_t> jumps{m_sent.size()};
      JumpTo("7");
      ASSERT_TRUE(Until([&] { return Sent(jumps.back(), IsReset); }));
      for (int press = 0; press < 6; ++press) {
        jumps.push_back(m_sent.size());
        Key(Qt::Key_Comma, Qt::ShiftModifier);
        ASSERT_TRUE(Until([&] { return Sent(jumps.back(), IsReset); })) << "Previous Bar " << press + 1;
      }
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      // Each port goes out on its own: at the first reset a port is sent after a jump,
      // that port holds no key down.
      GmReceiver synth(GmReceiver::Start::Unknown);
      std::vector<std::set<unsigned>> judged(jumps.size());
      for (std::size_t i = 0; i < m_sent.size(); ++i) {
        const auto& event = m_sent[i];
        std::size_t j = jumps.size();
        while (j > 0 && i < jumps[j - 1])
          --j;
        if (j > 0 && event.Type() == mme::kEventShortMessage && IsReset(event) && judged[j - 1].insert(event.port).second) {
          std::string down;
          for (const auto& [port, channel] : synth.Channels()) {
            for (const auto& [key, velocity] : synth.At(port, channel).down) {
              if (port == event.port)
                down += " channel " + std::to_string(channel + 1) + " key " + std::to_string(key) + ";";
            }
          }
          EXPECT_EQ(down, "") << "jump " << j << " (" << (j == 1 ? "Jump to Bar 7" : "Previous Bar")
                              << "): keys down on port " << static_cast<int>(event.port) << " at its reset";
        }
        Feed(synth, event);
      }
      for (std::size_t j = 0; j < jumps.size(); ++j)
        EXPECT_TRUE(judged[j].contains(0)) << "jump " << j + 1 << " sent no reset on port 0";
      EXPECT_EQ(synth.Doubled(), std::vector<std::string>{});
      EXPECT_EQ(synth.Stuck(), std::vector<std::string>{});
      return;
    }
    case Path::VampLeftThroughMixer: {
      // Song 4's vamp over bar 2 left, then a pause and a fader moved before Play: the
      // music goes on into bar 3 (the guitar's key 67 is first struck on its downbeat)
      // and bar 2 is not played again.
      constexpr int kBar3Key = 67;
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      Choose("4");
      ASSERT_TRUE(Until([&] { return Player().GetCurrentSongNumber() == "4"; }));
      const std::size_t from = m_sent.size();
      Press("playButton");
      ASSERT_TRUE(Until([&] { return NotesFrom(from)[kGuitarKey] >= 14; }));
      Press("exitVampButton");
      Press("pauseButton");
      ASSERT_TRUE(Until([&] { return Player().GetIsPaused(); }));
      auto* mixer = Window()->property("mixerControl").value<QObject*>();
      auto* model =
          mixer == nullptr ? nullptr : qobject_cast<MixerModel*>(mixer->property("mixerModel").value<QObject*>());
      ASSERT_TRUE(model != nullptr && model->count() > 0);
      MixerTracksModel* tracks = model->section(0)->tracksModel;
      ASSERT_GT(tracks->count(), 0);
      tracks->setData(tracks->index(0), 0.5, MixerTracksModel::VolumeScaledDbRole);
      QCoreApplication::processEvents();
      const std::size_t played = m_sent.size();
      Press("playButton");
      const auto guitarKeys = [&] {
        std::vector<int> keys;
        for (std::size_t i = played; i < m_sent.size(); ++i) {
          if (m_sent[i].Type() == mme::kEventShortMessage && IsNote(m_sent[i]) && m_sent[i].port == 0 &&
              (m_sent[i].Status() & 0x0F) == kGuitar)
            keys.push_back(m_sent[i].Data1());
        }
        return keys;
      };
      Until([&] {
        const std::vector<int> keys = guitarKeys();
        return std::ranges::find(keys, kBar3Key) != keys.end() || keys.size() >= 12;
      });
      const std::vector<int> keys = guitarKeys();
      std::string heard;
      for (const int key : keys)
        heard += " " + std::to_string(key);
      EXPECT_TRUE(std::ranges::find(keys, kBar3Key) != keys.end())
          << "after the vamp was left, a pause, a fader moved and Play, the guitar played bar 2 again:" << heard;
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      return;
    }
    case Path::StopNext:
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      Press("nextButton");
      break;
    case Path::NextTwice:
      Press("nextButton");
      ASSERT_TRUE(Until([&] { return Player().GetCurrentSongNumber() != "1"; }));
      Press("nextButton");
      break;
    case Path::Playlist:
      Choose(row.song);
      break;
    case Path::JumpToBar:
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      if (row.song != "1") {
        Press("nextButton");
        ASSERT_TRUE(Until([&] { return Player().GetCurrentSongNumber() == row.song; }));
      }
      JumpTo("2");
      break;
    case Path::JumpWhilePlaying:
      jump = m_sent.size();
      JumpTo("2");
      break;
    case Path::SynthRestarted:
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      // Switched off and on again while the show is stopped: it holds nothing sent.
      restart = m_sent.size();
      JumpTo("2");
      break;
    case Path::VampReleased:
    case Path::CaesuraReleased: {
      Press("stopButton");
      ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));
      Choose(row.song);
      ASSERT_TRUE(Until([&] { return Player().GetCurrentSongNumber() == row.song; }));
      const std::size_t from = m_sent.size();
      Press("playButton");
      // Bar 2 played over and again, then released.
      ASSERT_TRUE(Until([&] { return NotesFrom(from)[kGuitarKey] >= 14; }));
      if (row.path == Path::VampReleased)
        jump = m_sent.size();
      Press("exitVampButton");
      if (row.path == Path::CaesuraReleased) {
        ASSERT_TRUE(Until([&] { return Player().GetIsPaused(); }));
        jump = m_sent.size();
        Press("exitVampButton");
        ASSERT_TRUE(Until([&] { return Player().GetIsPlaying(); }));
      }
      break;
    }
  }
  ASSERT_TRUE(Until([&] { return Player().GetCurrentSongNumber() == row.song; }));
  // What the landing sends counts from here on; notes of the song left do not (nor,
  // for a jump while playing, those sent before its reset).
  std::size_t landing = m_sent.size();
  if (row.path == Path::VampReleased || row.path == Path::CaesuraReleased) {
    landing = *jump;
  } else if (jump) {
    const auto reset = [](const auto& e) { return (e.Status() & 0xF0) == 0xB0 && (e.Data1() == 121 || e.Data1() == 123); };
    ASSERT_TRUE(Until([&] { return Sent(*jump, reset); }));
    for (landing = *jump; !(m_sent[landing].Type() == mme::kEventShortMessage && reset(m_sent[landing]));)
      ++landing;
  }
  if (!Player().GetIsPlaying())
    Press("playButton");
  ASSERT_TRUE(Until([&] {
    const std::map<int, int> notes = NotesFrom(landing);
    if (!row.demo) {
      for (const int key : {kGuitarKey, kBassKey}) {
        if (!notes.contains(key) || notes.at(key) < kNotesChecked)
          return false;
      }
      for (const auto& [key, heard] : row.heard) {
        if (!notes.contains(key) || notes.at(key) < kNotesChecked)
          return false;
      }
      return true;
    }
    int total = 0;
    for (const auto& [key, count] : notes)
      total += count;
    return total >= 4 * kNotesChecked;
  }));
  Press("stopButton");
  ASSERT_TRUE(Until([&] { return !Player().GetIsPlaying(); }));

  // Everything sent since the start, through the receiver; the first notes of each
  // channel after the landing judged, the first wrong one of a channel told.
  GmReceiver synth(GmReceiver::Start::Unknown);
  std::map<int, int> judged;
  std::map<int, std::string> wrong;
  for (std::size_t i = 0; i < m_sent.size(); ++i) {
    const auto& event = m_sent[i];
    if (restart && i == *restart)
      synth.Restart(GmReceiver::Start::Unknown);
    Feed(synth, event);
    if (i < landing || event.Type() != mme::kEventShortMessage || !IsNote(event))
      continue;
    const int key = ChannelKey(event.port, event.Status() & 0x0F);
    if (++judged[key] > kNotesChecked || wrong.contains(key))
      continue;
    const auto found = row.heard.find(key);
    const Heard wanted = found != row.heard.end() ? found->second : Heard{};
    if (const Heard heard = HeardWith(synth.At(event.port, event.Status() & 0x0F), wanted); !(heard == wanted)) {
      wrong[key] = "port " + std::to_string(event.port) + " channel " + std::to_string((event.Status() & 0x0F) + 1) +
                   ", note " + std::to_string(judged[key]) + " (key " + std::to_string(event.Data1()) +
                   ") heard with " + heard.Text() + "; the song asks for " + wanted.Text();
    }
  }
  for (const auto& [key, text] : wrong)
    ADD_FAILURE() << RowName(row) << ": " << text;
  EXPECT_FALSE(judged.empty());
  // No key struck while down, none left sounding after the Stop.
  EXPECT_EQ(synth.Doubled(), std::vector<std::string>{});
  EXPECT_EQ(synth.Stuck(), std::vector<std::string>{});
}

// What song 1 holds at bar 2: the guitar at volume 100, expression 40, modulation 100
// with bank 0 program 49; the bass at 90; port 1's channel 16 at the piano's 70, pan
// 100 and program 34, set after the drums' (no bank chosen there).
const std::map<int, Heard> kSong1Bar2{
    {kGuitarKey, {.volume = 100, .expression = 40, .modulation = 100, .bank = 0, .program = 49}},
    {kBassKey, {.volume = 90}},
    {ChannelKey(1, 15), {.volume = 70, .pan = 100, .bank = kUnknown, .program = 34}}};

const Row kRows[] = {
    {false, Path::StopNext, "2", {}},
    {false, Path::NextTwice, "3", {}},
    {false, Path::Playlist, "3", {}},
    // Bar 2 of song 1 itself: its own opening levels and sound, nothing yet of what
    // bar 3 sets (its bank 8 of the same program among them).
    {false, Path::JumpToBar, "1", kSong1Bar2},
    // While playing: nothing of the old position after the jump's reset, and the
    // state held before the jump is set again after it.
    {false, Path::JumpWhilePlaying, "1", kSong1Bar2},
    // A synth switched off and on while stopped is set again at Play.
    {false, Path::SynthRestarted, "1", kSong1Bar2},
    // Song 4 after song 1 left the synth elsewhere: its state through a vamp's turns
    // and release, and where a caesura goes on.
    {false, Path::VampReleased, "4", kSong1Bar2},
    {false, Path::CaesuraReleased, "4", kSong1Bar2},
    // Stop as the panic button, each press; quick moves while playing; a vamp left
    // through what a pause lets the musician change (judged on their own, not landed).
    {false, Path::StopThrice, "1", {}},
    {false, Path::QuickBarMoves, "1", {}},
    {false, Path::VampLeftThroughMixer, "4", {}},
    {true, Path::StopNext, "2", {}},
    {true, Path::NextTwice, "10", {}},
    {true, Path::Playlist, "10A", {}},
    // Into another song: Stop, Next Song, then its bar 2.
    {true, Path::JumpToBar, "2", {}},
};

std::string TestName(const ::testing::TestParamInfo<Row>& info) {
  static const char* const kPaths[] = {"StopNext",         "NextTwice",      "Playlist",     "JumpToBar",
                                       "JumpWhilePlaying", "SynthRestarted", "VampReleased", "CaesuraReleased",
                                       "StopThrice",       "QuickBarMoves",  "VampLeftThroughMixer"};
  return std::string(info.param.demo ? "Demo" : "NoLevels") + kPaths[static_cast<int>(info.param.path)] + "To" +
         info.param.song;
}

INSTANTIATE_TEST_SUITE_P(Window, SongPaths, ::testing::ValuesIn(kRows), TestName);

}  // namespace
}  // namespace qarn::qt
