#pragma once
// A TCP socket over Asio in which every connect, read and write is bounded by a
// time-out: each operation starts asynchronously and the socket's own I/O context
// runs for at most the time-out. An operation still pending then is ended by closing
// the socket, so a silent or stalled server costs the caller one time-out, never a
// hang. A timed-out or failed socket stays closed until the next Connect.
//
// Failures throw ServerCommError "Error Connecting to Server", "Error Reading Data."
// or "Error Sending Data"; a host name that cannot be resolved throws the resolver's
// std::system_error.
//
// Threads: one socket belongs to one thread; the I/O context runs only inside calls.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <string>

#include "networking/socket.h"

namespace qarn::networking {

class AsioSocket : public ISocket {
 public:
  AsioSocket(std::string host, int port, int timeoutMs);
  ~AsioSocket() override;
  AsioSocket(const AsioSocket&) = delete;
  AsioSocket& operator=(const AsioSocket&) = delete;

  void Connect() override;
  void Close() override;
  std::vector<uint8_t> Read(size_t count) override;
  void Write(uint8_t byte) override;
  void Write(const uint8_t* data, size_t size) override;
  void Write(const std::vector<uint8_t>& bytes) override;

 private:
  // Runs the context until the started operation has ended or the time-out passed;
  // true when it ended in time.
  bool RunWithTimeout_();

  std::string m_host;
  int m_port;
  int m_timeoutMs;
  asio::io_context m_io;
  asio::ip::tcp::socket m_socket;
};

}  // namespace qarn::networking
