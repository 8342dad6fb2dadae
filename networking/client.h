#pragma once
// The base of the TCP clients: a socket, length-prefixed byte chunks and progress
// reports. A chunk is its byte count as an unsigned 32-bit little-endian number, then
// that many bytes; single bytes and raw runs go without a count.
//
// Replies are outside input: an announced chunk above kMaxChunkBytes is refused with
// ServerCommError "Chunk too large" before anything is allocated, and large reads
// grow their buffer only as bytes arrive, so a peer cannot make the client reserve
// memory it never sends.
//
// Threads: a client belongs to one thread; every call blocks it for at most one
// time-out per socket operation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "networking/binary_vector.h"
#include "networking/report_progress_callback.h"
#include "networking/socket.h"

namespace qarn::networking {

class Client {
 public:
  static constexpr size_t kPieceBytes = 4096;
  static constexpr uint32_t kMaxChunkBytes = 64u * 1024u * 1024u;

  // Makes an AsioSocket for the host and port; does not connect.
  Client(const std::string& host, int port, int timeoutMs);
  // Speaks over the given socket (tests, fuzzing).
  Client(const std::string& host, std::unique_ptr<ISocket> socket);
  virtual ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Connect();
  void Close();

  void Send(const BinaryVector& bytes);
  void Send(uint8_t byte);

  // Exactly `count` bytes: one socket read up to kPieceBytes, more through ReadBig.
  std::vector<uint8_t> Read(size_t count);
  // Pieces of at most kPieceBytes, with a progress report after each.
  std::vector<uint8_t> ReadBig(size_t count);
  // Streams `count` bytes to `out` in pieces, without holding the payload.
  void RecvIntoFile(std::ostream& out, size_t count);

  // The sink is not owned; the caller keeps it alive while registered.
  void RegisterReportProgressCallback(IReportProgressCallback* sink) { m_progress = sink; }
  void ReportProgress(const std::string& message);
  void ReportProgress(uint64_t done, uint64_t total);

  const std::string& GetHost() const { return m_host; }

 protected:
  void SendByteChunk_(const BinaryVector& bytes);
  std::vector<uint8_t> GetByteChunk_();
  // A little-endian unsigned number of 2 or 4 bytes from the stream.
  uint16_t ReadUint16_();
  uint32_t ReadUint32_();

 private:
  std::string m_host;
  IReportProgressCallback* m_progress = nullptr;
  std::unique_ptr<ISocket> m_socket;
};

}  // namespace qarn::networking
