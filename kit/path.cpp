/*
 * Splits and joins path text without asking the file system, so ".." and links are not resolved.
 * Inputs are views, results are new strings. The splitting functions drop trailing separators
 * first, and the two extension functions build on basename.
 */
#include "kit/path.h"

namespace kit::path {
namespace {

// Stops at one character, so "///" becomes "/" and the root survives.
std::string_view StripTrailingSeparators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') {
    p.remove_suffix(1);
  }
  return p;
}

}  // namespace

std::string Join(std::string_view first, std::string_view second) {
  if (first.empty()) {
    return std::string(second);
  }
  if (second.empty()) {
    return std::string(first);
  }
  while (first.size() > 1 && first.back() == '/') {
    first.remove_suffix(1);
  }
  while (!second.empty() && second.front() == '/') {
    second.remove_prefix(1);
  }
  std::string out(first);
  // Only the root still ends in a separator here: "/" and "etc" give "/etc".
  if (out.back() != '/') {
    out += '/';
  }
  out += second;
  return out;
}

std::string basename(std::string_view path) {
  path = StripTrailingSeparators(path);
  if (path == "/") {
    return "/";
  }
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extension(std::string_view path) {
  const std::string name = basename(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return std::string();
  }
  return name.substr(dot);
}

std::string basename_no_ext(std::string_view path) {
  std::string name = basename(path);
  // The extension is a suffix of the name: "b.x.logdata" loses 8 of its 11 characters, leaving
  // "b.x".
  const std::string ext = extension(name);
  name.resize(name.size() - ext.size());
  return name;
}

std::string dirname(std::string_view path) {
  path = StripTrailingSeparators(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return std::string();
  }
  if (slash == 0) {
    return "/";
  }
  return std::string(path.substr(0, slash));
}

}  // namespace kit::path
