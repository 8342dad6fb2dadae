#pragma once
// Re-encoding of a served file from the storage type it is served in to the one it is
// stored in locally. Types are exact texts: "NONE", "QARN0", "QARN1" (layouts in
// security/crypt.h).
//
//   served "NONE"   the content as is.
//   served "QARN1"  the five-byte lead-in "QARN1", then the security library's
//                   "QARN1" envelope: 21 bytes longer than the content. The lead-in
//                   is checked, so an error page served with a success status is
//                   refused instead of being deciphered into garbage.
//   served "QARN0"  not accepted.
//
//   stored "NONE"   the content; "QARN0" enciphered with the key and the fixed
//                   initial value (as long as the content); "QARN1" enciphered with
//                   the key and the initial value, 16 bytes longer; only with a key.
//
// Qt-free; thread-safe (no shared state).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qarn::networking {

// Checks both types before anything is fetched, so an impossible request never costs
// a download. Throws std::invalid_argument "Unknown EType on source<type>",
// "No Key Given For decoding." or "Unknown Destination EType." (also for "QARN1"
// without a key).
void CheckStorageTypes(const std::string& sourceType, std::span<const uint8_t> sourceKey,
                       const std::string& destinationType, std::span<const uint8_t> key);

// The bytes to store for a served file. Throws as CheckStorageTypes does, and
// qarn_sec::SecurityError for a served "QARN1" file that is too short, lacks its
// lead-in or cannot be deciphered or enciphered with the given key material.
std::vector<uint8_t> RecodeServedFile(std::span<const uint8_t> served, const std::string& sourceType,
                                      std::span<const uint8_t> sourceKey, const std::string& destinationType,
                                      std::span<const uint8_t> key, std::span<const uint8_t> initialValue);

// The served form of content, as the show server stores it ("NONE" or "QARN1"): for
// tools and tests that play the server's part.
std::vector<uint8_t> MakeServedFile(std::span<const uint8_t> content, const std::string& servedType,
                                    std::span<const uint8_t> key);

}  // namespace qarn::networking
