#pragma once
// The show key file: the show's key record, kept in the show folder (the key path)
// as JSON with hexadecimal values, readable by its owner only (mode 0600):
//
//   {"format": 1, "cipher": "twofish-256-cfb", "key": "<64 hex digits>",
//    "showDataInitialValue": "<32 hex digits>", "changeLogInitialValue": "<32 hex digits>",
//    "check": "<16 hex digits>"}
//
// "check" is the start of a SHA-256 digest over the three values: a key file whose
// values were mistyped, cut short or mixed from two shows is refused on reading
// instead of deciphering everything into garbage. That content was enciphered with
// the key at hand is checked by the content readers (storage.h).
//
// Error texts name the path and the field that is wrong, never a value.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "security/content_key_record.h"

namespace qarn_sec {

inline constexpr const char* kKeyFileName = "showkey.json";

// The key path of a show folder.
std::string KeyPathForShow(const std::string& showDirectory);

// The key record lookup: reads and checks the key file at the key path. Throws
// KeyFileError when it is missing, unreadable, not a regular file (a FIFO is refused,
// never waited on), not owned by the effective user, writable by others than its
// owner (group or world) or not a valid key file. Logs one warning per key path,
// mode and process when others can read it. On a file system that keeps no file modes
// (FAT, exFAT: security/private_file.h) the mode is the mount's and chmod cannot change
// it: a key open to others is used there, with that warning saying so and how the
// mount keeps it private. The checks are made on the opened file.
std::unique_ptr<ContentKeyRecord> GetContentKeyRecord(const std::string& keyPath);
// The same with the owner the file must have.
std::unique_ptr<ContentKeyRecord> GetContentKeyRecord(const std::string& keyPath, uid_t owner);

// The lookup's checks, for a caller that tells the user itself: throws as the lookup
// does, else returns what the warning would say (empty when the key is private). The
// lookups of this process then leave that warning out.
std::string CheckKeyFile(const std::string& keyPath);

// The same check on key file text; `keyPath` only names the file in error texts.
ContentKeyRecord ParseKeyFile(std::string_view text, const std::string& keyPath);

// Writes the record to the key path (temporary file of mode 0600, then renamed).
// By default an existing key file is kept and KeyFileError thrown: replacing a
// show's key makes everything enciphered with it unreadable.
enum class KeyFileWrite { CreateNew, Replace };
void WriteKeyFile(const std::string& keyPath, const ContentKeyRecord& record,
                  KeyFileWrite mode = KeyFileWrite::CreateNew);

}  // namespace qarn_sec
