#pragma once
// The seam through which stored show content is deciphered when read and enciphered
// when written. The core library itself stores plain content ("NONE"); the security
// library installs its own codec, which finds the show's key through the key path.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::core {

// Which kind of file a content belongs to: each kind has its own initial value.
enum class ContentKind { ShowData, ChangeLog };

class ContentCodec {
 public:
  virtual ~ContentCodec() = default;
  // The storage envelope this codec writes, such as "NONE".
  virtual std::string Name() const = 0;
  // Stored bytes to plain bytes; throws when the content cannot be deciphered.
  virtual std::string Decode(ContentKind kind, std::string_view stored, const std::string& keyPath) const = 0;
  // Plain bytes to the bytes to store.
  virtual std::string Encode(ContentKind kind, std::string_view plain, const std::string& keyPath) const = 0;
};

// Stores content as it is.
class PlainContentCodec final : public ContentCodec {
 public:
  std::string Name() const override { return "NONE"; }
  std::string Decode(ContentKind, std::string_view stored, const std::string&) const override {
    return std::string(stored);
  }
  std::string Encode(ContentKind, std::string_view plain, const std::string&) const override {
    return std::string(plain);
  }
};

// The process-wide codec; plain until another is installed. An empty pointer
// restores the plain codec.
void SetContentCodec(std::shared_ptr<const ContentCodec> codec);
std::shared_ptr<const ContentCodec> GetContentCodec();

// Reads a whole stored file and decodes it. Throws kit::IoError naming the file.
std::string ReadContentFile(const std::string& path, ContentKind kind, const std::string& keyPath);

// Encodes the content and writes it to a temporary file in the same folder, which
// then replaces `path`; on any failure the old file is untouched and the temporary
// file removed. Throws kit::IoError naming the file.
void WriteContentFile(const std::string& path, ContentKind kind, const std::string& keyPath, std::string_view plain);
// The same, but never over an existing file: false, and nothing written, when `path`
// exists, also when another process makes it in the same moment.
bool WriteNewContentFile(const std::string& path, ContentKind kind, const std::string& keyPath,
                         std::string_view plain);

// Writes bytes to `path` through a temporary file in the same folder (kit::TemporaryFileName,
// mode 0666 less the umask), flushed to disk, then a rename and a sync of the folder.
void WriteFileAtomically(const std::string& path, std::string_view bytes);
// The same, but the finished file gets the name only when no file has it (a rename that
// does not replace, or a hard link): false, and nothing written, when one does. Where
// the file system has neither, the name is made exclusively and filled: a crash then can
// leave it short beside the whole file, which kit::PutBackInterruptedCopies (and the
// next write of that name) puts back under it (kit::TakeNameExclusively).
bool WriteNewFileAtomically(const std::string& path, std::string_view bytes);

// What writes killed midway left in a folder the program writes whole files into,
// settled (kit::SettleKilledWrites) and said in the user's words: `putBack`, a line for
// each name given its whole file back; `log`, a line naming the temporary files removed
// and, when `listLeft`, one naming those left (said once, at the start).
struct KilledWritesSettled {
  std::vector<std::string> putBack;
  std::vector<std::string> log;
};
KilledWritesSettled SettleKilledWritesIn(const std::string& folder, bool listLeft);

}  // namespace qarn::core
