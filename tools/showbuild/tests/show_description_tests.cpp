/*
 * Checks how a JSON show description is turned into a ShowDescription, and how a faulty one is
 * turned down. Each test writes its JSON inline and passes it to ParseShowDescription with a base
 * directory for relative paths and a source name for messages. Accepted input is compared field by
 * field; refused input must throw a DescriptionError whose text contains a given fragment. Song
 * numbers are also compared with ShowData, so that the parser and the show agree on what counts as
 * a duplicate. The final test covers JsonString, which writes text back out as JSON. No test
 * depends on another having run.
 */
#include <gtest/gtest.h>

#include "core/show_data.h"
#include "tools/showbuild/show_description.h"
#include "tools/showbuild/show_summary.h"

namespace {

using namespace qarn::showbuild;

// Being a raw string, the \" around breaks reaches the parser as a JSON escape. Places come in
// three forms here, all of which must be read: a bar as text ("2"), a bar as a bare number (1) and
// bar with beat ("4:1").
constexpr const char* kFull = R"({
  "show": "The Lighthouse", "customer": "Riverside Players", "score": "/scores/lighthouse.tar",
  "albumArt": "art/cover.jpg",
  "songs": [
    {"number": "1", "name": "Overture", "midi": "midi/1.mid", "pages": [1, 1, 2],
     "trackNames": {"0": "Piano", "25": "Drums"}},
    {"number": "10A", "name": "Storm", "midi": "/abs/10a.mid", "events": [
      {"kind": "vamp", "start": "2", "end": "4:1", "count": 2},
      {"kind": "tempoScale", "start": 1, "end": "2:3", "factor": 0.75},
      {"kind": "caesura", "at": "3:2"},
      {"kind": "marker", "at": "1", "text": "Storm \"breaks\""}]}]})";

// The second argument stands in for the description's directory: art/cover.jpg becomes
// /shows/src/art/cover.jpg, while paths that begin with a slash stay as written.
TEST(ShowDescription, ReadsEveryFieldAndResolvesPaths) {
  const ShowDescription show = ParseShowDescription(kFull, "/shows/src", "show.json");
  EXPECT_EQ(show.show, "The Lighthouse");
  EXPECT_EQ(show.customer, "Riverside Players");
  EXPECT_EQ(show.scorePath, "/scores/lighthouse.tar");
  EXPECT_EQ(show.albumArtPath, "/shows/src/art/cover.jpg");
  ASSERT_EQ(show.songs.size(), 2u);
  EXPECT_EQ(show.songs[0].midiPath, "/shows/src/midi/1.mid");
  // The repeated 1 must survive: the list has one entry per bar, so dropping duplicates would move
  // every later page to the wrong bar.
  EXPECT_EQ(show.songs[0].pages, (std::vector<std::uint32_t>{1, 1, 2}));
  // JSON object keys are text, so "25" has to be converted to the number 25. Track id 0 is valid
  // and must not be taken for a missing id.
  EXPECT_EQ(show.songs[0].trackNames, (std::map<std::uint16_t, std::string>{{0, "Piano"}, {25, "Drums"}}));
  EXPECT_EQ(show.songs[1].midiPath, "/abs/10a.mid");
  const auto& events = show.songs[1].events;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, EventDescription::Kind::Vamp);
  // A place without a beat means beat 1 of that bar, so "2" is read as {2, 1}.
  EXPECT_EQ(events[0].start, (BarBeat{2, 1}));
  EXPECT_EQ(events[0].end, (BarBeat{4, 1}));
  EXPECT_EQ(events[0].intValue, 2);
  EXPECT_EQ(events[1].start, (BarBeat{1, 1}));
  EXPECT_EQ(events[1].end, (BarBeat{2, 3}));
  EXPECT_DOUBLE_EQ(events[1].factor, 0.75);
  // An event with a single place gives it as "at", and the parser keeps it in start, the same
  // field that ranged events use.
  EXPECT_EQ(events[2].start, (BarBeat{3, 2}));
  EXPECT_EQ(events[3].text, "Storm \"breaks\"");
  // The place counts from 0, as JSON arrays do, so the fourth event of the second song is
  // songs[1].events[3]. It is kept with the event so that later errors can still point into the
  // description.
  EXPECT_EQ(events[3].where, "songs[1].events[3]");
}

// Each mistake is named by its place in the description.
// Effect cues and instances: the properties the change log stores, levels as fractions
// and fades in milliseconds.
TEST(ShowDescription, ReadsEffectCuesAndInstances) {
  // An sfx cue has one place and an ambient cue a range. The top-level "effects" list belongs to
  // the show, not to a song, so it is read into show.effects and has no bar or beat.
  const ShowDescription show = ParseShowDescription(R"({"show": "S", "customer": "C",
    "songs": [{"number": "1", "name": "A", "midi": "a.mid", "events": [
      {"kind": "sfx", "at": "2:3", "effect": "knock", "name": "Door", "volume": 0.8, "effectIndex": 1},
      {"kind": "ambient", "start": "1", "end": "3", "effect": "rain"}]}],
    "effects": [{"effect": "bell", "fadeIn": 1.5, "loop": true, "pan": 0.25}]})",
                                                    "/base", "show.json");
  const auto& events = show.songs.at(0).events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventDescription::Kind::Sfx);
  EXPECT_EQ(events[0].start, (BarBeat{2, 3}));
  EXPECT_EQ(events[0].effect.effectId, "knock");
  EXPECT_EQ(events[0].effect.name, "Door");
  EXPECT_EQ(events[0].effect.effectIndex, 1);
  EXPECT_DOUBLE_EQ(events[0].effect.volume, 0.8);
  // An sfx cue stays unlooped, and its description may not set "loop" at all; the table of
  // mistakes below has a row for that.
  EXPECT_FALSE(events[0].effect.loop);
  EXPECT_EQ(events[1].kind, EventDescription::Kind::Ambient);
  EXPECT_EQ(events[1].effect.name, "rain") << "the name defaults to the effect id";
  EXPECT_TRUE(events[1].effect.loop) << "an ambient cue plays for its whole range";
  EXPECT_EQ(events[1].end, (BarBeat{3, 1}));
  ASSERT_EQ(show.effects.size(), 1u);
  // 1.5 seconds times 1000 gives 1500. The limit of 65.535 seconds tested below is 65535
  // milliseconds, the largest value 16 bits can hold.
  EXPECT_EQ(show.effects[0].fadeInMs, 1500);
  EXPECT_TRUE(show.effects[0].loop);
  EXPECT_DOUBLE_EQ(show.effects[0].pan, 0.25);
}

TEST(ShowDescription, MistakesAreNamedByTheirPlace) {
  // The smallest song the parser accepts. Rows built on it fail because of what they add, not
  // because of the song.
  const std::string song = R"({"number": "1", "name": "A", "midi": "a.mid"})";
  auto withSongs = [](const std::string& songs) {
    return R"({"show": "S", "customer": "C", "songs": [)" + songs + "]}";
  };
  // Puts one event into an otherwise valid song, so its place is songs[0].events[0] in every
  // message.
  auto withEvent = [&](const std::string& event) {
    return withSongs(R"({"number": "1", "name": "A", "midi": "a.mid", "events": [)" + event + "]}");
  };
  // Each row pairs a text with a fragment of the message it must cause. Some rows hold two
  // mistakes and so fix which is reported first: an empty "show" comes before an empty song list,
  // and the unknown "songz" before the missing "songs". The insert(1, ...) rows add a field just
  // after the opening brace. Track id 4096 is one too many: ids are port times 16 plus channel, so
  // a one-byte port reaches at most 255 * 16 + 15 = 4095.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not valid JSON"},
      {"[1, 2", "not valid JSON"},
      {withSongs(song) + " {}", "not valid JSON"},
      {std::string(200, '[') + std::string(200, ']'), "nested more than 64 deep"},
      {R"({"customer": "C", "songs": []})", "\"show\" is missing"},
      {R"({"show": "  ", "customer": "C", "songs": []})", "show must not be empty"},
      {R"({"show": "S", "customer": "C", "songs": []})", "songs must list at least one song"},
      {R"({"show": "S", "customer": "C", "songz": []})", "songz is not a field the builder knows"},
      {R"({"show": "S", "customer": "C", "albumArt": 7, "songs": [)" + song + "]}",
       "albumArt must be a text, not a number"},
      {R"({"show": "S", "customer": "C", "albumArt": "", "songs": [)" + song + "]}", "albumArt must not be empty"},
      {R"({"show": "S", "show": "T", "customer": "C", "songs": [)" + song + "]}", "show is given twice"},
      {withSongs(R"({"number": "1", "name": "A"})"), "songs[0] has no \"midi\""},
      {withSongs(R"({"number": 1, "name": "A", "midi": "a.mid"})"), "songs[0].number must be a text, not a number"},
      {withSongs(song + "," + R"({"number": "01", "name": "B", "midi": "b.mid"})"),
       "songs[1].number repeats the number of songs[0]"},
      {withSongs(R"({"number": "1", "name": "A", "midi": "a.mid", "pages": [1, -1]})"),
       "songs[0].pages[1] must lie between 0 and 4294967295"},
      {withSongs(R"({"number": "1", "name": "A", "midi": "a.mid", "pages": [1.5]})"),
       "songs[0].pages[0] must be a whole number"},
      {withSongs(R"({"number": "1", "name": "A", "midi": "a.mid", "trackNames": {"x": "Bass"}})"),
       "songs[0].trackNames.x is not named by a track id"},
      {withSongs(R"({"number": "1", "name": "A", "midi": "a.mid", "trackNames": {"4096": "Bass"}})"),
       "is not named by a track id"},
      {withSongs(R"({"number": "1", "name": "A", "midi": "a.mid", "trackNames": {"1": ""}})"),
       "songs[0].trackNames.1 must not be empty"},
      {withEvent(R"({"kind": "jump", "at": "1"})"), "songs[0].events[0].kind must be one of"},
      {withEvent(R"({"kind": "vamp", "start": "1"})"), "songs[0].events[0] has no \"end\""},
      {withEvent(R"({"kind": "cut", "start": "1", "end": "2", "count": 1})"),
       "events[0].count is not a field the builder knows"},
      {withEvent(R"({"kind": "marker", "at": "1:x", "text": "A"})"), "events[0].at must be \"bar\" or \"bar:beat\""},
      {withEvent(R"({"kind": "marker", "at": "0", "text": "A"})"), "counts bars and beats from 1"},
      {withEvent(R"({"kind": "tempoScale", "start": "1", "end": "2", "factor": 3})"), "factor must lie between 0.5"},
      {withEvent(R"({"kind": "click", "start": "1", "end": "2", "value": 0})"), "value must lie between 1 and 32"},
      {withEvent(R"({"kind": "transpose", "start": "1", "end": "2", "semitones": 0})"), "semitones must not be 0"},
      {withEvent(R"({"kind": "sfx", "at": "1"})"), "events[0] has no \"effect\""},
      {withEvent(R"({"kind": "sfx", "at": "1", "effect": "knock", "end": "2"})"),
       "events[0].end is not a field the builder knows"},
      {withEvent(R"({"kind": "ambient", "start": "1", "effect": "rain"})"), "events[0] has no \"end\""},
      {withEvent(R"({"kind": "ambient", "start": "1", "end": "2", "effect": "rain", "volume": 1.5})"),
       "events[0].volume must lie between 0 and 1"},
      {withEvent(R"({"kind": "sfx", "at": "1", "effect": "knock", "loop": true})"),
       "events[0].loop is not a field the builder knows"},
      {withSongs(song).insert(1, R"("effects": [{"effect": "bell", "fadeIn": 70}],)"),
       "effects[0].fadeIn must lie between 0 and 65.535 seconds"},
      {withSongs(song).insert(1, R"("effects": [{"name": "Bell"}],)"), "effects[0] has no \"effect\""},
  };
  for (const auto& [text, expected] : cases) {
    // Cut to 120 characters because the nesting row alone is 400 brackets long.
    SCOPED_TRACE(text.substr(0, 120));
    try {
      ParseShowDescription(text, "/base", "show.json");
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 can match only at the start, so this demands that the
      // message begins with the source name passed in above.
      EXPECT_EQ(message.rfind("show.json: ", 0), 0u) << message;
      EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
  }
}

// A count is a number of passes. Only a vamp loops until released (0, its default); a
// repeat the performer cannot release never loops for ever: it plays twice unless told.
TEST(ShowDescription, CountsArePassesAndOnlyAVampLoopsUntilReleased) {
  const ShowDescription show = ParseShowDescription(R"({"show": "S", "customer": "C",
    "songs": [{"number": "1", "name": "A", "midi": "a.mid", "events": [
      {"kind": "repeat", "start": "1", "end": "2"},
      {"kind": "repeat", "start": "3", "end": "4", "count": 1},
      {"kind": "vamp", "start": "5", "end": "6"},
      {"kind": "fermata", "start": "7", "end": "8"}]}]})",
                                                    "/src", "show.json");
  const auto& events = show.songs.at(0).events;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].intValue, 2) << "a repeat without a count plays its range twice";
  EXPECT_EQ(events[1].intValue, 1);
  EXPECT_EQ(events[2].intValue, 0) << "a vamp without a count plays until released";
  EXPECT_EQ(events[3].intValue, 0);

  // The 0 that a vamp gets by default is refused when a repeat asks for it outright.
  try {
    ParseShowDescription(R"({"show": "S", "customer": "C", "songs": [{"number": "1", "name": "A", "midi": "a.mid",
      "events": [{"kind": "repeat", "start": "1", "end": "2", "count": 0}]}]})",
                         "/src", "show.json");
    ADD_FAILURE() << "a repeat that never ends was accepted";
  } catch (const DescriptionError& error) {
    EXPECT_NE(std::string(error.what()).find("songs[0].events[0].count must not be 0"), std::string::npos)
        << error.what();
  }
}

// A vamp's count takes the vamp tool's range, so that a built vamp opens there and OK
// takes it unchanged: 0 (until released) or 1 to 500.
TEST(ShowDescription, CountsAndHalfStepsTakeTheirToolsRanges) {
  const auto parse = [](const std::string& event) {
    return ParseShowDescription(R"({"show": "S", "customer": "C", "songs": [{"number": "1", "name": "A",
      "midi": "a.mid", "events": [)" + event + "]}]}",
                                "/src", "show.json");
  };
  // Values in taken must come back unchanged in intValue, which holds the count or the semitones
  // depending on the kind. Values in refused are pasted into the JSON as they stand.
  struct Case {
    const char* kind;
    const char* field;
    std::vector<int> taken;
    std::vector<const char*> refused;
    const char* reason;
  };
  // Each range is tested at its ends and just beyond them, for example 500 and 501. Zero semitones
  // appears in neither list because it has a message of its own, checked in the table of mistakes.
  const Case cases[] = {
      {"vamp", "count", {0, 1, 500}, {"501", "800", "1000", "-1"},
       "count must be 0 (\u221E, until released) or a whole number from 1 to 500"},
      {"repeat", "count", {1, 2, 500}, {"501", "1000", "-1"}, "count must be a whole number from 1 to 500"},
      {"transpose", "semitones", {-6, -1, 1, 6}, {"7", "-7", "12", "-24"}, "semitones must be a whole number from -6 to 6"},
  };
  for (const Case& c : cases) {
    // For the vamp row and "500" this yields {"kind": "vamp", "start": "1", "end": "2", "count":
    // 500}. The value goes in without quotes, so the parser sees a number.
    const auto event = [&c](const std::string& value) {
      return std::string(R"({"kind": ")") + c.kind + R"(", "start": "1", "end": "2", ")" + c.field + "\": " + value + "}";
    };
    for (const int value : c.taken) {
      SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(value));
      EXPECT_EQ(parse(event(std::to_string(value))).songs.at(0).events.at(0).intValue, value);
    }
    for (const char* value : c.refused) {
      SCOPED_TRACE(std::string(c.kind) + " " + value);
      try {
        parse(event(value));
        ADD_FAILURE() << "a value the tool refuses was accepted";
      } catch (const DescriptionError& error) {
        EXPECT_NE(std::string(error.what()).find(std::string("songs[0].events[0].") + c.reason), std::string::npos)
            << error.what();
      }
    }
  }
}

// The builder refuses two numbers exactly when the show would find one song for both.
TEST(ShowDescription, NumbersTheShowTakesForOneSongAreRefused) {
  // No row says whether its pair should clash; ShowData decides that at run time. Pairs cover
  // leading zeros and letter case, along with near misses such as "1" and "10". If the show's
  // matching of numbers changes, the parser must change with it or this test fails.
  const std::pair<const char*, const char*> pairs[] = {
      {"1", "01"}, {"A1", "A01"}, {"10a", "10A"}, {"1A1", "1a001"}, {"0", "00"},
      {"1", "10"}, {"0A", "A"},   {"A1", "A10"},  {"1A", "1B"},     {"10", "100"},
  };
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::string(first) + " and " + second);
    qarn_midi::ShowData show;
    show.AddSong(qarn_midi::SongData(first, "A", 480));
    const bool oneSong = show.SongExists(second);
    const std::string text = std::string(R"({"show": "S", "customer": "C", "songs": [{"number": ")") + first +
                             R"(", "name": "A", "midi": "a.mid"}, {"number": ")" + second +
                             R"(", "name": "B", "midi": "b.mid"}]})";
    // Either outcome can be right for a given pair, so the result is recorded here and judged
    // after the parse, rather than failing at once when nothing is thrown.
    bool refused = false;
    try {
      ParseShowDescription(text, "/src", "show.json");
    } catch (const DescriptionError& error) {
      refused = true;
      EXPECT_NE(std::string(error.what()).find("songs[1].number repeats the number of songs[0]"), std::string::npos)
          << error.what();
    }
    // Works in both directions: a parser that refuses numbers the show keeps apart fails here just
    // like one that lets a clash through.
    EXPECT_EQ(refused, oneSong);
  }
}

TEST(ShowDescription, ReadsNetworksOutputPathsAndOscCues) {
  const ShowDescription show = ParseShowDescription(R"({"show": "S", "customer": "C",
    "networks": [{"name": "Sound Desk", "id": "NETWORK0", "ip": "10.0.0.5", "port": 53000},
                 {"name": "Lights", "id": "NETWORK1", "ip": "10.0.0.6", "port": 8000, "transport": "tcp"}],
    "outputPaths": [{"id": "3f2a1c4e-0000-4000-8000-000000000001", "name": "Stage"}],
    "songs": [{"number": "1", "name": "A", "midi": "a.mid", "events": [
      {"kind": "osc", "at": "2:3", "message": "/lights/go 4", "network": "NETWORK1"},
      {"kind": "osc", "at": "3", "message": "/qarn/stop"}]}]})",
                                                    "/src", "show.json");
  // The last argument is the transport: leaving it out gives 0, and "tcp" gives 1.
  EXPECT_EQ(show.networks, (std::vector<CL::NetworkPath>{CL::NetworkPath("Sound Desk", "NETWORK0", "10.0.0.5", 53000, 0),
                                                          CL::NetworkPath("Lights", "NETWORK1", "10.0.0.6", 8000, 1)}));
  EXPECT_EQ(show.outputPaths,
            (std::vector<CL::OutputPath>{CL::OutputPath("3f2a1c4e-0000-4000-8000-000000000001", "Stage", "", "")}));
  const auto& events = show.songs[0].events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventDescription::Kind::Osc);
  // An osc cue happens at one place and has no end, so it must not be treated as a kind with a
  // start and an end.
  EXPECT_FALSE(IsPairedKind(events[0].kind));
  EXPECT_EQ(events[0].start, (BarBeat{2, 3}));
  // The message shares the text field with a marker's text; kind tells which of the two it holds.
  EXPECT_EQ(events[0].text, "/lights/go 4");
  EXPECT_EQ(events[0].network, "NETWORK1");
  // Naming a network is optional. Only a cue that names one has it looked up in the show's list,
  // as the NETWORK9 case below shows.
  EXPECT_EQ(events[1].network, "");

  auto refused = [](const std::string& text, const std::string& expected) {
    SCOPED_TRACE(text.substr(0, 160));
    try {
      ParseShowDescription(text, "/base", "show.json");
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& error) {
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
  };
  // A "songs" member without the surrounding braces, to be joined to other top-level fields; the
  // callers add the closing brace.
  const std::string song = R"("songs": [{"number": "1", "name": "A", "midi": "a.mid"}])";
  const std::string net = R"({"name": "N", "id": "NETWORK0", "ip": "10.0.0.5", "port": 53000})";
  refused(R"({"show": "S", "customer": "C", "networks": [{"name": "N", "id": "X", "ip": "1.2.3.4", "port": 0}], )" +
              song + "}",
          "networks[0].port must lie between 1 and 65535");
  refused(R"({"show": "S", "customer": "C", "networks": [{"name": "N", "id": "X", "ip": "1.2.3.4", "port": 1,
              "transport": "sctp"}], )" + song + "}",
          "networks[0].transport must be \"udp\" or \"tcp\"");
  refused(R"({"show": "S", "customer": "C", "networks": [)" + net + "," + net + "], " + song + "}",
          "networks[1].id repeats the id of an earlier network");
  // The names differ, so the repeated id alone is what gets refused.
  refused(R"({"show": "S", "customer": "C", "outputPaths": [{"id": "a", "name": "X"}, {"id": "a", "name": "Y"}], )" +
              song + "}",
          "outputPaths[1].id repeats the id of an earlier output path");
  // This show lists no networks at all, so whatever name the cue gives is unknown.
  refused(R"({"show": "S", "customer": "C", "songs": [{"number": "1", "name": "A", "midi": "a.mid", "events": [
              {"kind": "osc", "at": "1", "message": "/go", "network": "NETWORK9"}]}]})",
          "songs[0].events[0] network \"NETWORK9\" is not among the show's networks");
  refused(R"({"show": "S", "customer": "C", "songs": [{"number": "1", "name": "A", "midi": "a.mid", "events": [
              {"kind": "osc", "at": "1", "message": "go"}]}]})",
          "events[0].message must start with '/'");
}

// A file that cannot be read raises the same exception type as a mistake in its contents, so a
// caller can handle both in one place.
TEST(ShowDescription, MissingFileIsAClearError) {
  EXPECT_THROW(ReadShowDescription("/nonexistent/show.json"), DescriptionError);
}

TEST(ShowSummary, JsonStringsAreEscapedAndValid) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  // Valid UTF-8 passes through byte for byte and is not escaped.
  EXPECT_EQ(JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
  // The byte FF cannot occur in UTF-8, so it is replaced by the escaped replacement character,
  // which keeps the output valid JSON.
  EXPECT_EQ(JsonString("bad\xFF"), "\"bad\\ufffd\"");
}

}  // namespace
