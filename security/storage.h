#pragma once
// Storage types and the show content files that are read enciphered or plain.
//
// Storage types, compared as exact texts: "NONE", "QARN0", "QARN1" (byte layouts in
// crypt.h). The show data and the change logs are stored "QARN0" or "NONE"; which
// one a file is, is decided by its contents: a plain file begins with its format's
// magic, anything else is taken as enciphered.
//
// A wrong key gives a clear error, not garbage: after deciphering, the content must
// begin with the magic too, or WrongKeyError is thrown. A key that is not the
// content's turns the magic into random bytes, so a 4-byte magic lets a wrong key
// through about once in four thousand million files, and then the format's own
// reader still checks every length. An enciphered file that happens to begin with
// the magic (equally rare) is read as plain and refused by that reader.
//
// "QARN1" files (the score archive, song audio) are read through the decipher
// streams (two_fish_cipher_stream.h) and TwoFishBlockDecrypt; their content (a tar
// archive, an Ogg stream) is checked by the reader of that format.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "security/content_key_record.h"

namespace qarn_sec {

enum class StorageType { None, Qarn0, Qarn1 };

// "NONE" -> None, "QARN0" -> Qarn0, "QARN1" -> Qarn1; anything else has no type.
std::optional<StorageType> ParseStorageType(std::string_view text);
const char* StorageTypeName(StorageType type);
// Stored bytes minus content bytes: 0, 0, 16.
std::int64_t StoredOverhead(StorageType type);

enum class ContentForm { Plain, Enciphered };

// Decides from a file's first bytes (at least the magic's length of them when the
// file has them) whether the content is plain or enciphered.
ContentForm DecideContentForm(std::span<const std::uint8_t> firstBytes, std::string_view plainMagic);

// The content of stored bytes, plain or "QARN0" as DecideContentForm finds. `name`
// names the file in error texts. Throws WrongKeyError when enciphered bytes do not
// decipher to the magic, SecurityError when they are enciphered and `key` is empty.
std::vector<std::uint8_t> OpenStoredContent(std::span<const std::uint8_t> stored, std::string_view plainMagic,
                                            std::span<const std::uint8_t> key,
                                            std::span<const std::uint8_t> initialValue, std::string_view name);

// The bytes to store for content in `type` (None or Qarn0). The content must begin
// with its magic, else a later read could not tell its form (std::invalid_argument).
std::vector<std::uint8_t> SealContent(std::span<const std::uint8_t> content, std::string_view plainMagic,
                                      StorageType type, std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> initialValue);

// File forms of the two above with the show's key record and the file kind's fixed
// initial value. `keys` may be null for a show without a key: plain files still
// read, enciphered ones fail with a clear error. Writing goes through a temporary
// file and a rename, so a failure leaves the old file as it was (kit::IoError).
std::vector<std::uint8_t> ReadContentFile(const std::string& path, std::string_view plainMagic,
                                          const ContentKeyRecord* keys, ContentKind kind);
void WriteContentFile(const std::string& path, std::span<const std::uint8_t> content, std::string_view plainMagic,
                      StorageType type, const ContentKeyRecord* keys, ContentKind kind);

}  // namespace qarn_sec
