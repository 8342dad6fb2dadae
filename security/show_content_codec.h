#pragma once
// The core library's content codec over the security library: show data and change
// logs are read plain or "QARN0" as their first bytes say, and written in the form
// the codec was made for. The show's key record is read from the key path only when
// enciphered content is met or written, so plain shows need no key file.
//
// Errors: qarn_sec::KeyFileError when the key file is missing or damaged,
// qarn_sec::WrongKeyError when enciphered content does not belong to the key. No
// error text carries key material.

#include <memory>
#include <string>
#include <string_view>

#include "core/content_codec.h"

namespace qarn_sec {

// How show data and change logs are stored when written.
enum class WriteForm { Plain, Enciphered };

class ShowContentCodec final : public qarn::core::ContentCodec {
 public:
  explicit ShowContentCodec(WriteForm writeForm) : m_writeForm(writeForm) {}

  // "QARN0" or "NONE": the storage type this codec writes.
  std::string Name() const override;
  std::string Decode(qarn::core::ContentKind kind, std::string_view stored, const std::string& keyPath) const override;
  std::string Encode(qarn::core::ContentKind kind, std::string_view plain, const std::string& keyPath) const override;

  WriteForm GetWriteForm() const { return m_writeForm; }

 private:
  WriteForm m_writeForm;
};

// Makes the codec the core library's process-wide content codec; every later read
// and write of show data and change logs goes through it. Returns the codec it
// replaced, so a caller that installs one for a while can put the old one back.
std::shared_ptr<const qarn::core::ContentCodec> InstallShowContentCodec(WriteForm writeForm);

}  // namespace qarn_sec
