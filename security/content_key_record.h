#pragma once
// The show's key record: the content key and the two fixed initial values, one for
// the show data and one for the change logs ("QARN0" files). It lives in the show
// key file (key_file.h). The key is never built into the program, never logged and
// never put into an error text; the record wipes its bytes when it goes away.

#include <cstdint>
#include <vector>

namespace qarn_sec {

// Which fixed initial value a "QARN0" file uses.
enum class ContentKind { ShowData, ChangeLog };

class ContentKeyRecord {
 public:
  // Throws SecurityError unless the key is 32 bytes and each initial value 16.
  ContentKeyRecord(std::vector<std::uint8_t> key, std::vector<std::uint8_t> showDataInitialValue,
                   std::vector<std::uint8_t> changeLogInitialValue);
  ContentKeyRecord(const ContentKeyRecord&) = default;
  ContentKeyRecord& operator=(const ContentKeyRecord&);
  ContentKeyRecord(ContentKeyRecord&&) noexcept;
  ContentKeyRecord& operator=(ContentKeyRecord&&) noexcept;
  ~ContentKeyRecord();

  // A fresh record from the strong random generator (a new show's key).
  static ContentKeyRecord CreateRandom();

  const std::vector<std::uint8_t>& GetKey() const { return m_key; }
  const std::vector<std::uint8_t>& GetShowDataInitialValue() const { return m_showDataInitialValue; }
  const std::vector<std::uint8_t>& GetChangeLogInitialValue() const { return m_changeLogInitialValue; }
  const std::vector<std::uint8_t>& GetInitialValue(ContentKind kind) const;

  bool operator==(const ContentKeyRecord&) const = default;

 private:
  void Wipe_();

  std::vector<std::uint8_t> m_key;
  std::vector<std::uint8_t> m_showDataInitialValue;
  std::vector<std::uint8_t> m_changeLogInitialValue;
};

}  // namespace qarn_sec
