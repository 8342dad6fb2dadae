#pragma once
// What a show folder holds, per song: number, name, ticks per quarter note, bar count
// and tracks with their note-on counts (note-ons of velocity 0 are note-offs and not
// counted) and whether the mixer starts them muted, as text or as JSON:
//
//   {"songs": [{"number": "1", "name": "...", "ticksPerQuarter": 480, "bars": 12,
//               "tracks": [{"id": 0, "name": "...", "noteOns": 96, "startsMuted": false}]}]}
//
// The mixer starts every track muted as a vocal part unless its name is one of the
// instrument names ("Piano", "Bass", ...), so a show built from ordinary MIDI files
// ("Melody 1", "Drum") plays silent until its tracks are named in the description's
// "trackNames": the summary says which tracks that is. A track without notes (a
// program change only) is no vocal part and plays either way: it says "no notes".

#include <cstdint>
#include <string>
#include <vector>

#include "core/show_data.h"

namespace qarn::showbuild {

struct TrackSummary {
  std::uint16_t id = 0;
  std::string name;
  std::size_t noteOns = 0;
  // Muted by the mixer when the show first plays (a vocal part by its name).
  bool startsMuted = false;
};

struct SongSummary {
  std::string number;
  std::string name;
  unsigned ticksPerQuarter = 0;
  std::size_t bars = 0;
  std::vector<TrackSummary> tracks;
};

// Songs in show order, tracks by id.
std::vector<SongSummary> SummarizeShow(const qarn_midi::ShowData& show);

// Reads the one ".showdata" file of the show folder through the content codec in
// force, with the folder's key path. Throws kit::IoError when the folder has no show
// data or more than one, and the readers' errors otherwise.
std::vector<SongSummary> SummarizeShowFolder(const std::string& showFolder);

// One line per song and one per track, and under a song with tracks that start muted
// a line that says so and points to "trackNames":
//   Song 1 "Overture": 480 ticks per quarter note, 12 bars, 3 tracks
//     Track 0 "Melody": 96 note-ons, starts muted
//     Track 1 "Piano": 40 note-ons
//     Track 2 "Port 0 Channel 3": no notes
//     1 of 3 tracks starts muted: the mixer mutes ...
std::string FormatSummaryText(const std::vector<SongSummary>& songs);
std::string FormatSummaryJson(const std::vector<SongSummary>& songs);

// One line for each song with tracks that start muted, naming them and pointing to
// "trackNames" (empty when every track plays):
//   Song 1 "Overture": 1 of 2 tracks starts muted (0 "Melody"): the mixer mutes ...
std::string FormatMutedTracksText(const std::vector<SongSummary>& songs);

// The text as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace qarn::showbuild
