/*
 * Runs a test's script against real client connections on a background thread. The thread accepts
 * a connection, publishes its handle, runs the script on it, then withdraws the handle and closes
 * the socket before it accepts the next. The destructor uses that handle, under the shared mutex,
 * to break a read or write the script is blocked in.
 */
#include "networking/tests/fake_tcp_server.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>

namespace qarn::test {

std::vector<uint8_t> FakeTcpConnection::Read(size_t count) {
  std::vector<uint8_t> bytes(count);
  std::error_code error;
  // With an error code passed in, an early close gives back the bytes that did arrive instead of
  // throwing; the resize then cuts off the unfilled rest.
  const size_t got = asio::read(m_socket, asio::buffer(bytes), error);
  bytes.resize(got);
  return bytes;
}

int FakeTcpConnection::ReadByte() {
  const std::vector<uint8_t> byte = Read(1);
  return byte.empty() ? -1 : byte[0];
}

std::vector<uint8_t> FakeTcpConnection::ReadChunk() {
  const std::vector<uint8_t> count = Read(4);
  if (count.size() < 4)
    return {};
  // The top byte is widened before the shift because 128 << 24 no longer fits an int. The bytes 4,
  // 0, 0, 0 give a count of 4.
  return Read(count[0] | (count[1] << 8) | (count[2] << 16) | (static_cast<size_t>(count[3]) << 24));
}

void FakeTcpConnection::Write(const std::vector<uint8_t>& bytes) {
  std::error_code ignored;
  asio::write(m_socket, asio::buffer(bytes), ignored);
}

void FakeTcpConnection::WriteUint32(uint32_t value) {
  Write({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
         static_cast<uint8_t>(value >> 24)});
}

void FakeTcpConnection::WriteChunk(const std::vector<uint8_t>& bytes) {
  WriteUint32(static_cast<uint32_t>(bytes.size()));
  Write(bytes);
}

void FakeTcpConnection::Close() {
  std::error_code ignored;
  m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void FakeTcpConnection::Stall() {
  // Reads until the client closes or the server shuts the connection down.
  uint8_t sink[256];
  std::error_code error;
  while (!error)
    m_socket.read_some(asio::buffer(sink), error);
}

FakeTcpServer::FakeTcpServer(Script script)
    : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), m_script(std::move(script)) {
  // The bind to port 0 has already happened, so the real port can be read here, before the thread
  // starts.
  m_port = m_acceptor.local_endpoint().port();
  m_thread = std::thread([this] { Serve_(); });
}

FakeTcpServer::~FakeTcpServer() {
  m_stopping = true;
  {
    std::lock_guard lock(m_mutex);
    if (m_liveHandle >= 0)
      ::shutdown(m_liveHandle, SHUT_RDWR);
  }
  // Wakes the blocking accept.
  ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
  m_thread.join();
}

void FakeTcpServer::Serve_() {
  while (!m_stopping) {
    asio::ip::tcp::socket socket(m_io);
    std::error_code error;
    m_acceptor.accept(socket, error);
    if (error || m_stopping)
      return;
    ++m_connections;
    {
      // The destructor sets the flag before it looks for a live connection, so one
      // of the two always sees the other.
      std::lock_guard lock(m_mutex);
      if (m_stopping)
        return;
      m_liveHandle = socket.native_handle();
    }
    FakeTcpConnection connection(socket);
    m_script(connection);
    {
      std::lock_guard lock(m_mutex);
      // Withdrawn before the socket is closed, so the destructor cannot shut down a handle number
      // that has since been given to something else.
      m_liveHandle = -1;
    }
    socket.close(error);
  }
}

FakeTcpServer::Script CommandScript(std::map<uint8_t, std::function<void(FakeTcpConnection&)>> handlers) {
  return [handlers = std::move(handlers)](FakeTcpConnection& connection) {
    for (;;) {
      const int code = connection.ReadByte();
      // The int result keeps the end of the stream (-1) apart from the command code 255.
      if (code < 0)
        return;
      const auto found = handlers.find(static_cast<uint8_t>(code));
      if (found == handlers.end())
        return;
      found->second(connection);
    }
  };
}

}  // namespace qarn::test
