#pragma once
// A read-only stream of deciphered show content. Callers use it as the std::istream
// it is (read, ignore, seekg, tellg); the concrete stream decides how the source is
// deciphered. Reading never decides anything about the content: the reader of the
// content's format checks it.
//
// A read error of the source (a file cut short while open, a device error) sets
// badbit, or throws SecurityError when the caller enabled exceptions for badbit;
// Error() then says what went wrong.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qarn_sec {

class CipherStream : public std::istream {
 public:
  ~CipherStream() override;
  CipherStream(const CipherStream&) = delete;
  CipherStream& operator=(const CipherStream&) = delete;

  // Bytes the stream yields from its start to its end.
  virtual std::uint64_t Size() const = 0;
  // False when there was no source to open (the stream is then empty and failed).
  virtual bool IsOpen() const = 0;
  // Why the stream failed; empty while it is fine.
  virtual std::string Error() const = 0;

  // Everything from the current position to the end. Throws SecurityError when the
  // source cannot be read to its end.
  std::vector<std::uint8_t> ReadRemaining();

 protected:
  CipherStream();
};

}  // namespace qarn_sec
