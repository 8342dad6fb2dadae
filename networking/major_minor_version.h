#pragma once

namespace qarn::networking {

// A version of two numbers, major then minor.
template <typename T>
struct MajorMinorVersion {
  T major = 0;
  T minor = 0;
  bool operator==(const MajorMinorVersion&) const = default;
};

}  // namespace qarn::networking
