#pragma once
// The show server's JSON replies as a small tree. Replies are outside input: anything
// that is not one well-formed JSON text in valid UTF-8, or nests deeper than 64 levels,
// has no tree. Qt-free, so the fuzz build can parse replies too.

#include <optional>
#include <string_view>

#include "kit/json_tree.h"

namespace qarn::networking {

using JsonNode = kit::JsonNode;
using JsonMember = kit::JsonMember;

std::optional<JsonNode> ParseJson(std::string_view text);

}  // namespace qarn::networking
