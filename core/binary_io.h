#pragma once
// Little-endian binary fields, written one by one (never raw structs, so padding and
// host byte order never reach a file), and a reader that checks every length and
// count against what remains of its input.

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/errors.h"

namespace qarn::core {

// A stored file or buffer that cannot be read: truncated, corrupted or of an unknown
// kind. The message names the file.
class FileFormatError : public kit::RuntimeError {
 public:
  using kit::RuntimeError::RuntimeError;
};

namespace bin {

void WriteU8(std::ostream& out, uint8_t value);
void WriteU16(std::ostream& out, uint16_t value);
void WriteU32(std::ostream& out, uint32_t value);
void WriteI32(std::ostream& out, int32_t value);
void WriteU64(std::ostream& out, uint64_t value);
void WriteI64(std::ostream& out, int64_t value);
void WriteF32(std::ostream& out, float value);
void WriteF64(std::ostream& out, double value);
// A u32 byte count followed by the bytes.
void WriteString(std::ostream& out, std::string_view text);
// A u32 element count; throws std::length_error when the count does not fit.
void WriteCount(std::ostream& out, size_t count);

}  // namespace bin

class BinaryReader {
 public:
  // `source` names the input in error messages (normally the file path).
  BinaryReader(std::string_view bytes, std::string source) : m_bytes(bytes), m_source(std::move(source)) {}

  uint8_t U8(const char* what);
  // The next byte, left in place.
  uint8_t PeekU8(const char* what);
  uint16_t U16(const char* what);
  uint32_t U32(const char* what);
  int32_t I32(const char* what);
  uint64_t U64(const char* what);
  int64_t I64(const char* what);
  float F32(const char* what);
  double F64(const char* what);
  std::string String(const char* what);
  std::string_view Bytes(size_t count, const char* what);
  // A u32 count of elements that occupy at least `minElementSize` bytes each; refused
  // when that many could not fit in what remains, so a corrupted count never makes a
  // huge allocation.
  uint32_t Count(size_t minElementSize, const char* what);

  size_t Offset() const { return m_offset; }
  size_t Remaining() const { return m_bytes.size() - m_offset; }
  bool AtEnd() const { return m_offset == m_bytes.size(); }
  const std::string& Source() const { return m_source; }

  // Throws FileFormatError "<source>: <text> (at byte <offset>)".
  [[noreturn]] void Fail(const std::string& text) const;

 private:
  const uint8_t* Take(size_t count, const char* what);

  std::string_view m_bytes;
  std::string m_source;
  size_t m_offset = 0;
};

}  // namespace qarn::core
