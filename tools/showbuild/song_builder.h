#pragma once
// Turns one Standard MIDI File and its song description into the song's show data
// and its initial change-log entries.
//
// - Voice messages become tracks by port and channel: track id = port × 16 + channel,
//   the port set by port meta events within each file track (0 until one comes).
//   Messages of several file tracks on one port and channel merge in time order.
// - A track is named after its file track when that file track feeds only this
//   track, otherwise "Port <p> Channel <c>" (channel counted from 1). Its default
//   program is its first program change (0 without one).
// - Tempo, time-signature and key-signature events make the tempo map, meters and
//   keys; the file's defaults (120 beats per minute, 4/4, C major) fill tick 0 when
//   nothing is given there. Of several at one tick the last counts. A meter whose
//   metronome bytes give a click longer than its bar (a writer's own ticks stored
//   there) takes the usual ones, a click per beat and 8 32nds to the quarter, and a
//   notice says so.
// - Bars and beats follow the meters: a beat is one denominator note, a bar
//   numerator beats, and a meter change starts a new bar. Bars are numbered from 1.
// - The music runs to where its last note ends (as far as any track goes), or to
//   the end of track of a file track that holds notes, whichever is later. A track
//   without notes that ends later (a converter's conductor track) is not followed:
//   what it holds after the end is left out and a notice says so. A file without any
//   notes runs to its last end of track. The song ends on the bar line that closes
//   the music's last bar (an end of track a sliver past a bar line, shorter than a
//   beat with no note starting in it, makes no bar): its length is its bars.
// - Page numbers come from the description, bar by bar; marker meta events and the
//   description's events become the song's change log.
//
// MIDI file texts that are not UTF-8 are read as Latin-1, the older sequencers' habit.

#include <string>
#include <vector>

#include "core/event_properties.h"
#include "core/song_data.h"
#include "core/song_log.h"
#include "tools/midifile/midi_file.h"
#include "tools/showbuild/show_description.h"

namespace qarn::showbuild {

struct BuiltSong {
  qarn_midi::SongData song;
  CL::SongLog log;
  // What the builder did that the file did not say, one sentence each: the meters
  // whose metronome bytes it replaced, and the file tracks without notes that end
  // after the song.
  std::vector<std::string> notices;
};

// Throws midifile::MidiFileError (beginning with the MIDI file's path) when the file
// cannot make a playable song, and DescriptionError when the description's pages or
// events do not fit the song.
BuiltSong BuildSong(const midifile::MidiFile& file, const SongDescription& description,
                    const std::string& descriptionSource);

// The change-log properties of an effect cue or instance.
CL::SfxProperties EffectProperties(const EffectDescription& effect);

// The text as UTF-8: kept when it already is, otherwise read as Latin-1.
std::string TextAsUtf8(const std::string& text);

}  // namespace qarn::showbuild
