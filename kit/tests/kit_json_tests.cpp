/*
 * Checks the JSON tree reader and the separate depth scan against the same nesting limit. Small
 * texts are parsed and the tree, or the refusal, is compared with what is expected. Generated
 * bracket runs probe the limit from both sides, and tables run each text under the default and the
 * strict rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/json_tree.h"

namespace {

// Nested(3) is "[[[]]]": balanced, so depth is the only thing that can make it fail.
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadJson, BuildsTheTreeInDocumentOrder) {
  // The last number is 2^64 - 1, above the int64 maximum of 2^63 - 1. The name "b" comes twice to
  // show that both members are kept.
  const kit::JsonReadResult read = kit::ReadJson(R"({"b":[1,2.5,"x",null],"a":{"c":true},"b":18446744073709551615})");
  ASSERT_TRUE(read.tree);
  const kit::JsonNode& root = *read.tree;
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[1].name, "a");
  const kit::JsonNode* list = root.Find("b");  // the first of two
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_EQ(list->items[0].type, kit::JsonNode::Type::Integer);
  EXPECT_EQ(list->items[0].integer, 1);
  EXPECT_EQ(list->items[1].type, kit::JsonNode::Type::Number);
  EXPECT_EQ(list->items[2].text, "x");
  EXPECT_EQ(list->items[3].type, kit::JsonNode::Type::Null);
  EXPECT_TRUE(root.Find("a")->Find("c")->boolean);
  // Beyond int64 the number stays a plain number.
  EXPECT_EQ(root.members[2].value.type, kit::JsonNode::Type::Number);
  // The list holds the string "x", but Find looks up member names, and an array has none.
  EXPECT_EQ(list->Find("x"), nullptr);
}

TEST(ReadJson, RefusesNestingBeyondTheLimit) {
  EXPECT_TRUE(kit::ReadJson(Nested(kit::kMaxJsonDepth)).tree);
  const kit::JsonReadResult read = kit::ReadJson(Nested(kit::kMaxJsonDepth + 1));
  EXPECT_FALSE(read.tree);
  EXPECT_TRUE(read.tooDeep);
}

TEST(ReadJson, RulesDecideWhatFollowsTheTextAndTheEncoding) {
  const kit::JsonReadRules strict{.validateEncoding = true, .wholeInput = true};
  struct Case {
    std::string text;
    bool lenient;  // default rules
    bool strict;
  };
  // The explicit length 4 keeps the NUL and the x after it in the string. The byte 0xff never
  // occurs in valid UTF-8.
  const Case cases[] = {
      {"{} \n", true, true},
      {"{} x", false, false},
      {std::string("{}\0x", 4), true, false},  // the reader alone stops at the NUL
      {"\"\xff\"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kit::ReadJson(c.text).tree.has_value(), c.lenient);
    const kit::JsonReadResult read = kit::ReadJson(c.text, strict);
    EXPECT_EQ(read.tree.has_value(), c.strict);
    // The error text is empty exactly when a tree came back.
    EXPECT_EQ(read.error.empty(), c.strict);
  }
}

}  // namespace

namespace {

TEST(JsonNestsDeeperThan, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    bool deeper;
  };
  const std::string limit = Nested(kit::kMaxJsonDepth);
  // Brackets inside a string do not count, even after an escaped quote, and surplus closing
  // brackets must not wrap the depth round to a huge value.
  const Case cases[] = {
      {limit, false},
      {"[" + limit + "]", true},
      {std::string(200000, '['), true},
      {std::string(100000, '{') + std::string(100000, '['), true},
      {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[[["])", false},
      {"[]" + std::string(kit::kMaxJsonDepth * 2, ']'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(kit::JsonNestsDeeperThan(c.text), c.deeper);
  }
  // The tree reader refuses what the scan calls too deep, without recursing further.
  const kit::JsonReadResult read = kit::ReadJson(std::string(200000, '['));
  EXPECT_FALSE(read.tree);
  EXPECT_TRUE(read.tooDeep);
}

}  // namespace
