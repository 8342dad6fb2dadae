/*
 * Checks the exact bytes the settings helpers write and read back through an in-memory stream,
 * then the error raised when a settings file on disk stops short.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "midi/midi_settings_file.h"
#include "testing/temp_dir.h"

namespace {

using namespace midi_settings;

TEST(MidiSettingsStream, IntegersAreLittleEndianAndStringsLengthPrefixed) {
  std::stringstream stream;
  WriteU16(stream, 0x1234);
  WriteU32(stream, 0xA1B2C3D4);
  WriteString(stream, "ab");
  // The literal is split because \x02ab would parse as a single hex escape; 2 + 4 + 1 + 2 bytes
  // make the 9.
  EXPECT_EQ(stream.str(), std::string("\x34\x12\xD4\xC3\xB2\xA1\x02"
                                      "ab",
                                      9));
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  EXPECT_EQ(ReadU16(stream), 0x1234);
  EXPECT_EQ(ReadU32(stream), 0xA1B2C3D4u);
  EXPECT_EQ(ReadString(stream), "ab");
  EXPECT_THROW(ReadU8(stream), std::ios_base::failure);

  // The length prefix is a single byte, so 255 is the longest string it can describe.
  EXPECT_NO_THROW(WriteString(stream, std::string(255, 'x')));
  try {
    WriteString(stream, std::string(256, 'x'));
    FAIL();
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "String length is limited to 256 characters");
  }
}

// A file cut short says so, in the words every notice and log line then gives as the
// reason, rather than the stream's own text.
TEST(MidiSettingsFile, AFileCutShortSaysSo) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("midiCommandSettings");
  // 0x14 counts the 20 letters of the name; with two of the three bytes after it that makes 23, so
  // the final zero is dropped.
  std::ofstream(path, std::ios::binary) << std::string("\x14MidiCommandsSettings\x01\x01\x00", 23);
  try {
    ReadSettingsFile(path, [](std::istream& in) { ReadCommandSettings(in); });
    FAIL() << "a file cut short was read";
  } catch (const SettingsFileEndsEarly& error) {
    EXPECT_STREQ(error.what(), "it ends before the settings it should hold (cut short)");
  }
}

}  // namespace
