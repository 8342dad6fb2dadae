#pragma once
// The show description: the small JSON file from which the show builder makes a show
// folder. Every field is documented in the README ("The show builder").
//
//   {"show": "...", "customer": "...", "score": "score.tar", "albumArt": "cover.jpg",
//    "networks": [{"name": "Sound Desk", "id": "NETWORK0", "ip": "127.0.0.1", "port": 53000}],
//    "outputPaths": [{"id": "...", "name": "Stage"}],
//    "songs": [{"number": "1", "name": "...", "midi": "1.mid", "pages": [1, 1, 2],
//               "events": [{"kind": "vamp", "start": "5", "end": "9:1", "count": 0},
//                          {"kind": "osc", "at": "3", "message": "/go 1", "network": "NETWORK0"}]}],
//    "effects": [{"effect": "bell", "name": "...", "volume": 0.8, "fadeOut": 1.5, "loop": false}]}
//
// Paths are taken relative to the description's folder unless absolute. Everything
// is checked when the description is read, so a mistake is reported before the
// builder writes anything.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_properties.h"
#include "tools/showbuild/json_value.h"

namespace qarn::showbuild {

// A place in a song: a bar (counted from 1) and a beat in it (from 1).
struct BarBeat {
  std::uint32_t bar = 1;
  std::uint32_t beat = 1;
  bool operator==(const BarBeat&) const = default;
};

// The sound of an effect cue or instance: which installed effect (its manifest id) and
// how it plays. Levels are fractions 0 to 1; fades in milliseconds.
struct EffectDescription {
  std::string effectId;
  std::string name;
  std::string outputPath;
  int effectIndex = 0;  // the effect's row in the cue tool's list
  double volume = 1.0;
  double pan = 0.5;
  double reverb = 0.0;
  std::uint16_t fadeInMs = 0;
  std::uint16_t fadeOutMs = 0;
  bool loop = false;
  std::string where;
};

// One change-log event the song starts with.
struct EventDescription {
  enum class Kind { Vamp, Repeat, Cut, Fermata, Caesura, TempoScale, Transpose, Click, Marker, Sfx, Ambient, Osc };
  Kind kind = Kind::Marker;
  BarBeat start;        // "start", or "at" for caesuras and markers
  BarBeat end;          // "end"; paired kinds only
  int intValue = 0;     // count, semitones, click length or caesura value
  double factor = 1.0;  // tempo scales
  std::string text;     // markers; the message of OSC cues
  EffectDescription effect;  // effect cues ("sfx" at one place, "ambient" over a range)
  std::string network;  // OSC cues: the destination's id (empty: this machine's OSC port)
  std::string where;    // the event's place in the description, for errors
};

struct SongDescription {
  std::string number;
  std::string name;
  std::string midiPath;  // resolved against the description's folder
  // The song's pre-rendered audio (Ogg Vorbis), resolved; empty when it has none.
  std::string audioPath;
  // Page number of each bar from bar 1 on; later bars stay on the last page.
  std::vector<std::uint32_t> pages;
  std::vector<EventDescription> events;
  // Names for tracks (by id, port * 16 + channel) that the MIDI file leaves unnamed
  // or names otherwise: the mixer tells vocal parts by name.
  std::map<std::uint16_t, std::string> trackNames;
  std::string where;  // "songs[2]"
};

struct ShowDescription {
  std::string source;  // the description's path, for errors
  std::string show;
  std::string customer;
  std::string scorePath;  // resolved; empty when the show has no score
  // A JPEG image, resolved; stored as the show folder's "AlbumArtwork.jpg", which the
  // main window shows in its status banner. Empty when the show has none.
  std::string albumArtPath;
  // The change log's OSC network destinations and named audio outputs.
  std::vector<CL::NetworkPath> networks;
  std::vector<CL::OutputPath> outputPaths;
  std::vector<SongDescription> songs;
  // The show's effect instances, stored as "sfx.1", "sfx.2", ... in this order.
  std::vector<EffectDescription> effects;
};

// Reads a description. `source` names it in errors and `baseFolder` is where relative
// paths start. Throws DescriptionError.
ShowDescription ParseShowDescription(std::string_view text, const std::string& baseFolder, const std::string& source);
// Reads the description file at `path` (at most 16 MiB).
ShowDescription ReadShowDescription(const std::string& path);

// "vamp", "repeat", ...: the kind's name in descriptions.
const char* EventKindName(EventDescription::Kind kind);
bool IsPairedKind(EventDescription::Kind kind);

}  // namespace qarn::showbuild
