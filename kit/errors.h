#pragma once
// Error types of the utility library. Failures travel as exceptions carrying the
// system's message texts; there are no error codes.

#include <stdexcept>
#include <string>

namespace kit {

// Base of the library's run-time failures (I/O, missing features).
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or stream could not be opened, read or written.
class IoError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

// An operation this object does not offer (for example a base class without a score).
class NotImplementedError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

// A broken invariant found by a check inside the engine.
class KitAssertionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// "<file> line <n>: <call> failed: <error>", the message of a failed system call.
std::string CreateFailureMessage(const std::string& sourceFile, int line, const std::string& callText,
                                 const std::string& errorText);

}  // namespace kit
