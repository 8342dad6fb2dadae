/*
 * Parses the whole text into a JSON tree first, then walks it once: each member of the root object
 * becomes one entry of named texts. The dictionary is returned only when every member fits, so a
 * refusal halfway leaves nothing behind.
 */
#include "networking/qarn_file_metadata_dict.h"

#include <stdexcept>

#include "kit/json_tree.h"

namespace qarn::meta {

std::unique_ptr<QarnFileMetadataDict> QarnFileMetadataDict::CreateFromString(std::string_view text) {
  const std::optional<kit::JsonNode> root = kit::ReadJson(text, {.validateEncoding = true, .wholeInput = true}).tree;
  if (!root || root->type != kit::JsonNode::Type::Object)
    throw std::invalid_argument("Malformed file metadata");
  auto dict = std::make_unique<QarnFileMetadataDict>();
  for (const kit::JsonMember& file : root->members) {
    if (file.value.type != kit::JsonNode::Type::Object)
      throw std::invalid_argument("Malformed file metadata");
    Fields fields;
    for (const kit::JsonMember& field : file.value.members) {
      switch (field.value.type) {
        case kit::JsonNode::Type::String:
          fields[field.name] = field.value.text;
          break;
        // Integers have their own case so that 1000 is kept as "1000", without decimals.
        case kit::JsonNode::Type::Integer:
          fields[field.name] = std::to_string(field.value.integer);
          break;
        case kit::JsonNode::Type::Number:
          fields[field.name] = std::to_string(field.value.number);
          break;
        default:
          throw std::invalid_argument("Malformed file metadata");
      }
    }
    // Were a file name to come twice, the later fields would replace the earlier ones whole.
    dict->m_files[file.name] = std::move(fields);
  }
  return dict;
}

}  // namespace qarn::meta
