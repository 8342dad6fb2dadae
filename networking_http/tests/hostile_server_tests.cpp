// Servers that misbehave on purpose: replies far too large, replies that drip, replies
// cut short, bodies of another size than the plan names. Each call must end soon,
// hold no more than its limit and never pass a broken reply off as a success.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "api_client_fixture.h"
#include "fake_http_server.h"
#include "network_test_support.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/synchronous_downloader.h"
#include "testing/temp_dir.h"

namespace {

using namespace qarn::networking;
using qarn::core::ApiCredential;
using qarn::core::ProductType;
using qarn::test::FakeHttpServer;
using qarn::test::FakeReply;
using qarn::test::FakeRequest;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const QByteArray kLatest = R"({"major":4,"minor":2,"update_time":1})";
constexpr qint64 kGiB = qint64{1} << 30;
// Far more than any limit, far less than an endless body would send.
constexpr qint64 kFlood = 256 * 1024 * 1024;
// What may be in flight when a client gives up: its limit, the kernel's loopback
// buffers and the little the fake server keeps queued.
constexpr qint64 kInFlight = 32 * 1024 * 1024;

class HostileApiTest : public qarn::test::ApiClientFixture {};

TEST_F(HostileApiTest, AReplyPastTheLimitIsAbandonedAsSoonAsItPassesIt) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  FakeReply announced{200, kLatest, false, 3 * kGiB};
  announced.streamBytes = kFlood;
  FakeReply unannounced{200, kLatest};
  unannounced.announceLength = false;
  unannounced.streamBytes = kFlood;
  FakeReply errorPage{500, "oops"};
  errorPage.announceLength = false;
  errorPage.streamBytes = kFlood;
  const std::vector<Case> cases = {
      {"3 GiB announced", announced}, {"endless, no length", unannounced}, {"endless error page", errorPage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.SetHandler([&](const FakeRequest&) { return c.reply; });
    const auto result = NetworkApiInterface(server.BaseUrl().toStdString()).GetLatestLog();
    EXPECT_EQ(result.GetStatusCode(), 0);
    EXPECT_FALSE(result.HasRecord());
    EXPECT_TRUE(result.GetMessageString().empty());
    EXPECT_LT(server.StreamedBytes(), NetworkApiInterface::kMaxReplyBytes + kInFlight);
  }

  // Just under the limit is still a reply.
  const QByteArray large = kLatest + QByteArray(NetworkApiInterface::kMaxReplyBytes - kLatest.size(), ' ');
  m_server.SetHandler([&](const FakeRequest&) { return FakeReply{200, large}; });
  const auto whole = m_client.GetLatestLog();
  EXPECT_EQ(whole.GetStatusCode(), 200);
  EXPECT_TRUE(whole.HasRecord());
}

TEST_F(HostileApiTest, ADrippingServerEndsAtTheCallDeadline) {
  // One byte every 50 ms never trips the idle time-out; the whole call still ends.
  NetworkSettings settings = GetNetworkSettings();
  settings.apiCallDeadline = std::chrono::milliseconds(300);
  SetNetworkSettings(settings);
  FakeReply drip{200, kLatest + QByteArray(40, ' ')};  // 3.9 s of dripping
  drip.dripInterval = std::chrono::milliseconds(50);
  m_server.SetHandler([&](const FakeRequest&) { return drip; });
  const auto start = Clock::now();
  const auto result = m_client.GetLatestLog();
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(result.GetStatusCode(), 0);
  EXPECT_FALSE(result.HasRecord());
  // 300 ms of deadline; the rest is slack for a loaded machine, still well below the drip.
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST_F(HostileApiTest, AReplyCutShortIsNoReply) {
  const std::vector<FakeReply> cuts = {
      {200, kLatest, false, 1000},    // fewer bytes than announced
      {404, "not fou", false, 1000},  // an error page cut short is no answer either
  };
  for (const FakeReply& cut : cuts) {
    SCOPED_TRACE(cut.status);
    m_server.SetHandler([&](const FakeRequest&) { return cut; });
    const auto result = m_client.GetLatestLog();
    EXPECT_EQ(result.GetStatusCode(), 0);
    EXPECT_FALSE(result.HasRecord());
    EXPECT_TRUE(result.GetMessageString().empty());
  }
  // The same bytes, whole, are a reply.
  m_server.SetHandler([&](const FakeRequest&) { return FakeReply{404, "not found"}; });
  EXPECT_EQ(m_client.GetLatestLog().GetStatusCode(), 404);
}

class PlannedSizeTest : public ::testing::Test {
 protected:
  std::string Url() const { return m_server.BaseUrl().toStdString() + "/file"; }

  FakeHttpServer m_server;
  qarn::test::TempDir m_folder;
  const std::string m_target = m_folder.File("target.bin");
};

TEST_F(PlannedSizeTest, OnlyABodyOfThePlannedSizeIsStored) {
  const QByteArray planned(100, 'p');
  FakeReply endless{200, planned};
  endless.announceLength = false;
  endless.streamBytes = kFlood;
  struct Case {
    const char* name;
    FakeReply reply;
    bool stored;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"as planned", {200, planned}, true, ""},
      {"longer", {200, planned + "extra"}, false, "Download larger than expected"},
      {"longer, announced", {200, planned, false, 5 * kGiB}, false, "Download larger than expected"},
      {"endless", endless, false, "Download larger than expected"},
      {"shorter", {200, planned.left(60)}, false, "Download size not as expected"},
      {"cut short", {200, planned.left(60), false, 100}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::WriteBytes(m_target, {'o', 'l', 'd'});
    FakeHttpServer server;
    server.SetHandler([&](const FakeRequest&) { return c.reply; });
    SynchronousDownloader downloader(std::chrono::seconds(30));
    downloader.SetExpectedSize(planned.size());
    const bool stored = downloader.Download(server.BaseUrl().toStdString() + "/f", m_target, nullptr);
    EXPECT_EQ(stored, c.stored);
    if (!c.failure.empty()) {
      EXPECT_EQ(downloader.GetLastFailureText(), c.failure);
    }
    const Bytes expected = c.stored ? Bytes(100, 'p') : Bytes{'o', 'l', 'd'};
    EXPECT_EQ(qarn::test::ReadBytes(m_target), expected);
    EXPECT_LT(server.StreamedBytes(), kInFlight);
  }
}

TEST_F(PlannedSizeTest, ABodyOfUnknownSizeStopsAtTheLimit) {
  FakeReply endless{200, "start"};
  endless.announceLength = false;
  endless.streamBytes = kFlood;
  m_server.SetHandler([&](const FakeRequest&) { return endless; });
  std::vector<uint8_t> body;
  SynchronousDownloader downloader(std::chrono::seconds(30));
  downloader.SetSizeLimit(1024 * 1024);
  EXPECT_FALSE(downloader.Fetch(Url(), body, nullptr));
  EXPECT_EQ(downloader.GetLastFailureText(), "Download larger than expected");
  EXPECT_TRUE(body.empty());
  EXPECT_LT(m_server.StreamedBytes(), 1024 * 1024 + kInFlight);
}

}  // namespace
