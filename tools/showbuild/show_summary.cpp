/*
 * Turns loaded show data into plain per-song and per-track summaries, then prints them as text, as
 * a warning about muted tracks or as JSON. SummarizeShowFolder finds and opens the one data file
 * and hands it to SummarizeShow, whose result is the sole input of the three formatters. Both text
 * formatters build their mute message from the same helpers, so the wording stays alike. The JSON
 * formatter passes names and song numbers through JsonString, which relies on Utf8Length to tell
 * characters from stray bytes.
 */
#include "tools/showbuild/show_summary.h"

#include <cctype>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"
#include "security/key_file.h"
#include "velora/velora_track_settings.h"

namespace qarn::showbuild {
namespace {

// The length of the UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  if (c < 0x80)
    return 1;
  // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms; those two and
  // lone continuation bytes (0x80 to 0xBF) end in the last branch.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + length - 1]: a 0xE2 at index 1 of a
  // 3-byte text needs 4 bytes, so it yields 0.
  if (i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
      return 0;
  }
  return length;
}

std::size_t MutedCount(const SongSummary& song) {
  std::size_t muted = 0;
  for (const auto& track : song.tracks)
    muted += track.startsMuted ? 1 : 0;
  return muted;
}

// "Every track starts muted" or "2 of 3 tracks start muted".
std::string MutedHeadline(const SongSummary& song) {
  const std::size_t muted = MutedCount(song);
  // A song without tracks would also match here (0 == 0), so callers first check that MutedCount
  // is above 0.
  if (muted == song.tracks.size())
    return "Every track starts muted";
  // The verb follows the muted count, not the total: "1 of 3 tracks starts muted", but "2 of 3
  // tracks start muted".
  return kit::format("%zu of %zu tracks %s muted", muted, song.tracks.size(), muted == 1 ? "starts" : "start");
}

// Why, and what to do: the instrument names are the mixer's own list.
std::string MutedReason() {
  const auto& names = velora_track_settings_detail::NonVocalTrackNames();
  std::string listed;
  std::size_t i = 0;
  for (const auto& name : names) {
    // Each name brings its own separator: three names A, B and C give "A", "B" or "C", with the
    // quotes.
    listed += (i == 0 ? "\"" : (i + 1 == names.size() ? " or \"" : ", \"")) + name + "\"";
    ++i;
  }
  return "the mixer mutes each track not named " + listed +
         " as a vocal part; name the tracks that should sound in the description's \"trackNames\"";
}

}  // namespace

std::vector<SongSummary> SummarizeShow(const qarn_midi::ShowData& show) {
  std::vector<SongSummary> songs;
  for (const auto& [number, song] : show.GetSongs()) {
    SongSummary summary;
    summary.number = number;
    summary.name = song->GetSongName();
    summary.ticksPerQuarter = song->GetTicksPerQuarterNote();
    // The timeline has one entry per beat, so bars are counted by their downbeats: 12 entries in
    // 4/4 make 3 bars.
    for (const auto& beat : song->GetTimeline().GetBarsBeats())
      summary.bars += beat.IsDownbeat() ? 1 : 0;
    for (const auto& [id, track] : song->GetVoiceData()) {
      TrackSummary trackSummary{id, track->GetTrackName(), 0, false};
      // The count has to be complete before the mute test below, which asks whether it is above 0.
      for (const auto& event : track->GetEvents()) {
        if (event.IsNoteOn())
          ++trackSummary.noteOns;
      }
      // As the mixer judges it: a track without notes is no vocal part.
      trackSummary.startsMuted = VeloraTrackSettings::IsVocalTrack(track->GetTrackName(), trackSummary.noteOns > 0);
      summary.tracks.push_back(std::move(trackSummary));
    }
    songs.push_back(std::move(summary));
  }
  return songs;
}

std::vector<SongSummary> SummarizeShowFolder(const std::string& showFolder) {
  std::vector<std::string> found;
  for (const auto& name : kit::listdir(showFolder)) {
    if (kit::path::extension(name) == ".showdata")
      found.push_back(name);
  }
  // Rejects none as well as several, so front() below always has an element.
  if (found.size() != 1) {
    throw kit::IoError(kit::format("%s holds %zu show data files (\".showdata\"); a show folder holds one",
                                   showFolder.c_str(), found.size()));
  }
  // The show can go away on return, since the summaries hold their own strings and numbers.
  const qarn_midi::ShowData show(kit::path::Join(showFolder, found.front()), qarn_sec::KeyPathForShow(showFolder));
  return SummarizeShow(show);
}

std::string FormatSummaryText(const std::vector<SongSummary>& songs) {
  std::string text;
  for (const auto& song : songs) {
    text += kit::format("Song %s \"%s\": %u ticks per quarter note, %zu bars, %zu tracks\n", song.number.c_str(),
                        song.name.c_str(), song.ticksPerQuarter, song.bars, song.tracks.size());
    for (const auto& track : song.tracks) {
      // A track without notes gets this short line and skips the mute suffix.
      if (track.noteOns == 0) {
        text += kit::format("  Track %u \"%s\": no notes\n", static_cast<unsigned>(track.id), track.name.c_str());
        continue;
      }
      text += kit::format("  Track %u \"%s\": %zu note-ons%s\n", static_cast<unsigned>(track.id), track.name.c_str(),
                          track.noteOns, track.startsMuted ? ", starts muted" : "");
    }
    if (MutedCount(song) > 0)
      text += "  " + MutedHeadline(song) + ": " + MutedReason() + ".\n";
  }
  return text;
}

std::string FormatMutedTracksText(const std::vector<SongSummary>& songs) {
  std::string text;
  for (const auto& song : songs) {
    if (MutedCount(song) == 0)
      continue;
    std::string names;
    for (const auto& track : song.tracks) {
      if (track.startsMuted)
        names += kit::format("%s%u \"%s\"", names.empty() ? "" : ", ", static_cast<unsigned>(track.id),
                             track.name.c_str());
    }
    std::string headline = MutedHeadline(song);
    // The headline follows a colon here, so "Every" becomes "every"; a leading digit stays as it
    // is. The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    headline[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(headline[0])));
    text += kit::format("Song %s \"%s\": %s (%s): %s.\n", song.number.c_str(), song.name.c_str(), headline.c_str(),
                        names.c_str(), MutedReason().c_str());
  }
  return text;
}

std::string FormatSummaryJson(const std::vector<SongSummary>& songs) {
  std::string json = "{\"songs\": [";
  for (std::size_t s = 0; s < songs.size(); ++s) {
    const auto& song = songs[s];
    json += s == 0 ? "\n  " : ",\n  ";
    // The strings have no quotes in the format because JsonString adds them; the song number is a
    // JSON string too, while track ids are numbers.
    json +=
        kit::format("{\"number\": %s, \"name\": %s, \"ticksPerQuarter\": %u, \"bars\": %zu, \"tracks\": [",
                    JsonString(song.number).c_str(), JsonString(song.name).c_str(), song.ticksPerQuarter, song.bars);
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
      const auto& track = song.tracks[t];
      json += kit::format("%s{\"id\": %u, \"name\": %s, \"noteOns\": %zu, \"startsMuted\": %s}", t == 0 ? "" : ", ",
                          static_cast<unsigned>(track.id), JsonString(track.name).c_str(), track.noteOns,
                          track.startsMuted ? "true" : "false");
    }
    json += "]}";
  }
  // With no songs the array closes at once, as {"songs": []}; otherwise the bracket goes on a line
  // of its own.
  json += songs.empty() ? "]}\n" : "\n]}\n";
  return json;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) {
      json += "\\ufffd";
      ++i;
      continue;
    }
    // Testing the first byte is enough: lead bytes of longer sequences are 0xC2 or above, so only
    // single-byte characters reach the two escaping branches.
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      json += kit::format("\\u%04x", c);
    } else {
      json.append(text, i, length);
    }
    i += length;
  }
  return json + "\"";
}

}  // namespace qarn::showbuild
