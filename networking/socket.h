#pragma once
// The socket seam of the TCP client: the client speaks the protocol over these
// interfaces, so tests and the fuzz target can put their own byte source behind it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qarn::networking {

class ISocketTransmitter {
 public:
  // Exactly `count` bytes; a peer that stops early is an error, never a short read.
  virtual std::vector<uint8_t> Read(size_t count) = 0;
  virtual void Write(uint8_t byte) = 0;
  virtual void Write(const uint8_t* data, size_t size) = 0;
  virtual void Write(const std::vector<uint8_t>& bytes) = 0;

 protected:
  ~ISocketTransmitter() = default;
};

class ISocketConnector {
 public:
  virtual void Connect() = 0;
  virtual void Close() = 0;
  virtual ~ISocketConnector() = default;
};

class ISocket : public ISocketTransmitter, public ISocketConnector {};

}  // namespace qarn::networking
