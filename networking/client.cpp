/*
 * Puts the protocol's basic framing on top of a socket that it owns. Outgoing data is either raw
 * or preceded by a four-byte count, and incoming data is read as small integers, counted chunks or
 * a long run split into pieces. Socket errors pass through to the caller unchanged. Progress goes
 * to the registered sink and is dropped when there is none.
 */
#include "networking/client.h"

#include <algorithm>
#include <ios>

#include "networking/asio_socket.h"
#include "networking/server_comm_error.h"

namespace qarn::networking {

Client::Client(const std::string& host, int port, int timeoutMs)
    : m_host(host), m_socket(std::make_unique<AsioSocket>(host, port, timeoutMs)) {}

Client::Client(const std::string& host, std::unique_ptr<ISocket> socket) : m_host(host), m_socket(std::move(socket)) {}

Client::~Client() = default;

void Client::Connect() { m_socket->Connect(); }

void Client::Close() { m_socket->Close(); }

void Client::Send(const BinaryVector& bytes) { m_socket->Write(bytes.data(), bytes.size()); }

void Client::Send(uint8_t byte) { m_socket->Write(byte); }

// Count and payload leave in a single write. The lowest byte of the count comes first, so 258
// bytes are announced as 2, 1, 0, 0.
void Client::SendByteChunk_(const BinaryVector& bytes) {
  if (bytes.size() > kMaxChunkBytes)
    throw ServerCommError("Chunk too large");
  const auto count = static_cast<uint32_t>(bytes.size());
  std::vector<uint8_t> run = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  run.insert(run.end(), bytes.data(), bytes.data() + bytes.size());
  m_socket->Write(run);
}

std::vector<uint8_t> Client::Read(size_t count) {
  if (count <= kPieceBytes)
    return m_socket->Read(count);
  return ReadBig(count);
}

std::vector<uint8_t> Client::ReadBig(size_t count) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    // The last piece asks only for what is missing, so 10000 bytes arrive as 4096, 4096 and 1808.
    const std::vector<uint8_t> piece = m_socket->Read(std::min(count - bytes.size(), kPieceBytes));
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    ReportProgress(bytes.size(), count);
  }
  return bytes;
}

// For 10000 bytes the first take gets 4096, the loop gets 4096 more, and the last take gets 1808.
// A count of 0 still ends with one progress report.
void Client::RecvIntoFile(std::ostream& out, size_t count) {
  size_t received = 0;
  auto take = [&](size_t size) {
    const std::vector<uint8_t> piece = m_socket->Read(size);
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    // A failed stream stops the transfer here instead of after the whole payload.
    if (!out)
      throw std::ios_base::failure("Failed to write the received data");
    received += piece.size();
  };
  const size_t piece = std::min(count, kPieceBytes);
  take(piece);
  // Goes on only while a full piece leaves something over, so the loop cannot read past the end.
  // The subtraction cannot wrap, because the piece is never larger than the count.
  while (received < count - piece) {
    take(piece);
    ReportProgress(received, count);
  }
  if (received < count)
    take(count - received);
  ReportProgress(received, count);
}

uint16_t Client::ReadUint16_() {
  const std::vector<uint8_t> b = m_socket->Read(2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Client::ReadUint32_() {
  const std::vector<uint8_t> b = m_socket->Read(4);
  // The bytes are widened before shifting, since a byte of 128 or more shifted by 24 would not fit
  // a signed int.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

std::vector<uint8_t> Client::GetByteChunk_() {
  const uint32_t count = ReadUint32_();
  // Must come before Read, since the count is whatever the peer announced. Exactly kMaxChunkBytes
  // is still accepted.
  if (count > kMaxChunkBytes)
    throw ServerCommError("Chunk too large");
  return Read(count);
}

void Client::ReportProgress(const std::string& message) {
  if (m_progress)
    m_progress->ReportProgress(message);
}

void Client::ReportProgress(uint64_t done, uint64_t total) {
  if (m_progress)
    m_progress->ReportProgress(std::string(), done, total);
}

}  // namespace qarn::networking
