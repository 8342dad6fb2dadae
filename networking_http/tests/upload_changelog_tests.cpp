// The change-log upload against the fake server: the round trip, the argument order
// and every refusal, which answers false without sending anything.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

#include "core/change_log.h"
#include "fake_http_server.h"
#include "network_test_support.h"
#include "networking_http/upload_changelog.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"

namespace {

using namespace qarn::networking;
using qarn::core::ApiCredential;
using qarn::core::DataVector;
using qarn::core::ProductType;
using qarn::test::FakeHttpServer;
using qarn::test::FakeReply;
using qarn::test::FakeRequest;

// Runs the real UploadChangelog against a local fake server, with a temporary show folder holding
// a key file and a plain change log. A test varies the arguments, m_status or the server's
// handler, then checks the returned bool, the recorded requests and the text on standard error.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkSettings settings = GetNetworkSettings();
    settings.apiBaseUrl = m_server.BaseUrl().toStdString();
    settings.apiTimeout = std::chrono::seconds(10);
    SetNetworkSettings(settings);
    // The handler reads m_status when a request arrives, not when it is set here, so a test can
    // still change the status after SetUp has run.
    m_server.SetHandler([this](const FakeRequest&) { return FakeReply{m_status, "answer"}; });
    // The key record is random for each test. The upload and the test's own decoding both find it
    // through the same show folder, so it must be on disk before Upload is called.
    qarn_sec::WriteKeyFile(qarn_sec::KeyPathForShow(m_show.str()), qarn_sec::ContentKeyRecord::CreateRandom());
    CL::ChangeLog log;
    log.SetCustomerName("Acme");
    log.SetShowName("Tune");
    // Version 1.1 differs from the versions the tests ask for, so a sent log carrying 1.12 can
    // only have got that number from the upload.
    log.SetVersion(cmn::QARNVersion(1, 1));
    const std::string plain = log.SaveToVector();
    qarn::test::WriteBytes(m_logPath, std::vector<uint8_t>(plain.begin(), plain.end()));
  }

  // The upload runs on a worker while this thread serves the fake server.
  bool Upload(const DataVector& editor, const std::string& path, int major, int minor, const std::string& keyLocation) {
    // The worker stores result before it sets done, and join() comes before result is read, so the
    // plain bool needs no lock.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
      result = UploadChangelog(editor, path, major, minor, ApiCredential(std::vector<uint8_t>{1, 2}), keyLocation,
                               ProductType::Velora);
      done = true;
    });
    QEventLoop loop;
    QTimer poll;
    // The worker never touches this thread's event loop. The timer looks at done every 2 ms
    // instead, and between ticks the loop is free to answer the worker's request.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done)
        loop.quit();
    });
    poll.start(2);
    // Ends the loop if the worker has not finished after 30 seconds, well past the 10-second API
    // timeout from SetUp. The join below still waits for the worker.
    QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    return result;
  }

  FakeHttpServer m_server;
  qarn::test::SettingsGuard m_settings;
  qarn::test::TempDir m_show;
  // Built from m_show, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string m_logPath = m_show.File("Tune-1.1.logdata");
  // These two bytes appear in the query as the hex text "abcd".
  const DataVector m_editor{std::vector<uint8_t>{0xAB, 0xCD}};
  int m_status = 200;
};

TEST_F(UploadTest, LogIsSentEncipheredUnderTheRequestedVersion) {
  ASSERT_TRUE(Upload(m_editor, m_logPath, 1, 12, m_show.str()));
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(qarn::test::PathOf(requests[0].target), "/sendchangelogbyversion");
  const auto pairs = qarn::test::QueryPairs(requests[0].target);
  ASSERT_FALSE(pairs.empty());
  // Only the first pair is checked by position; the version pairs below may stand anywhere in the
  // query.
  EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"director_code", "abcd"}));
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>{"version_major", "1"}),
            pairs.end());
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>{"version_minor", "12"}),
            pairs.end());

  // The body is the log, enciphered with the show's key, carrying the version.
  const std::string body = requests[0].body.toStdString();
  // SetUp put "Acme" into the log as plain text, so finding it here would mean the body went out
  // unenciphered.
  EXPECT_EQ(body.find("Acme"), std::string::npos);
  const qarn_sec::ShowContentCodec codec(qarn_sec::WriteForm::Enciphered);
  const CL::ChangeLog sent = CL::ChangeLog::FromBytes(
      codec.Decode(qarn::core::ContentKind::ChangeLog, body, qarn_sec::KeyPathForShow(m_show.str())), "sent");
  EXPECT_EQ(sent.GetVersion(), cmn::QARNVersion(1, 12));
  EXPECT_EQ(sent.GetShowName(), "Tune");
}

TEST_F(UploadTest, PathAndKeyLocationSwappedIsRefused) {
  // Both are strings: a caller that swaps them must not send anything.
  testing::internal::CaptureStderr();
  // The folder is passed where the log file belongs, and the log file where the folder belongs.
  EXPECT_FALSE(Upload(m_editor, m_show.str(), 1, 2, m_logPath));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(UploadTest, EveryRefusalAnswersFalseWithOneLineAndSendsNothing) {
  struct Case {
    const char* what;
    DataVector editor;
    std::string path;
    int major;
    int minor;
  };
  // Each row breaks one argument and keeps the others usable. 256 is the first value past a byte.
  // The last row names the key file, which exists and can be read but holds no change log.
  const std::vector<Case> cases = {
      {"major 256", m_editor, m_logPath, 256, 0},
      {"minor 300", m_editor, m_logPath, 1, 300},
      {"negative", m_editor, m_logPath, -1, 0},
      {"no editor code", DataVector(), m_logPath, 1, 2},
      {"unreadable file", m_editor, m_show.File("missing.logdata"), 1, 2},
      {"not a change log", m_editor, qarn_sec::KeyPathForShow(m_show.str()), 1, 2},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Upload(c.editor, c.path, c.major, c.minor, m_show.str())) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
  }
  // Checked once after the loop, so it covers all the rows together.
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(UploadTest, ServerRefusalAnswersFalse) {
  // Unlike the local refusals, this one comes from the server, so exactly one request must have
  // been recorded.
  m_status = 401;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Upload(m_editor, m_logPath, 1, 2, m_show.str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("result.code = 401"), std::string::npos);
  EXPECT_EQ(m_server.Requests().size(), 1u);
}

}  // namespace

namespace {

// A refusal page that echoes the request must not put the codes on standard error.
TEST_F(UploadTest, ARefusalWritesTheStatusAndAShortExcerptWithoutTheCodes) {
  // Both pages echo the codes: editor bytes AB CD and credential bytes 01 02. The first also has a
  // line break and 5000 filler characters, to test the one-line and length limits; the second
  // writes the editor code in capitals.
  const std::vector<QByteArray> pages = {
      "Denied: POST /sendchangelogbyversion?director_code=abcd&hash=0102&type=2\n" + QByteArray(5000, 'x'),
      R"({"error":"bad code","director_code":"ABCD","hash":"0102"})",
  };
  for (const QByteArray& page : pages) {
    SCOPED_TRACE(page.left(40).toStdString());
    // Replaces the handler from SetUp, so m_status plays no part here.
    m_server.SetHandler([&](const FakeRequest&) { return FakeReply{403, page}; });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Upload(m_editor, m_logPath, 1, 2, m_show.str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("result.code = 403"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_LT(err.size(), 160u) << err;
    std::string lower = err;
    // Lowering the text lets one search catch both "abcd" and "ABCD".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("abcd"), std::string::npos) << err;
    EXPECT_EQ(lower.find("0102"), std::string::npos) << err;
  }
}

}  // namespace
