#include "app/osc/codec/osc_param.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace qarn::osc {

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

std::string readOscString(const uint8_t* data, size_t size, size_t& used) {
  std::string value;
  size_t p = 0;
  // A string that runs to the end of the datagram has no terminator within it.
  while (p < size && data[p] != 0) {
    value.push_back(static_cast<char>(data[p]));
    ++p;
  }
  if (p >= size) {
    throw std::runtime_error("OSC string is larger than buffer during read of null terminator.");
  }
  for (size_t q = p + 1; q % 4 != 0; ++q) {
    if (q >= size) {
      throw std::runtime_error("The OSC string " + value + " is larger than buffer while zero padding.");
    }
    if (data[q] != 0) {
      throw std::runtime_error("The OSC string " + value +
                               " does not contain proper pad to extend the string to a multiple of 4.");
    }
  }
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
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
}

void appendOscFloat32(std::string& out, float value) { appendOscInt32(out, std::bit_cast<int32_t>(value)); }

namespace {

uint32_t readBigEndian32(const uint8_t* data, size_t size, size_t& used, const char* typeName) {
  if (size < 4) {
    throw std::runtime_error(std::string("Cannot read OSC Param of type ") + typeName + " in less than four bytes.");
  }
  used = 4;
  return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | uint32_t{data[3]};
}

}  // namespace

std::string OscParam::toString() const { throw std::runtime_error("Parameter does not convert to string."); }

int32_t OscParam::toInt32() const { throw std::runtime_error("Parameter does not convert to int32."); }

float OscParam::toFloat32() const { throw std::runtime_error("Parameter does not convert to float32."); }

OscInt32::OscInt32(const uint8_t* data, size_t size, size_t& used)
    : OscParam(OscInt32Type), value(static_cast<int32_t>(readBigEndian32(data, size, used, "int32"))) {}

std::string OscInt32::toString() const { return std::to_string(value); }

OscFloat32::OscFloat32(const uint8_t* data, size_t size, size_t& used)
    : OscParam(OscFloat32Type), value(std::bit_cast<float>(readBigEndian32(data, size, used, "float32"))) {}

std::string OscFloat32::toString() const {
  char text[64];
  // Large values need up to 39 digits before the point; 64 always holds "%f".
  const int n = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

OscString::OscString(const uint8_t* data, size_t size, size_t& used)
    : OscParam(OscStringType), value(readOscString(data, size, used)) {}

}  // namespace qarn::osc
