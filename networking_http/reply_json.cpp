#include "networking_http/reply_json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>

namespace qarn::networking {
namespace {

constexpr size_t kMaxDepth = 64;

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
    if (m_open.size() >= kMaxDepth)
      return false;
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
};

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

std::optional<JsonNode> ParseJson(std::string_view text) {
  TreeBuilder builder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  // Rejects trailing content after the one JSON text, and invalid UTF-8 sequences.
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseValidateEncodingFlag>(stream, builder);
  if (result.IsError())
    return std::nullopt;
  // kParseStopWhenDoneFlag stops after the value; anything but white space after it is refused.
  while (stream.Peek() == ' ' || stream.Peek() == '\t' || stream.Peek() == '\n' || stream.Peek() == '\r')
    stream.Take();
  if (stream.Tell() != text.size())
    return std::nullopt;
  return builder.Take();
}

}  // namespace qarn::networking
