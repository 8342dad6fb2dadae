/*
 * Turns show content into the bytes kept on disk and back again. Reading loads the whole file,
 * compares its first bytes with the caller's magic, then either copies it unchanged or deciphers a
 * copy and compares the magic a second time. Writing checks the magic first, copies or enciphers
 * the content in memory, and touches the file last. The functions share no state: key and initial
 * value come from the key record on each call.
 */
#include "security/storage.h"

#include <algorithm>
#include <stdexcept>

#include "kit/errors.h"
#include "kit/format.h"
#include "security/atomic_file.h"
#include "security/crypt.h"
#include "security/security_error.h"
#include "security/two_fish_cipher.h"

namespace qarn_sec {
namespace {

// Show data and change logs are small; this only stops a wrong path (a song file, a
// device) from being pulled into memory.
constexpr std::uint64_t kMaxContentFileSize = 1ULL << 30;

// The size test must come first, because std::equal reads magic.size() bytes without knowing where
// `bytes` ends. The cast matters where char is signed: a magic byte 0x89 would otherwise compare
// as -119 against 137.
bool BeginsWith(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Stands for a missing key: OpenStoredContent reads an empty key as a show without one.
std::span<const std::uint8_t> NoBytes() { return {}; }

}  // namespace

// Matching is case-sensitive and untrimmed, so "none" gives nullopt.
std::optional<StorageType> ParseStorageType(std::string_view text) {
  if (text == "NONE")
    return StorageType::None;
  if (text == "QARN0")
    return StorageType::Qarn0;
  if (text == "QARN1")
    return StorageType::Qarn1;
  return std::nullopt;
}

const char* StorageTypeName(StorageType type) {
  switch (type) {
    case StorageType::None:
      return "NONE";
    case StorageType::Qarn0:
      return "QARN0";
    case StorageType::Qarn1:
      return "QARN1";
  }
  // Reached for a value outside the enumerators, such as a cast integer.
  return "";
}

// QARN1 carries its initial value in front of the content, so 1000 content bytes take 1016. QARN0
// gets the value from the key record and keeps the length.
std::int64_t StoredOverhead(StorageType type) {
  return type == StorageType::Qarn1 ? static_cast<std::int64_t>(kInitialValueSize) : 0;
}

// Bytes shorter than the magic, even none at all, count as Enciphered, so a caller has to check
// the length itself.
ContentForm DecideContentForm(std::span<const std::uint8_t> firstBytes, std::string_view plainMagic) {
  return BeginsWith(firstBytes, plainMagic) ? ContentForm::Plain : ContentForm::Enciphered;
}

std::vector<std::uint8_t> OpenStoredContent(std::span<const std::uint8_t> stored, std::string_view plainMagic,
                                            std::span<const std::uint8_t> key,
                                            std::span<const std::uint8_t> initialValue, std::string_view name) {
  const std::string nameText(name);
  if (DecideContentForm(stored, plainMagic) == ContentForm::Plain) {
    return {stored.begin(), stored.end()};
  }
  // Deciphering keeps the length, so these bytes could not begin with the magic under any key.
  // Testing this before the key reports an empty file as too short, not as enciphered.
  if (stored.size() < plainMagic.size()) {
    throw SecurityError(kit::format("The file %s is too short to hold its content.", nameText.c_str()));
  }
  if (key.empty()) {
    throw SecurityError(kit::format("The file %s is enciphered and the show has no key.", nameText.c_str()));
  }
  // The cipher works in place, so it gets a copy and the caller's bytes stay as they are.
  std::vector<std::uint8_t> content(stored.begin(), stored.end());
  TwoFishCipher cipher(key, initialValue);
  cipher.Decrypt(content.data(), content.size());
  if (!BeginsWith(content, plainMagic)) {
    // Has to precede the throw, since unwinding frees the vector.
    Wipe(content.data(), content.size());
    throw WrongKeyError(
        kit::format("The file %s cannot be deciphered with this show's key: "
                    "it belongs to another show or is damaged.",
                    nameText.c_str()));
  }
  return content;
}

std::vector<std::uint8_t> SealContent(std::span<const std::uint8_t> content, std::string_view plainMagic,
                                      StorageType type, std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> initialValue) {
  if (!BeginsWith(content, plainMagic)) {
    throw std::invalid_argument("Content to store must begin with its format's magic.");
  }
  switch (type) {
    case StorageType::None:
      return {content.begin(), content.end()};
    case StorageType::Qarn0: {
      std::vector<std::uint8_t> stored(content.begin(), content.end());
      TwoFishCipher cipher(key, initialValue);
      cipher.Encrypt(stored.data(), stored.size());
      return stored;
    }
    // Leaves the switch for the throw below.
    case StorageType::Qarn1:
      break;
  }
  throw std::invalid_argument("Show data and change logs are stored \"NONE\" or \"QARN0\".");
}

std::vector<std::uint8_t> ReadContentFile(const std::string& path, std::string_view plainMagic,
                                          const ContentKeyRecord* keys, ContentKind kind) {
  const std::string text = ReadWholeFile(path, kMaxContentFileSize);
  // Views the buffer of `text`, which must outlive it; the returned vector is a copy.
  const std::span<const std::uint8_t> stored(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (keys == nullptr) {
    return OpenStoredContent(stored, plainMagic, NoBytes(), NoBytes(), path);
  }
  return OpenStoredContent(stored, plainMagic, keys->GetKey(), keys->GetInitialValue(kind), path);
}

void WriteContentFile(const std::string& path, std::span<const std::uint8_t> content, std::string_view plainMagic,
                      StorageType type, const ContentKeyRecord* keys, ContentKind kind) {
  // Guards the dereference of `keys` below, before anything is written.
  if (type != StorageType::None && keys == nullptr) {
    throw SecurityError(kit::format("The file %s cannot be enciphered: the show has no key.", path.c_str()));
  }
  const std::vector<std::uint8_t> stored =
      type == StorageType::None ? SealContent(content, plainMagic, type, NoBytes(), NoBytes())
                                : SealContent(content, plainMagic, type, keys->GetKey(), keys->GetInitialValue(kind));
  WriteFileAtomically(path, stored, 0666);
}

}  // namespace qarn_sec
