/*
 * Stores numbers, counts and strings in little-endian order and reads them back from bytes in
 * memory. Signed and floating values travel as the unsigned bit pattern of their width. Each read
 * goes through Take, which checks the length left before moving the offset, so short input ends in
 * a FileFormatError. No type tags are stored, so reads must follow the order of the writes.
 */
#include "core/binary_io.h"

#include <bit>
#include <limits>

#include "kit/format.h"

namespace qarn::core {
namespace bin {

namespace {

template <typename T>
void WriteLittleEndian(std::ostream& out, T value) {
  char bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) {
    // Shifting makes the result independent of the machine's byte order: a 16-bit 0x1234 is stored
    // as 34 12.
    bytes[i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i) & 0xFF);
  }
  out.write(bytes, sizeof(T));
}

}  // namespace

void WriteU8(std::ostream& out, uint8_t value) { WriteLittleEndian(out, value); }
void WriteU16(std::ostream& out, uint16_t value) { WriteLittleEndian(out, value); }
void WriteU32(std::ostream& out, uint32_t value) { WriteLittleEndian(out, value); }
void WriteI32(std::ostream& out, int32_t value) { WriteLittleEndian(out, static_cast<uint32_t>(value)); }
void WriteU64(std::ostream& out, uint64_t value) { WriteLittleEndian(out, value); }
void WriteI64(std::ostream& out, int64_t value) { WriteLittleEndian(out, static_cast<uint64_t>(value)); }
void WriteF32(std::ostream& out, float value) { WriteU32(out, std::bit_cast<uint32_t>(value)); }
void WriteF64(std::ostream& out, double value) { WriteU64(out, std::bit_cast<uint64_t>(value)); }

void WriteCount(std::ostream& out, size_t count) {
  // Counts are stored in 32 bits; a larger one throws before anything is written instead of losing
  // its high bits.
  if (count > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error(kit::format("too many elements to store (%zu)", count));
  }
  WriteU32(out, static_cast<uint32_t>(count));
}

void WriteString(std::ostream& out, std::string_view text) {
  WriteCount(out, text.size());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace bin

namespace {

template <typename T>
T ReadLittleEndian(const uint8_t* bytes) {
  uint64_t value = 0;
  // Widened before the shift, since shifting an int by 32 or more is undefined.
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return static_cast<T>(value);
}

}  // namespace

void BinaryReader::Fail(const std::string& text) const {
  throw FileFormatError(kit::format("%s: %s (at byte %zu)", m_source.c_str(), text.c_str(), m_offset));
}

const uint8_t* BinaryReader::Take(size_t count, const char* what) {
  // Compared with what remains, not added to the offset, so a huge count cannot wrap round. On
  // failure the offset still points at the field's start, which Fail reports.
  if (count > Remaining()) {
    Fail(kit::format("truncated: %s needs %zu bytes, %zu remain", what, count, Remaining()));
  }
  const auto* start = reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_offset;
  m_offset += count;
  return start;
}

uint8_t BinaryReader::U8(const char* what) { return *Take(1, what); }
uint8_t BinaryReader::PeekU8(const char* what) {
  const uint8_t value = U8(what);
  --m_offset;
  return value;
}
uint16_t BinaryReader::U16(const char* what) { return ReadLittleEndian<uint16_t>(Take(2, what)); }
uint32_t BinaryReader::U32(const char* what) { return ReadLittleEndian<uint32_t>(Take(4, what)); }
int32_t BinaryReader::I32(const char* what) { return static_cast<int32_t>(U32(what)); }
uint64_t BinaryReader::U64(const char* what) { return ReadLittleEndian<uint64_t>(Take(8, what)); }
int64_t BinaryReader::I64(const char* what) { return static_cast<int64_t>(U64(what)); }
float BinaryReader::F32(const char* what) { return std::bit_cast<float>(U32(what)); }
double BinaryReader::F64(const char* what) { return std::bit_cast<double>(U64(what)); }

// The view points into the reader's bytes without copying and is valid only while they are.
std::string_view BinaryReader::Bytes(size_t count, const char* what) {
  const auto* start = Take(count, what);
  return {reinterpret_cast<const char*>(start), count};
}

std::string BinaryReader::String(const char* what) {
  const uint32_t length = U32(what);
  return std::string(Bytes(length, what));
}

uint32_t BinaryReader::Count(size_t minElementSize, const char* what) {
  const uint32_t count = U32(what);
  // Dividing avoids an overflowing product: with 10 bytes left and elements of at least 4, 10 / 4
  // = 2, so a count of 3 fails. A minimum size of 0 skips the check.
  if (minElementSize > 0 && count > Remaining() / minElementSize) {
    Fail(kit::format("corrupted count: %u %s cannot fit in the %zu bytes that remain", count, what, Remaining()));
  }
  return count;
}

}  // namespace qarn::core
