#pragma once
// A small show built in code for the mixer and MIDI manager tests, opened through the
// product's MIDI-show interface on the virtual MIDI backend; and what the command-line
// player plays of a show folder.
//   song "1": Melody (track 0, a vocal part), Piano (1), Drums (9, the percussion channel)
//   song "2": only vocal parts (Melody 0, Alto 2)
//   song "3": no vocal part (Piano 1)
//   song "4": Piano (1) and the click track (15)
//   song "5": no tracks, only the conductor
//   song "6": the names padded as MIDI files pad them, "Melody    " (0), "Drums     " (9),
//             as shows built before the builder trimmed them carry them
//   song "7": as a converter writes them, four tracks of one name, "Port 0 Channel 1"
//             (channels 1 to 4, the last on port 1), and "Alto" on channel 11 with a
//             program change and no notes
//   song "8": the demo's band, Melody (0), Piano (1), Bass (2), Drums (9), with the
//             names a DAW gives, Strings (3) and Audio (4)
//   song "9": tracks that set their own volumes: Guitar (1) fades in from 0 (40 at
//             beat 3, 80 at beat 5, 100 at beat 9), Bass (2) starts at 10 and Drums
//             (9) at 110

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "midi_app_core/standard_midi_player.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"
#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"
#include "tools/play/play_session.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"
#include "velora/velora_interface.h"

namespace qarn::devices_test {

namespace mf = qarn::midifile;

struct Part {
  std::uint8_t channel;
  std::string name;
  bool notes = true;    // false: a program change only
  std::uint8_t port = 0;
  // The track's own volumes (controller 7), as (tick, value), from its start.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> volumes = {};
};

inline mf::MidiFile SongFile(const std::vector<Part>& parts) {
  mf::MidiFile file;
  file.ticksPerQuarter = 480;
  mf::MidiTrack conductor;
  conductor.events = {{0, mf::kStatusMeta, mf::kMetaTempo, {0x07, 0xA1, 0x20}},
                      {0, mf::kStatusMeta, mf::kMetaTimeSignature, {4, 2, 24, 8}}};
  conductor.endTick = 480 * 16;
  file.tracks.push_back(conductor);
  for (const Part& part : parts) {
    mf::MidiTrack track;
    track.events.push_back({0, mf::kStatusMeta, mf::kMetaTrackName, {part.name.begin(), part.name.end()}});
    if (part.port != 0)
      track.events.push_back({0, mf::kStatusMeta, mf::kMetaPort, {part.port}});
    if (!part.notes)
      track.events.push_back({0, static_cast<std::uint8_t>(0xC0 | part.channel), 0, {40}});
    for (const auto& [tick, volume] : part.volumes)
      track.events.push_back({tick, static_cast<std::uint8_t>(0xB0 | part.channel), 0, {7, volume}});
    for (std::uint32_t beat = 0; part.notes && beat < 16; ++beat) {
      const auto on = static_cast<std::uint8_t>(0x90 | part.channel);
      track.events.push_back({beat * 480, on, 0, {static_cast<std::uint8_t>(60 + beat % 5), 90}});
      track.events.push_back({beat * 480 + 240, on, 0, {static_cast<std::uint8_t>(60 + beat % 5), 0}});
    }
    // A volume before a note of its instant.
    std::stable_sort(track.events.begin(), track.events.end(),
                     [](const mf::MidiEvent& a, const mf::MidiEvent& b) { return a.tick < b.tick; });
    track.endTick = 480 * 16;
    file.tracks.push_back(track);
  }
  return file;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SmallShow {
 public:
  SmallShow() {
    setenv("QARN_MIDI_BACKEND", "virtual", 1);
    qarn::mme::GetMidiBackend();
    backend = qarn::mme::GetVirtualMidiBackend();
    backend->SetRecording(true);
    const std::filesystem::path src = m_folder.path() / "src";
    std::filesystem::create_directories(src);
    WriteFile(src / "1.mid", mf::WriteMidiFile(SongFile({{0, "Melody"}, {1, "Piano"}, {9, "Drums"}})));
    WriteFile(src / "2.mid", mf::WriteMidiFile(SongFile({{0, "Melody"}, {2, "Alto"}})));
    WriteFile(src / "3.mid", mf::WriteMidiFile(SongFile({{1, "Piano"}})));
    WriteFile(src / "4.mid", mf::WriteMidiFile(SongFile({{1, "Piano"}, {15, "Click"}})));
    WriteFile(src / "5.mid", mf::WriteMidiFile(SongFile({})));
    WriteFile(src / "6.mid", mf::WriteMidiFile(SongFile({{0, "Melody"}, {9, "Drums"}})));
    const std::string alike = "Port 0 Channel 1";
    WriteFile(src / "7.mid", mf::WriteMidiFile(SongFile({{0, alike},
                                                         {1, alike},
                                                         {2, alike},
                                                         {3, alike, true, 1},
                                                         {10, "Alto", false}})));
    WriteFile(src / "8.mid", mf::WriteMidiFile(SongFile({{0, "Melody"},
                                                         {1, "Piano"},
                                                         {2, "Bass"},
                                                         {3, "Strings"},
                                                         {4, "Audio"},
                                                         {9, "Drums"}})));
    WriteFile(src / "9.mid", mf::WriteMidiFile(SongFile({{1, "Guitar", true, 0, {{0, 0}, {960, 40}, {1920, 80}, {3840, 100}}},
                                                         {2, "Bass", true, 0, {{0, 10}}},
                                                         {9, "Drums", true, 0, {{0, 110}}}})));
    const std::string description = R"({"show": "Mixer Test", "customer": "Qarn Test", "songs": [
      {"number": "1", "name": "Three Parts", "midi": "1.mid", "pages": [1]},
      {"number": "2", "name": "Voices", "midi": "2.mid", "pages": [2]},
      {"number": "3", "name": "Piano Alone", "midi": "3.mid", "pages": [3]},
      {"number": "4", "name": "With Click", "midi": "4.mid", "pages": [4]},
      {"number": "5", "name": "Silence", "midi": "5.mid", "pages": [5]},
      {"number": "6", "name": "Padded", "midi": "6.mid", "pages": [6],
       "trackNames": {"0": "Melody    ", "9": "Drums     "}},
      {"number": "7", "name": "Converted", "midi": "7.mid", "pages": [7]},
      {"number": "8", "name": "Band", "midi": "8.mid", "pages": [8]},
      {"number": "9", "name": "Own Levels", "midi": "9.mid", "pages": [9]}]})";
    qarn::showbuild::BuildShowFolder(
        qarn::showbuild::ParseShowDescription(description, src.string(), "small show"), ShowPath());
    std::filesystem::create_directories(SettingsPath());
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  }

  std::shared_ptr<VeloraInterface> Open() {
    MidiPlayerDevices devices;
    devices.backend = backend;
    return std::make_shared<VeloraInterface>(ShowPath(), SettingsPath(), devices);
  }

  std::string ShowPath() const { return (m_folder.path() / "show").string(); }
  std::string SettingsPath() const { return (m_folder.path() / "settings").string(); }
  std::filesystem::path Folder() const { return m_folder.path(); }

  qarn::mme::VirtualMidiBackend* backend = nullptr;

 private:
  qarn::test::TempDir m_folder;
};

// The tracks (port × 16 + channel) whose notes sound in the first seconds of `song`
// when the command-line player plays the show folder, as a new start plays it: with
// the mix its settings file holds.
// What the command-line player sends for the first `seconds` of `song`, played fast.
inline qarn::play::PlayResult PlayedFast(const std::string& showFolder, const std::string& song, double seconds) {
  qarn::play::PlayOptions options;
  options.showFolder = showFolder;
  options.song = song;
  options.fast = true;
  options.seconds = seconds;
  std::ostringstream out, err;
  auto result = qarn::play::RunPlay(options, out, err);
  EXPECT_EQ(result.exitCode, 0) << err.str();
  return result;
}

inline std::set<int> TracksSounding(const std::string& showFolder, const std::string& song) {
  const auto result = PlayedFast(showFolder, song, 6.0);
  std::set<int> tracks;
  for (const auto& event : result.captured) {
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      tracks.insert(static_cast<int>(event.port * 16 + (event.status & 0x0F)));
  }
  return tracks;
}

}  // namespace qarn::devices_test
