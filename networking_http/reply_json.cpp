/*
 * Hands the reply text to kit::ReadJson under both strict rules and returns just the tree.
 */
#include "networking_http/reply_json.h"

namespace qarn::networking {

std::optional<JsonNode> ParseJson(std::string_view text) {
  return kit::ReadJson(text, kit::JsonReadRules{.validateEncoding = true, .wholeInput = true}).tree;
}

}  // namespace qarn::networking
