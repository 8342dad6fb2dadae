#pragma once
// How long a marker's text may be: it is a name shown on the timeline and in the
// marker list; the change log neither stores nor reads a longer one.

#include <cstddef>

namespace CL {

inline constexpr size_t kMaxMarkerTextBytes = 1024;

}  // namespace CL
