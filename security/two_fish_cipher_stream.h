#pragma once
// The decipher stream over one enciphered file of the show folder (the score archive,
// whole show content files).
//
// Two layouts, chosen by the initial value given:
//   - empty initial value: a "QARN1" file. Its first 16 bytes are the initial value;
//     the stream yields them as they are and then the deciphered content, so it is
//     exactly as long as the file and readers skip its first 16 bytes.
//     A file that is a plain tar archive ("ustar" at byte 257, as the score is
//     stored unenciphered) gets the same layout: 16 zero bytes, then the file as it
//     stands, so the stream is 16 bytes longer than the file.
//   - a 16-byte initial value: a "QARN0" file, deciphered whole with that value.
// Seeking is supported anywhere within [0, Size()]: CFB can restart at any block from
// the enciphered block before it.
//
// A path that names no file (none exists, or it names a folder, as a show without a
// score gives) is not an error: the stream is closed, failed and empty, and Error()
// says so. A file that exists but cannot be opened, a "QARN1" file shorter than its
// 16-byte header, and a key or initial value of the wrong size throw SecurityError;
// so does an enciphered file opened with an empty key (a plain one needs none).
//
// Not thread-safe, like any std::istream.

#include <memory>
#include <span>
#include <string>

#include "security/cipher_stream.h"

namespace qarn_sec {

class TwoFishCipherStream : public CipherStream {
 public:
  TwoFishCipherStream(const std::string& path, std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> initialValue);
  ~TwoFishCipherStream() override;

  std::uint64_t Size() const override;
  bool IsOpen() const override;
  std::string Error() const override;

 private:
  class Buffer;
  std::unique_ptr<Buffer> m_buffer;
};

}  // namespace qarn_sec
