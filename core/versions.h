#pragma once
// Versions: a change log's version (two 16-bit parts, "3.4") and the version of a
// stored format (two 8-bit parts).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace cmn {

class QARNVersion {
 public:
  QARNVersion() = default;
  QARNVersion(uint16_t major, uint16_t minor) : m_major(major), m_minor(minor) {}

  // Reads "major.minor" (or "major"). A part that is not a number reads as 0, so a
  // stray file name never stops a folder scan; a part above 65535 throws
  // std::out_of_range.
  void SetWithString(std::string_view text);
  // "major.minor" in decimal.
  std::string GetAsString() const;

  uint16_t GetMajor() const { return m_major; }
  uint16_t GetMinor() const { return m_minor; }
  void SetMajor(uint16_t major) { m_major = major; }
  void SetMinor(uint16_t minor) { m_minor = minor; }

  // Major part first, then minor.
  friend auto operator<=>(const QARNVersion&, const QARNVersion&) = default;

 private:
  uint16_t m_major = 0;
  uint16_t m_minor = 0;
};

class FileVersion {
 public:
  FileVersion() = default;
  FileVersion(uint8_t major, uint8_t minor) : m_major(major), m_minor(minor) {}
  // Reads "major.minor" (or "major"); throws std::invalid_argument when a part is not
  // a number from 0 to 255.
  explicit FileVersion(std::string_view text);

  uint8_t GetMajor() const { return m_major; }
  uint8_t GetMinor() const { return m_minor; }
  std::string GetAsString() const;

  friend auto operator<=>(const FileVersion&, const FileVersion&) = default;

 private:
  uint8_t m_major = 1;
  uint8_t m_minor = 0;
};

}  // namespace cmn
