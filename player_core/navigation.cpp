/*
 * Finds neighbours by searching containers that are already sorted: the map of song logs for
 * songs, a song's marker sequence for markers. The song functions step from key to key until one
 * is not skipped, and the marker functions do one binary search each. Nothing is kept between
 * calls and no lock is taken, so the caller holds the change log still meanwhile.
 */
#include "player_core/navigation.h"

#include <algorithm>

namespace qarn_ext {

namespace {

bool IsSkipped(const CL::ChangeLog& changeLog, const std::string& songNumber) {
  return changeLog.GetSongLog(songNumber).GetState() == CL::SongLog::state_skip;
}

}  // namespace

std::string get_song_after(const CL::ChangeLog& changeLog, const std::string& songNumber) {
  const auto& songs = changeLog.GetSongLogs();
  // Iterative rather than recursive: a long run of skipped songs cannot deepen the stack.
  std::string current = songNumber;
  while (true) {
    // Strictly greater, so each round moves on and the walk ends. With songs 1, 2 (skipped) and
    // 10, a call for "1" visits 2 and returns 10.
    const auto next = songs.upper_bound(current);
    if (next == songs.end())
      throw EndOfShow("no next song");
    current = next->first;
    if (!IsSkipped(changeLog, current))
      return current;
  }
}

std::string get_song_before(const CL::ChangeLog& changeLog, const std::string& songNumber) {
  const auto& songs = changeLog.GetSongLogs();
  std::string current = songNumber;
  while (true) {
    auto found = songs.lower_bound(current);
    // Tested before the decrement, because stepping back from begin() is undefined.
    if (found == songs.begin())
      throw StartOfShow("no previous song");
    --found;
    current = found->first;
    if (!IsSkipped(changeLog, current))
      return current;
  }
}

unsigned get_next_marker_time(unsigned tick, const CL::SongLog& songLog) {
  const auto& markers = songLog.GetMarkers();
  if (markers.empty())
    throw NoNextMarker("no markers");
  const auto found = std::upper_bound(markers.begin(), markers.end(), tick,
                                      [](unsigned t, const CL::Marker& marker) { return t < marker.abs_time(); });
  if (found == markers.end())
    throw NoNextMarker("no next marker found");
  return found->abs_time();
}

unsigned get_previous_marker_time(unsigned tick, const CL::SongLog& songLog) {
  const auto& markers = songLog.GetMarkers();
  // Guarantees that the search below does not land on the first marker, so std::prev has an
  // element to return. With markers at 480 and 960, tick 960 gives 480 and tick 480 gives 0.
  if (markers.empty() || markers.front().abs_time() >= tick)
    return 0;
  const auto found = std::lower_bound(markers.begin(), markers.end(), tick,
                                      [](const CL::Marker& marker, unsigned t) { return marker.abs_time() < t; });
  return std::prev(found)->abs_time();
}

TL::Timeline copy_timeline(const TL::Timeline& timeline) {
  TL::Timeline copy;
  copy.SetTempos(timeline.GetTempos());
  copy.SetBarsBeats(timeline.GetBarsBeats());
  copy.SetKeys(timeline.GetKeys());
  copy.SetPageNums(timeline.GetPageNums());
  copy.SetMeters(timeline.GetMeters());
  return copy;
}

}  // namespace qarn_ext
