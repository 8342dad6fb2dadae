#pragma once
// A map that owns its values: the key order of std::map, values held by unique_ptr
// so references to them stay valid while the map grows.

#include <functional>
#include <map>
#include <memory>

namespace kit {

template <typename Key, typename Value, typename Compare = std::less<Key>>
using ptr_map = std::map<Key, std::unique_ptr<Value>, Compare>;

}  // namespace kit
