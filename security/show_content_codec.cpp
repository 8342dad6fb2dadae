#include "security/show_content_codec.h"

#include <cstdint>
#include <span>
#include <vector>

#include "core/change_log.h"
#include "core/show_data.h"
#include "kit/format.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "security/storage.h"
#include "security/two_fish_cipher.h"

namespace qarn_sec {
namespace {

std::string_view MagicOf(qarn::core::ContentKind kind) {
  return kind == qarn::core::ContentKind::ShowData ? qarn_midi::ShowData::magic : CL::ChangeLog::magic;
}

ContentKind KindOf(qarn::core::ContentKind kind) {
  return kind == qarn::core::ContentKind::ShowData ? ContentKind::ShowData : ContentKind::ChangeLog;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Moves deciphered bytes into a string and wipes the vector they came in.
std::string ToText(std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  Wipe(bytes.data(), bytes.size());
  return text;
}

}  // namespace

std::string ShowContentCodec::Name() const {
  return StorageTypeName(m_writeForm == WriteForm::Enciphered ? StorageType::Qarn0 : StorageType::None);
}

std::string ShowContentCodec::Decode(qarn::core::ContentKind kind, std::string_view stored,
                                     const std::string& keyPath) const {
  const std::string_view magic = MagicOf(kind);
  const auto bytes = AsBytes(stored);
  // Content too short to be either form goes to the format's reader, whose error
  // names the file; asking for a key first would blame a missing key file instead.
  if (stored.size() < magic.size() || DecideContentForm(bytes, magic) == ContentForm::Plain) {
    return std::string(stored);
  }
  const auto keys = GetContentKeyRecord(keyPath);
  const char* what = kind == qarn::core::ContentKind::ShowData ? "show data" : "change log";
  try {
    auto content = OpenStoredContent(bytes, magic, keys->GetKey(), keys->GetInitialValue(KindOf(kind)), what);
    return ToText(content);
  } catch (const WrongKeyError&) {
    // The codec is not told the file's path; the key path is what tells the user
    // which show's key was tried.
    throw WrongKeyError(
        kit::format("The %s cannot be deciphered with the key in %s: it belongs to another show or is "
                    "damaged.",
                    what, keyPath.c_str()));
  }
}

std::string ShowContentCodec::Encode(qarn::core::ContentKind kind, std::string_view plain,
                                     const std::string& keyPath) const {
  const std::string_view magic = MagicOf(kind);
  if (m_writeForm == WriteForm::Plain) {
    auto stored = SealContent(AsBytes(plain), magic, StorageType::None, {}, {});
    return std::string(stored.begin(), stored.end());
  }
  const auto keys = GetContentKeyRecord(keyPath);
  auto stored =
      SealContent(AsBytes(plain), magic, StorageType::Qarn0, keys->GetKey(), keys->GetInitialValue(KindOf(kind)));
  return std::string(stored.begin(), stored.end());
}

std::shared_ptr<const qarn::core::ContentCodec> InstallShowContentCodec(WriteForm writeForm) {
  auto previous = qarn::core::GetContentCodec();
  qarn::core::SetContentCodec(std::make_shared<ShowContentCodec>(writeForm));
  return previous;
}

}  // namespace qarn_sec
