/*
 * Holds the wire encoding that parsing and building share: big-endian 32-bit numbers, and strings
 * ended by a zero and padded to a multiple of four. The readers check the remaining size before
 * touching bytes, throw std::runtime_error on bad input and report the bytes taken through used;
 * the writers append to a string. Received arguments are kept as typed values, which the
 * conversion methods check before returning.
 */
#include "app/osc/codec/osc_param.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qarn::osc {

// An unknown tag gives OscUnknown rather than an exception, leaving the caller to decide; the
// reverse mapping below throws.
OscParamType oscTypeFromTag(char tag) {
  switch (tag) {
    case 'i':
      return OscInt32Type;
    case 'f':
      return OscFloat32Type;
    case 's':
      return OscStringType;
    case 'b':
      return OscBlobType;
    default:
      return OscUnknown;
  }
}

char oscTagFromType(int32_t type) {
  switch (type) {
    case OscInt32Type:
      return 'i';
    case OscFloat32Type:
      return 'f';
    case OscStringType:
      return 's';
    case OscBlobType:
      return 'b';
    default:
      throw std::runtime_error("Unknown OSC Param Type has no character representation.");
  }
}

int32_t oscTruncateToInt32(double value) {
  // Compared before truncating: the bounds are exact in double, and NaN fails both.
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    throw std::runtime_error("OSC argument out of range.");
  }
  return static_cast<int32_t>(value);
}

std::string_view readOscString(const uint8_t* data, size_t size, size_t& used) {
  // A string that runs to the end of the datagram has no terminator within it.
  const void* zero = size == 0 ? nullptr : std::memchr(data, 0, size);
  const size_t p = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  const std::string_view value(reinterpret_cast<const char*>(data), p);
  if (p >= size) {
    throw std::runtime_error("OSC string is larger than buffer during read of null terminator.");
  }
  // Checks each padding byte up to the next multiple of four. This also proves that used never
  // exceeds size, so a caller can subtract it from the bytes left without wrapping.
  for (size_t q = p + 1; q % 4 != 0; ++q) {
    if (q >= size) {
      throw std::runtime_error("The OSC string " + std::string(value) + " is larger than buffer while zero padding.");
    }
    if (data[q] != 0) {
      throw std::runtime_error("The OSC string " + std::string(value) +
                               " does not contain proper pad to extend the string to a multiple of 4.");
    }
  }
  // The terminator always counts: a length of 3 takes 4 bytes, a length of 4 takes 8.
  used = (p / 4 + 1) * 4;
  return value;
}

void appendOscString(std::string& out, std::string_view value) {
  out.append(value);
  const size_t padded = (value.size() / 4 + 1) * 4;
  out.append(padded - value.size(), '\0');
}

void appendOscInt32(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Highest byte first, whatever the host's byte order; working on the unsigned copy keeps the
  // shifts free of sign extension.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
}

// Sends the float's bit pattern, not its converted value: 1.0 goes out as 3F 80 00 00.
void appendOscFloat32(std::string& out, float value) { appendOscInt32(out, std::bit_cast<int32_t>(value)); }

namespace {

uint32_t readBigEndian32(const uint8_t* data, size_t size, size_t& used, const char* typeName) {
  if (size < 4) {
    throw std::runtime_error(std::string("Cannot read OSC Param of type ") + typeName + " in less than four bytes.");
  }
  used = 4;
  // Each byte is widened to uint32_t before shifting, since a top byte of 0x80 or more would not
  // fit a signed int.
  return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | uint32_t{data[3]};
}

}  // namespace

std::string OscParam::toString() const {
  switch (type) {
    case OscInt32Type:
      return std::to_string(m_int);
    case OscFloat32Type: {
      char text[64];
      // Large values need up to 39 digits before the point; 64 always holds "%f".
      const int n = std::snprintf(text, sizeof text, "%f", static_cast<double>(m_float));
      return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    case OscStringType:
      return std::string(m_string);
    default:
      throw std::runtime_error("Parameter does not convert to string.");
  }
}

// Strict, unlike toFloat32: a float argument is refused rather than silently truncated.
int32_t OscParam::toInt32() const {
  if (type != OscInt32Type) {
    throw std::runtime_error("Parameter does not convert to int32.");
  }
  return m_int;
}

float OscParam::toFloat32() const {
  if (type == OscInt32Type) {
    // Integers are accepted as floats, but beyond 16777216 they may be rounded: 16777217 becomes
    // 16777216.
    return static_cast<float>(m_int);
  }
  if (type != OscFloat32Type) {
    throw std::runtime_error("Parameter does not convert to float32.");
  }
  return m_float;
}

OscInt32::OscInt32(const uint8_t* data, size_t size, size_t& used)
    : OscParam(OscInt32Type, static_cast<int32_t>(readBigEndian32(data, size, used, "int32")), 0, {}) {}

OscFloat32::OscFloat32(const uint8_t* data, size_t size, size_t& used)
    : OscParam(OscFloat32Type, 0, std::bit_cast<float>(readBigEndian32(data, size, used, "float32")), {}) {}

// The stored string is a view into the datagram, so it is valid only as long as those bytes are.
OscString::OscString(const uint8_t* data, size_t size, size_t& used)
    : OscParam(OscStringType, 0, 0, readOscString(data, size, used)) {}

void OscParams::push_back(const OscParam& param) {
  // Checked before anything is constructed, so a message with too many arguments throws instead of
  // writing past the storage.
  if (m_size == kCapacity) {
    throw std::runtime_error("OSC message has more arguments than supported.");
  }
  ::new (static_cast<void*>(m_storage + bytes())) OscParam(param);
  ++m_size;
}

}  // namespace qarn::osc
