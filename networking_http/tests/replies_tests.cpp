// The parts that read what the server sends without the network: reply records,
// server-suggested file names, the credential and product-type texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api_credential.h"
#include "core/product_type.h"
#include "networking_http/api_records.h"
#include "networking_http/server_file_name.h"
#include "testing/temp_dir.h"

namespace {

using namespace qarn::networking;

// A complete file entry except for `recommended_location`. The tests below wrap it in a list, cut
// that list short, or swap its size, so "1234" must not appear earlier in the text.
const char* const kFile = R"({"cloud_id":"c1","file_type":"LOG","original_file_created":1700000000,
  "file_uploaded":1700000100,"size":1234,"checksum":"ab","checksum_type":"md5","key":"00ff","etype":"QARN1",
  "link":"https://example.invalid/f?token=t","recommended_filename":null,"major_version":3,"minor_version":4})";

// The wrappers differ by record: a file list sits at the top level, change logs sit in "result"
// and show information in "show_info".
TEST(ReplyRecords, ReadsTheDocumentedShapes) {
  FileInfoList list;
  ASSERT_TRUE(ParseReply(
      std::string(R"({"files":[)") + kFile + R"(],"customer_name":"Co","show_name":"Show","license_id":"L9"})", list));
  // An ASSERT, because the lines below index the first entry.
  ASSERT_EQ(list.files.size(), 1u);
  EXPECT_EQ(list.files[0].size, 1234);
  EXPECT_EQ(list.files[0].recommended_filename, "");  // null
  EXPECT_EQ(list.files[0].recommended_location, "");  // missing
  EXPECT_EQ(list.files[0].minor_version, 4);
  EXPECT_EQ(list.license_id, "L9");

  ChangelogInfoList logs;
  ASSERT_TRUE(ParseReply(
      R"({"result":{"available_logs":[{"major":300,"minor":2,"update_time":4294967295},
                                      {"major":1,"minor":0,"update_time":0}]}})",
      logs));
  ASSERT_EQ(logs.available_logs.size(), 2u);
  EXPECT_EQ(logs.available_logs[0].major, 44);  // the low byte of 300
  // The largest unsigned 32-bit value is still read; one more is refused in the next test. A
  // `major` past 255, by contrast, is reduced (300 - 256 = 44) and not refused.
  EXPECT_EQ(logs.available_logs[0].update_time, 4294967295u);

  ChangelogFullInfo full;
  // This reply spells its name field "recommendedFilename", unlike the "recommended_filename" of a
  // file entry.
  ASSERT_TRUE(ParseReply(R"({"result":{"major":2,"minor":7,"update_time":5,"download_link":"https://x/y",
      "key":"0a0b","etype":"NONE","recommendedFilename":"Co-Show-2.7.logdata"}})",
                         full));
  EXPECT_EQ(full.minor, 7);
  EXPECT_EQ(full.recommendedFilename, "Co-Show-2.7.logdata");

  ShowInfo show;
  ASSERT_TRUE(
      ParseReply(R"({"show_info":{"customer_name":"Co","show_name":"S","license_id":"7","license_type":"2"}})", show));
  EXPECT_EQ(show.license_type, "2");
}

// A refusal has to be a returned false: an exception escaping ParseReply would fail the test as
// well.
TEST(ReplyRecords, MalformedBodiesGiveNoRecord) {
  // Covers bodies that are no JSON object, fields that are missing or of the wrong type, and text
  // that is damaged. The 200 nested arrays are well-formed JSON, so they also try how the parser
  // copes with depth.
  const std::vector<std::string> fileLists = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"files":5,"customer_name":"a","show_name":"b","license_id":"c"})",
      R"({"files":[{"cloud_id":3}],"customer_name":"a","show_name":"b","license_id":"c"})",
      R"({"files":[],"customer_name":"a","show_name":"b"})",
      R"({"files":[],"customer_name":"a","show_name":"b","license_id":7})",
      R"({"files":[],"customer_name":"a","show_name":"b","license_id":"c"} trailing)",
      std::string(R"({"files":[)") + kFile + R"(],"customer_name":"a","show_name":"b","license_id":"c")",  // cut
      std::string(200, '[') + std::string(200, ']'),                                                       // deep
      "{\"files\":[],\"customer_name\":\"\xff\",\"show_name\":\"b\",\"license_id\":\"c\"}",                // not UTF-8
  };
  for (const std::string& body : fileLists) {
    SCOPED_TRACE(body);
    FileInfoList record;
    EXPECT_FALSE(ParseReply(body, record));
  }

  // The first lacks `update_time`; the others hold a fraction, a quoted number, or a time outside
  // 0 to 2^32 - 1. Cut to 32 bits, 4294967296 would turn into a believable 0, so it must be
  // refused and not shortened.
  const std::vector<std::string> versions = {
      R"({"major":1,"minor":2})",
      R"({"major":1.5,"minor":2,"update_time":3})",
      R"({"major":"1","minor":2,"update_time":3})",
      R"({"major":1,"minor":2,"update_time":-1})",
      R"({"major":1,"minor":2,"update_time":4294967296})",
      R"({"major":1,"minor":2,"update_time":18446744073709551615})",
  };
  for (const std::string& body : versions) {
    SCOPED_TRACE(body);
    ChangelogInfo record;
    EXPECT_FALSE(ParseReply(body, record));
  }

  ChangelogInfoList logs;
  EXPECT_FALSE(ParseReply(R"({"available_logs":[]})", logs));  // must sit in "result"
  ShowInfo show;
  // Only "license_type" is missing here compared with the body accepted above.
  EXPECT_FALSE(ParseReply(R"({"show_info":{"customer_name":"Co","show_name":"S","license_id":"7"}})", show));
}

// A size from the server is summed and subtracted later: only 0 .. 2^40 is read.
TEST(ReplyRecords, FileSizesOutsideZeroToOneTebibyteGiveNoRecord) {
  // Takes the size as text, so the digits reach the parser exactly as written, even at the ends of
  // the 64-bit range.
  const auto listWithSize = [](const std::string& size) {
    std::string file = kFile;
    file.replace(file.find("1234"), 4, size);
    return R"({"files":[)" + file + R"(],"customer_name":"a","show_name":"b","license_id":"c"})";
  };
  struct Case {
    std::string size;
    bool read;
  };
  // Both ends of the range count as inside. The last two values are the signed 64-bit extremes,
  // where a later sum or difference would overflow.
  const std::vector<Case> cases = {
      {"0", true},
      {"1099511627776", true},  // 2^40
      {"1099511627777", false},
      {"-1", false},
      {"-9223372036854775808", false},
      {"9223372036854775807", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FileInfoList record;
    EXPECT_EQ(ParseReply(listWithSize(c.size), record), c.read);
    if (c.read) {
      // Comparing the digits shows that the size was not rounded on the way. at(0) throws on an
      // empty list, which fails the test instead of reading past the end.
      EXPECT_EQ(std::to_string(record.files.at(0).size), c.size);
    }
  }
}

// A refused name gives an empty optional, not a repaired path. `ServerFileKind::ChangeLog` is
// tried on the form of the name as well: a show name, a dash and two version numbers before
// ".logdata".
TEST(ServerFileNames, OnlyBareNamesInsideTheFolderAreUsed) {
  qarn::test::TempDir folder;
  struct Case {
    std::string name;
    ServerFileKind kind;
    bool usable;
  };
  // Version parts stop at 255 and take no leading zero, so 255.0 passes while 256.0 and 01.2 do
  // not. Names in ".tmp" and "sd_local_info" are refused because a completed show download removes
  // such files from the show folder. The explicit length 8 keeps the zero byte inside the string;
  // without it the name would end at "nul".
  const std::vector<Case> cases = {
      {"Show-1.2.logdata", ServerFileKind::ChangeLog, true},
      {"Co-Big Show-255.0.logdata", ServerFileKind::ChangeLog, true},
      {"song 1.ogg", ServerFileKind::Any, true},
      {"../../evil", ServerFileKind::Any, false},
      {"/etc/x", ServerFileKind::Any, false},
      {"a/b", ServerFileKind::Any, false},
      {"a\\b", ServerFileKind::Any, false},
      {"..", ServerFileKind::Any, false},
      {".", ServerFileKind::Any, false},
      {"", ServerFileKind::Any, false},
      {"x.tmp", ServerFileKind::Any, false},
      {"sd_local_info", ServerFileKind::Any, false},
      {"bell\x07.ogg", ServerFileKind::Any, false},
      {std::string("nul\0.ogg", 8), ServerFileKind::Any, false},
      {"Show-256.0.logdata", ServerFileKind::ChangeLog, false},
      {"Show-01.2.logdata", ServerFileKind::ChangeLog, false},
      {"-1.2.logdata", ServerFileKind::ChangeLog, false},
      {"Show-1.logdata", ServerFileKind::ChangeLog, false},
      {"Show-1.2.logdata.exe", ServerFileKind::ChangeLog, false},
      {"../Show-1.2.logdata", ServerFileKind::ChangeLog, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = LocalPathForServerName(folder.path(), c.name, c.kind);
    ASSERT_EQ(path.has_value(), c.usable);
    if (path) {
      // The temporary folder may be reached through a symbolic link, so the parent is compared
      // with the resolved folder.
      EXPECT_EQ(path->parent_path(), std::filesystem::weakly_canonical(folder.path()));
      EXPECT_EQ(path->filename().string(), c.name);
    }
  }
}

TEST(CoreValues, CredentialHexAndProductTypeTextReadBack) {
  // Mixed case goes in and lower case comes out. The leading "00" must survive as a byte of its
  // own, which a conversion through a number would lose.
  const qarn::core::ApiCredential credential = qarn::core::ApiCredential::FromHex("00AbfF10");
  EXPECT_EQ(credential.ToHex(), "00abff10");
  EXPECT_EQ(qarn::core::ApiCredential::FromHex(credential.ToHex()), credential);
  // Three digits do not make whole bytes.
  EXPECT_THROW(qarn::core::ApiCredential::FromHex("abc"), std::invalid_argument);

  using qarn::core::ProductType;
  for (const ProductType type : {ProductType::None, ProductType::Corvane, ProductType::Velora}) {
    EXPECT_EQ(qarn::core::ProductTypeFromString(qarn::core::ProductTypeToString(type)), type);
  }
  EXPECT_EQ(qarn::core::ProductTypeToString(ProductType::Velora), "2");
  // Only the exact text that ProductTypeToString writes is read. A looser number reader would take
  // "02" and "2 " as 2, and 256 cut to one byte would become 0.
  for (const char* text : {"", "02", "-1", "256", "2 ", "velora"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(qarn::core::ProductTypeFromString(text).has_value());
  }
}

}  // namespace
