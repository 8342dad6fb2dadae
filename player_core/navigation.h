#pragma once
// Moving between songs and markers: the next and previous song of the show in
// song-number order ("2" before "10"), passing over songs whose log marks them to be
// skipped (state 2), and the next and previous marker of a song. Each failure to
// find a neighbour is a typed error that the callers catch.

#include <stdexcept>
#include <string>

#include "core/change_log.h"
#include "core/timeline.h"

namespace qarn_ext {

// "no next song"
class EndOfShow : public std::out_of_range {
 public:
  explicit EndOfShow(const std::string& message) : std::out_of_range(message) {}
};

// "no previous song"
class StartOfShow : public std::out_of_range {
 public:
  explicit StartOfShow(const std::string& message) : std::out_of_range(message) {}
};

// "no markers", "no next marker found"
class NoNextMarker : public std::runtime_error {
 public:
  explicit NoNextMarker(const std::string& message) : std::runtime_error(message) {}
};

// The first song after the given one (which need not be a song of the log).
std::string get_song_after(const CL::ChangeLog& changeLog, const std::string& songNumber);
// The last song before the given one.
std::string get_song_before(const CL::ChangeLog& changeLog, const std::string& songNumber);
// The first marker strictly after the tick.
unsigned get_next_marker_time(unsigned tick, const CL::SongLog& songLog);
// The last marker strictly before the tick; 0 when there is none.
unsigned get_previous_marker_time(unsigned tick, const CL::SongLog& songLog);
// A copy of the tempo, bars-and-beats, key, page-number and meter sequences.
TL::Timeline copy_timeline(const TL::Timeline& timeline);

}  // namespace qarn_ext
