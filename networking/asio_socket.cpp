/*
 * Turns Asio's asynchronous operations into blocking calls. Each call starts an operation whose
 * handler stores its outcome in a local variable, runs the I/O context for a limited time and then
 * turns that outcome into a return or an exception. Because the handlers refer to locals, a call
 * must not return while one is still pending. The context and the socket are shared by all calls,
 * and Connect has to succeed before Read or Write can.
 */
#include "networking/asio_socket.h"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <system_error>
#include <utility>

#include "networking/server_comm_error.h"

namespace qarn::networking {

// The socket is built on m_io, so the header must keep m_io declared before m_socket.
AsioSocket::AsioSocket(std::string host, int port, int timeoutMs)
    : m_host(std::move(host)), m_port(port), m_timeoutMs(timeoutMs), m_socket(m_io) {}

AsioSocket::~AsioSocket() {
  std::error_code ignored;
  m_socket.close(ignored);
}

bool AsioSocket::RunWithTimeout_() {
  // A context that has run out of work stays stopped, and run_for would return at once without
  // this restart.
  m_io.restart();
  // A time-out of 0 or less counts as 0, which leaves the operation no time to finish.
  m_io.run_for(std::chrono::milliseconds(m_timeoutMs > 0 ? m_timeoutMs : 0));
  // The context stops by itself once no work is left, which here means that the handler has run.
  if (m_io.stopped())
    return true;
  // Still pending: closing the socket ends the operation with an error; its handler
  // must run before the buffers it points at go away.
  std::error_code ignored;
  m_socket.close(ignored);
  m_io.restart();
  m_io.run();
  return false;
}

void AsioSocket::Connect() {
  std::error_code ignored;
  // Closing first lets Connect be called again on a socket that is still open.
  m_socket.close(ignored);

  asio::ip::tcp::resolver resolver(m_io);
  std::error_code resolveError;
  std::error_code connectError = asio::error::would_block;
  bool resolved = false;
  resolver.async_resolve(
      m_host, std::to_string(m_port), [&](const std::error_code& error, asio::ip::tcp::resolver::results_type results) {
        resolveError = error;
        if (error)
          return;
        resolved = true;
        // The connection attempt starts inside the resolver's handler, so the context still has
        // work and one time-out covers both steps.
        asio::async_connect(m_socket, results, [&](const std::error_code& connected, const asio::ip::tcp::endpoint&) {
          connectError = connected;
        });
      });
  m_io.restart();
  m_io.run_for(std::chrono::milliseconds(m_timeoutMs > 0 ? m_timeoutMs : 0));
  if (!m_io.stopped()) {
    resolver.cancel();
    m_socket.close(ignored);
    m_io.restart();
    // Runs until no handler is left, since both handlers write to locals of this call.
    m_io.run();
    throw ServerCommError("Error Connecting to Server");
  }
  if (resolveError && resolveError != asio::error::operation_aborted)
    throw std::system_error(resolveError, "resolve");
  // connectError starts as would_block, so it counts as a failure until the connect handler has
  // reported success.
  if (!resolved || connectError) {
    m_socket.close(ignored);
    throw ServerCommError("Error Connecting to Server");
  }
}

void AsioSocket::Close() {
  std::error_code error;
  m_socket.close(error);
  if (error)
    throw std::system_error(error, "close");
}

std::vector<uint8_t> AsioSocket::Read(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (count == 0)
    return bytes;
  std::error_code result = asio::error::would_block;
  // async_read finishes only when the buffer is full or an error occurs, so a stream that ends
  // early is an error and a short result is never returned.
  asio::async_read(m_socket, asio::buffer(bytes), [&](const std::error_code& error, size_t) { result = error; });
  if (!RunWithTimeout_() || result) {
    std::error_code ignored;
    m_socket.close(ignored);
    throw ServerCommError("Error Reading Data.");
  }
  return bytes;
}

void AsioSocket::Write(uint8_t byte) { Write(std::vector<uint8_t>{byte}); }

// Copies the bytes so that all three overloads share one sending path.
void AsioSocket::Write(const uint8_t* data, size_t size) { Write(std::vector<uint8_t>(data, data + size)); }

void AsioSocket::Write(const std::vector<uint8_t>& bytes) {
  std::error_code result = asio::error::would_block;
  asio::async_write(m_socket, asio::buffer(bytes), [&](const std::error_code& error, size_t) { result = error; });
  if (!RunWithTimeout_() || result) {
    std::error_code ignored;
    m_socket.close(ignored);
    throw ServerCommError("Error Sending Data");
  }
}

}  // namespace qarn::networking
