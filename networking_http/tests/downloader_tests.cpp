// The file downloader and the storage types against the fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_http_server.h"
#include "network_test_support.h"
#include "networking_http/memstream.h"
#include "networking_http/qarn_downloader.h"
#include "networking_http/storage_recode.h"
#include "networking_http/synchronous_downloader.h"
#include "security/crypt.h"
#include "security/security_error.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using namespace qarn::networking;
using qarn::test::FakeHttpServer;
using qarn::test::FakeReply;
using qarn::test::FakeRequest;
using Bytes = std::vector<uint8_t>;

// Repeatable test bytes. With seed 1 they begin 1, 32, 63; since 31 is odd, all 256 values occur
// before the pattern repeats. Another seed shifts every byte, so keys made with different seeds
// differ throughout.
Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 31 + seed) & 0xff);
  return bytes;
}

// Written to the target beforehand, so a test can tell an untouched file from a replaced or
// removed one.
const Bytes kOldBytes = {'o', 'l', 'd'};

// What reaches the caller through the callbacks; the file threads of a show download
// call these concurrently, hence the lock.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::pair<uint64_t, uint64_t>> progress;

  // The callbacks hold a pointer to this recorder, and a downloader keeps its progress object
  // until its next download. The recorder therefore has to be declared before the downloader in a
  // test, so that it outlives it.
  std::shared_ptr<DownloadCallbacks> Callbacks() {
    auto callbacks = std::make_shared<DownloadCallbacks>();
    callbacks->failureCallback = [this](std::string text) {
      std::scoped_lock lock(mutex);
      failures.push_back(std::move(text));
    };
    // The received count comes before the total here, the reverse of the order in which the
    // downloader passes them to ProgressCallback.
    callbacks->progressCallback = [this](std::string, uint64_t received, uint64_t total) {
      std::scoped_lock lock(mutex);
      progress.emplace_back(received, total);
    };
    return callbacks;  // status, total size and error stay empty: they must be skipped
  }
};

// The name given here is the label that appears in brackets in the log line checked below.
std::unique_ptr<ProgressCallback> Progress(Recorder& recorder) {
  auto progress = std::make_unique<ProgressCallback>("target");
  progress->SetGuiCallback(recorder.Callbacks());
  return progress;
}

class DownloaderTest : public ::testing::Test {
 protected:
  std::string Url(const std::string& path) const { return m_server.BaseUrl().toStdString() + path; }

  FakeHttpServer m_server;
  qarn::test::TempDir m_folder;
  // Built from m_folder, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const std::string m_target = m_folder.File("target.bin");
};

TEST_F(DownloaderTest, StoresTheBodyOfASuccessAndReportsProgress) {
  const Bytes body = Pattern(300'000);
  m_server.SetHandler([&](const FakeRequest&) { return FakeReply{200, qarn::test::ToQByteArray(body)}; });
  // The target already exists, so success has to replace its content completely.
  qarn::test::WriteBytes(m_target, kOldBytes);
  Recorder recorder;
  qarn::test::LogCapture log;
  const std::streamsize precision = std::cout.precision();

  SynchronousDownloader downloader(std::chrono::seconds(30));
  ASSERT_TRUE(downloader.Download(Url("/file"), m_target, Progress(recorder)));

  EXPECT_EQ(qarn::test::ReadBytes(m_target), body);
  EXPECT_EQ(qarn::test::TemporaryFiles(m_folder.path()), 0);
  ASSERT_FALSE(recorder.progress.empty());
  // The last report must show the transfer as complete, with 300,000 bytes received of 300,000.
  EXPECT_EQ(recorder.progress.back(), (std::pair<uint64_t, uint64_t>(body.size(), body.size())));
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_EQ(log.Count("[target] Download Complete: callbacks: "), 1u);
  // The summary is formatted on its own: standard output keeps its locale and precision.
  std::ostringstream probe;
  probe.imbue(std::cout.getloc());
  // A locale with digit grouping would print separators in this number, so plain digits show that
  // none was left set on standard output.
  probe << 1048576;
  EXPECT_EQ(probe.str(), "1048576");
  EXPECT_EQ(std::cout.precision(), precision);
}

TEST_F(DownloaderTest, FailuresReportACodeAndLeaveTheTargetAsItWas) {
  struct Case {
    const char* name;
    FakeReply reply;
    int code;  // -1: any transport error code
    std::string text;
  };
  // The cut transfer sends 5 bytes where 100,000 are announced. Its code and text come from Qt, so
  // the case leaves them open.
  const std::vector<Case> cases = {
      {"404 with a body", {404, "<html>not found</html>"}, 404, "HTTP Response not success"},
      {"500", {500, "boom"}, 500, "HTTP Response not success"},
      {"cut transfer", {200, "short", false, 100'000}, -1, ""},
      {"silent server", {200, "", true}, 0, "Timeout Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.SetHandler([&](const FakeRequest&) { return c.reply; });
    qarn::test::WriteBytes(m_target, kOldBytes);
    Recorder recorder;
    qarn::test::LogCapture log;
    // Only the silent server is meant to run into the time-out; the others get slack
    // for a loaded machine.
    SynchronousDownloader downloader(c.reply.silent ? std::chrono::milliseconds(300) : std::chrono::seconds(30));
    // The query carries a marker that must not appear in the log or in the failure text.
    EXPECT_FALSE(downloader.Download(Url("/file?token=SECRET"), m_target, Progress(recorder)));

    EXPECT_EQ(qarn::test::ReadBytes(m_target), kOldBytes);
    EXPECT_EQ(qarn::test::TemporaryFiles(m_folder.path()), 0);
    // One failed download gives exactly one report.
    ASSERT_EQ(recorder.failures.size(), 1u);
    if (c.code >= 0) {
      EXPECT_EQ(recorder.failures[0], "Download failed with code " + std::to_string(c.code) + ": " + c.text);
    } else {
      // A code other than 0 shows that the transport error was reported, and not one of the
      // downloader's own texts, which go with 0.
      EXPECT_NE(downloader.GetLastFailureCode(), 0);
    }
    for (const std::string& line : log.Lines())
      EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_EQ(recorder.failures[0].find("SECRET"), std::string::npos);
  }

  // A dead server: nothing listens on the port any more.
  std::string dead;
  {
    FakeHttpServer closed;
    dead = closed.BaseUrl().toStdString() + "/file";
  }
  Recorder recorder;
  SynchronousDownloader downloader(std::chrono::seconds(30));
  EXPECT_FALSE(downloader.Download(dead, m_target, Progress(recorder)));
  EXPECT_EQ(qarn::test::ReadBytes(m_target), kOldBytes);
  ASSERT_EQ(recorder.failures.size(), 1u);
  // No HTTP status ever arrived, so the failure falls through to the transport error: Qt's code 1
  // with the name of its enumerator.
  EXPECT_EQ(recorder.failures[0], "Download failed with code 1: ConnectionRefusedError");
}

TEST_F(DownloaderTest, OnlyHttpsAndLoopbackLinksAreFollowed) {
  // Serves two redirects, one to an outside address over plain HTTP and one to a path on this
  // server, and plain content for any other target.
  m_server.SetHandler([](const FakeRequest& request) {
    if (request.target == "/away")
      return FakeReply{302, "", false, -1, "Location: http://192.0.2.1/x\r\n"};
    if (request.target == "/moved")
      return FakeReply{302, "", false, -1, "Location: /here\r\n"};
    return FakeReply{200, "content"};
  });
  const std::vector<std::string> refused = {"file:///etc/passwd", "qrc:/x",    "data:,x", "http://192.0.2.1/x",
                                            "ftp://127.0.0.1/x",  "not a link"};
  for (const std::string& link : refused) {
    SCOPED_TRACE(link);
    Recorder recorder;
    SynchronousDownloader downloader(std::chrono::seconds(30));
    EXPECT_FALSE(downloader.Download(link, m_target, Progress(recorder)));
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0], "Download failed with code 0: Refused link");
  }
  EXPECT_FALSE(std::filesystem::exists(m_target));
  // Checked before the redirect cases, because those do connect to the server.
  EXPECT_EQ(m_server.Connections(), 0);

  // A redirect is followed only where a link would be.
  SynchronousDownloader downloader(std::chrono::seconds(30));
  EXPECT_FALSE(downloader.Download(Url("/away"), m_target, nullptr));
  EXPECT_FALSE(std::filesystem::exists(m_target));
  // The relative location resolves to /here on the same server. The 302 is followed, and only the
  // final 200 with its body counts.
  EXPECT_TRUE(downloader.Download(Url("/moved"), m_target, nullptr));
  EXPECT_EQ(qarn::test::ReadBytes(m_target), Bytes({'c', 'o', 'n', 't', 'e', 'n', 't'}));
}

// The show download runs one downloader per thread.
TEST_F(DownloaderTest, DownloadsRunOnWorkerThreads) {
  // Each body names its own target, so content that ended up in the wrong thread's file would be
  // noticed.
  m_server.SetHandler([](const FakeRequest& request) { return FakeReply{200, "body of " + request.target}; });
  constexpr int kThreads = 4;
  std::atomic<int> succeeded{0};
  // Counts failed downloads too, so the loop below ends as soon as all threads are done and does
  // not wait out its limit.
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, since the loop changes it while the threads are running.
    threads.emplace_back([&, i] {
      SynchronousDownloader downloader(std::chrono::seconds(30));
      if (downloader.Download(Url("/f" + std::to_string(i)), m_folder.File("f" + std::to_string(i)), nullptr))
        ++succeeded;
      ++finished;
    });
  }
  // The server lives on this thread: serve it until every download has ended.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (finished == kThreads)
      loop.quit();
  });
  poll.start(5);
  // Ends the loop even if a download hangs, so that the checks below can report it.
  QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
  loop.exec();
  // Joining must wait until the loop has ended: the workers wait for replies that only this thread
  // can serve, so joining earlier would stall them until their time-outs.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(succeeded, kThreads);
  for (int i = 0; i < kThreads; ++i) {
    const std::string expected = "body of /f" + std::to_string(i);
    EXPECT_EQ(qarn::test::ReadBytes(m_folder.File("f" + std::to_string(i))), Bytes(expected.begin(), expected.end()));
  }
}

class QarnDownloaderTest : public DownloaderTest {
 protected:
  // The seeds differ so that mixing up the server's key and the show's key cannot go unnoticed.
  const Bytes m_serverKey = Pattern(32, 7);
  const Bytes m_showKey = Pattern(32, 9);
  const Bytes m_initialValue = Pattern(16, 3);

  void Serve(const Bytes& served) {
    // The bytes are copied into the handler, which is still used after this call has returned.
    m_server.SetHandler([served](const FakeRequest&) { return FakeReply{200, qarn::test::ToQByteArray(served)}; });
  }
  void Fetch(const std::string& sourceType, const Bytes& sourceKey, const std::string& destinationType,
             const Bytes& key) {
    QARNDownloader downloader(std::chrono::seconds(30));
    downloader.Download(Url("/log?token=SECRET"), m_target, sourceType, sourceKey.data(), sourceKey.size(),
                        destinationType, key.data(), key.size(), m_initialValue.data(), m_initialValue.size());
  }
};

// Runs all six pairs of two source and three destination types, and recovers the content from what
// was stored.
TEST_F(QarnDownloaderTest, EveryStorageTypeRoundTrips) {
  const Bytes content = Pattern(5'000);
  for (const std::string source : {"NONE", "QARN1"}) {
    for (const std::string destination : {"NONE", "QARN0", "QARN1"}) {
      SCOPED_TRACE(source + " to " + destination);
      const Bytes served = MakeServedFile(content, source, m_serverKey);
      // A QARN1 file is served with 21 bytes on top of its content, so 5,000 become 5,021; a NONE
      // file is served unchanged.
      EXPECT_EQ(served.size(), content.size() + (source == "QARN1" ? 21 : 0));
      Serve(served);
      Fetch(source, m_serverKey, destination, m_showKey);

      const Bytes stored = qarn::test::ReadBytes(m_target);
      qarn::networking::memstream in(reinterpret_cast<const char*>(stored.data()), stored.size());
      if (destination == "NONE") {
        EXPECT_EQ(stored, content);
      } else if (destination == "QARN0") {
        ASSERT_EQ(stored.size(), content.size());
        // Equal length alone would also fit a plain copy, so the bytes have to differ.
        EXPECT_NE(stored, content);
        // The stored file is no longer than the content and so has no room for the initial value;
        // it has to be supplied again to decrypt.
        EXPECT_EQ(
            qarn_sec::generic_noinitval_decrypt(in, static_cast<int64_t>(stored.size()), m_showKey, m_initialValue),
            content);
      } else {
        ASSERT_EQ(stored.size(), content.size() + 16);
        // The stored form adds 16 bytes, making 5,016, but the length passed here is that of the
        // content, 5,000.
        EXPECT_EQ(qarn_sec::generic_decrypt(in, static_cast<int64_t>(content.size()), m_showKey), content);
      }
    }
  }
}

TEST_F(QarnDownloaderTest, FailuresThrowAndLeaveTheTargetAsItWas) {
  const Bytes served = MakeServedFile(Pattern(100), "QARN1", m_serverKey);
  Bytes corrupt = served;
  // The length stays right, so it is the changed start of the file that has to cause the refusal.
  corrupt[0] = '<';  // an error page served with 200
  struct Case {
    const char* name;
    FakeReply reply;
    std::function<void()> fetch;
    std::string what;  // empty: a SecurityError of any text
  };
  auto fetchQarn1 = [&] { Fetch("QARN1", m_serverKey, "QARN0", m_showKey); };
  // "QARN1short" is only 10 bytes, fewer than the 21 that QARN1 adds to even an empty content. The
  // plain-file case needs no keys.
  const std::vector<Case> cases = {
      {"500", {500, "oops"}, fetchQarn1, "Download failed with code 500: HTTP Response not success"},
      {"404 of a plain file",
       {404, "missing"},
       [&] { Fetch("NONE", {}, "NONE", {}); },
       "Download failed with code 404: HTTP Response not success"},
      {"short QARN1 body", {200, "QARN1short"}, fetchQarn1, ""},
      {"empty QARN1 body", {200, ""}, fetchQarn1, ""},
      {"QARN1 body without its lead-in", {200, qarn::test::ToQByteArray(corrupt)}, fetchQarn1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.SetHandler([&](const FakeRequest&) { return c.reply; });
    qarn::test::WriteBytes(m_target, kOldBytes);
    try {
      c.fetch();
      ADD_FAILURE() << "no exception";
    } catch (const DownloadError& error) {
      // A case with an empty text expects a SecurityError, so a DownloadError there fails this
      // comparison.
      EXPECT_EQ(error.what(), c.what);
    } catch (const qarn_sec::SecurityError& error) {
      EXPECT_TRUE(c.what.empty()) << error.what();
    }
    // The error arises either in the transfer or while decoding, and in both cases the old content
    // must remain.
    EXPECT_EQ(qarn::test::ReadBytes(m_target), kOldBytes);
    EXPECT_EQ(qarn::test::TemporaryFiles(m_folder.path()), 0);
  }
}

TEST_F(QarnDownloaderTest, ImpossibleTypesAreRefusedBeforeAnyRequest) {
  struct Case {
    std::string source;
    Bytes sourceKey;
    std::string destination;
    Bytes key;
    std::string what;
  };
  // Type names are case-sensitive, and QARN0 is accepted as a destination but not as a source. An
  // enciphered destination without a key gives the same text as an unknown one.
  const std::vector<Case> cases = {
      {"QARN0", m_serverKey, "NONE", {}, "Unknown EType on sourceQARN0"},
      {"qarn1", m_serverKey, "NONE", {}, "Unknown EType on sourceqarn1"},
      {"QARN1", {}, "NONE", {}, "No Key Given For decoding."},
      {"NONE", {}, "QARN1", {}, "Unknown Destination EType."},
      {"NONE", {}, "ZIP", m_showKey, "Unknown Destination EType."},
  };
  qarn::test::WriteBytes(m_target, kOldBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Fetch(c.source, c.sourceKey, c.destination, c.key);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), c.what);
    }
  }
  // No handler is set for this test; the types and keys must be checked before any connection is
  // opened.
  EXPECT_EQ(m_server.Connections(), 0);
  EXPECT_EQ(qarn::test::ReadBytes(m_target), kOldBytes);
}

}  // namespace
