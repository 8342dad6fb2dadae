#pragma once
// Path helpers on plain strings with '/' separators.

#include <string>
#include <string_view>

namespace kit::path {

// Joins two parts with exactly one separator between them. A leading separator
// on the second part does not discard the first: Join("show", "/x") is "show/x".
std::string Join(std::string_view first, std::string_view second);

template <typename... Rest>
std::string Join(std::string_view first, std::string_view second, std::string_view third, Rest&&... rest) {
  return Join(Join(first, second), third, std::forward<Rest>(rest)...);
}

// The last component: "a/b/c.txt" -> "c.txt"; "a/b/" -> "b".
std::string basename(std::string_view path);

// The last component without its extension: "a/b.x.logdata" -> "b.x".
std::string basename_no_ext(std::string_view path);

// The extension of the last component with its leading dot: "a/b.logdata" -> ".logdata".
// A name without a dot, or whose only dot leads it (".hidden"), has none: "".
std::string extension(std::string_view path);

// Everything before the last component: "a/b/c" -> "a/b"; "c" -> "".
std::string dirname(std::string_view path);

}  // namespace kit::path
