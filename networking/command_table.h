#pragma once
// The show server's command codes by name, built once and only read afterwards.

#include <cstdint>
#include <string>

#include "networking/bi_map.h"

namespace qarn::networking {

const BiMap<std::string, uint8_t>& CommandTable();

}  // namespace qarn::networking
