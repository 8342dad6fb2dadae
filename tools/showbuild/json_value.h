#pragma once
// A small JSON document tree for the show description, built from kit's JSON tree.
//
// Lookups that fail throw DescriptionError with the value's place in the document,
// such as "songs[2].midi", so users can find their mistake.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/errors.h"

namespace qarn::showbuild {

// A show description that cannot be read or is not what the builder needs.
class DescriptionError : public kit::RuntimeError {
 public:
  using kit::RuntimeError::RuntimeError;
};

class JsonValue {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  // Parses a whole document; `source` begins every error text. Nesting deeper than
  // 64 levels is refused so hostile input cannot exhaust the stack.
  static JsonValue Parse(std::string_view text, const std::string& source);

  JsonValue() = default;

  Type GetType() const { return m_type; }
  // The place of this value in its document ("songs[0].name"; "" for the top).
  const std::string& Where() const { return m_where; }

  // Typed reads; a value of another type throws DescriptionError naming the place.
  const std::string& AsString() const;
  double AsNumber() const;
  // A whole number within [min, max].
  std::int64_t AsInteger(std::int64_t min, std::int64_t max) const;
  bool AsBool() const;
  const std::vector<JsonValue>& AsArray() const;

  // Object members in document order. Throws unless this is an object.
  const std::vector<std::pair<std::string, JsonValue>>& Members() const;
  // The member, or nullptr when the object has none of that name.
  const JsonValue* Find(std::string_view name) const;
  // The member; throws DescriptionError when it is missing.
  const JsonValue& Get(std::string_view name) const;
  // Throws DescriptionError naming the first member that is not in `known`, so a
  // misspelt field is reported instead of silently ignored.
  void CheckMembers(const std::vector<std::string_view>& known) const;

  [[noreturn]] void Fail(const std::string& what) const;

 private:
  friend class JsonValueFromTree;
  JsonValue(Type type, std::string where) : m_type(type), m_where(std::move(where)) {}
  const char* TypeName() const;

  Type m_type = Type::Null;
  std::string m_where;
  std::string m_source;
  bool m_bool = false;
  double m_number = 0.0;
  bool m_isInteger = false;
  std::int64_t m_integer = 0;
  std::string m_string;
  std::vector<JsonValue> m_array;
  std::vector<std::pair<std::string, JsonValue>> m_members;
};

}  // namespace qarn::showbuild
