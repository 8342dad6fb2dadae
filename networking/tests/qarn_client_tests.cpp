// Both command clients against a loopback server that speaks the command table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "networking/command_table.h"
#include "networking/force_allowed.h"
#include "networking/qarn_client.h"
#include "networking/qarn_corvane_cast_client.h"
#include "networking/server_comm_error.h"
#include "networking/tests/fake_tcp_server.h"
#include "testing/temp_dir.h"

namespace qarn::networking {
namespace {

using test::CommandScript;
using test::FakeTcpConnection;
using test::FakeTcpServer;
using Handlers = std::map<uint8_t, std::function<void(FakeTcpConnection&)>>;

// Command codes as they appear on the wire. They are written out rather than looked up, so the
// tests compare the client's bytes with fixed values.
constexpr uint8_t kLogin = 34;
constexpr uint8_t kDirectorLogin = 96;
constexpr uint8_t kLogout = 2;
// Ample for a loopback reply. Tests whose server stalls pass 300 instead, because they have to
// wait the timeout out.
constexpr int kTimeoutMs = 5000;

// Twenty different bytes, 0xC0 up to 0xD3, so a credential that arrives cut or reordered does not
// compare equal. The login handlers read exactly this many.
ApiCredential Credential() {
  std::vector<uint8_t> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(0xC0 + i);
  return ApiCredential(bytes);
}

// What the server received, for the test thread to look at after a reply.
struct Wire {
  // Runs on the server's thread while the test thread may call Seen. Code and payload go in under
  // one lock, so a snapshot never holds a code without the bytes recorded with it.
  void Add(uint8_t code, const std::vector<uint8_t>& bytes = {}) {
    std::lock_guard lock(mutex);
    seen.push_back(code);
    seen.insert(seen.end(), bytes.begin(), bytes.end());
  }
  // Returns a copy made under the lock, which the test can compare while the server goes on
  // recording.
  std::vector<uint8_t> Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<uint8_t> seen;
};

// Login, logout and the given handlers; each records its code and what followed.
Handlers WithLogin(Wire& wire, Handlers handlers) {
  // Handlers keep a reference to the wire, so it must outlive the server; the tests declare it
  // first for that reason. An entry already present under the login or logout code is replaced, so
  // a test that wants its own logout sets it after this call.
  handlers[kLogin] = [&wire](FakeTcpConnection& c) {
    // Recorded before the result byte is written: once the client's call has returned, Seen is
    // sure to contain the command.
    wire.Add(kLogin, c.Read(20));
    c.WriteByte(1);
  };
  handlers[kLogout] = [&wire](FakeTcpConnection& c) {
    wire.Add(kLogout);
    c.WriteByte(1);
  };
  return handlers;
}

std::string ReadText(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty
  // text, which fails any comparison with expected content.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QarnClientTable, CommandTableHoldsEveryPairAndRefusesUnknownNames) {
  // The count makes an added or dropped pair show up, while the two lookups below try one
  // direction each.
  EXPECT_EQ(CommandTable().size(), 64u);
  EXPECT_EQ(CommandTable().GetCode("corvane_login"), 34);
  EXPECT_EQ(CommandTable().GetName(161), "admin_get_ostrel_shows");
  try {
    CommandTable().GetCode("no_such_command");
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "BiMap does not contain value");
  }
}

TEST(QarnClientLogin, LoginSendsCodeAndCredentialAsOneRunAndLogoutCloses) {
  Wire wire;
  FakeTcpServer server(CommandScript(WithLogin(wire, {})));
  QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
  client.Login(Credential());
  EXPECT_TRUE(client.IsLoggedIn());
  // After the login the wire must hold 21 bytes: 34, then 0xC0 to 0xD3. The logout adds a single 2
  // and has no payload.
  std::vector<uint8_t> expected = {kLogin};
  const ApiCredential credential = Credential();
  expected.insert(expected.end(), credential.bytes().begin(), credential.bytes().end());
  EXPECT_EQ(wire.Seen(), expected);

  client.Logout();
  EXPECT_FALSE(client.IsLoggedIn());
  expected.push_back(kLogout);
  EXPECT_EQ(wire.Seen(), expected);
}

TEST(QarnClientLogin, DirectorLoginSendsTheEditorCodeAfterTheFirstResult) {
  Wire wire;
  const ApiCredential editor(std::vector<uint8_t>{9, 8, 7});
  FakeTcpServer server(CommandScript({{kDirectorLogin, [&](FakeTcpConnection& c) {
                                         wire.Add(kDirectorLogin, c.Read(20));
                                         c.WriteByte(1);
                                         // 0xEE is not sent by the client. The handler records it
                                         // as a marker between the credential and the three editor
                                         // bytes, which it reads only after writing the first
                                         // result.
                                         wire.Add(0xEE, c.Read(3));
                                         c.WriteByte(1);
                                       }}}));
  {
    QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
    client.DirectorLogin(Credential(), editor);
    EXPECT_TRUE(client.IsLoggedIn());
    std::vector<uint8_t> expected = {kDirectorLogin};
    const ApiCredential credential = Credential();
    expected.insert(expected.end(), credential.bytes().begin(), credential.bytes().end());
    expected.insert(expected.end(), {0xEE, 9, 8, 7});
    EXPECT_EQ(wire.Seen(), expected);
  }  // The server does not know "logout" and closes: the destructor must not throw.
}

TEST(QarnClientLogin, DestructorLogsOut) {
  Wire wire;
  FakeTcpServer server(CommandScript(WithLogin(wire, {})));
  {
    QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
    client.Login(Credential());
  }
  // The inner scope has ended the client, and its destructor waits for the logout reply, so the
  // record is complete. The credential ends in 0xD3 and cannot be mistaken for the logout code 2.
  EXPECT_EQ(wire.Seen().back(), kLogout);
}

// A logout that fails while the client goes (the server closes, or does not answer in
// time) is written once to standard error and never leaves the destructor.
TEST(QarnClientLogin, DestructorReportsAFailingLogoutOnceAndGoesQuietly) {
  const std::vector<std::pair<const char*, std::function<void(FakeTcpConnection&)>>> cases = {
      {"closes", [](FakeTcpConnection& c) { c.Close(); }},
      {"silent", [](FakeTcpConnection& c) { c.Stall(); }},
  };
  for (const auto& [name, onLogout] : cases) {
    SCOPED_TRACE(name);
    Wire wire;
    Handlers handlers = WithLogin(wire, {});
    // Replaces the well-behaved logout that WithLogin put in. The init-capture gives the handler
    // its own copy of the function, since it runs on the server's thread.
    handlers[kLogout] = [&wire, onLogout = onLogout](FakeTcpConnection& c) {
      wire.Add(kLogout);
      onLogout(c);
    };
    FakeTcpServer server(CommandScript(handlers));
    // Capturing starts before the client exists and ends after it is gone, so whatever it writes
    // to standard error during its life counts towards the single line expected below.
    testing::internal::CaptureStderr();
    {
      // In the silent case the destructor has to wait this timeout out before it can give up on
      // the reply.
      QarnClient client("127.0.0.1", server.Port(), 300);
      client.Login(Credential());
      ASSERT_TRUE(client.IsLoggedIn());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(wire.Seen().back(), kLogout);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message, which depends on the failure, open.
    EXPECT_EQ(said.rfind("Logout while closing the server connection failed: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

TEST(QarnClientLogin, PlainLoginToARemoteHostIsRefusedBeforeConnecting) {
  // The constructor stands outside the expectations: building a client for a remote host must not
  // throw, only the two logins must. The address comes from a block reserved for documentation.
  QarnClient client("192.0.2.1", 9, kTimeoutMs);
  EXPECT_THROW(client.Login(Credential()), ServerCommError);
  EXPECT_THROW(client.DirectorLogin(Credential(), Credential()), ServerCommError);
  EXPECT_FALSE(client.IsLoggedIn());
}

TEST(QarnClientResult, EveryResultByteThrowsItsErrorNamingTheCommand) {
  // Each text is the error's title, a colon and the command name. The results 0 and 2 have no
  // error type of their own and fall back to the general title; 1 is left out because it means
  // success.
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {247, "Disk object changed: corvane_login"},
      {248, "Encryption Error: corvane_login"},
      {250, "Log version mismatch: corvane_login"},
      {252, "Error logging in: corvane_login"},
      {253, "Communication Timeout with Server: corvane_login"},
      {255, "Not logged in: corvane_login"},
      {0, "Server Communication Error: corvane_login"},
      {2, "Server Communication Error: corvane_login"},
  };
  for (const auto& [result, text] : cases) {
    FakeTcpServer server(CommandScript({{kLogin, [result](FakeTcpConnection& c) {
                                           c.Read(20);
                                           c.WriteByte(result);
                                         }}}));
    QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
    try {
      client.Login(Credential());
      // ADD_FAILURE, unlike FAIL, lets the loop go on, so one wrong result byte does not hide the
      // others.
      ADD_FAILURE() << "no error for " << int(result);
    } catch (const ServerCommError& error) {
      EXPECT_EQ(error.what(), text);
    }
    EXPECT_FALSE(client.IsLoggedIn());
  }
  // The subclasses are told apart by type too.
  FakeTcpServer server(CommandScript({{kLogin, [](FakeTcpConnection& c) {
                                         c.Read(20);
                                         c.WriteByte(252);
                                       }}}));
  QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
  // The loop above catches by the base type and would accept any subclass with the right text;
  // this check pins the type itself for 252.
  EXPECT_THROW(client.Login(Credential()), ServerLoginError);
}

TEST(QarnClientCommands, LatestLogScoreShowDataAndShowInfo) {
  Wire wire;
  // Declared before the server because the score handler refers to it from the server's thread.
  // Its length, 9000, goes out as the bytes 0x28, 0x23, 0, 0 ahead of the text.
  const std::string score(9000, 's');
  FakeTcpServer server(CommandScript(WithLogin(
      wire, {{80,
              [](FakeTcpConnection& c) {
                c.WriteByte(1);
                // Two little-endian 16-bit numbers, major then minor: 2, 0 is 2 and 7, 0 is 7,
                // hence the expected version 2.7. The log follows as a counted chunk.
                c.Write({2, 0, 7, 0});
                c.WriteChunk(std::string("the log"));
              }},
             {7,
              [&](FakeTcpConnection& c) {
                c.WriteByte(1);
                c.WriteUint32(static_cast<uint32_t>(score.size()));
                c.Write(std::vector<uint8_t>(score.begin(), score.end()));
              }},
             {81,
              [](FakeTcpConnection& c) {
                c.WriteByte(1);
                c.WriteUint32(3);
                c.Write({'a', 'b', 'c'});
              }},
             {13, [](FakeTcpConnection& c) {
                c.WriteByte(1);
                c.WriteChunk(std::string(R"({"customer_name":"Acme","show_name":"Tune","license_id":"L-1"})"));
              }}})));
  QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
  client.Login(Credential());

  std::ostringstream log;
  EXPECT_EQ(client.GetLatestLog(log), (MajorMinorVersion<uint16_t>{2, 7}));
  EXPECT_EQ(log.str(), "the log");
  std::ostringstream scoreOut;
  client.GetScoreFile(scoreOut);
  EXPECT_EQ(scoreOut.str(), score);
  std::ostringstream showData;
  client.GetShowData(showData);
  EXPECT_EQ(showData.str(), "abc");
  const qarn::ShowInfo info = client.GetShowInfo();
  EXPECT_EQ(info.customerName, "Acme");
  EXPECT_EQ(info.showName, "Tune");
  // The show's id travels under the name "license_id" in the reply.
  EXPECT_EQ(info.showId, "L-1");
}

TEST(QarnClientCommands, MalformedShowInfoThrowsServerCommError) {
  // In order: text that is not JSON, an object without "license_id", one where it is a number
  // instead of a string, and a root that is an array. They must all end in the same message, so
  // callers need not handle parser errors.
  for (const std::string reply : {"not json", R"({"customer_name":"A","show_name":"B"})",
                                  R"({"customer_name":"A","show_name":"B","license_id":7})", "[]"}) {
    FakeTcpServer server(CommandScript({{13, [reply](FakeTcpConnection& c) {
                                           c.WriteByte(1);
                                           c.WriteChunk(reply);
                                         }}}));
    QarnClient client("127.0.0.1", server.Port(), kTimeoutMs);
    // Connecting is enough here. The fake server runs whatever handler matches the code and asks
    // for no login first.
    client.Connect();
    try {
      client.GetShowInfo();
      ADD_FAILURE() << reply;
    } catch (const ServerCommError& error) {
      EXPECT_STREQ(error.what(), "Server Communication Error: Malformed reply to get_show_info");
    }
  }
}

TEST(QarnClientCommands, ReplyCutShortIsAnErrorAndAStallTimesOut) {
  FakeTcpServer cut(CommandScript({{80, [](FakeTcpConnection& c) {
                                      c.WriteByte(1);
                                      c.Write({2, 0, 7, 0});
                                      // Announces 100 bytes but sends 3 and closes, so the client
                                      // meets the end of the stream inside the log.
                                      c.WriteUint32(100);
                                      c.Write({1, 2, 3});
                                      c.Close();
                                    }}}));
  QarnClient client("127.0.0.1", cut.Port(), kTimeoutMs);
  client.Connect();
  std::ostringstream out;
  EXPECT_THROW(client.GetLatestLog(out), ServerCommError);
  // The three bytes that did arrive must not reach the caller's stream.
  EXPECT_TRUE(out.str().empty());

  FakeTcpServer silent(CommandScript({{81, [](FakeTcpConnection& c) {
                                         c.WriteByte(1);
                                         c.WriteUint32(10);
                                         c.Stall();
                                       }}}));
  // Declared after its server and so destroyed first; its going away ends the read that the
  // stalled script sits in.
  QarnClient stalled("127.0.0.1", silent.Port(), 300);
  stalled.Connect();
  std::ostringstream data;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(stalled.GetShowData(data), ServerCommError);
  // Ten seconds is far above the 300 ms timeout, so a slow machine does not fail the test, yet a
  // wait much longer than the one asked for does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

struct Messages : IReportProgressCallback {
  void ReportProgress(const std::string& message) override { texts.push_back(message); }
  // The byte counts are ignored, but the overload is pure virtual and needs a body for the type to
  // be usable.
  void ReportProgress(std::string, uint64_t, uint64_t) override {}
  std::vector<std::string> texts;
};

// Serves one song: records the request chunk, answers with the header and `size` bytes.
Handlers SongHandlers(Wire& wire, const std::string& header, size_t size) {
  return {{16, [&wire, header, size](FakeTcpConnection& c) {
             const std::vector<uint8_t> count = c.Read(4);
             // Only the lowest count byte is used, which is enough for requests below 256 bytes.
             // Both parts are kept raw so that a test can check the count as well.
             const std::vector<uint8_t> number = c.Read(count.at(0));
             std::vector<uint8_t> both = count;
             both.insert(both.end(), number.begin(), number.end());
             wire.Add(16, both);
             c.WriteByte(1);
             c.WriteChunk(header);
             // The song itself has no count in front: the client learns its length from
             // "data_size" in the header. The size here is a separate argument, so a test can send
             // less than the header promises.
             c.Write(std::vector<uint8_t>(size, 'x'));
             // Closing at once makes a short song end with the end of the stream instead of a wait
             // for the timeout.
             c.Close();
           }}};
}

TEST(QarnCorvaneCastClient, SongByNumberWritesTheNamedFile) {
  test::TempDir folder;
  Wire wire;
  FakeTcpServer server(
      CommandScript(SongHandlers(wire, R"({"song_name":"Overture","song_number":"12","data_size":1000})", 1000)));
  QarnCorvaneCastClient client("127.0.0.1", server.Port(), kTimeoutMs);
  Messages messages;
  client.RegisterReportProgressCallback(&messages);
  client.Connect();
  const std::filesystem::path written = client.GetCorvaneFileByNumber("12", folder.path() / "songs");

  // The song number travels as JSON text, quotes included, so "12" takes 4 bytes: the code 16, the
  // count 4, 0, 0, 0 and then the four characters.
  EXPECT_EQ(wire.Seen(), (std::vector<uint8_t>{16, 4, 0, 0, 0, '"', '1', '2', '"'}));
  EXPECT_EQ(written, folder.path() / "songs" / "12 Overture.cvd");
  EXPECT_EQ(ReadText(written), std::string(1000, 'x'));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Downloading song 12: Overture"});
  // A single entry shows that the temporary file was renamed and not left beside the song.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "songs"), {}), 1);
}

TEST(QarnCorvaneCastClient, HostileSongNamesStayInTheFolderAndBadHeadersLeaveNothing) {
  test::TempDir root;
  const std::filesystem::path folder = root.path() / "show";
  {
    Wire wire;
    FakeTcpServer server(
        CommandScript(SongHandlers(wire, R"({"song_name":"../../x","song_number":"/etc/1","data_size":4})", 4)));
    QarnCorvaneCastClient client("127.0.0.1", server.Port(), kTimeoutMs);
    client.Connect();
    const std::filesystem::path written = client.GetCorvaneFileByNumber("1", folder);
    EXPECT_EQ(written.parent_path(), folder);
    EXPECT_EQ(ReadText(written), "xxxx");
  }
  // A negative size, a song number that is not a string, a missing size, and a name and number
  // that leave nothing once reduced. Each must be refused without creating a file, which the
  // counts at the end of the test confirm.
  for (const std::string header :
       {R"({"song_name":"A","song_number":"1","data_size":-5})", R"({"song_name":"A","song_number":1,"data_size":4})",
        R"({"song_name":"A","song_number":"1"})", R"({"song_name":"","song_number":"..","data_size":4})"}) {
    Wire wire;
    FakeTcpServer server(CommandScript(SongHandlers(wire, header, 4)));
    QarnCorvaneCastClient client("127.0.0.1", server.Port(), kTimeoutMs);
    client.Connect();
    EXPECT_THROW(client.GetCorvaneFileByNumber("1", folder), ServerCommError) << header;
  }
  // A song cut short leaves neither the file nor its temporary file.
  Wire wire;
  // The header promises 5000 bytes, but the server sends 10 and closes.
  FakeTcpServer cut(CommandScript(SongHandlers(wire, R"({"song_name":"B","song_number":"2","data_size":5000})", 10)));
  QarnCorvaneCastClient client("127.0.0.1", cut.Port(), kTimeoutMs);
  client.Connect();
  EXPECT_THROW(client.GetCorvaneFileByNumber("2", folder), ServerCommError);
  // The one entry is the song from the first block, the only download here that succeeds.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  // Counted from the root, the two entries are the show folder and that song, so nothing was
  // written next to the folder either.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(root.path()), {}), 2);
}

TEST(QarnCorvaneCastClient, ArtworkFileInfoAndVersions) {
  test::TempDir folder;
  FakeTcpServer server(CommandScript({{18,
                                       [](FakeTcpConnection& c) {
                                         c.WriteByte(1);
                                         c.WriteChunk(std::string("JPEGDATA"));
                                       }},
                                      {52,
                                       [](FakeTcpConnection& c) {
                                         c.WriteByte(1);
                                         c.WriteChunk(std::string(R"({"12":{"name":"Overture","size":1000}})"));
                                       }},
                                      {19,
                                       [](FakeTcpConnection& c) {
                                         c.WriteByte(1);
                                         // Low byte first: 3, 0 is 3, and 1, 1 is 1 + 256 = 257,
                                         // which shows that the high byte counts too.
                                         c.Write({3, 0, 1, 1});
                                       }},
                                      {4, [](FakeTcpConnection& c) {
                                         c.WriteByte(1);
                                         // The largest 16-bit value must come through as 65535 and
                                         // not turn negative.
                                         c.Write({0xFF, 0xFF, 0, 0});
                                       }}}));
  QarnCorvaneCastClient client("127.0.0.1", server.Port(), kTimeoutMs);
  client.Connect();
  const std::filesystem::path artwork = client.GetArtwork(folder.path() / "art");
  EXPECT_EQ(artwork, folder.path() / "art" / "AlbumArtwork.jpg");
  EXPECT_EQ(ReadText(artwork), "JPEGDATA");
  const auto info = client.GetCorvaneFileInfo();
  EXPECT_EQ(info->Get("12").at("name"), "Overture");
  // The size is a JSON integer in the reply but text in the dictionary.
  EXPECT_EQ(info->Get("12").at("size"), "1000");
  EXPECT_EQ(client.GetCorvaneVersion(), (MajorMinorVersion<uint16_t>{3, 257}));
  EXPECT_EQ(client.GetLatestLogVersion(), (MajorMinorVersion<uint16_t>{65535, 0}));
}

TEST(QarnCorvaneCastClient, MalformedFileInfoThrowsServerCommError) {
  FakeTcpServer server(CommandScript({{52, [](FakeTcpConnection& c) {
                                         c.WriteByte(1);
                                         c.WriteChunk(std::string(R"({"12":["not","an","object"]})"));
                                       }}}));
  QarnCorvaneCastClient client("127.0.0.1", server.Port(), kTimeoutMs);
  client.Connect();
  // CreateFromString refuses the array with std::invalid_argument, which is not a ServerCommError.
  // The client has to translate it for this to pass.
  EXPECT_THROW(client.GetCorvaneFileInfo(), ServerCommError);
}

TEST(ForceAllowedName, KeepsOnlyHarmlessCharacters) {
  EXPECT_EQ(qarn::ForceAllowed("../../x"), "x");
  // A name made only of dropped characters becomes empty, so callers have to expect an empty
  // result. Spaces are kept, while line breaks and backslashes go the way of slashes and dots.
  EXPECT_EQ(qarn::ForceAllowed(".."), "");
  EXPECT_EQ(qarn::ForceAllowed("Acme Theatre/Co."), "Acme TheatreCo");
  EXPECT_EQ(qarn::ForceAllowed("a\nb\\c"), "abc");
}

}  // namespace
}  // namespace qarn::networking
