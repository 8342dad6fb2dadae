#include "kit/json_tree.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace kit {
namespace {

// Builds the tree from SAX events: a stack of open arrays and objects.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  bool Null() { return Add(JsonNode{}); }
  bool Bool(bool b) {
    JsonNode node;
    node.type = JsonNode::Type::Bool;
    node.boolean = b;
    return Add(std::move(node));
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
    JsonNode node;
    node.type = JsonNode::Type::Number;
    node.number = d;
    return Add(std::move(node));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    JsonNode node;
    node.type = JsonNode::Type::String;
    node.text.assign(text, length);
    return Add(std::move(node));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    m_key.assign(text, length);
    return true;
  }
  bool StartObject() { return Open(JsonNode::Type::Object); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(JsonNode::Type::Array); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool TooDeep() const { return m_tooDeep; }
  JsonNode Take() { return std::move(m_root); }

 private:
  bool Integer(std::int64_t i) {
    JsonNode node;
    node.type = JsonNode::Type::Integer;
    node.integer = i;
    node.number = static_cast<double>(i);
    return Add(std::move(node));
  }

  // Places a finished value in the open container (or as the root) and returns it.
  // A container only grows while it is the innermost open one, so the pointers on
  // the stack stay valid.
  JsonNode* Place(JsonNode node) {
    if (m_open.empty()) {
      m_root = std::move(node);
      return &m_root;
    }
    JsonNode& parent = *m_open.back();
    if (parent.type == JsonNode::Type::Array) {
      parent.items.push_back(std::move(node));
      return &parent.items.back();
    }
    parent.members.push_back(JsonMember{std::move(m_key), std::move(node)});
    return &parent.members.back().value;
  }
  bool Add(JsonNode node) {
    Place(std::move(node));
    return true;
  }
  bool Open(JsonNode::Type type) {
    if (m_open.size() >= kMaxJsonDepth) {
      m_tooDeep = true;
      return false;
    }
    JsonNode node;
    node.type = type;
    m_open.push_back(Place(std::move(node)));
    return true;
  }
  bool Close() {
    m_open.pop_back();
    return true;
  }

  JsonNode m_root;
  std::vector<JsonNode*> m_open;
  std::string m_key;
  bool m_tooDeep = false;
};

// Parsed in place on a copy: the reader then needs no string stack of its own, whose
// first growth does pointer arithmetic on a null pointer (undefined behaviour that the
// sanitizer reports on every string).
template <unsigned kFlags>
rapidjson::ParseResult Read(rapidjson::InsituStringStream& stream, TreeBuilder& builder) {
  rapidjson::Reader reader;
  return reader.Parse<kFlags | rapidjson::kParseInsituFlag>(stream, builder);
}

}  // namespace

const JsonNode* JsonNode::Find(std::string_view key) const {
  if (type != Type::Object)
    return nullptr;
  for (const JsonMember& member : members) {
    if (member.name == key)
      return &member.value;
  }
  return nullptr;
}

JsonReadResult ReadJson(std::string_view text, JsonReadRules rules) {
  TreeBuilder builder;
  // NUL-terminated, and a NUL inside ends the input as its end does. The padding keeps
  // the encoding check, which reads a multi-byte sequence whole, inside the buffer when
  // the input ends within one.
  std::string buffer(text);
  buffer.append(4, '\0');
  rapidjson::InsituStringStream stream(buffer.data());
  // With wholeInput the reader stops after the value and what follows is checked
  // here, so a NUL byte cannot end the text early.
  constexpr unsigned kStop = rapidjson::kParseStopWhenDoneFlag;
  constexpr unsigned kValidate = rapidjson::kParseValidateEncodingFlag;
  rapidjson::ParseResult parsed;
  if (rules.validateEncoding && rules.wholeInput)
    parsed = Read<kStop | kValidate>(stream, builder);
  else if (rules.validateEncoding)
    parsed = Read<kValidate>(stream, builder);
  else if (rules.wholeInput)
    parsed = Read<kStop>(stream, builder);
  else
    parsed = Read<rapidjson::kParseDefaultFlags>(stream, builder);

  JsonReadResult result;
  result.tooDeep = builder.TooDeep();
  if (parsed.IsError()) {
    result.error = rapidjson::GetParseError_En(parsed.Code());
    result.offset = parsed.Offset();
    return result;
  }
  if (rules.wholeInput) {
    size_t end = stream.Tell();
    while (end < text.size() &&
           (buffer[end] == ' ' || buffer[end] == '\t' || buffer[end] == '\n' || buffer[end] == '\r'))
      ++end;
    if (end != text.size()) {
      result.error = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
      result.offset = end;
      return result;
    }
  }
  result.tree = builder.Take();
  return result;
}

bool JsonNestsDeeperThan(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth)
        return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace kit
