#pragma once
// Typed arguments of an OSC message and the byte-level readers and writers of
// the items they are made of (big-endian, every item a multiple of 4 bytes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qarn::osc {

enum OscParamType : int32_t {
  OscUnknown = 0,
  OscInt32Type = 1,
  OscFloat32Type = 2,
  OscStringType = 3,
  OscBlobType = 4,
};

OscParamType oscTypeFromTag(char tag);
// Throws std::runtime_error for the unknown type and any code above the blob.
char oscTagFromType(int32_t type);

// Truncates a received number toward zero for a command that needs an integer.
// Non-finite values and values outside the int32 range are refused with
// "OSC argument out of range." rather than converted (that conversion is undefined).
int32_t oscTruncateToInt32(double value);

// Reads one OSC string from [data, data + size); never reads at or beyond size.
// Throws std::runtime_error with the reason when the string is not complete.
std::string readOscString(const uint8_t* data, size_t size, size_t& used);
// Appends the bytes, a zero terminator and zero padding to a multiple of 4.
void appendOscString(std::string& out, std::string_view value);
void appendOscInt32(std::string& out, int32_t value);
void appendOscFloat32(std::string& out, float value);

class OscParam {
 public:
  explicit OscParam(int32_t type) : type(type) {}
  virtual ~OscParam() = default;
  OscParam(const OscParam&) = delete;
  OscParam& operator=(const OscParam&) = delete;

  virtual std::string toString() const;
  virtual int32_t toInt32() const;
  virtual float toFloat32() const;

  const int32_t type;
};

class OscInt32 : public OscParam {
 public:
  explicit OscInt32(int32_t value) : OscParam(OscInt32Type), value(value) {}
  // Reads four bytes, most significant first.
  OscInt32(const uint8_t* data, size_t size, size_t& used);

  std::string toString() const override;
  int32_t toInt32() const override { return value; }
  float toFloat32() const override { return static_cast<float>(value); }

  int32_t value;
};

class OscFloat32 : public OscParam {
 public:
  explicit OscFloat32(float value) : OscParam(OscFloat32Type), value(value) {}
  OscFloat32(const uint8_t* data, size_t size, size_t& used);

  std::string toString() const override;
  float toFloat32() const override { return value; }

  float value;
};

class OscString : public OscParam {
 public:
  explicit OscString(std::string value) : OscParam(OscStringType), value(std::move(value)) {}
  OscString(const uint8_t* data, size_t size, size_t& used);

  std::string toString() const override { return value; }

  std::string value;
};

}  // namespace qarn::osc
