/*
 * Turns the JSON text of a show description into a ShowDescription, refusing bad values along the
 * way with errors that point at the value concerned. ReadShowDescription loads the file and hands
 * its text to ParseShowDescription, which walks the tree from the top: networks and output paths,
 * then songs with their events, then effect instances. Small helpers near the top check single
 * values, so each range or format rule stands in one place. The parsers keep no state between
 * calls; what depends on several entries, such as repeated ids or a cue's network, is checked in
 * ParseShowDescription, where the lists are at hand.
 */
#include "tools/showbuild/show_description.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/events.h"
#include "core/show_data.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"

namespace qarn::showbuild {
namespace {

// 16 MiB, 16,777,216 bytes.
constexpr std::uint64_t kMaxDescriptionSize = 16u << 20;
constexpr std::int64_t kMaxBar = 99'999'999;  // bar texts hold eight digits
// The upper limit of a fermata's count and a caesura's value; vamps and repeats have their own.
constexpr std::int64_t kMaxCount = 1000;
// A vamp's passes as the vamp tool offers them, so that any vamp built opens there and
// OK takes it unchanged: 0 until released (∞), or 1 to 500.
constexpr std::int64_t kMaxVampCount = 500;
// The repeat and transpose tools' ranges, for the same reason.
constexpr std::int64_t kMaxRepeatCount = 500;
constexpr std::int64_t kMaxHalfSteps = 6;
// As the repeat tool's default: the range plays twice.
constexpr int kDefaultRepeatPasses = 2;

using Kind = EventDescription::Kind;

// Ties a kind to its spelling in descriptions.
struct KindName {
  Kind kind;
  const char* name;
};
// Read in both directions: ParseEvent looks up a kind by name, EventKindName a name by kind. A new
// kind needs a row here, a case in ParseEvent's switch, its name in the error text there and, when
// it has no range, an entry in IsPairedKind.
constexpr KindName kKindNames[] = {
    {Kind::Vamp, "vamp"},           {Kind::Repeat, "repeat"},   {Kind::Cut, "cut"},
    {Kind::Fermata, "fermata"},     {Kind::Caesura, "caesura"}, {Kind::TempoScale, "tempoScale"},
    {Kind::Transpose, "transpose"}, {Kind::Click, "click"},     {Kind::Marker, "marker"},
    {Kind::Sfx, "sfx"},             {Kind::Ambient, "ambient"},
    {Kind::Osc, "osc"},
};

// Gives back the value's text unchanged, with no trimming, once it is known to hold something
// other than spaces. Callers rely on this to use front() without a check of their own.
const std::string& NonEmptyText(const JsonValue& value) {
  const std::string& text = value.AsString();
  bool blank = true;
  for (char c : text) {
    // The cast matters: where char is signed, the bytes of a UTF-8 letter such as "é" are negative
    // and would be taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20)
      value.Fail("must not hold control characters");
    blank = blank && c == ' ';
  }
  // Still true for a text without characters, as the loop never ran, so "" and "   " are refused
  // alike.
  if (blank)
    value.Fail("must not be empty");
  return text;
}

// An absolute path is kept as it is; another is joined to the base folder. With an empty base
// folder "." stands in, so "1.mid" is then looked for in the current folder.
std::string ResolvePath(const JsonValue& value, const std::string& baseFolder) {
  const std::string& path = NonEmptyText(value);
  return path.front() == '/' ? path : kit::path::Join(baseFolder.empty() ? "." : baseFolder, path);
}

// Reads one half of a place as a whole number from 1 to max. Signs, spaces and decimal points are
// refused because only the characters 0 to 9 pass. `value` is the whole place and serves only for
// the error.
std::uint32_t ParsePart(const JsonValue& value, std::string_view digits, std::int64_t max) {
  // Eight digits at most keep the sum below 100,000,000, so neither the 64-bit total nor the
  // 32-bit result can overflow. The empty case catches "12:" and ":3".
  if (digits.empty() || digits.size() > 8)
    value.Fail("must be \"bar\" or \"bar:beat\", such as \"12\" or \"12:3\"");
  std::int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      value.Fail("must be \"bar\" or \"bar:beat\", such as \"12\" or \"12:3\"");
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > max)
    value.Fail("counts bars and beats from 1");
  return static_cast<std::uint32_t>(number);
}

// Accepts the number 12, the text "12" or the text "12:3"; the first two mean beat 1 of bar 12.
// Whether the song has such a bar or beat isn't known here, as the MIDI file isn't read.
BarBeat ParseBarBeat(const JsonValue& value) {
  if (value.GetType() == JsonValue::Type::Number) {
    return BarBeat{static_cast<std::uint32_t>(value.AsInteger(1, kMaxBar)), 1};
  }
  const std::string& text = value.AsString();
  const auto colon = text.find(':');
  if (colon == std::string::npos)
    return BarBeat{ParsePart(value, text, kMaxBar), 1};
  const std::string_view whole(text);
  // For "12:3" the colon is at 2, giving "12" and "3". With a second colon, as in "1:2:3", the
  // beat part is "2:3" and fails on its colon.
  return BarBeat{ParsePart(value, whole.substr(0, colon), kMaxBar), ParsePart(value, whole.substr(colon + 1), 1000)};
}

// --- effects ---------------------------------------------------------------------------

// The fields an effect cue and an effect instance share.
constexpr std::string_view kEffectFields[] = {"effect", "name", "output", "effectIndex", "volume", "pan", "reverb"};

// Reads a level such as volume or pan.
double Fraction(const JsonValue& value) {
  const double number = value.AsNumber();
  // Written as a negated range so that a NaN, for which every comparison is false, is refused too.
  if (!(number >= 0.0 && number <= 1.0))
    value.Fail("must lie between 0 and 1");
  return number;
}

// Seconds, stored as whole milliseconds of a 16-bit field.
std::uint16_t FadeMs(const JsonValue& value) {
  // The upper limit is the largest 16-bit value, 65535 ms. Rounding rather than truncating keeps a
  // product that lands just under a whole number from losing a millisecond; 1.5 gives 1500.
  const double seconds = value.AsNumber();
  if (!(seconds >= 0.0 && seconds <= 65.535))
    value.Fail("must lie between 0 and 65.535 seconds");
  return static_cast<std::uint16_t>(std::lround(seconds * 1000.0));
}

// Reads what cues and instances have in common. It doesn't check for unknown fields, since the two
// allow different ones: each caller does that first with its own list. Fields left out keep the
// defaults of EffectDescription.
EffectDescription ParseEffectFields(const JsonValue& value) {
  EffectDescription effect;
  effect.where = value.Where();
  effect.effectId = NonEmptyText(value.Get("effect"));
  // An effect without a name of its own goes by its effect id.
  effect.name = value.Find("name") != nullptr ? NonEmptyText(value.Get("name")) : effect.effectId;
  if (const auto* output = value.Find("output"))
    effect.outputPath = output->AsString();
  if (const auto* index = value.Find("effectIndex"))
    effect.effectIndex = static_cast<int>(index->AsInteger(0, 10000));
  if (const auto* volume = value.Find("volume"))
    effect.volume = Fraction(*volume);
  if (const auto* pan = value.Find("pan"))
    effect.pan = Fraction(*pan);
  if (const auto* reverb = value.Find("reverb"))
    effect.reverb = Fraction(*reverb);
  return effect;
}

// "sfx" plays once at "at"; "ambient" plays over "start" to "end".
EffectDescription ParseEffectCue(const JsonValue& value, EventDescription::Kind kind) {
  // The place fields are listed here although ParseEvent reads them, because the cue and its place
  // share one JSON object.
  std::vector<std::string_view> known{"kind"};
  known.insert(known.end(), std::begin(kEffectFields), std::end(kEffectFields));
  if (kind == EventDescription::Kind::Sfx) {
    known.push_back("at");
  } else {
    known.push_back("start");
    known.push_back("end");
  }
  value.CheckMembers(known);
  EffectDescription effect = ParseEffectFields(value);
  // An ambient effect plays for as long as its range lasts.
  effect.loop = kind == EventDescription::Kind::Ambient;
  return effect;
}

// Unlike a cue, an instance has no place in a song, and it may set its fades and whether it loops.
EffectDescription ParseEffectInstance(const JsonValue& value) {
  std::vector<std::string_view> known(std::begin(kEffectFields), std::end(kEffectFields));
  known.insert(known.end(), {"fadeIn", "fadeOut", "loop"});
  value.CheckMembers(known);
  EffectDescription effect = ParseEffectFields(value);
  if (const auto* fade = value.Find("fadeIn"))
    effect.fadeInMs = FadeMs(*fade);
  if (const auto* fade = value.Find("fadeOut"))
    effect.fadeOutMs = FadeMs(*fade);
  if (const auto* loop = value.Find("loop"))
    effect.loop = loop->AsBool();
  return effect;
}

// Works in three steps: finds the kind, reads the fields belonging to that kind, then reads the
// place, which is handled alike for all kinds. Each case passes its own field list, so a field
// must be added there before it can be used.
EventDescription ParseEvent(const JsonValue& value) {
  value.Members();
  EventDescription event;
  event.where = value.Where();
  const JsonValue& kindValue = value.Get("kind");
  const std::string& kindName = kindValue.AsString();
  // Needed because `event.kind` starts as Marker, so an unknown name couldn't be told from a real
  // marker by the kind alone.
  bool known = false;
  for (const auto& entry : kKindNames) {
    if (kindName == entry.name) {
      event.kind = entry.kind;
      known = true;
    }
  }
  if (!known) {
    kindValue.Fail(
        "must be one of vamp, repeat, cut, fermata, caesura, tempoScale, transpose, click, marker, sfx, ambient, osc");
  }

  switch (event.kind) {
    case Kind::Vamp:
      value.CheckMembers({"kind", "start", "end", "count"});
      // A vamp's passes, 0 until the performer releases it.
      if (const auto* count = value.Find("count")) {
        // The full 64-bit range is let through so that a number outside the vamp's limits gets the
        // message below, which explains what 0 means.
        const std::int64_t passes = count->AsInteger(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max());
        if (passes < 0 || passes > kMaxVampCount)
          count->Fail("must be 0 (\u221E, until released) or a whole number from 1 to 500");
        event.intValue = static_cast<int>(passes);
      }
      break;
    case Kind::Fermata:
      value.CheckMembers({"kind", "start", "end", "count"});
      // The player holds no count for a fermata; it is kept as given.
      if (const auto* count = value.Find("count"))
        event.intValue = static_cast<int>(count->AsInteger(0, kMaxCount));
      break;
    case Kind::Repeat:
      value.CheckMembers({"kind", "start", "end", "count"});
      // Passes of the range. The performer cannot release a repeat, so one of 0 passes
      // would loop for ever: a loop until released is a vamp.
      event.intValue = kDefaultRepeatPasses;
      if (const auto* count = value.Find("count")) {
        const std::int64_t passes = count->AsInteger(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max());
        // Tested ahead of the range check, which would refuse 0 as well but without saying why.
        if (passes == 0)
          count->Fail("must not be 0: the repeat would never end (a vamp of count 0 plays until released)");
        // The repeat tool's range, so that any repeat built opens there and saves unchanged.
        if (passes < 1 || passes > kMaxRepeatCount)
          count->Fail("must be a whole number from 1 to 500");
        event.intValue = static_cast<int>(passes);
      }
      break;
    case Kind::Cut:
      value.CheckMembers({"kind", "start", "end"});
      break;
    case Kind::TempoScale: {
      value.CheckMembers({"kind", "start", "end", "factor"});
      const JsonValue& factor = value.Get("factor");
      event.factor = factor.AsNumber();
      // The negated form refuses NaN as well; both limits themselves are allowed.
      if (!(event.factor >= CL::TempoScale::min_factor && event.factor <= CL::TempoScale::max_factor)) {
        factor.Fail("must lie between 0.5 and 2.0");
      }
      break;
    }
    case Kind::Transpose: {
      value.CheckMembers({"kind", "start", "end", "semitones"});
      // The transpose tool's range, so that any transposition built opens there.
      const JsonValue& semitones = value.Get("semitones");
      // Taken at full width, as for vamps, so that the messages below name the tool's range. -6 to
      // -1 and 1 to 6 pass.
      const std::int64_t halfSteps =
          semitones.AsInteger(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
      if (halfSteps < -kMaxHalfSteps || halfSteps > kMaxHalfSteps)
        semitones.Fail("must be a whole number from -6 to 6");
      if (halfSteps == 0)
        semitones.Fail("must not be 0: a transposition of +0 changes nothing");
      event.intValue = static_cast<int>(halfSteps);
      break;
    }
    case Kind::Click:
      // Notated 32nd notes per click, as the click edit counts them.
      value.CheckMembers({"kind", "start", "end", "value"});
      // Required, unlike the counts above: a click event has no default length.
      event.intValue = static_cast<int>(value.Get("value").AsInteger(1, 32));
      break;
    case Kind::Caesura:
      value.CheckMembers({"kind", "at", "value"});
      // Stays 0 when not given.
      if (const auto* number = value.Find("value"))
        event.intValue = static_cast<int>(number->AsInteger(0, kMaxCount));
      break;
    case Kind::Marker:
      value.CheckMembers({"kind", "at", "text"});
      event.text = NonEmptyText(value.Get("text"));
      break;
    case Kind::Sfx:
    case Kind::Ambient:
      event.effect = ParseEffectCue(value, event.kind);
      break;
    case Kind::Osc:
      // "/address arg ...", sent as the cue passes; without a network, to this
      // machine's own OSC port.
      value.CheckMembers({"kind", "at", "message", "network"});
      event.text = NonEmptyText(value.Get("message"));
      // NonEmptyText has made sure there is a first character.
      if (event.text.front() != '/')
        value.Get("message").Fail("must start with '/'");
      if (const auto* network = value.Find("network"))
        event.network = NonEmptyText(*network);
      break;
  }
  // A kind without a range uses only `start`, filled from "at"; its `end` keeps the default, bar 1
  // beat 1, and means nothing.
  if (IsPairedKind(event.kind)) {
    event.start = ParseBarBeat(value.Get("start"));
    event.end = ParseBarBeat(value.Get("end"));
  } else {
    event.start = ParseBarBeat(value.Get("at"));
  }
  return event;
}

// Reads one song without opening its files; paths are only resolved. The number must be free of
// spaces, and whether it is unique is for ParseShowDescription to check.
SongDescription ParseSong(const JsonValue& value, const std::string& baseFolder) {
  value.CheckMembers({"number", "name", "midi", "audio", "pages", "events", "trackNames"});
  SongDescription song;
  song.where = value.Where();
  song.number = NonEmptyText(value.Get("number"));
  if (song.number.find(' ') != std::string::npos)
    value.Get("number").Fail("must not hold spaces");
  song.name = NonEmptyText(value.Get("name"));
  song.midiPath = ResolvePath(value.Get("midi"), baseFolder);
  if (const auto* audio = value.Find("audio")) {
    // The audio is stored under the song's number and name: the name must make a file name.
    if (song.name.find('/') != std::string::npos)
      value.Get("name").Fail("must not hold '/' when the song has audio");
    song.audioPath = ResolvePath(*audio, baseFolder);
  }
  if (const auto* pages = value.Find("pages")) {
    // One entry per bar: [1, 1, 2] puts bars 1 and 2 on page 1 and bar 3 on page 2.
    for (const auto& page : pages->AsArray()) {
      song.pages.push_back(static_cast<std::uint32_t>(page.AsInteger(0, UINT32_MAX)));
    }
  }
  if (const auto* events = value.Find("events")) {
    for (const auto& event : events->AsArray())
      song.events.push_back(ParseEvent(event));
  }
  if (const auto* names = value.Find("trackNames")) {
    // The keys are track ids written as text, since JSON member names are strings. "17" is port 1,
    // channel 1 (1 * 16 + 1).
    for (const auto& [id, name] : names->Members()) {
      std::uint16_t track = 0;
      const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), track);
      // The end pointer must reach the end of the key, or "12a" would pass as 12. An id too large
      // for 16 bits, such as "70000", comes back as an error, and the last test holds ids to 0 to
      // 4095: 256 ports of 16 channels.
      if (error != std::errc() || end != id.data() + id.size() || id.empty() || track >= 16 * 256)
        name.Fail("is not named by a track id (port * 16 + channel)");
      song.trackNames[track] = NonEmptyText(name);
    }
  }
  return song;
}

// The transport is stored as a number, 0 for "udp" and 1 for "tcp"; without the field it is 0.
CL::NetworkPath ParseNetwork(const JsonValue& value) {
  value.CheckMembers({"name", "id", "ip", "port", "transport"});
  std::uint32_t transport = 0;
  if (const auto* mode = value.Find("transport")) {
    const std::string& text = mode->AsString();
    if (text != "udp" && text != "tcp")
      mode->Fail("must be \"udp\" or \"tcp\"");
    transport = text == "tcp" ? 1 : 0;
  }
  return CL::NetworkPath(NonEmptyText(value.Get("name")), NonEmptyText(value.Get("id")),
                         NonEmptyText(value.Get("ip")), static_cast<std::int32_t>(value.Get("port").AsInteger(1, 65535)),
                         transport);
}

// Only the id and name come from the description; the other two texts are left empty.
CL::OutputPath ParseOutputPath(const JsonValue& value) {
  value.CheckMembers({"id", "name"});
  return CL::OutputPath(NonEmptyText(value.Get("id")), NonEmptyText(value.Get("name")), "", "");
}

}  // namespace

// Gives "" for a kind that has no row in the table.
const char* EventKindName(EventDescription::Kind kind) {
  for (const auto& entry : kKindNames) {
    if (entry.kind == kind)
      return entry.name;
  }
  return "";
}

// Lists the kinds with a single place, so a kind not named here counts as having a range. Ambient
// is paired although it is an effect cue like Sfx.
bool IsPairedKind(EventDescription::Kind kind) {
  return kind != Kind::Caesura && kind != Kind::Marker && kind != Kind::Sfx && kind != Kind::Osc;
}

// The order of the steps matters in one place: networks must be read before songs, because OSC
// cues are checked against them. The order of the fields in the JSON text is free, as they are
// fetched by name.
ShowDescription ParseShowDescription(std::string_view text, const std::string& baseFolder, const std::string& source) {
  const JsonValue root = JsonValue::Parse(text, source);
  root.CheckMembers({"show", "customer", "score", "albumArt", "networks", "outputPaths", "songs", "effects"});
  ShowDescription show;
  show.source = source;
  show.show = NonEmptyText(root.Get("show"));
  show.customer = NonEmptyText(root.Get("customer"));
  if (const auto* score = root.Find("score"))
    show.scorePath = ResolvePath(*score, baseFolder);
  if (const auto* art = root.Find("albumArt"))
    show.albumArtPath = ResolvePath(*art, baseFolder);
  if (const auto* networks = root.Find("networks")) {
    for (const auto& network : networks->AsArray()) {
      CL::NetworkPath parsed = ParseNetwork(network);
      // Compared before the new entry is added, so it never meets itself. The error points at the
      // later of the two.
      for (const auto& earlier : show.networks) {
        if (earlier.NetworkId() == parsed.NetworkId())
          network.Get("id").Fail("repeats the id of an earlier network");
      }
      show.networks.push_back(std::move(parsed));
    }
  }
  if (const auto* paths = root.Find("outputPaths")) {
    for (const auto& path : paths->AsArray()) {
      CL::OutputPath parsed = ParseOutputPath(path);
      for (const auto& earlier : show.outputPaths) {
        if (earlier.Id() == parsed.Id())
          path.Get("id").Fail("repeats the id of an earlier output path");
      }
      show.outputPaths.push_back(std::move(parsed));
    }
  }
  const JsonValue& songs = root.Get("songs");
  if (songs.AsArray().empty())
    songs.Fail("must list at least one song");
  for (const auto& song : songs.AsArray()) {
    SongDescription parsed = ParseSong(song, baseFolder);
    for (const auto& earlier : show.songs) {
      // The show finds songs in this form, so two numbers of one form are one song to it.
      if (qarn_midi::ShowData::LookupForm(earlier.number) == qarn_midi::ShowData::LookupForm(parsed.number)) {
        song.Get("number").Fail("repeats the number of " + earlier.where);
      }
    }
    // A cue that names no network goes to this machine's own port and needs no match. The check
    // stands here because ParseSong doesn't see the show's networks.
    for (const auto& event : parsed.events) {
      if (event.kind != Kind::Osc || event.network.empty())
        continue;
      bool known = false;
      for (const auto& network : show.networks)
        known = known || network.NetworkId() == event.network;
      if (!known)
        throw DescriptionError(kit::format("%s: %s network \"%s\" is not among the show's networks", source.c_str(),
                                           event.where.c_str(), event.network.c_str()));
    }
    show.songs.push_back(std::move(parsed));
  }
  // Kept in the order given, since the instances are numbered by their position.
  if (const auto* effects = root.Find("effects")) {
    for (const auto& effect : effects->AsArray())
      show.effects.push_back(ParseEffectInstance(effect));
  }
  return show;
}

// Turns failures to find or read the file into DescriptionError, so callers meet one kind of error
// for these and for mistakes in the text.
ShowDescription ReadShowDescription(const std::string& path) {
  std::error_code error;
  // The overload taking an error code doesn't throw; a path that can't be looked up gives false
  // and is reported like a missing file. Folders are turned away here too.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw DescriptionError(kit::format("%s: no such file", path.c_str()));
  }
  // The size is checked on the opened file, so one swapped in after the look above
  // is held to the limit too.
  std::string text;
  try {
    // Only the reading is inside the try: errors from parsing pass through with their own
    // messages.
    text = kit::ReadWholeFile(path, kMaxDescriptionSize);
  } catch (const kit::IoError&) {
    throw DescriptionError(kit::format("%s: too large or unreadable", path.c_str()));
  }
  // The parser takes a view of `text`, which stays alive until the call returns. Relative paths
  // start from the description's own folder, not the current one.
  return ParseShowDescription(std::move(text), kit::path::dirname(path), path);
}

}  // namespace qarn::showbuild
