#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "kit/errors.h"
#include "kit/files.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "security/tests/test_bytes.h"
#include "testing/file_system_faults.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using qarn_sec::test::Bytes;
using qarn_sec::test::Hex;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(KeyFile, WrittenPrivateAndReadBack) {
  qarn::test::TempDir dir;
  const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
  const auto record = qarn_sec::ContentKeyRecord::CreateRandom();

  const mode_t previous = ::umask(0);  // a permissive umask must not widen the file
  qarn_sec::WriteKeyFile(keyPath, record);
  ::umask(previous);

  struct stat info {};
  ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), record);
  EXPECT_NE(ReadText(keyPath).find(Hex(record.GetKey())), std::string::npos);
  // Only the key file itself is left: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Replacing a show's key makes its enciphered content unreadable, so it takes a choice.
TEST(KeyFile, ExistingKeyIsKeptUnlessReplacingIsAsked) {
  qarn::test::TempDir dir;
  const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
  const auto first = qarn_sec::ContentKeyRecord::CreateRandom();
  const auto second = qarn_sec::ContentKeyRecord::CreateRandom();
  qarn_sec::WriteKeyFile(keyPath, first);

  EXPECT_THROW(qarn_sec::WriteKeyFile(keyPath, second), qarn_sec::KeyFileError);
  EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), first);

  qarn_sec::WriteKeyFile(keyPath, second, qarn_sec::KeyFileWrite::Replace);
  EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), second);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Without a rename that refuses to replace or hard links (a memory card), a new key is
// still made private and an existing one still never replaced.
TEST(KeyFile, WithoutRenameOrLinkAKeyIsMadePrivateAndNeverReplaced) {
  for (const int error : {EINVAL, EPERM, ENOSYS, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    kit::SimulateNoRenameOrLinkForTesting(error);
    qarn::test::TempDir dir;
    const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
    const auto first = qarn_sec::ContentKeyRecord::CreateRandom();
    const mode_t previous = ::umask(0);
    qarn_sec::WriteKeyFile(keyPath, first);
    ::umask(previous);
    EXPECT_THROW(qarn_sec::WriteKeyFile(keyPath, qarn_sec::ContentKeyRecord::CreateRandom()), qarn_sec::KeyFileError);
    struct stat info {};
    ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), first);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  kit::SimulateNoRenameOrLinkForTesting(0);
}

// Every way a key file can be wrong gives a KeyFileError that names the file and
// what is wrong, and never shows a value of the file.
TEST(KeyFile, BrokenFilesGiveClearErrorsWithoutSecrets) {
  qarn::test::TempDir dir;
  const std::string good = dir.File("good.json");
  const auto record = qarn_sec::ContentKeyRecord::CreateRandom();
  qarn_sec::WriteKeyFile(good, record);
  const std::string text = ReadText(good);
  const std::string keyHex = Hex(record.GetKey());
  const std::string ivHex = Hex(record.GetShowDataInitialValue());

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string out = text;
    const auto at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  std::string flipped = text;
  const auto keyAt = flipped.find(keyHex);
  flipped[keyAt + 5] = flipped[keyAt + 5] == '0' ? '1' : '0';

  struct Case {
    const char* name;
    std::string content;  // empty: no file at all
    const char* message;
  };
  const Case cases[] = {
      {"missing", "", "cannot be read"},
      {"not JSON", text.substr(0, text.size() / 2), "not valid JSON"},
      {"array", "[\"" + keyHex + "\"]", "does not hold a JSON object"},
      {"other format", replaced("\"format\": 1", "\"format\": 2"), "format 2"},
      {"format past 32 bits", replaced("\"format\": 1", "\"format\": 4294967296"), "\"format\" number out of range"},
      {"format past 31 bits", replaced("\"format\": 1", "\"format\": 3000000000"), "\"format\" number out of range"},
      {"format past 64 bits", replaced("\"format\": 1", "\"format\": 1" + std::string(30, '0')),
       "\"format\" number out of range"},
      {"format as text", replaced("\"format\": 1", "\"format\": \"1\""), "no \"format\" number"},
      {"no cipher", replaced("\"cipher\"", "\"cypher\""), "cipher"},
      {"no key", replaced("\"key\"", "\"kee\""), "no \"key\" text"},
      {"short key", replaced(keyHex, keyHex.substr(2)), "\"key\" of the wrong length"},
      {"not hex", replaced(ivHex, "zz" + ivHex.substr(2)), "\"showDataInitialValue\" that is not hexadecimal"},
      {"edited key", flipped, "check value does not match"},
      // As deep as the file's size allows: no reader may recurse that far.
      {"nested", std::string(64 * 1024, '['), "nested deeper than 64 levels"},
      {"nested member", replaced("\"format\": 1", "\"x\": " + std::string(60000, '[')), "nested deeper"},
  };
  qarn::test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".json");
    if (!c.content.empty()) {
      std::ofstream(path) << c.content;
      std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    try {
      qarn_sec::GetContentKeyRecord(path);
      ADD_FAILURE() << "no error";
    } catch (const qarn_sec::KeyFileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      for (const std::string& secret : {keyHex, keyHex.substr(2, 16), ivHex.substr(2, 16)}) {
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
      }
    }
  }
  EXPECT_TRUE(log.Lines().empty());
}

// Whoever can write a key file can swap the show's key: refused. Whoever can read it
// can decipher the show: read, with a warning.
TEST(KeyFile, ModeIsCheckedWhenRead) {
  qarn::test::TempDir dir;
  const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
  const auto record = qarn_sec::ContentKeyRecord::CreateRandom();
  qarn_sec::WriteKeyFile(keyPath, record);
  struct Case {
    mode_t mode;
    const char* error;    // nullptr: read
    const char* warning;  // nullptr: no warning
  };
  const Case cases[] = {
      {0600, nullptr, nullptr},
      {0400, nullptr, nullptr},
      {0640, nullptr, "can be read by other users (mode 0640)"},
      {0604, nullptr, "can be read by other users (mode 0604)"},
      {0620, "can be changed by other users (mode 0620)", nullptr},
      {0602, "can be changed by other users (mode 0602)", nullptr},
      {0666, "can be changed by other users (mode 0666)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(keyPath.c_str(), c.mode), 0);
    qarn::test::LogCapture log;
    if (c.error == nullptr) {
      EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), record);
    } else {
      try {
        qarn_sec::GetContentKeyRecord(keyPath);
        ADD_FAILURE() << "read";
      } catch (const qarn_sec::KeyFileError& error) {
        EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(keyPath), std::string::npos) << error.what();
      }
    }
    if (c.warning == nullptr) {
      EXPECT_TRUE(log.Lines().empty());
    } else {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].rfind("WARNING: The show key file " + keyPath, 0), 0u) << log.Lines()[0];
      EXPECT_NE(log.Lines()[0].find(c.warning), std::string::npos) << log.Lines()[0];
    }
  }
}

// On a file system that keeps no file modes (FAT, exFAT: every file has the mount's
// mode, and chmod cannot close it) a key open to others is used, with a warning once
// that says why it cannot be private and how the mount keeps it so; CheckKeyFile says
// the same to a caller that tells it, and the readers then leave it out. A file system
// that cannot be told (FUSE) keeps the refusal.
TEST(KeyFile, OnAFileSystemWithoutModesAnOpenKeyIsUsedWithANote) {
  struct Case {
    long type;
    bool used;  // else refused
  };
  for (const Case& c : {Case{qarn::test::kExfatType, true}, Case{qarn::test::kFuseType, false}}) {
    SCOPED_TRACE(c.type);
    qarn::test::TempDir dir;
    const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
    const auto record = qarn_sec::ContentKeyRecord::CreateRandom();
    qarn_sec::WriteKeyFile(keyPath, record);
    qarn::test::NoFileModes stick(dir.str(), c.type);
    ASSERT_EQ(::chmod(keyPath.c_str(), 0600), 0);
    struct stat info {};
    ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
    ASSERT_EQ(info.st_mode & 07777, 0777u) << "chmod has no effect there";
    qarn::test::LogCapture log;
    if (!c.used) {
      EXPECT_THROW(qarn_sec::GetContentKeyRecord(keyPath), qarn_sec::KeyFileError);
      EXPECT_THROW(qarn_sec::CheckKeyFile(keyPath), qarn_sec::KeyFileError);
      continue;
    }
    const auto noteFor = [](const std::string& path) {
      return "The show key file " + path +
             " cannot be made private: its file system (exFAT) keeps no file modes, so other users of this computer "
             "can read and change it (mode 0777). To keep it private, mount the file system with the option "
             "umask=077.";
    };
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), record);
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARNING: " + noteFor(keyPath)});
    const std::string other = qarn_sec::KeyPathForShow(dir.File("other"));
    std::filesystem::create_directory(dir.File("other"));
    std::filesystem::copy_file(keyPath, other);
    EXPECT_EQ(qarn_sec::CheckKeyFile(other), noteFor(other));
    EXPECT_EQ(*qarn_sec::GetContentKeyRecord(other), record);
    EXPECT_EQ(log.Lines().size(), 1u) << "told by the caller of CheckKeyFile";
  }
}

// What is read is what was checked: the owner and the kind of the opened file count,
// and a FIFO put where the key belongs is refused at once instead of blocking.
TEST(KeyFile, OnlyTheUsersOwnRegularFileIsUsed) {
  qarn::test::TempDir dir;
  const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
  const auto record = qarn_sec::ContentKeyRecord::CreateRandom();
  qarn_sec::WriteKeyFile(keyPath, record);
  auto refusal = [&](const std::string& path, uid_t owner) -> std::string {
    try {
      qarn_sec::GetContentKeyRecord(path, owner);
    } catch (const qarn_sec::KeyFileError& error) {
      return error.what();
    }
    return "read";
  };

  // Another user's key, even a private one.
  const uid_t other = ::geteuid() + 1;
  EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath, ::geteuid()), record);
  EXPECT_NE(refusal(keyPath, other).find("belongs to another user"), std::string::npos) << refusal(keyPath, other);
  if (::geteuid() == 0) {
    // As the program itself meets it: the file handed to another user.
    ASSERT_EQ(::chown(keyPath.c_str(), 4242, static_cast<gid_t>(-1)), 0);
    EXPECT_THROW(qarn_sec::GetContentKeyRecord(keyPath), qarn_sec::KeyFileError);
    ASSERT_EQ(::chown(keyPath.c_str(), 0, static_cast<gid_t>(-1)), 0);
  }

  // A folder and a FIFO in the key's place.
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  EXPECT_NE(refusal(folder, ::geteuid()).find("is not a regular file"), std::string::npos) << refusal(folder, 0);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return refusal(fifo, ::geteuid()); });
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Opening the other end lets the blocked reader go, so the test can end.
    ::close(::open(fifo.c_str(), O_WRONLY));
    ADD_FAILURE() << "reading a FIFO key file blocks";
  }
  EXPECT_NE(reading.get().find("is not a regular file"), std::string::npos);
}

// Every content file of a show reads the key: a key others can read is warned about
// once, not once per file.
TEST(KeyFile, ReadableByOthersIsWarnedAboutOnce) {
  qarn::test::TempDir dir;
  const std::string keyPath = qarn_sec::KeyPathForShow(dir.str());
  const auto record = qarn_sec::ContentKeyRecord::CreateRandom();
  qarn_sec::WriteKeyFile(keyPath, record);
  ASSERT_EQ(::chmod(keyPath.c_str(), 0644), 0);
  qarn::test::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(*qarn_sec::GetContentKeyRecord(keyPath), record);
  }
  EXPECT_EQ(log.Count("can be read by other users"), 1u);
}

TEST(KeyFile, UnwritableFolderIsAKeyFileError) {
  qarn::test::TempDir dir;
  EXPECT_THROW(qarn_sec::WriteKeyFile(dir.File("absent/showkey.json"), qarn_sec::ContentKeyRecord::CreateRandom()),
               qarn_sec::KeyFileError);
}

TEST(ContentKeyRecord, RefusesWrongSizes) {
  EXPECT_THROW(qarn_sec::ContentKeyRecord(Bytes(16), Bytes(16), Bytes(16)), qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::ContentKeyRecord(Bytes(32), Bytes(15), Bytes(16)), qarn_sec::SecurityError);
  EXPECT_NO_THROW(qarn_sec::ContentKeyRecord(Bytes(32), Bytes(16), Bytes(16)));
}

}  // namespace
