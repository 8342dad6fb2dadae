/*
 * Checks the text helpers: number-aware ordering, path joining and splitting, printf-style
 * formatting, failure messages and MIDI note names. Most tests walk a table of inputs and expected
 * results, with a trace that names the failing row. The comparison is tested both through
 * std::sort and as a map's key order, since both rely on it being a strict order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kit/errors.h"
#include "kit/format.h"
#include "kit/midi_names.h"
#include "kit/numeric_string_compare.h"
#include "kit/path.h"

namespace {

// Plain text order would put "10" and "100" before "2". Here the number decides first and the
// suffix then splits equal numbers, so "10A" falls between "10" and "11".
TEST(NumericStringCompare, OrdersSongNumbersByValue) {
  std::vector<std::string> songs = {"10A", "2", "11", "1", "10", "2B", "2A", "100", "9"};
  std::sort(songs.begin(), songs.end(), kit::NumericStringCompare());
  EXPECT_EQ(songs, (std::vector<std::string>{"1", "2", "2A", "2B", "9", "10", "10A", "11", "100"}));
}

TEST(NumericStringCompare, IsAStrictOrderForMapKeys) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Equal numbers fall back on their text, so "02" comes after "2" rather than equal to it. The
  // 20-digit value exceeds what 64 bits hold, so it must still be ordered by value without
  // overflowing.
  const Case cases[] = {
      {"2", "10", -1},
      {"10", "10A", -1},
      {"10A", "11", -1},
      {"02", "2", 1},
      {"2", "02", -1},
      {"", "1", -1},
      {"A", "1", 1},
      {"1a", "1b", -1},
      {"Act 2", "Act 10", -1},
      {"007", "7", 1},
      {"99999999999999999999", "100000000000000000000", -1},
      {"abc", "abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int result = kit::CompareNumericStrings(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so that only its sign is tested and not its size.
    EXPECT_EQ((result > 0) - (result < 0), c.expected);
    // Swapping the arguments must flip the sign; an order that fails this would break sorting and
    // map lookups.
    const int reverse = kit::CompareNumericStrings(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected);
  }
  // Values equal by number but different in text must stay two keys.
  std::map<std::string, int, kit::NumericStringCompare> songs{{"2", 1}, {"02", 2}};
  EXPECT_EQ(songs.size(), 2u);
}

TEST(Path, JoinAndSplit) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  // Separators on both sides of the joint collapse into one, the root keeps its own, and an empty
  // part adds none.
  const Case joins[] = {
      {"show", "song.logdata", "show/song.logdata"},
      {"show/", "song", "show/song"},
      {"show//", "/song", "show/song"},
      {"/", "etc", "/etc"},
      {"", "song", "song"},
      {"show", "", "show"},
  };
  for (const auto& c : joins) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(kit::path::Join(c.a, c.b), c.joined);
  }
  // Three parts go through the variadic overload, which joins the first two and then the rest.
  EXPECT_EQ(kit::path::Join("a", "b", "c.txt"), "a/b/c.txt");

  struct Split {
    const char* path;
    const char* base;
    const char* ext;
    const char* noExt;
  };
  // Only the last dot of the last component counts: the dot in "dir.d" is ignored, and
  // "archive.tar.gz" loses just ".gz".
  const Split splits[] = {
      {"/shows/demo/Demo-1.2.logdata", "Demo-1.2.logdata", ".logdata", "Demo-1.2"},
      {"data/01 Overture.cvd", "01 Overture.cvd", ".cvd", "01 Overture"},
      {"mixersettings", "mixersettings", "", "mixersettings"},
      {"dir.d/file", "file", "", "file"},
      {".hidden", ".hidden", "", ".hidden"},
      {"a/b/", "b", "", "b"},
      {"archive.tar.gz", "archive.tar.gz", ".gz", "archive.tar"},
  };
  for (const auto& s : splits) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(kit::path::basename(s.path), s.base);
    EXPECT_EQ(kit::path::extension(s.path), s.ext);
    EXPECT_EQ(kit::path::basename_no_ext(s.path), s.noExt);
  }
  EXPECT_EQ(kit::path::dirname("/shows/demo/x"), "/shows/demo");
  EXPECT_EQ(kit::path::dirname("x"), "");
  EXPECT_EQ(kit::path::dirname("/x"), "/");
}

TEST(Format, FormatsLikePrintfAtAnyLength) {
  EXPECT_EQ(kit::format("%s line %d: Error %d.", "audio.cpp", 12, -3), "audio.cpp line 12: Error -3.");
  EXPECT_EQ(kit::format("Output expected sample rate %0.1f kHz but content is %0.1f kHz.", 48.0, 44.1),
            "Output expected sample rate 48.0 kHz but content is 44.1 kHz.");
  // The result is 1002 characters long, so a short fixed buffer would cut it off.
  const std::string longText(1000, 'x');
  EXPECT_EQ(kit::format("[%s]", longText.c_str()), "[" + longText + "]");
}

TEST(FailureMessage, NamesWhereWhatAndWhy) {
  EXPECT_EQ(kit::CreateFailureMessage("midi/out.cpp", 42, "midiOutOpen", "device busy"),
            "midi/out.cpp line 42: midiOutOpen failed: device busy");
}

// Octaves start at -1, so 60 is 60 / 12 - 1 = 4, and 127 is 10 * 12 + 7, the G of octave 9. A
// number past 127 gives a marked text instead of a name.
TEST(MidiNames, NoteNamesAroundTheRange) {
  EXPECT_EQ(kit::midi::GetNoteName(60), "C4");
  EXPECT_EQ(kit::midi::GetNoteName(61), "C#4");
  EXPECT_EQ(kit::midi::GetNoteName(0), "C-1");
  EXPECT_EQ(kit::midi::GetNoteName(127), "G9");
  EXPECT_EQ(kit::midi::GetNoteName(128), "?128");
}

}  // namespace
