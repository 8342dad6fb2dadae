#pragma once
// The show server's JSON replies as a small tree, read with RapidJSON's SAX reader
// (its document type does pointer arithmetic on a null pointer that the
// undefined-behaviour sanitizer reports). Replies are outside input: anything that is
// not one well-formed JSON text, or nests deeper than 64 levels, has no tree.
// Qt-free, so the fuzz build can parse replies too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::networking {

struct JsonMember;

struct JsonNode {
  // Integer: a number written without fraction or exponent that fits int64.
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

std::optional<JsonNode> ParseJson(std::string_view text);

}  // namespace qarn::networking
