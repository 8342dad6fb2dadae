/*
 * Stands in for the real player and show, so mixer tests can check what was sent without sound.
 * Each setter of the recorder appends a Call, and the whole-song setters also keep the map they
 * got. BuildShow turns a short list of songs and tracks into the show data a mixer is built on.
 * The file helpers work on raw bytes.
 */
#pragma once
// Shared pieces of the mixer tests: a player that records what the mixer sends, a
// show of named tracks, and file helpers.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/show_data.h"
#include "midi_app_core/mixer_player.h"

namespace mixer_test {

class RecordingMixerPlayer : public MixerPlayer {
 public:
  struct Call {
    std::string what;
    unsigned short track = 0;
    int value = 0;
    friend bool operator==(const Call&, const Call&) = default;
  };

  void SetTrackVolume(unsigned short track, unsigned char volume) override {
    calls.push_back({"volume", track, volume});
  }
  void SetTrackPan(unsigned short track, unsigned char pan) override { calls.push_back({"pan", track, pan}); }
  void SetTrackProgramId(unsigned short track, unsigned char program) override {
    calls.push_back({"program", track, program});
  }
  void SetTrackIsMuted(unsigned short track, bool muted) override { calls.push_back({"muted", track, muted}); }
  // The map replaces the previous one, while the call keeps only its size, with track 0 as a
  // filler: three tracks give {"allVolumes", 0, 3}.
  void SetAllTracksVolume(const std::map<unsigned short, unsigned char>& values) override {
    allVolumes = values;
    calls.push_back({"allVolumes", 0, static_cast<int>(values.size())});
  }
  void SetAllTracksPan(const std::map<unsigned short, unsigned char>& values) override {
    allPans = values;
    calls.push_back({"allPans", 0, static_cast<int>(values.size())});
  }
  void SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& values) override {
    allPrograms = values;
    calls.push_back({"allPrograms", 0, static_cast<int>(values.size())});
  }
  void SetMutedTracks(const std::map<unsigned short, bool>& values) override {
    mutedTracks = values;
    calls.push_back({"mutedTracks", 0, static_cast<int>(values.size())});
  }

  // In order of arrival. Clearing this leaves the maps below as they were last sent.
  std::vector<Call> calls;
  std::map<unsigned short, unsigned char> allVolumes, allPans, allPrograms;
  std::map<unsigned short, bool> mutedTracks;
};

struct TrackSpec {
  uint16_t id;
  std::string name;
  uint8_t defaultProgram;
  bool hasNotes = true;  // false: a program change only
};

inline qarn_midi::ShowData BuildShow(const std::vector<std::pair<std::string, std::vector<TrackSpec>>>& songs) {
  qarn_midi::ShowData show;
  for (const auto& [number, tracks] : songs) {
    qarn_midi::SongData song(number, "Song " + number, 480);
    for (const auto& track : tracks) {
      // The low four bits give the MIDI channel: id 18 becomes 2.
      qarn_midi::VoiceTrack voice(track.id, track.name, track.defaultProgram, track.id & 0x0F);
      // Added even when hasNotes is false, so such a track still holds one event.
      voice.AddEvent(qarn_midi::VoiceEvent(0, 0xC0, track.id, track.defaultProgram, 0));
      if (track.hasNotes) {
        voice.AddEvent(qarn_midi::VoiceEvent(0, 0x90, track.id, 60, 100));
        voice.AddEvent(qarn_midi::VoiceEvent(480, 0x80, track.id, 60, 0));
      }
      song.AddTrack(std::move(voice));
    }
    show.AddSong(std::move(song));
  }
  return show;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces old content. The stream closes on return, so a ReadFile straight after sees the bytes;
// a failed open goes unreported.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace mixer_test
