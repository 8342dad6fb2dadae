/*
 * Turns JSON text into a tree of JsonValue objects, each carrying the source name and its own
 * place, and gives out their contents through checked accessors. Parse lets kit::ReadJson do the
 * reading, then JsonValueFromTree converts the node tree recursively. The accessors test the type
 * first and report a mismatch through Fail, which throws a DescriptionError, so a caller can read
 * a field without testing it beforehand.
 */
#include "tools/showbuild/json_value.h"

#include <cmath>

#include "kit/format.h"
#include "kit/json_tree.h"

namespace qarn::showbuild {

// Turns the parsed tree into JsonValues that know their place and document.
class JsonValueFromTree {
 public:
  explicit JsonValueFromTree(const std::string& source) : m_source(source) {}

  // Uses up the node, whose texts and names are moved out. The root has an empty place; below it
  // places grow like "songs", "songs[0]", "songs[0].title".
  JsonValue Convert(kit::JsonNode&& node, std::string where) const {
    using Node = kit::JsonNode;
    JsonValue value(JsonValue::Type::Null, std::move(where));
    value.m_source = m_source;
    switch (node.type) {
      case Node::Type::Null:
        break;
      case Node::Type::Bool:
        value.m_type = JsonValue::Type::Bool;
        value.m_bool = node.boolean;
        break;
      case Node::Type::Integer:
        value.m_type = JsonValue::Type::Number;
        value.m_number = node.number;
        // Both forms are kept: AsInteger needs the 64-bit one, since a double is not exact for
        // every whole number above 2^53.
        value.m_isInteger = true;
        value.m_integer = node.integer;
        break;
      case Node::Type::Number:
        value.m_type = JsonValue::Type::Number;
        value.m_number = node.number;
        break;
      case Node::Type::String:
        value.m_type = JsonValue::Type::String;
        value.m_string = std::move(node.text);
        break;
      case Node::Type::Array:
        value.m_type = JsonValue::Type::Array;
        value.m_array.reserve(node.items.size());
        for (Node& item : node.items) {
          // The size before the push is the index of the new item: with two items stored, the
          // third becomes "songs[2]". The place is read from value.m_where because where has been
          // moved from.
          value.m_array.push_back(
              Convert(std::move(item), kit::format("%s[%zu]", value.m_where.c_str(), value.m_array.size())));
        }
        break;
      case Node::Type::Object:
        value.m_type = JsonValue::Type::Object;
        value.m_members.reserve(node.members.size());
        for (kit::JsonMember& member : node.members) {
          // Built first, because the next statement moves member.name away.
          std::string place = value.m_where.empty() ? member.name : value.m_where + "." + member.name;
          value.m_members.emplace_back(std::move(member.name), Convert(std::move(member.value), std::move(place)));
        }
        break;
    }
    return value;
  }

 private:
  // A reference, so the source string must outlive the converter.
  const std::string& m_source;
};

JsonValue JsonValue::Parse(std::string_view text, const std::string& source) {
  kit::JsonReadResult read = kit::ReadJson(text);
  // Tested before the tree so that deep nesting gets its own message, not "not valid JSON".
  if (read.tooDeep) {
    throw DescriptionError(kit::format("%s: values nested more than %zu deep", source.c_str(), kit::kMaxJsonDepth));
  }
  if (!read.tree) {
    throw DescriptionError(
        kit::format("%s: not valid JSON: %s (at byte %zu)", source.c_str(), read.error.c_str(), read.offset));
  }
  return JsonValueFromTree(source).Convert(std::move(*read.tree), std::string());
}

const char* JsonValue::TypeName() const {
  switch (m_type) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return "true or false";
    case Type::Number:
      return "a number";
    case Type::String:
      return "a text";
    case Type::Array:
      return "a list";
    case Type::Object:
      return "an object";
  }
  return "";
}

// Always throws; the accessors rely on that and simply go on to their return after the check.
void JsonValue::Fail(const std::string& what) const {
  if (m_where.empty())
    throw DescriptionError(kit::format("%s: %s", m_source.c_str(), what.c_str()));
  throw DescriptionError(kit::format("%s: %s %s", m_source.c_str(), m_where.c_str(), what.c_str()));
}

const std::string& JsonValue::AsString() const {
  if (m_type != Type::String)
    Fail(kit::format("must be a text, not %s", TypeName()));
  return m_string;
}

double JsonValue::AsNumber() const {
  if (m_type != Type::Number)
    Fail(kit::format("must be a number, not %s", TypeName()));
  return m_number;
}

std::int64_t JsonValue::AsInteger(std::int64_t min, std::int64_t max) const {
  const double number = AsNumber();
  std::int64_t value = m_integer;
  if (!m_isInteger) {
    // A whole value such as 4.0 passes and 4.5 fails. NaN fails the first test, and the bounds,
    // just inside the 64-bit range, keep the cast below defined.
    if (std::trunc(number) != number || number < -9.0e18 || number > 9.0e18)
      Fail("must be a whole number");
    value = static_cast<std::int64_t>(number);
  }
  if (value < min || value > max) {
    Fail(kit::format("must lie between %lld and %lld", static_cast<long long>(min), static_cast<long long>(max)));
  }
  return value;
}

bool JsonValue::AsBool() const {
  if (m_type != Type::Bool)
    Fail(kit::format("must be true or false, not %s", TypeName()));
  return m_bool;
}

const std::vector<JsonValue>& JsonValue::AsArray() const {
  if (m_type != Type::Array)
    Fail(kit::format("must be a list, not %s", TypeName()));
  return m_array;
}

const std::vector<std::pair<std::string, JsonValue>>& JsonValue::Members() const {
  if (m_type != Type::Object)
    Fail(kit::format("must be an object, not %s", TypeName()));
  return m_members;
}

// Null means the member is absent; a member holding JSON null is still found. Throws if this value
// is not an object.
const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& [key, value] : Members()) {
    if (key == name)
      return &value;
  }
  return nullptr;
}

const JsonValue& JsonValue::Get(std::string_view name) const {
  const JsonValue* value = Find(name);
  if (value == nullptr) {
    const std::string member(name);
    // The root has no place to name, so Fail's wording would lack a subject here.
    if (m_where.empty()) {
      throw DescriptionError(kit::format("%s: \"%s\" is missing", m_source.c_str(), member.c_str()));
    }
    Fail(kit::format("has no \"%s\"", member.c_str()));
  }
  return *value;
}

void JsonValue::CheckMembers(const std::vector<std::string_view>& known) const {
  for (const auto& [key, value] : Members()) {
    bool found = false;
    for (auto name : known)
      found = found || key == name;
    // Called on the member's value so that the message names the member's own place.
    if (!found)
      value.Fail("is not a field the builder knows");
  }
  // A member given twice would silently hide one of its values.
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    // Compares each pair once and blames the later one. Members() above has already made sure that
    // this is an object.
    for (std::size_t j = i + 1; j < m_members.size(); ++j) {
      if (m_members[i].first == m_members[j].first)
        m_members[j].second.Fail("is given twice");
    }
  }
}

}  // namespace qarn::showbuild
