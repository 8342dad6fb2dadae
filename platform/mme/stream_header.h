#pragma once
// One block of stream events handed to an output stream. The caller owns the
// header and its data; while a header is prepared its address must not change (the
// stream hands the same header back with "done"), so it is neither copied nor moved.

#include <atomic>
#include <cstdint>

namespace qarn::mme {

class MidiStreamOut;

class StreamHeader {
 public:
  StreamHeader() = default;
  StreamHeader(const StreamHeader&) = delete;
  StreamHeader& operator=(const StreamHeader&) = delete;

  // Set by the caller before Out; not read by the stream after Out returns.
  std::uint8_t* data = nullptr;  // events of 12 bytes each, back to back
  std::uint32_t bytesUsed = 0;   // a multiple of 12
  std::uint8_t port = 0;         // the caller's own port number; captures record it
  void* user = nullptr;          // handed back untouched with "done"

  // The stream the header is prepared for (0: none), and whether the stream still
  // holds it (from Out until just before its "done" callback).
  std::uint64_t PreparedStream() const { return m_preparedStream.load(); }
  bool IsQueued() const { return m_queued.load(); }

 private:
  friend class MidiStreamOut;
  std::atomic<std::uint64_t> m_preparedStream{0};
  std::atomic<bool> m_queued{false};
};

}  // namespace qarn::mme
