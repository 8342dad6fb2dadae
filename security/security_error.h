#pragma once
// Error types of the security library. No message ever carries key material,
// initial values or key file content: only paths, sizes and what is wrong.

#include "kit/errors.h"

namespace qarn_sec {

// A cipher, envelope or decipher-stream failure (bad sizes, short or truncated data).
class SecurityError : public kit::RuntimeError {
 public:
  using kit::RuntimeError::RuntimeError;
};

// The show key file is missing, unreadable, malformed or damaged.
class KeyFileError : public SecurityError {
 public:
  using SecurityError::SecurityError;
};

// Enciphered content did not decipher to what its reader expects: the key does not
// belong to this content, or the file is damaged.
class WrongKeyError : public SecurityError {
 public:
  using SecurityError::SecurityError;
};

}  // namespace qarn_sec
