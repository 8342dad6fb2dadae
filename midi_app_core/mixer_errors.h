#pragma once
// Failures of the mixer settings file.

#include <string>

#include "kit/errors.h"

// The file cannot be opened, read or written.
class MixerIoError : public kit::IoError {
 public:
  explicit MixerIoError(const std::string& message) : kit::IoError(message) {}
};

// The file's content is malformed.
class MixerInvalidFileError : public MixerIoError {
 public:
  explicit MixerInvalidFileError(const std::string& message) : MixerIoError(message) {}
};
