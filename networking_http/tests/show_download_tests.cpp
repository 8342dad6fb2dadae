// The show download against the fake server: a new show, an update, cancel, failures
// and hostile names. The download runs on a worker thread while this thread serves
// the fake server.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_http_server.h"
#include "network_test_support.h"
#include "networking_http/show_download.h"
#include "networking_http/storage_recode.h"
#include "security/key_file.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qarn::networking;
using qarn::core::ProductType;
using qarn::test::FakeHttpServer;
using qarn::test::FakeReply;
using qarn::test::FakeRequest;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 13 + seed) & 0xff);
  return bytes;
}

std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// One file the fake server offers.
struct ServedFile {
  std::string id;
  std::string type;
  std::string name;
  Bytes content;
  std::string etype = "NONE";
  int64_t time = 1'000;
};

// Every file, folder and content below `folder`, to show a folder is as it was.
std::map<std::string, Bytes> Snapshot(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder))
    return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    files[relative] = entry.is_regular_file() ? qarn::test::ReadBytes(entry.path()) : Bytes{'/'};
  }
  return files;
}

class ShowDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkSettings settings = GetNetworkSettings();
    settings.apiBaseUrl = m_server.BaseUrl().toStdString();
    settings.apiTimeout = std::chrono::seconds(10);
    settings.downloadTimeout = std::chrono::seconds(10);
    SetNetworkSettings(settings);
    m_server.SetHandler([this](const FakeRequest& request) { return Serve_(request); });
  }

  std::string FileList() const {
    std::string json =
        R"({"customer_name":")" + m_customer + R"(","show_name":")" + m_show + R"(","license_id":"L7","files":[)";
    for (size_t i = 0; i < m_files.size(); ++i) {
      const ServedFile& f = m_files[i];
      json += (i ? "," : "") + std::string(R"({"cloud_id":")") + f.id + R"(","file_type":")" + f.type +
              R"(","original_file_created":)" + std::to_string(f.time) + R"(,"file_uploaded":1,"size":)" +
              std::to_string(Served(f).size()) + R"(,"checksum":"","checksum_type":"","key":")" + Hex(m_serverKey) +
              R"(","etype":")" + f.etype + R"(","link":")" + m_server.BaseUrl().toStdString() + "/files/" + f.id +
              R"(","recommended_filename":")" + f.name + R"(","major_version":1,"minor_version":2})";
    }
    return json + "]}";
  }

  // A type this program cannot decode is served as it is.
  Bytes Served(const ServedFile& file) const {
    if (file.etype != "NONE" && file.etype != "QARN1")
      return file.content;
    return MakeServedFile(file.content, file.etype, m_serverKey);
  }

  // Runs the download on a worker while this thread serves; gives the result or the
  // exception.
  std::optional<qarn::ShowInfo> Download(DownloadPlan* plan = nullptr, ProductType expected = ProductType::None) {
    std::atomic<bool> done{false};
    std::optional<qarn::ShowInfo> result;
    m_error = nullptr;
    std::thread worker([&] {
      try {
        result = qarn_download::PerformShowDownload(qarn::core::ApiCredential(Bytes{1, 2, 3}), m_callbacks, &m_cancel,
                                                    m_root.str(), expected, plan);
      } catch (...) {
        m_error = std::current_exception();
      }
      done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done)
        loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    return result;
  }

  std::string ErrorText() const {
    try {
      if (m_error)
        std::rethrow_exception(m_error);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no error";
  }

  int FileRequests() const {
    int count = 0;
    for (const FakeRequest& request : m_server.Requests())
      count += qarn::test::PathOf(request.target).startsWith("/files/") ? 1 : 0;
    return count;
  }

  fs::path ShowFolder() const { return m_root.path() / "velora" / "Acme-Tune"; }

  FakeHttpServer m_server;
  qarn::test::SettingsGuard m_settings;
  qarn::test::TempDir m_root;
  std::string m_customer = "Acme";
  std::string m_show = "Tune";
  std::string m_licenseType = "2";
  Bytes m_serverKey = Pattern(32, 5);
  std::vector<ServedFile> m_files;
  std::atomic<bool> m_cancel{false};
  std::shared_ptr<DownloadCallbacks> m_callbacks = std::make_shared<DownloadCallbacks>();
  std::exception_ptr m_error;
  // Called for each file request; may change the reply.
  std::function<void(const std::string& id, FakeReply& reply)> m_onFile;

 private:
  FakeReply Serve_(const FakeRequest& request) {
    const QByteArray path = qarn::test::PathOf(request.target);
    if (path == "/getshowinfo") {
      return {200,
              QByteArray::fromStdString(R"({"show_info":{"customer_name":")" + m_customer + R"(","show_name":")" +
                                        m_show + R"(","license_id":"L7","license_type":")" + m_licenseType + R"("}})")};
    }
    if (path == "/getallshowfiles")
      return {200, QByteArray::fromStdString(FileList())};
    if (path.startsWith("/files/")) {
      const std::string id = path.mid(7).toStdString();
      for (const ServedFile& file : m_files) {
        if (file.id == id) {
          FakeReply reply{200, qarn::test::ToQByteArray(Served(file))};
          if (m_onFile)
            m_onFile(id, reply);
          return reply;
        }
      }
    }
    return {404, "not here"};
  }
};

TEST_F(ShowDownloadTest, NewShowIsInstalledAndThenNeedsNothing) {
  m_files = {{"sd", "SHOWDATA", "ignored.bin", Pattern(3000, 1), "QARN1"},
             {"log", "LOG", "Tune-1.2.logdata", Pattern(500, 2)},
             {"art", "ARTWORK", "x.png", Pattern(700, 3)},
             {"score", "SCORE", "", Pattern(900, 4), "QARN1"}};
  for (int i = 0; i < 18; ++i)  // more than one batch of 16
    m_files.push_back({"song" + std::to_string(i), "SONG", "song" + std::to_string(i) + ".wav",
                       Pattern(100 + i, static_cast<uint8_t>(i)), "QARN1"});
  m_files.push_back({"twinA", "SONG", "twinA.wav", Pattern(64, 9), "QARN1"});
  m_files.push_back({"twinB", "SONG", "twinB.wav", Pattern(64, 9), "QARN1"});
  long total = 0;
  m_callbacks->totalSizeCallback = [&](long bytes) { total = bytes; };
  std::mutex mutex;
  std::set<std::string> reported;
  m_callbacks->progressCallback = [&](std::string name, uint64_t, uint64_t) {
    std::scoped_lock lock(mutex);
    reported.insert(name);
  };

  const std::optional<qarn::ShowInfo> info = Download();
  ASSERT_TRUE(info) << ErrorText();
  EXPECT_EQ(info->customerName, "Acme");
  EXPECT_EQ(info->showName, "Tune");
  EXPECT_EQ(info->showId, "L7");
  EXPECT_EQ(info->productType, ProductType::Velora);

  const fs::path show = ShowFolder();
  EXPECT_EQ(qarn::test::ReadBytes(show / "AlbumArtwork.jpg"), m_files[2].content);
  EXPECT_EQ(fs::file_size(show / "Acme-Tune-L7.showdata"), 3000u);  // "QARN0" keeps the length
  EXPECT_NE(qarn::test::ReadBytes(show / "Acme-Tune-L7.showdata"), m_files[0].content);
  EXPECT_EQ(fs::file_size(show / "Tune-1.2.logdata"), 500u);
  EXPECT_EQ(fs::file_size(show / "Acme-Tune-L7.score"), 916u);  // "QARN1": 16 more
  EXPECT_EQ(fs::file_size(show / "data" / "song17.wav"), 117u + 16u);
  // Two songs of the same content differ when stored: fresh initial values.
  EXPECT_NE(qarn::test::ReadBytes(show / "data" / "twinA.wav"), qarn::test::ReadBytes(show / "data" / "twinB.wav"));
  EXPECT_NO_THROW(qarn_sec::GetContentKeyRecord(qarn_sec::KeyPathForShow(show.string())));
  EXPECT_EQ(qarn::test::TemporaryFiles(show), 0);
  EXPECT_EQ(qarn::test::TemporaryFiles(show / "data"), 0);
  int64_t served = 0;
  for (const ServedFile& file : m_files)
    served += static_cast<int64_t>(Served(file).size());
  EXPECT_EQ(total, served);

  // Progress names the files by their place in the show folder.
  for (const std::string& name : reported)
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  EXPECT_TRUE(reported.count((show / "AlbumArtwork.jpg").string()) == 1 || reported.empty());

  // Validation against the installed folder leaves nothing to fetch.
  FileInfoList list;
  ASSERT_TRUE(ParseReply(FileList(), list));
  EXPECT_TRUE(ValidateDownloadPlan(GetDownloadPlan(list), show.string()).entries.empty());
}

TEST_F(ShowDownloadTest, UpdateFetchesOnlyWhatChangedAndKeepsTheKey) {
  m_files = {{"log", "LOG", "Tune-1.2.logdata", Pattern(500, 2)}, {"art", "ARTWORK", "", Pattern(700, 3)}};
  ASSERT_TRUE(Download()) << ErrorText();
  const fs::path show = ShowFolder();
  const Bytes key = qarn::test::ReadBytes(qarn_sec::KeyPathForShow(show.string()));
  const int before = FileRequests();

  m_files[1].content = Pattern(800, 9);  // new artwork
  m_files.push_back({"log2", "LOG", "Tune-1.3.logdata", Pattern(510, 4)});
  FileInfoList list;
  ASSERT_TRUE(ParseReply(FileList(), list));
  DownloadPlan plan = ValidateDownloadPlan(GetDownloadPlan(list), show.string());
  ASSERT_EQ(plan.entries.size(), 2u);
  // Bookkeeping files and leftovers of an interrupted run go away with a completed one.
  qarn::test::WriteBytes(show / "sd_local_info", {'x'});
  qarn::test::WriteBytes(show / ".old.tmp", {'x'});
  ASSERT_TRUE(Download(&plan)) << ErrorText();
  EXPECT_FALSE(fs::exists(show / "sd_local_info"));
  EXPECT_FALSE(fs::exists(show / ".old.tmp"));

  EXPECT_EQ(FileRequests() - before, 2);
  EXPECT_EQ(qarn::test::ReadBytes(show / "AlbumArtwork.jpg"), m_files[1].content);
  EXPECT_EQ(fs::file_size(show / "Tune-1.3.logdata"), 510u);
  EXPECT_EQ(qarn::test::ReadBytes(qarn_sec::KeyPathForShow(show.string())), key);
}

TEST_F(ShowDownloadTest, CancelWhileAFileIsHeldStopsAndLeavesTheFolderAsItWas) {
  m_files = {{"art", "ARTWORK", "", Pattern(700, 3)}};
  ASSERT_TRUE(Download()) << ErrorText();
  const auto before = Snapshot(ShowFolder());

  m_files = {{"art", "ARTWORK", "", Pattern(800, 4)}, {"f1", "SONG", "s1.wav", Pattern(50, 1)}};
  m_onFile = [this](const std::string& id, FakeReply& reply) {
    if (id == "art") {
      m_cancel = true;
      reply.silent = true;  // hold the file until the download gives it up
    }
  };
  FileInfoList list;
  ASSERT_TRUE(ParseReply(FileList(), list));
  const DownloadPlan all = GetDownloadPlan(list);
  DownloadPlan first;
  first.entries = {all.entries[0]};
  const auto start = std::chrono::steady_clock::now();
  const std::optional<qarn::ShowInfo> info = Download(&first);
  ASSERT_TRUE(info) << ErrorText();
  EXPECT_TRUE(info->Empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Snapshot(ShowFolder()), before);

  // With the flag set, a run asks for no file at all.
  const int requests = FileRequests();
  DownloadPlan rest = all;
  const std::optional<qarn::ShowInfo> again = Download(&rest);
  ASSERT_TRUE(again) << ErrorText();
  EXPECT_TRUE(again->Empty());
  EXPECT_EQ(FileRequests(), requests);
  EXPECT_EQ(Snapshot(ShowFolder()), before);
}

TEST_F(ShowDownloadTest, AFailedFileFailsTheDownloadAndChangesNothing) {
  m_files = {{"art", "ARTWORK", "", Pattern(700, 3)}, {"log", "LOG", "Tune-1.2.logdata", Pattern(500, 2)}};
  ASSERT_TRUE(Download()) << ErrorText();
  const auto before = Snapshot(ShowFolder());

  m_files[0].content = Pattern(800, 8);
  m_files[1].content = Pattern(600, 6);
  m_onFile = [](const std::string& id, FakeReply& reply) {
    if (id == "art")
      reply = FakeReply{404, "gone"};
  };
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "There has been a network error. Please check your network connection and try again.");
  EXPECT_EQ(Snapshot(ShowFolder()), before);

  // A served file too short to be deciphered fails too.
  m_onFile = [](const std::string& id, FakeReply& reply) {
    if (id == "log")
      reply.body = "QARN1abc";
  };
  m_files[1].etype = "QARN1";
  EXPECT_FALSE(Download());
  EXPECT_EQ(Snapshot(ShowFolder()), before);
}

TEST_F(ShowDownloadTest, HostileNamesNeverLeaveTheShowFolder) {
  const std::vector<std::string> names = {
      "../../evil",        "/etc/x", "a/b", "..", "", "x.tmp", "sd_local_info", "Tune-1.2.logdata", "Tune-1.2.logdata",
      "Tune-1.256.logdata"};
  for (size_t i = 0; i < names.size(); ++i)
    m_files.push_back({"n" + std::to_string(i), "LOG", names[i], Pattern(40, static_cast<uint8_t>(i))});
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "The server named file n0 with an unusable name.");
  // Only the one usable name was fetched; nothing was written anywhere.
  EXPECT_EQ(FileRequests(), 1);
  EXPECT_EQ(Snapshot(m_root.path()), (std::map<std::string, Bytes>{{"velora", {'/'}}}));

  // The usable entry alone installs inside the show folder.
  FileInfoList list;
  ASSERT_TRUE(ParseReply(FileList(), list));
  DownloadPlan plan = GetDownloadPlan(list);
  plan.entries = {plan.entries[7]};
  ASSERT_TRUE(Download(&plan)) << ErrorText();
  EXPECT_TRUE(fs::is_regular_file(ShowFolder() / "Tune-1.2.logdata"));
}

TEST_F(ShowDownloadTest, UnusableShowFolderNameAndOtherProductsFetchNothing) {
  m_files = {{"art", "ARTWORK", "", Pattern(70, 3)}};
  m_customer = "..";
  m_show = "//";
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "The server named the show with an unusable folder name.");

  m_customer = "Acme";
  m_show = "Tune";
  m_licenseType = "2";
  EXPECT_FALSE(Download(nullptr, ProductType::Corvane));
  EXPECT_EQ(ErrorText(), "2");
  try {
    std::rethrow_exception(m_error);
  } catch (const qarn_download::ProductTypeException&) {
  } catch (...) {
    ADD_FAILURE() << "not a ProductTypeException";
  }

  m_licenseType = "7";
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "ShowInfo returned unsupported License Type 7");
  EXPECT_EQ(FileRequests(), 0);
}

TEST_F(ShowDownloadTest, AFileWhereTheSongFolderGoesFailsAfterJoiningEveryThread) {
  m_files = {{"art", "ARTWORK", "", Pattern(70, 3)},
             {"log", "LOG", "Tune-1.2.logdata", Pattern(40, 2)},
             {"song", "SONG", "s.wav", Pattern(40, 1)}};
  fs::create_directories(ShowFolder());
  qarn::test::WriteBytes(ShowFolder() / "data", {'x'});
  EXPECT_FALSE(Download());
  EXPECT_NE(ErrorText(), "no error");
  EXPECT_FALSE(fs::exists(ShowFolder() / "AlbumArtwork.jpg"));
  EXPECT_EQ(qarn::test::ReadBytes(ShowFolder() / "data"), Bytes{'x'});
}

TEST_F(ShowDownloadTest, ServerFailuresBeforeAnyFile) {
  m_server.SetHandler([](const FakeRequest&) { return FakeReply{500, "down"}; });
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "Unable to Get Show Information.down");
}

// A refusal page that echoes the request shows neither the query nor the credential
// (010203 in hex, in either case) to the user.
TEST_F(ShowDownloadTest, ARefusalEchoingTheRequestKeepsTheCredentialOut) {
  for (const QByteArray& echo : {QByteArray("bad "), QByteArray("bad 010203 "), QByteArray("010203\x01 bad")}) {
    m_server.SetHandler([echo](const FakeRequest& request) { return FakeReply{500, echo + request.target}; });
    EXPECT_FALSE(Download());
    const std::string text = ErrorText();
    EXPECT_TRUE(text.starts_with("Unable to Get Show Information.")) << text;
    EXPECT_EQ(text.find("010203"), std::string::npos) << text;
    EXPECT_EQ(text.find("hash"), std::string::npos) << text;
    EXPECT_NE(text.find("bad"), std::string::npos) << text;
  }
}

}  // namespace

namespace {

TEST_F(ShowDownloadTest, SilentServerCostsOneTimeOut) {
  // The file's time-out first; the API calls keep a long one, so a busy machine
  // cannot make the show information time out instead.
  NetworkSettings settings = GetNetworkSettings();
  settings.downloadTimeout = std::chrono::milliseconds(200);
  SetNetworkSettings(settings);
  m_files = {{"art", "ARTWORK", "", Pattern(70, 3)}, {"log", "LOG", "Tune-1.2.logdata", Pattern(40, 2)}};
  m_onFile = [](const std::string& id, FakeReply& reply) { reply.silent = id == "art"; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "There has been a network error. Please check your network connection and try again.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Snapshot(m_root.path()), (std::map<std::string, Bytes>{{"velora", {'/'}}}));

  settings.apiTimeout = std::chrono::milliseconds(200);
  SetNetworkSettings(settings);
  m_server.SetHandler([](const FakeRequest&) { return FakeReply{200, "", true}; });
  EXPECT_FALSE(Download());
  EXPECT_EQ(ErrorText(), "Unable to Get Show Information.");
}

}  // namespace

namespace {

// A body of another size than the file list names fails the whole download, and the
// show folder stays as it was.
TEST_F(ShowDownloadTest, AFileOfAnotherSizeThanPlannedFailsAndChangesNothing) {
  m_files = {{"art", "ARTWORK", "", Pattern(700, 3)}, {"log", "LOG", "Tune-1.2.logdata", Pattern(500, 2)}};
  ASSERT_TRUE(Download()) << ErrorText();
  const auto before = Snapshot(ShowFolder());

  m_files[0].content = Pattern(800, 8);
  m_files[1].content = Pattern(600, 6);
  const std::vector<std::function<void(FakeReply&)>> changes = {
      [](FakeReply& reply) { reply.body += "tail"; },
      [](FakeReply& reply) { reply.body.chop(1); },
      [](FakeReply& reply) {  // an endless body
        reply.announceLength = false;
        reply.streamBytes = qint64{1} << 30;
      },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    m_onFile = [&](const std::string& id, FakeReply& reply) {
      if (id == "log")
        changes[i](reply);
    };
    EXPECT_FALSE(Download());
    EXPECT_EQ(ErrorText(), "There has been a network error. Please check your network connection and try again.");
    EXPECT_EQ(Snapshot(ShowFolder()), before);
    // The endless body is 1 GiB; what streams before the client gives up is the kernel's
    // loopback buffers and how soon a loaded machine runs the download thread (70 MiB seen).
    EXPECT_LT(m_server.StreamedBytes(), 256 * 1024 * 1024);
  }
}

// The last rename of an update fails (a folder stands where the new change log goes):
// the files already renamed go back, the old ones stay, and a new show gets no key.
TEST_F(ShowDownloadTest, ARenameFailingMidCommitLeavesTheShowAsItWas) {
  m_files = {{"art", "ARTWORK", "", Pattern(700, 3)}, {"log", "LOG", "Tune-1.2.logdata", Pattern(500, 2)}};
  ASSERT_TRUE(Download()) << ErrorText();
  fs::create_directories(ShowFolder() / "Tune-1.3.logdata" / "in-the-way");
  const auto before = Snapshot(ShowFolder());

  m_files[0].content = Pattern(800, 8);  // renamed first, then taken back
  m_files.push_back({"log2", "LOG", "Tune-1.3.logdata", Pattern(510, 4)});
  EXPECT_FALSE(Download());
  EXPECT_NE(ErrorText(), "no error");
  EXPECT_EQ(Snapshot(ShowFolder()), before);

  // A new show: nothing of it, and no key file, once the commit fails.
  fs::remove_all(ShowFolder());
  fs::create_directories(ShowFolder() / "Tune-1.3.logdata" / "in-the-way");
  const auto empty = Snapshot(ShowFolder());
  EXPECT_FALSE(Download());
  EXPECT_EQ(Snapshot(ShowFolder()), empty);
  EXPECT_FALSE(fs::exists(qarn_sec::KeyPathForShow(ShowFolder().string())));
}

// A served type this program does not know: the plan keeps the file even beside a local
// copy of its size, and the download fails naming the file, never fetches it, and
// leaves the show folder as it was.
TEST_F(ShowDownloadTest, AnUnknownServedTypeFailsNamingTheFileAndChangesNothing) {
  m_files = {{"art", "ARTWORK", "", Pattern(700, 3)}, {"log", "LOG", "Tune-1.2.logdata", Pattern(500, 2)}};
  ASSERT_TRUE(Download()) << ErrorText();
  const auto before = Snapshot(ShowFolder());
  const int requests = FileRequests();

  m_files[0].etype = "ZIP";
  m_files[1].content = Pattern(600, 6);
  FileInfoList list;
  ASSERT_TRUE(ParseReply(FileList(), list));
  DownloadPlan plan = ValidateDownloadPlan(GetDownloadPlan(list), ShowFolder().string());
  ASSERT_EQ(plan.entries.size(), 2u) << "a file of an unknown type was taken as current";
  EXPECT_EQ(plan.entries[0].sourceType, "ZIP");
  EXPECT_FALSE(Download(&plan));
  EXPECT_EQ(ErrorText(), "Unknown EType on art.");
  EXPECT_EQ(Snapshot(ShowFolder()), before);
  EXPECT_EQ(FileRequests() - requests, 1) << "the file of an unknown type was fetched";
}

}  // namespace
