#pragma once
// A TCP server on 127.0.0.1 for the client tests, on a port the system picks free.
// It serves one connection at a time on a thread of its own, running the test's
// script with blocking reads and writes; the script may misbehave (stay silent,
// close early, announce huge lengths). The destructor wakes a stalled script by
// shutting its connection down, then joins the thread.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qarn::test {

class FakeTcpConnection {
 public:
  explicit FakeTcpConnection(asio::ip::tcp::socket& socket) : m_socket(socket) {}
  // Exactly `count` bytes, or fewer when the client closed first.
  std::vector<uint8_t> Read(size_t count);
  // One byte, or -1 when the client closed.
  int ReadByte();
  // A 4-byte little-endian count, then that many bytes.
  std::vector<uint8_t> ReadChunk();
  void Write(const std::vector<uint8_t>& bytes);
  void WriteByte(uint8_t byte) { Write({byte}); }
  void WriteUint16(uint16_t value) { Write({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
  void WriteUint32(uint32_t value);
  void WriteChunk(const std::vector<uint8_t>& bytes);
  void WriteChunk(const std::string& text) { WriteChunk(std::vector<uint8_t>(text.begin(), text.end())); }
  // Ends the connection (the client sees the end of the stream).
  void Close();
  // Says nothing until the client goes away or the server stops.
  void Stall();

 private:
  asio::ip::tcp::socket& m_socket;
};

class FakeTcpServer {
 public:
  using Script = std::function<void(FakeTcpConnection&)>;
  explicit FakeTcpServer(Script script);
  ~FakeTcpServer();
  FakeTcpServer(const FakeTcpServer&) = delete;
  FakeTcpServer& operator=(const FakeTcpServer&) = delete;

  int Port() const { return m_port; }
  int Connections() const { return m_connections; }

 private:
  void Serve_();

  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
  Script m_script;
  int m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  int m_liveHandle = -1;
  std::thread m_thread;
};

// A script that answers command by command: each received command code runs its
// handler, which reads what follows the code and writes the reply. An unknown code or
// the client closing ends the connection.
FakeTcpServer::Script CommandScript(std::map<uint8_t, std::function<void(FakeTcpConnection&)>> handlers);

}  // namespace qarn::test
