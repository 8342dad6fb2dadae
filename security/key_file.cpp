#include "security/key_file.h"

#include <fcntl.h>
#include <gcrypt.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/hex.h"
#include "kit/json_tree.h"
#include "kit/path.h"
#include "security/atomic_file.h"
#include "security/private_file.h"
#include "security/security_error.h"
#include "security/two_fish_cipher.h"

namespace qarn_sec {
namespace {

constexpr int kFormat = 1;
constexpr const char* kCipher = "twofish-256-cfb";
constexpr std::size_t kCheckSize = 8;
constexpr std::uint64_t kMaxKeyFileSize = kit::kMaxSecretFileSize;

// A std::string that wipes itself: key file text holds the key in hex.
class SecretText {
 public:
  explicit SecretText(std::string text) : m_text(std::move(text)) {}
  ~SecretText() { Wipe(m_text.data(), m_text.size()); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  std::string& str() { return m_text; }

 private:
  std::string m_text;
};

std::vector<std::uint8_t> CheckValue(const ContentKeyRecord& record) {
  InitCrypto();
  std::vector<std::uint8_t> input;
  const std::string_view label = "qarn show key check";
  input.insert(input.end(), label.begin(), label.end());
  for (const auto* part : {&record.GetKey(), &record.GetShowDataInitialValue(), &record.GetChangeLogInitialValue()}) {
    input.insert(input.end(), part->begin(), part->end());
  }
  std::array<std::uint8_t, 32> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), input.data(), input.size());
  Wipe(input.data(), input.size());
  return {digest.begin(), digest.begin() + kCheckSize};
}

void AppendHex(std::string& out, const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
}

// The top level of a key file, collected by RapidJSON's SAX reader. Values of other
// kinds and anything nested are skipped, so later formats may add members.
// (The DOM parser is not used: its value stack does pointer arithmetic on a null
// pointer that the undefined-behaviour sanitizer rightly reports.)
class TopLevel : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TopLevel> {
 public:
  bool Default() {
    m_key.clear();
    return true;
  }
  bool Int(int value) {
    if (m_depth == 1 && !m_key.empty()) {
      m_ints[m_key] = value;
    }
    return Default();
  }
  bool Uint(unsigned value) { return value <= 0x7FFFFFFF ? Int(static_cast<int>(value)) : OutOfRange(); }
  bool Int64(std::int64_t) { return OutOfRange(); }
  bool Uint64(std::uint64_t) { return OutOfRange(); }
  // Integers beyond 64 bits arrive as doubles.
  bool Double(double value) { return value >= -2147483648.0 && value <= 2147483647.0 ? Default() : OutOfRange(); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (m_depth == 1 && !m_key.empty()) {
      m_strings[m_key] = std::string_view(text, length);  // points into the wiped buffer
    }
    return Default();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    m_key = m_depth == 1 ? std::string(text, length) : std::string();
    return true;
  }
  bool StartObject() {
    if (m_depth == 0) {
      m_isObject = true;
    }
    ++m_depth;
    return Default();
  }
  bool EndObject(rapidjson::SizeType) {
    --m_depth;
    return Default();
  }
  bool StartArray() {
    ++m_depth;
    return Default();
  }
  bool EndArray(rapidjson::SizeType) {
    --m_depth;
    return Default();
  }

  // A number too large for the reader (a member that holds one is not an int).
  bool OutOfRange() {
    if (m_depth == 1 && !m_key.empty()) {
      m_outOfRange.insert(m_key);
    }
    return Default();
  }

  bool IsObject() const { return m_isObject; }
  bool IsOutOfRange(const std::string& key) const { return m_outOfRange.count(key) != 0; }
  std::optional<int> GetInt(const std::string& key) const {
    const auto it = m_ints.find(key);
    return it == m_ints.end() ? std::nullopt : std::optional<int>(it->second);
  }
  std::optional<std::string_view> GetString(const std::string& key) const {
    const auto it = m_strings.find(key);
    return it == m_strings.end() ? std::nullopt : std::optional<std::string_view>(it->second);
  }

 private:
  int m_depth = 0;
  bool m_isObject = false;
  std::string m_key;
  std::map<std::string, int> m_ints;
  std::map<std::string, std::string_view> m_strings;
  std::set<std::string> m_outOfRange;
};

std::vector<std::uint8_t> HexField(const TopLevel& root, const char* field, std::size_t size,
                                   const std::string& keyPath) {
  const auto text = root.GetString(field);
  if (!text) {
    throw KeyFileError(kit::format("The show key file %s has no \"%s\" text.", keyPath.c_str(), field));
  }
  const std::size_t length = text->size();
  if (length != size * 2) {
    throw KeyFileError(kit::format("The show key file %s has a \"%s\" of the wrong length (%zu hex digits, not %zu).",
                                   keyPath.c_str(), field, length, size * 2));
  }
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    const int high = kit::HexDigitValue((*text)[2 * i]);
    const int low = kit::HexDigitValue((*text)[2 * i + 1]);
    if (high < 0 || low < 0) {
      Wipe(bytes.data(), bytes.size());
      throw KeyFileError(
          kit::format("The show key file %s has a \"%s\" that is not hexadecimal.", keyPath.c_str(), field));
    }
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

// Every content file of a show looks its key up, so the same warning would be
// written once per file: once per key file and mode is enough.
bool FirstWarningFor(const std::string& keyPath, unsigned mode) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, unsigned>> warned;
  std::scoped_lock lock(mutex);
  return warned.emplace(keyPath, mode).second;
}

}  // namespace

std::string KeyPathForShow(const std::string& showDirectory) { return kit::path::Join(showDirectory, kKeyFileName); }

ContentKeyRecord ParseKeyFile(std::string_view text, const std::string& keyPath) {
  // Parsed in place so that the key's hex text exists only in this wiped buffer.
  // A damaged file nested thousands deep must not exhaust the stack: refused before
  // the reader, which recurses once per level. (Its iterative mode is not used: its
  // state stack does the same null-pointer arithmetic as the DOM parser.)
  if (kit::JsonNestsDeeperThan(text)) {
    throw KeyFileError(kit::format("The show key file %s is not valid JSON (nested deeper than %zu levels).",
                                   keyPath.c_str(), kit::kMaxJsonDepth));
  }
  SecretText buffer{std::string(text)};
  TopLevel document;
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(buffer.str().data());
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseInsituFlag>(stream, document);
  if (result.IsError()) {
    // The parser's message and offset describe the syntax, not the content.
    throw KeyFileError(kit::format("The show key file %s is not valid JSON (%s at offset %zu).", keyPath.c_str(),
                                   rapidjson::GetParseError_En(result.Code()), result.Offset()));
  }
  if (!document.IsObject()) {
    throw KeyFileError(kit::format("The show key file %s does not hold a JSON object.", keyPath.c_str()));
  }
  const auto format = document.GetInt("format");
  if (!format && document.IsOutOfRange("format")) {
    throw KeyFileError(
        kit::format("The show key file %s has a \"format\" number out of range; this program reads format %d.",
                    keyPath.c_str(), kFormat));
  }
  if (!format) {
    throw KeyFileError(kit::format("The show key file %s has no \"format\" number.", keyPath.c_str()));
  }
  if (*format != kFormat) {
    throw KeyFileError(kit::format("The show key file %s has format %d; this program reads format %d.", keyPath.c_str(),
                                   *format, kFormat));
  }
  if (document.GetString("cipher") != std::optional<std::string_view>(kCipher)) {
    throw KeyFileError(kit::format("The show key file %s does not name the cipher \"%s\".", keyPath.c_str(), kCipher));
  }
  ContentKeyRecord record(HexField(document, "key", kKeySize, keyPath),
                          HexField(document, "showDataInitialValue", kInitialValueSize, keyPath),
                          HexField(document, "changeLogInitialValue", kInitialValueSize, keyPath));
  if (HexField(document, "check", kCheckSize, keyPath) != CheckValue(record)) {
    throw KeyFileError(
        kit::format("The show key file %s is damaged: its check value does not match its key.", keyPath.c_str()));
  }
  return record;
}

namespace {

// The key file read and checked as every reader checks it; `note` gets what its mode
// leaves open (empty when it is private) and `mode` its mode.
std::unique_ptr<ContentKeyRecord> ReadKeyFile(const std::string& keyPath, uid_t owner, std::string& note,
                                              unsigned& mode) {
  // The checks look at the file that is read, not at the name: a file swapped in
  // between a look and the read cannot slip through. Non-blocking, so a FIFO put
  // there cannot hold the open.
  // The size is checked as the file is read, after its owner and mode.
  const kit::OpenedFile file(keyPath, std::numeric_limits<std::uint64_t>::max());
  using Refusal = kit::OpenedFile::Refusal;
  switch (file.refusal()) {
    case Refusal::None:
      break;
    case Refusal::CannotOpen:
      throw KeyFileError(kit::format("The show key file cannot be read. Cannot open %s: %s.", keyPath.c_str(),
                                     std::strerror(file.error())));
    case Refusal::CannotStat:
      throw KeyFileError(kit::format("The show key file cannot be read. Cannot read %s: %s.", keyPath.c_str(),
                                     std::strerror(file.error())));
    case Refusal::Folder:
    case Refusal::NotRegular:
    case Refusal::TooLarge:
      throw KeyFileError(kit::format("The show key file %s is not a regular file; it is not used.", keyPath.c_str()));
  }
  const int fd = file.fd();
  const struct stat& info = file.info();
  // Whoever owns or can write the key file can swap the show's key; whoever can read
  // it can decipher the show.
  if (info.st_uid != owner) {
    throw KeyFileError(
        kit::format("The show key file %s belongs to another user (uid %u); it is not used. Only its owner's copy is "
                    "trusted.",
                    keyPath.c_str(), static_cast<unsigned>(info.st_uid)));
  }
  mode = info.st_mode & 07777;
  // Where the mount sets every file's mode, chmod cannot close it: used, and said.
  const std::string noModes = (mode & 066) != 0 ? FileSystemWithoutModes(fd) : std::string();
  if (!noModes.empty()) {
    note = NoPrivateModeNote("The show key file " + keyPath, noModes, mode);
  } else if ((mode & 022) != 0) {
    throw KeyFileError(
        kit::format("The show key file %s can be changed by other users (mode %04o); it is not used. Make it private "
                    "with chmod 600.",
                    keyPath.c_str(), mode));
  } else if ((mode & 044) != 0) {
    note = kit::format("The show key file %s can be read by other users (mode %04o). Make it private with chmod 600.",
                       keyPath.c_str(), mode);
  }
  std::string text;
  try {
    text = ReadOpenFile(fd, keyPath, kMaxKeyFileSize);
  } catch (const kit::IoError& error) {
    throw KeyFileError(kit::format("The show key file cannot be read. %s", error.what()));
  }
  SecretText secret(std::move(text));
  return std::make_unique<ContentKeyRecord>(ParseKeyFile(secret.str(), keyPath));
}

}  // namespace

std::unique_ptr<ContentKeyRecord> GetContentKeyRecord(const std::string& keyPath) {
  return GetContentKeyRecord(keyPath, ::geteuid());
}

std::unique_ptr<ContentKeyRecord> GetContentKeyRecord(const std::string& keyPath, uid_t owner) {
  std::string note;
  unsigned mode = 0;
  auto record = ReadKeyFile(keyPath, owner, note, mode);
  if (!note.empty() && FirstWarningFor(keyPath, mode)) {
    kit::WriteLine("WARNING: " + note);
  }
  return record;
}

std::string CheckKeyFile(const std::string& keyPath) {
  std::string note;
  unsigned mode = 0;
  ReadKeyFile(keyPath, ::geteuid(), note, mode);
  // Told by the caller: the readers of this process do not say it again.
  FirstWarningFor(keyPath, mode);
  return note;
}

void WriteKeyFile(const std::string& keyPath, const ContentKeyRecord& record, KeyFileWrite mode) {
  SecretText text{std::string()};
  std::string& out = text.str();
  out.reserve(512);  // one allocation, so no unwiped copy is left behind by growth
  out += kit::format("{\n  \"format\": %d,\n  \"cipher\": \"%s\",\n  \"key\": \"", kFormat, kCipher);
  AppendHex(out, record.GetKey());
  out += "\",\n  \"showDataInitialValue\": \"";
  AppendHex(out, record.GetShowDataInitialValue());
  out += "\",\n  \"changeLogInitialValue\": \"";
  AppendHex(out, record.GetChangeLogInitialValue());
  out += "\",\n  \"check\": \"";
  AppendHex(out, CheckValue(record));
  out += "\"\n}\n";
  try {
    WriteFileAtomically(keyPath, {reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}, 0600,
                        mode == KeyFileWrite::Replace ? Existing::Replace : Existing::Refuse);
  } catch (const kit::IoError& error) {
    throw KeyFileError(kit::format("The show key file cannot be written. %s", error.what()));
  }
}

}  // namespace qarn_sec
