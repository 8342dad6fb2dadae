// The API client against the fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data_vector.h"
#include "api_client_fixture.h"
#include "fake_http_server.h"
#include "network_test_support.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/synchronous_downloader.h"
#include "testing/log_capture.h"

namespace {

using namespace qarn::networking;
using qarn::core::ApiCredential;
using qarn::core::ProductType;
using qarn::test::FakeHttpServer;
using qarn::test::FakeReply;
using qarn::test::FakeRequest;
using Keys = std::vector<std::string>;

// Keeps the order in which QueryPairs yields the parameters, so comparing the result with a list
// checks their order as well as their names.
Keys KeysOf(const FakeRequest& request) {
  Keys keys;
  for (const auto& [key, value] : qarn::test::QueryPairs(request.target))
    keys.push_back(key);
  return keys;
}

// Returns the first match. The marker for an absent key differs from an empty value, so a failed
// comparison shows which of the two happened.
std::string ValueOf(const FakeRequest& request, const std::string& key) {
  for (const auto& [k, value] : qarn::test::QueryPairs(request.target)) {
    if (k == key)
      return value;
  }
  return "<missing>";
}

// Each test starts with a client that points at its own fake server and holds the credential ab01
// but no editor code.
class ApiClientTest : public qarn::test::ApiClientFixture {};

// Makes three calls and then inspects what the server recorded: an ordinary call, an ordinary call
// while an editor code is stored, and an editor call.
TEST_F(ApiClientTest, RequestsCarryTheStandardParametersInKeyOrder) {
  m_server.SetHandler([](const FakeRequest&) { return FakeReply{200, "{}"}; });
  m_client.GetChangelogLinkByVersion(1, 5);
  // The second credential is the editor code; it has to turn up as director_code in the upload and
  // nowhere else.
  m_client.SetApiCredentials(ApiCredential::FromHex("ab01"), ApiCredential::FromHex("0f"), ProductType::Velora);
  m_client.GetShowInfo();  // not an editor call: no editor code, although one is stored
  m_client.SendChangelogByVersion(qarn::core::DataVector(std::string_view("log bytes")), 7, 12);

  const auto requests = m_server.Requests();
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(qarn::test::PathOf(requests[0].target), "/getchangeloglinkbyversion");
  EXPECT_EQ(KeysOf(requests[0]), (Keys{"hash", "major_version", "minor_version", "timestamp", "type"}));
  EXPECT_EQ(ValueOf(requests[0], "hash"), "ab01");
  EXPECT_EQ(ValueOf(requests[0], "type"), "2");
  EXPECT_EQ(ValueOf(requests[0], "major_version"), "1");
  EXPECT_EQ(ValueOf(requests[0], "minor_version"), "5");
  const auto sent = std::stoll(ValueOf(requests[0], "timestamp"));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The timestamp is in whole seconds since the epoch. A minute either way leaves room for a slow
  // run, yet a value in milliseconds would fail.
  EXPECT_LE(std::llabs(now - sent), 60);

  EXPECT_EQ(KeysOf(requests[1]), (Keys{"hash", "timestamp", "type"}));

  EXPECT_EQ(qarn::test::PathOf(requests[2].target), "/sendchangelogbyversion");
  // This endpoint names its version keys version_major and version_minor, so in key order they
  // come after type, whereas major_version above comes before timestamp.
  EXPECT_EQ(KeysOf(requests[2]),
            (Keys{"director_code", "hash", "timestamp", "type", "version_major", "version_minor"}));
  EXPECT_EQ(ValueOf(requests[2], "director_code"), "0f");
  EXPECT_EQ(ValueOf(requests[2], "version_minor"), "12");
  EXPECT_EQ(requests[2].body, "log bytes");
}

TEST_F(ApiClientTest, EscapeKeepsOnlyUnreservedCharacters) {
  // A space becomes %20 rather than a plus sign, and the slash is escaped too, while the four
  // unreserved marks stay as they are.
  EXPECT_EQ(m_client.Escape("a b/c-._~"), "a%20b%2Fc-._~");
  // The first two bytes are one UTF-8 character, and each byte is escaped by itself. Escaping &
  // and = keeps a value from being read as further parameters.
  EXPECT_EQ(m_client.Escape("\xc3\xa9&="), "%C3%A9%26%3D");
}

// The fixture stores no editor code, so the call has to throw before it contacts the server.
TEST_F(ApiClientTest, EditorCallWithoutEditorCodeThrowsAndSendsNothing) {
  try {
    m_client.SendChangelogByVersion(qarn::core::DataVector(std::string_view("x")), 1, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Editor call made without including Editor Code.");
  }
  // Counts connections, not requests, so even a connection opened without sending anything would
  // fail the test.
  EXPECT_EQ(m_server.Connections(), 0);
}

TEST_F(ApiClientTest, EveryEndpointReadsItsSuccessReply) {
  // One reply for each path. The shapes differ: some records sit under "result" or "show_info",
  // while the latest log is at the top level. The upload is answered with text that is not JSON,
  // so its success cannot depend on the body.
  const std::map<QByteArray, QByteArray> replies = {
      {"/getallshowfiles",
       R"({"files":[{"cloud_id":"c","file_type":"SONG","original_file_created":1,"file_uploaded":2,"size":3,
           "checksum":"","checksum_type":"","key":"","etype":"NONE","link":"https://x/y","major_version":0,
           "minor_version":0,"recommended_filename":"1.ogg"}],"customer_name":"Co","show_name":"S","license_id":"9"})"},
      {"/getcorvanefiles", R"({"files":[],"customer_name":"Co","show_name":"S","license_id":"9"})"},
      {"/getavailablelogs", R"({"result":{"available_logs":[{"major":1,"minor":0,"update_time":10}]}})"},
      {"/getchangeloglinkbyversion", R"({"result":{"major":1,"minor":0,"update_time":10,"download_link":"https://x",
           "key":"","etype":"NONE","recommendedFilename":"S-1.0.logdata"}})"},
      {"/getlatestlog", R"({"major":3,"minor":1,"update_time":11})"},
      {"/getshowinfo", R"({"show_info":{"customer_name":"Co","show_name":"S","license_id":"9","license_type":"2"}})"},
      {"/sendchangelogbyversion", "ignored"},
  };
  m_server.SetHandler([&](const FakeRequest& request) {
    const auto found = replies.find(qarn::test::PathOf(request.target));
    // A path missing from the table gets a 404, so a call to a wrong endpoint name ends without a
    // record and fails below.
    return found == replies.end() ? FakeReply{404, "unknown"} : FakeReply{200, found->second};
  });
  // The upload at the end of the test needs the editor code, which the fixture does not set.
  m_client.SetApiCredentials(ApiCredential::FromHex("ab01"), ApiCredential::FromHex("0f"), ProductType::Velora);

  const auto files = m_client.GetAllShowFiles();
  ASSERT_TRUE(files.HasRecord());
  EXPECT_EQ(files.GetStatusCode(), NetworkApiInterface::API_SUCCESS);
  EXPECT_EQ(files.GetRecord()->files.at(0).recommended_filename, "1.ogg");
  const auto corvane = m_client.GetAllCorvaneFiles();
  ASSERT_TRUE(corvane.HasRecord());
  // An empty file list still makes a record; it is not treated as a missing one.
  EXPECT_TRUE(corvane.GetRecord()->files.empty());
  EXPECT_EQ(corvane.GetRecord()->show_name, "S");
  const auto logs = m_client.GetAvailableLogs();
  ASSERT_TRUE(logs.HasRecord());
  EXPECT_EQ(logs.GetRecord()->available_logs.at(0).update_time, 10u);
  const auto link = m_client.GetChangelogLinkByVersion(1, 0);
  ASSERT_TRUE(link.HasRecord());
  EXPECT_EQ(link.GetRecord()->recommendedFilename, "S-1.0.logdata");
  const auto latest = m_client.GetLatestLog();
  ASSERT_TRUE(latest.HasRecord());
  EXPECT_EQ(latest.GetRecord()->major, 3);
  const auto show = m_client.GetShowInfo();
  ASSERT_TRUE(show.HasRecord());
  EXPECT_EQ(show.GetRecord()->license_type, "2");
  const auto upload = m_client.SendChangelogByVersion(qarn::core::DataVector(std::string_view("x")), 1, 1);
  EXPECT_TRUE(upload.HasRecord());

  // Results copy and move with their record.
  auto copy = show;
  auto moved = std::move(copy);
  ASSERT_TRUE(moved.HasRecord());
  EXPECT_EQ(moved.GetRecord()->show_name, "S");
}

TEST_F(ApiClientTest, TestEndpointIsAGetWithOnlyTheCredential) {
  // Starts from the current settings, so the fixture's 30-second limits stay in force and only the
  // test address changes.
  NetworkSettings settings = GetNetworkSettings();
  settings.testBaseUrl = m_server.BaseUrl().toStdString() + "/probe";
  SetNetworkSettings(settings);
  m_server.SetHandler([](const FakeRequest&) { return FakeReply{200, "ok"}; });
  const auto result = m_client.Test();
  EXPECT_EQ(result.GetStatusCode(), 200);
  EXPECT_EQ(result.GetMessageString(), "ok");
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The path /test is appended to a base that already has a path of its own, and neither timestamp
  // nor type is sent.
  EXPECT_EQ(requests[0].target, "/probe/test?hash=ab01");
}

TEST_F(ApiClientTest, HttpErrorsAndMalformedSuccessesGiveNoRecord) {
  struct Case {
    int status;
    QByteArray body;
  };
  // The 500 case carries a show_info object, so the status alone must rule out a record. The 200
  // cases cover a body that is not JSON, JSON of the wrong kind, a missing show_info and one that
  // is not an object.
  const std::vector<Case> cases = {
      {404, "no such show"},
      {500, "{\"show_info\":{}}"},
      {401, ""},
      {200, "<html>oops</html>"},
      {200, "[]"},
      {200, "{}"},
      {200, "null"},
      {200, "{\"show_info\":5}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Several cases share status 200, so the body is traced too, to tell them apart in a failure
    // message.
    SCOPED_TRACE(c.body.toStdString());
    m_server.SetHandler([&](const FakeRequest&) { return FakeReply{c.status, c.body}; });
    const auto result = m_client.GetShowInfo();
    EXPECT_EQ(result.GetStatusCode(), c.status);
    // The caller still gets the status and the raw body when no record could be made, so the
    // server's own message is not lost.
    EXPECT_EQ(result.GetMessageString(), c.body.toStdString());
    EXPECT_FALSE(result.HasRecord());
  }
}

// Builds a client for each base instead of using the fixture. The server is there to count
// connections: the ftp and localhost entries carry its port, so accepting either could show up in
// the count.
TEST(ApiClient, OfflineOrRefusedBaseUrlsSendNothing) {
  qarn::test::SettingsGuard guard;
  FakeHttpServer server;
  const std::string port = std::to_string(server.Port());
  const std::vector<std::string> bases = {
      "",
      "http://192.0.2.1",
      "ftp://127.0.0.1:" + port,
      "file:///tmp",
      "qrc:/x",
      "data:,x",
      "http://localhost:" + port,  // a name, not a literal loopback address
  };
  for (const std::string& base : bases) {
    SCOPED_TRACE(base);
    // Created before the client, so lines logged during construction are searched as well.
    qarn::test::LogCapture log;
    NetworkApiInterface client(base);
    client.SetApiCredentials(ApiCredential::FromHex("5ec2e7"), ProductType::Velora);
    const auto result = client.GetAllShowFiles();
    // Status 0 stands for no HTTP reply at all, which keeps it apart from any status a server can
    // send.
    EXPECT_EQ(result.GetStatusCode(), 0);
    EXPECT_FALSE(result.HasRecord());
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.find("5ec2e7"), std::string::npos) << line;
      EXPECT_EQ(line.find("192.0.2.1"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(server.Connections(), 0);

  // The default construction is offline unless the program sets the address.
  EXPECT_EQ(NetworkApiInterface().GetBaseUrl(), "");
  EXPECT_EQ(NetworkApiInterface().Test().GetStatusCode(), 0);
}

TEST(ApiClient, DeadOrSilentServerGivesStatusZero) {
  qarn::test::SettingsGuard guard;
  NetworkSettings settings;
  settings.apiTimeout = std::chrono::milliseconds(200);
  SetNetworkSettings(settings);

  std::string deadBase;
  {
    // This server exists only to obtain a port. Once the scope closes nothing of the test listens
    // there, so the connection is refused.
    FakeHttpServer closed;
    deadBase = closed.BaseUrl().toStdString();
  }
  EXPECT_EQ(NetworkApiInterface(deadBase).GetShowInfo().GetStatusCode(), 0);

  FakeHttpServer silent;
  // The last field makes the server take the request and never answer, so only the client's
  // time-out can end the call.
  silent.SetHandler([](const FakeRequest&) { return FakeReply{200, "", true}; });
  const auto start = std::chrono::steady_clock::now();
  const auto result = NetworkApiInterface(silent.BaseUrl().toStdString()).GetShowInfo();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.GetStatusCode(), 0);
  EXPECT_FALSE(result.HasRecord());
  // Exactly one request also shows that the client does not try again after a time-out.
  EXPECT_EQ(silent.Requests().size(), 1u);
  // 200 ms of silence; the rest is slack for a loaded machine.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// HTTPS with a certificate the test makes: refused while nothing vouches for it
// (certificate errors are never ignored), served once the test trusts it.
TEST(ApiClient, HttpsChecksTheServerCertificate) {
  qarn::test::SettingsGuard guard;
  NetworkSettings settings;
  settings.apiTimeout = std::chrono::seconds(30);
  SetNetworkSettings(settings);
  const qarn::test::TestCertificate made = qarn::test::MakeTestCertificate();
  // Without a certificate and key the checks below would prove nothing about HTTPS, so the test
  // stops here.
  ASSERT_FALSE(made.certificate.isNull() || made.key.isNull()) << "the openssl tool could not make a certificate";
  FakeHttpServer server(made.certificate, made.key);
  server.SetHandler([](const FakeRequest&) { return FakeReply{200, R"({"major":4,"minor":2,"update_time":1})"}; });
  NetworkApiInterface client(server.BaseUrl().toStdString());

  const auto untrusted = client.GetLatestLog();
  EXPECT_EQ(untrusted.GetStatusCode(), 0);
  // The handshake fails before any HTTP is sent, so the server sees no request, not even its
  // target.
  EXPECT_TRUE(server.Requests().empty());

  // The default configuration is shared by the whole process, so the old one is kept to be put
  // back.
  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = saved;
  trusting.addCaCertificate(made.certificate);
  QSslConfiguration::setDefaultConfiguration(trusting);
  // The client was built before the default changed, so this also checks that an existing client
  // picks up the new trust.
  const auto trusted = client.GetLatestLog();
  std::vector<uint8_t> body;
  const bool fetched =
      SynchronousDownloader(std::chrono::seconds(10)).Fetch(server.BaseUrl().toStdString() + "/f", body, nullptr);
  // Restored before the checks, because a failing ASSERT returns from the test at once and would
  // leave the certificate trusted for later tests.
  QSslConfiguration::setDefaultConfiguration(saved);
  EXPECT_TRUE(fetched);
  // The handler answers every path alike, so the downloader receives the same JSON text, which is
  // 37 bytes long.
  EXPECT_EQ(body.size(), 37u);
  EXPECT_EQ(trusted.GetStatusCode(), 200);
  ASSERT_TRUE(trusted.HasRecord());
  EXPECT_EQ(trusted.GetRecord()->major, 4);
}

}  // namespace
