#pragma once
// Typed arguments of an OSC message and the byte-level readers and writers of
// the items they are made of (big-endian, every item a multiple of 4 bytes).
//
// Arguments are small values; a string argument is a view into the datagram it was
// read from, so parsing a message allocates nothing and the message lives no longer
// than its datagram's bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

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

// Reads one OSC string from [data, data + size); never reads at or beyond size. The
// result views the bytes. Throws std::runtime_error with the reason when the string
// is not complete.
std::string_view readOscString(const uint8_t* data, size_t size, size_t& used);
// Appends the bytes, a zero terminator and zero padding to a multiple of 4.
void appendOscString(std::string& out, std::string_view value);
void appendOscInt32(std::string& out, int32_t value);
void appendOscFloat32(std::string& out, float value);

class OscParam {
 public:
  OscParam() = default;

  // Decimal text of an int32, "%f" of a float32, the bytes of a string; otherwise
  // "Parameter does not convert to string.".
  std::string toString() const;
  // An int32 only; otherwise "Parameter does not convert to int32.".
  int32_t toInt32() const;
  // An int32 or a float32; otherwise "Parameter does not convert to float32.".
  float toFloat32() const;
  bool isNumber() const { return type == OscInt32Type || type == OscFloat32Type; }

  int32_t type = OscUnknown;

 protected:
  OscParam(int32_t type, int32_t intValue, float floatValue, std::string_view stringValue)
      : type(type), m_int(intValue), m_float(floatValue), m_string(stringValue) {}

  int32_t m_int = 0;
  float m_float = 0;
  std::string_view m_string;
};

// The three argument kinds. They add no data, so they copy into an OscParam whole.
class OscInt32 : public OscParam {
 public:
  explicit OscInt32(int32_t value) : OscParam(OscInt32Type, value, 0, {}) {}
  // Reads four bytes, most significant first.
  OscInt32(const uint8_t* data, size_t size, size_t& used);
};

class OscFloat32 : public OscParam {
 public:
  explicit OscFloat32(float value) : OscParam(OscFloat32Type, 0, value, {}) {}
  OscFloat32(const uint8_t* data, size_t size, size_t& used);
};

class OscString : public OscParam {
 public:
  // Views the text; it must outlive the argument.
  explicit OscString(std::string_view value) : OscParam(OscStringType, 0, 0, value) {}
  OscString(const uint8_t* data, size_t size, size_t& used);
};

static_assert(std::is_trivially_copyable_v<OscParam> && std::is_trivially_destructible_v<OscParam>);

// The arguments of one message, held inline: a remote command carries at most a few,
// and a datagram with more than kCapacity is refused rather than given a heap.
class OscParams {
 public:
  static constexpr size_t kCapacity = 16;

  OscParams() = default;
  // Only the arguments held are copied; the rest of the storage is never touched.
  OscParams(const OscParams& other) : m_size(other.m_size) { std::memcpy(m_storage, other.m_storage, bytes()); }
  OscParams& operator=(const OscParams& other) {
    m_size = other.m_size;
    std::memmove(m_storage, other.m_storage, bytes());
    return *this;
  }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const OscParam& operator[](size_t i) const { return begin()[i]; }
  const OscParam* begin() const { return std::launder(reinterpret_cast<const OscParam*>(m_storage)); }
  const OscParam* end() const { return begin() + m_size; }
  // Throws std::runtime_error "OSC message has more arguments than supported." when full.
  void push_back(const OscParam& param);

 private:
  size_t bytes() const { return m_size * sizeof(OscParam); }

  // Left uninitialised: a message is made for every datagram, and most use one or two.
  alignas(OscParam) unsigned char m_storage[kCapacity * sizeof(OscParam)];
  size_t m_size = 0;
};

}  // namespace qarn::osc
