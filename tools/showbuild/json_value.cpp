#include "tools/showbuild/json_value.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cmath>

#include "kit/format.h"

namespace qarn::showbuild {
namespace {

constexpr std::size_t kMaxDepth = 64;

}  // namespace

// Builds the tree from SAX events: a stack of open arrays and objects.
class JsonTreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonTreeBuilder> {
 public:
  explicit JsonTreeBuilder(const std::string& source) : m_source(source) {}

  bool Null() { return Add(JsonValue(JsonValue::Type::Null, NextWhere())); }
  bool Bool(bool b) {
    JsonValue v(JsonValue::Type::Bool, NextWhere());
    v.m_bool = b;
    return Add(std::move(v));
  }
  bool Int(int i) { return Integer(i); }
  bool Uint(unsigned u) { return Integer(u); }
  bool Int64(std::int64_t i) { return Integer(i); }
  bool Uint64(std::uint64_t u) {
    if (u > static_cast<std::uint64_t>(INT64_MAX))
      return Double(static_cast<double>(u));
    return Integer(static_cast<std::int64_t>(u));
  }
  bool Double(double d) {
    JsonValue v(JsonValue::Type::Number, NextWhere());
    v.m_number = d;
    return Add(std::move(v));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    JsonValue v(JsonValue::Type::String, NextWhere());
    v.m_string.assign(text, length);
    return Add(std::move(v));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    m_key.assign(text, length);
    return true;
  }
  bool StartObject() { return Open(JsonValue::Type::Object); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(JsonValue::Type::Array); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool TooDeep() const { return m_tooDeep; }
  JsonValue Take() { return std::move(m_root); }

 private:
  bool Integer(std::int64_t i) {
    JsonValue v(JsonValue::Type::Number, NextWhere());
    v.m_number = static_cast<double>(i);
    v.m_isInteger = true;
    v.m_integer = i;
    return Add(std::move(v));
  }

  std::string NextWhere() const {
    if (m_open.empty())
      return {};
    const JsonValue& parent = *m_open.back();
    if (parent.m_type == JsonValue::Type::Array) {
      return kit::format("%s[%zu]", parent.m_where.c_str(), parent.m_array.size());
    }
    return parent.m_where.empty() ? m_key : parent.m_where + "." + m_key;
  }

  // Places a finished value in the open container (or as the root) and returns it.
  JsonValue* Place(JsonValue value) {
    value.m_source = m_source;
    if (m_open.empty()) {
      m_root = std::move(value);
      return &m_root;
    }
    JsonValue& parent = *m_open.back();
    if (parent.m_type == JsonValue::Type::Array) {
      parent.m_array.push_back(std::move(value));
      return &parent.m_array.back();
    }
    parent.m_members.emplace_back(m_key, std::move(value));
    return &parent.m_members.back().second;
  }

  bool Add(JsonValue value) {
    Place(std::move(value));
    return true;
  }

  // Containers are filled in place; pointers into the parent stay valid because a
  // parent's vector only grows after its open child has been closed.
  bool Open(JsonValue::Type type) {
    if (m_open.size() >= kMaxDepth) {
      m_tooDeep = true;
      return false;
    }
    m_open.push_back(Place(JsonValue(type, NextWhere())));
    return true;
  }
  bool Close() {
    m_open.pop_back();
    return true;
  }

  const std::string& m_source;
  JsonValue m_root;
  std::vector<JsonValue*> m_open;
  std::string m_key;
  bool m_tooDeep = false;
};

JsonValue JsonValue::Parse(std::string_view text, const std::string& source) {
  // Parsed in place: the reader then needs no string stack of its own.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  JsonTreeBuilder builder(source);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(buffer.data());
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseInsituFlag>(stream, builder);
  if (builder.TooDeep()) {
    throw DescriptionError(kit::format("%s: values nested more than %zu deep", source.c_str(), kMaxDepth));
  }
  if (result.IsError()) {
    throw DescriptionError(kit::format("%s: not valid JSON: %s (at byte %zu)", source.c_str(),
                                       rapidjson::GetParseError_En(result.Code()), result.Offset()));
  }
  return builder.Take();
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
    if (!found)
      value.Fail("is not a field the builder knows");
  }
  // A member given twice would silently hide one of its values.
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    for (std::size_t j = i + 1; j < m_members.size(); ++j) {
      if (m_members[i].first == m_members[j].first)
        m_members[j].second.Fail("is given twice");
    }
  }
}

}  // namespace qarn::showbuild
