/*
 * Keeps a content key with its two initial values and wipes them whenever they are replaced or
 * destroyed. The public constructor checks the sizes, and CreateRandom goes through it too.
 */
#include "security/content_key_record.h"

#include "kit/format.h"
#include "security/crypt.h"
#include "security/security_error.h"
#include "security/two_fish_cipher.h"

namespace qarn_sec {
namespace {

void WipeVector(std::vector<std::uint8_t>& bytes) {
  // Comes before clear, which would leave the bytes in the buffer and set the size to 0.
  Wipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

ContentKeyRecord::ContentKeyRecord(std::vector<std::uint8_t> key, std::vector<std::uint8_t> showDataInitialValue,
                                   std::vector<std::uint8_t> changeLogInitialValue)
    : m_key(std::move(key)),
      m_showDataInitialValue(std::move(showDataInitialValue)),
      m_changeLogInitialValue(std::move(changeLogInitialValue)) {
  if (m_key.size() != kKeySize || m_showDataInitialValue.size() != kInitialValueSize ||
      m_changeLogInitialValue.size() != kInitialValueSize) {
    // The destructor does not run when a constructor throws, so the members are wiped by hand.
    Wipe_();
    throw SecurityError(
        kit::format("A key record holds a %zu-byte key and two %zu-byte initial values.", kKeySize, kInitialValueSize));
  }
}

ContentKeyRecord& ContentKeyRecord::operator=(const ContentKeyRecord& other) {
  // Without this check, assigning a record to itself would wipe the key it is about to copy.
  if (this != &other) {
    // Copying may allocate a new buffer and free the old one with the key still in it.
    Wipe_();
    m_key = other.m_key;
    m_showDataInitialValue = other.m_showDataInitialValue;
    m_changeLogInitialValue = other.m_changeLogInitialValue;
  }
  return *this;
}

// Moving a vector hands its buffer over, so no copy is left to wipe.
ContentKeyRecord::ContentKeyRecord(ContentKeyRecord&& other) noexcept = default;

ContentKeyRecord& ContentKeyRecord::operator=(ContentKeyRecord&& other) noexcept {
  if (this != &other) {
    // The move drops this record's own buffers, so they are wiped first.
    Wipe_();
    m_key = std::move(other.m_key);
    m_showDataInitialValue = std::move(other.m_showDataInitialValue);
    m_changeLogInitialValue = std::move(other.m_changeLogInitialValue);
  }
  return *this;
}

ContentKeyRecord::~ContentKeyRecord() { Wipe_(); }

void ContentKeyRecord::Wipe_() {
  WipeVector(m_key);
  WipeVector(m_showDataInitialValue);
  WipeVector(m_changeLogInitialValue);
}

ContentKeyRecord ContentKeyRecord::CreateRandom() {
  return ContentKeyRecord(GenerateRandomVector(kKeySize), GenerateRandomVector(kInitialValueSize),
                          GenerateRandomVector(kInitialValueSize));
}

const std::vector<std::uint8_t>& ContentKeyRecord::GetInitialValue(ContentKind kind) const {
  // Any kind other than ShowData gets the change log's value.
  return kind == ContentKind::ShowData ? m_showDataInitialValue : m_changeLogInitialValue;
}

}  // namespace qarn_sec
