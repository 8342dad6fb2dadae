#pragma once
// A read-only stream over a block of bytes the caller keeps alive, for handing
// downloaded content to the security library's stream routines without a copy.

#include <cstddef>
#include <istream>
#include <streambuf>

namespace qarn::networking {

class membuf : public std::streambuf {
 public:
  membuf(const char* data, std::size_t size) {
    char* begin = const_cast<char*>(data);  // never written through: no put area
    setg(begin, begin, begin + size);
  }
};

class memstream : private membuf, public std::istream {
 public:
  memstream(const char* data, std::size_t size) : membuf(data, size), std::istream(static_cast<membuf*>(this)) {}
};

}  // namespace qarn::networking
