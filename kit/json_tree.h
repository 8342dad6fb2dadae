#pragma once
// A small JSON tree built from RapidJSON's SAX reader (its document type does pointer
// arithmetic on a null pointer that the undefined-behaviour sanitizer reports).
// Nesting deeper than kMaxJsonDepth levels is refused so hostile input cannot exhaust
// the stack. Qt-free, so the fuzz build can take it too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

constexpr std::size_t kMaxJsonDepth = 64;

struct JsonMember;

struct JsonNode {
  // Integer: a number written without fraction or exponent that fits int64; its
  // value is in `integer` and, as a double, in `number`.
  enum class Type { Null, Bool, Integer, Number, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0.0;
  std::string text;
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;

  // The first member of that name of an object, or nullptr (also for non-objects).
  const JsonNode* Find(std::string_view key) const;
};

struct JsonMember {
  std::string name;
  JsonNode value;
};

struct JsonReadRules {
  // Invalid UTF-8 sequences are refused.
  bool validateEncoding = false;
  // Anything but white space after the one JSON text is refused, even behind a NUL
  // byte (which the reader otherwise takes as the end of the text).
  bool wholeInput = false;
};

struct JsonReadResult {
  std::optional<JsonNode> tree;  // empty when the text was refused
  bool tooDeep = false;          // refused for nesting deeper than kMaxJsonDepth
  std::string error;             // the reader's description of a syntax error
  std::size_t offset = 0;        // the byte at which the syntax error was found
};

JsonReadResult ReadJson(std::string_view text, JsonReadRules rules = {});

// Whether arrays and objects in the text nest deeper than `maxDepth` levels. A scan
// of the bytes (strings skipped), made before a text goes to a reader that recurses
// per level (RapidJSON's DOM and its schema check): the scan itself does not
// recurse. Text that is not JSON is left to the reader to refuse.
bool JsonNestsDeeperThan(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace kit
