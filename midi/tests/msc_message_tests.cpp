/*
 * Table-driven tests feed raw byte bodies to the MscMessage constructor, which does all the
 * parsing. A body holds the device id, 0x02, a command format byte, a command byte, then cue text
 * ended by 0xF7. Accepted bodies are checked through the accessors; refused ones must throw
 * std::runtime_error with an exact text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "midi/msc_message.h"

namespace {

TEST(MscMessage, ParsesGoWithItsCueFields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    uint8_t device;
    MscCommandFormat format;
    MscCueNumber cue;
  };
  // Cue fields are ASCII split by 0x00: 0x31 0x32 0x2E 0x35 reads "12.5", then 0x33 is list "3"
  // and 0x34 path "4". Fields not reached before 0xF7 stay empty.
  const std::vector<Case> cases{
      {"cue number only", {0x7F, 0x02, 0x11, 0x01, 0x31, 0xF7}, 0x7F, MscCommandFormat::Format11, {"1", "", ""}},
      {"number, list and path",
       {0x01, 0x02, 0x17, 0x01, 0x31, 0x32, 0x2E, 0x35, 0x00, 0x33, 0x00, 0x34, 0xF7},
       0x01,
       MscCommandFormat::Format17,
       {"12.5", "3", "4"}},
      {"list ended by F7",
       {0x05, 0x02, 0x11, 0x01, 0x37, 0x00, 0x38, 0xF7},
       0x05,
       MscCommandFormat::Format11,
       {"7", "8", ""}},
      {"no cue at all", {0x00, 0x02, 0x11, 0x01, 0xF7}, 0x00, MscCommandFormat::Format11, {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MscMessage message(c.body.data(), c.body.size());
    EXPECT_EQ(message.DeviceId(), c.device);
    EXPECT_EQ(message.Format(), c.format);
    EXPECT_EQ(message.Command(), MscCommand::Go);
    EXPECT_EQ(message.EventId().number, c.cue.number);
    EXPECT_EQ(message.EventId().list, c.cue.list);
    EXPECT_EQ(message.EventId().path, c.cue.path);
  }
}

TEST(MscMessage, RefusesBadBodiesWithTheirTexts) {
  struct Case {
    std::vector<uint8_t> body;
    std::string error;
  };
  const std::vector<Case> cases{
      {{0x01, 0x02, 0x11}, "Insufficient bytes to be a valid MSC message"},
      {{0x01, 0x03, 0x11, 0x01, 0xF7}, "The SysEx code is not for MSC"},
      {{0x01, 0x02, 0x10, 0x01, 0xF7}, "Invalid MSC command format type"},
      {{0x01, 0x02, 0x11, 0x02, 0xF7}, "Invalid Msc command"},
      {{0x01, 0x02, 0x11, 0x01, 0x31, 0x32}, "MSC Message Cue Overflow"},
      // A separator as the last byte leaves nothing for the next field.
      {{0x01, 0x02, 0x11, 0x01, 0x31, 0x00}, "MSC Message Cue Overflow"},
      {{0x01, 0x02, 0x11, 0x01, 0x31, 0x00, 0x32, 0x00}, "MSC Message Cue Overflow"},
  };
  // A wrongly accepted body is recorded without stopping the loop, so the remaining cases still
  // run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      MscMessage message(c.body.data(), c.body.size());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // The std::string operand makes this compare characters, not pointers.
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

}  // namespace
