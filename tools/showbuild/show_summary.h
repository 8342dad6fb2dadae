#pragma once
// What a show folder holds, per song: number, name, ticks per quarter note, bar count
// and tracks with their note-on counts (note-ons of velocity 0 are note-offs and not
// counted), as text or as JSON:
//
//   {"songs": [{"number": "1", "name": "...", "ticksPerQuarter": 480, "bars": 12,
//               "tracks": [{"id": 0, "name": "...", "noteOns": 96}]}]}

#include <cstdint>
#include <string>
#include <vector>

#include "core/show_data.h"

namespace qarn::showbuild {

struct TrackSummary {
  std::uint16_t id = 0;
  std::string name;
  std::size_t noteOns = 0;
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

// One line per song and one per track:
//   Song 1 "Overture": 480 ticks per quarter note, 12 bars, 2 tracks
//     Track 0 "Melody": 96 note-ons
std::string FormatSummaryText(const std::vector<SongSummary>& songs);
std::string FormatSummaryJson(const std::vector<SongSummary>& songs);

// The text as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace qarn::showbuild
