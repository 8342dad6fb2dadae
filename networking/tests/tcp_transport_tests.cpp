// The transport against a loopback server that behaves or misbehaves on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>

#include "networking/binary_vector.h"
#include "networking/client.h"
#include "networking/server_comm_error.h"
#include "networking/tests/fake_tcp_server.h"

namespace qarn::networking {
namespace {

using test::FakeTcpConnection;
using test::FakeTcpServer;

// Keeps what the client reports so a test can compare it exactly: texts go to messages, byte
// counts to reports as (done, total) pairs in order of arrival. The first argument of the counting
// overload is dropped.
struct RecordingSink : IReportProgressCallback {
  void ReportProgress(const std::string& message) override { messages.push_back(message); }
  void ReportProgress(std::string, uint64_t done, uint64_t total) override { reports.emplace_back(done, total); }
  std::vector<std::string> messages;
  std::vector<std::pair<uint64_t, uint64_t>> reports;
};

// Opens the protected chunk calls for the tests.
class TestClient : public Client {
 public:
  using Client::Client;
  using Client::GetByteChunk_;
  using Client::SendByteChunk_;
};

// Neighbouring bytes differ, so a lost, doubled or swapped byte at a piece boundary breaks the
// comparison. Values wrap at 256: index 36 gives 255 and index 37 gives 262 - 256 = 6.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Turns the expected failure into its text, so a test can check which error came. A call that
// returns normally gives "no error", which matches none of the expected texts; exceptions of other
// types pass through and fail the test.
std::string WhatOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ServerCommError& error) {
    return error.what();
  }
  return "no error";
}

TEST(TcpBinaryVector, FillIndexCopyAndCompare) {
  BinaryVector filled(5, 0xFF);
  ASSERT_EQ(filled.size(), 5u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(filled[i], 0xFF);
  // Valid indexes are 0 to 4, so 5 is the first one outside.
  EXPECT_THROW(filled[5], std::range_error);
  const uint8_t raw[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(filled, BinaryVector(raw, raw + 5));
  BinaryVector copy;
  // Assignment must copy the bytes: the write through copy may not show in filled.
  copy = filled;
  copy[0] = 1;
  EXPECT_EQ(filled[0], 0xFF);
  EXPECT_FALSE(copy == filled);
  EXPECT_EQ(BinaryVector().size(), 0u);
}

TEST(TcpClient, ChunkGoesOutWithLittleEndianCount) {
  // Both are declared before the server because its handler refers to them, and locals are
  // destroyed in reverse order.
  std::mutex mutex;
  std::vector<uint8_t> received;
  FakeTcpServer server([&](FakeTcpConnection& connection) {
    // Four bytes of count plus three of payload.
    std::vector<uint8_t> bytes = connection.Read(7);
    std::lock_guard lock(mutex);
    received = bytes;
    // Sent after received is set. The client's Read(1) waits for this byte, so the comparison at
    // the end of the test cannot run before the handler has stored its bytes.
    connection.WriteByte(1);
  });
  TestClient client("127.0.0.1", server.Port(), 2000);
  client.Connect();
  const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
  client.SendByteChunk_(BinaryVector(payload, payload + 3));
  EXPECT_EQ(client.Read(1).at(0), 1);
  std::lock_guard lock(mutex);
  EXPECT_EQ(received, (std::vector<uint8_t>{3, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
}

TEST(TcpClient, LargeReadsGoInPiecesWithProgress) {
  const std::vector<uint8_t> big = Pattern(10'000);
  FakeTcpServer server([&](FakeTcpConnection& connection) {
    // All three blocks travel in one stream with no separators. Each client read must take exactly
    // its own length, or the next comparison starts at the wrong byte.
    connection.Write(Pattern(4097));
    connection.Write(big);
    connection.Write(Pattern(100));
    connection.Stall();
  });
  TestClient client("127.0.0.1", server.Port(), 2000);
  RecordingSink sink;
  client.RegisterReportProgressCallback(&sink);
  client.Connect();

  EXPECT_EQ(client.Read(4097), Pattern(4097));
  // Counts are cumulative: a first piece of 4096 bytes, then the single byte left over.
  EXPECT_EQ(sink.reports, (std::vector<std::pair<uint64_t, uint64_t>>{{4096, 4097}, {4097, 4097}}));

  // Cleared before each transfer so that only its own reports are compared.
  sink.reports.clear();
  std::ostringstream out;
  client.RecvIntoFile(out, 10'000);
  EXPECT_EQ(out.str(), std::string(big.begin(), big.end()));
  // Pieces are 8192 bytes here, twice those of Read: 10000 - 8192 leaves 1808 for the second, and
  // the last report equals the total.
  EXPECT_EQ(sink.reports, (std::vector<std::pair<uint64_t, uint64_t>>{{8192, 10'000}, {10'000, 10'000}}));

  sink.reports.clear();
  std::ostringstream small;
  client.RecvIntoFile(small, 100);
  EXPECT_EQ(small.str().size(), 100u);
  // A transfer smaller than one piece still gives one report.
  EXPECT_EQ(sink.reports, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 100}}));
}

TEST(TcpClient, HugeAnnouncedChunkIsRefusedBeforeAnyPayload) {
  FakeTcpServer server([](FakeTcpConnection& connection) {
    // As a count this announces 4294967295 bytes, and none of them follow.
    connection.WriteUint32(0xFFFFFFFF);
    connection.Stall();
  });
  // A long time-out: reading the announced payload would fail with a read error only
  // after it, so the text tells the two apart.
  TestClient client("127.0.0.1", server.Port(), 30'000);
  client.Connect();
  EXPECT_EQ(WhatOf([&] { client.GetByteChunk_(); }), "Server Communication Error: Chunk too large");
}

TEST(TcpClient, SilentServerTimesOutAndTheSocketStaysClosed) {
  FakeTcpServer server([](FakeTcpConnection& connection) { connection.Stall(); });
  TestClient client("127.0.0.1", server.Port(), 300);
  client.Connect();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WhatOf([&] { client.Read(1); }), "Server Communication Error: Error Reading Data.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The timed-out socket is closed: the next call fails until a new Connect.
  EXPECT_EQ(WhatOf([&] { client.Send(uint8_t{1}); }), "Server Communication Error: Error Sending Data");
}

TEST(TcpClient, PeerThatClosesEarlyIsAnErrorNotAShortRead) {
  // The handler ends after two of the four bytes the client asks for. Read must throw and not
  // return the two it got; the error text is the same as for a time-out.
  FakeTcpServer server([](FakeTcpConnection& connection) { connection.Write({1, 2}); });
  TestClient client("127.0.0.1", server.Port(), 5000);
  client.Connect();
  EXPECT_EQ(WhatOf([&] { client.Read(4); }), "Server Communication Error: Error Reading Data.");
}

TEST(TcpClient, WriteToAServerThatNeverReadsTimesOut) {
  FakeTcpServer server([](FakeTcpConnection& connection) {
    // Neither reads nor closes: the client's send buffer fills up.
    connection.Stall();
  });
  // This connection occupies the server's handler, so it must be made before the second one.
  TestClient client("127.0.0.1", server.Port(), 300);
  client.Connect();
  // Stall reads; a second connection stays unread because the server serves one at a
  // time, so write to that one.
  TestClient blocked("127.0.0.1", server.Port(), 300);
  blocked.Connect();
  // 48 MiB, or 50331648 bytes, is meant to exceed what the socket buffers take in, so Send has to
  // wait for a reader and runs into its time-out.
  const BinaryVector lots(48u * 1024u * 1024u, 0x55);
  EXPECT_EQ(WhatOf([&] { blocked.Send(lots); }), "Server Communication Error: Error Sending Data");
}

TEST(TcpClient, ConnectToAClosedPortFails) {
  // The number outlives the server, which is destroyed at the end of the inner block, so Connect
  // then aims at a port where nobody listens.
  int port = 0;
  {
    FakeTcpServer closed([](FakeTcpConnection&) {});
    port = closed.Port();
  }
  TestClient client("127.0.0.1", port, 1000);
  EXPECT_EQ(WhatOf([&] { client.Connect(); }), "Server Communication Error: Error Connecting to Server");
}

}  // namespace
}  // namespace qarn::networking
