#include <gtest/gtest.h>

#include <filesystem>

#include "kit/errors.h"
#include "security/content_key_record.h"
#include "security/security_error.h"
#include "security/storage.h"
#include "security/tests/test_bytes.h"
#include "testing/temp_dir.h"

namespace {

using qarn_sec::ContentKind;
using qarn_sec::StorageType;
using qarn_sec::test::Bytes;
using qarn_sec::test::Pattern;
using qarn_sec::test::ReadFile;
using qarn_sec::test::WriteFile;

constexpr std::string_view kMagic = "QSHW";

Bytes Content(std::size_t size) {
  Bytes bytes(kMagic.begin(), kMagic.end());
  const Bytes rest = Pattern(size);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

TEST(StorageType, NamesAreExactTexts) {
  EXPECT_EQ(qarn_sec::ParseStorageType("QARN0"), StorageType::Qarn0);
  EXPECT_EQ(qarn_sec::ParseStorageType("QARN1"), StorageType::Qarn1);
  EXPECT_EQ(qarn_sec::ParseStorageType("NONE"), StorageType::None);
  for (const char* text : {"none", "QARN0 ", "QARN2", ""}) {
    EXPECT_FALSE(qarn_sec::ParseStorageType(text).has_value()) << text;
  }
  EXPECT_STREQ(qarn_sec::StorageTypeName(StorageType::Qarn1), "QARN1");
  EXPECT_EQ(qarn_sec::StoredOverhead(StorageType::Qarn1), 16);
  EXPECT_EQ(qarn_sec::StoredOverhead(StorageType::Qarn0), 0);
}

// Both kinds, both forms: what is written reads back, the form is found from the
// file's bytes alone, and an enciphered file is as long as its content.
TEST(ContentFiles, RoundTripPlainAndEnciphered) {
  qarn::test::TempDir dir;
  const auto keys = qarn_sec::ContentKeyRecord::CreateRandom();
  const Bytes content = Content(5000);
  for (auto kind : {ContentKind::ShowData, ContentKind::ChangeLog}) {
    for (auto type : {StorageType::None, StorageType::Qarn0}) {
      SCOPED_TRACE(std::string(qarn_sec::StorageTypeName(type)) + (kind == ContentKind::ShowData ? " show" : " log"));
      const std::string path = dir.File("file");
      qarn_sec::WriteContentFile(path, content, kMagic, type, &keys, kind);
      const Bytes stored = ReadFile(path);
      EXPECT_EQ(stored.size(), content.size());
      EXPECT_EQ(qarn_sec::DecideContentForm(stored, kMagic),
                type == StorageType::None ? qarn_sec::ContentForm::Plain : qarn_sec::ContentForm::Enciphered);
      EXPECT_EQ(qarn_sec::ReadContentFile(path, kMagic, &keys, kind), content);
    }
  }
  // A plain file needs no key.
  qarn_sec::WriteContentFile(dir.File("plain"), content, kMagic, StorageType::None, nullptr, ContentKind::ShowData);
  EXPECT_EQ(qarn_sec::ReadContentFile(dir.File("plain"), kMagic, nullptr, ContentKind::ShowData), content);
}

// The wrong key, or the right key with the other kind's initial value, is refused
// with WrongKeyError rather than handing the reader garbage.
TEST(ContentFiles, WrongKeyIsAClearError) {
  qarn::test::TempDir dir;
  const auto keys = qarn_sec::ContentKeyRecord::CreateRandom();
  const auto otherShow = qarn_sec::ContentKeyRecord::CreateRandom();
  const std::string path = dir.File("show.showdata");
  qarn_sec::WriteContentFile(path, Content(300), kMagic, StorageType::Qarn0, &keys, ContentKind::ShowData);

  try {
    qarn_sec::ReadContentFile(path, kMagic, &otherShow, ContentKind::ShowData);
    ADD_FAILURE() << "no error";
  } catch (const qarn_sec::WrongKeyError& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
  }
  EXPECT_THROW(qarn_sec::ReadContentFile(path, kMagic, &keys, ContentKind::ChangeLog), qarn_sec::WrongKeyError);
  EXPECT_THROW(qarn_sec::ReadContentFile(path, kMagic, nullptr, ContentKind::ShowData), qarn_sec::SecurityError);
}

TEST(ContentFiles, ShortAndMissingFilesAreErrors) {
  qarn::test::TempDir dir;
  const auto keys = qarn_sec::ContentKeyRecord::CreateRandom();
  WriteFile(dir.File("empty"), {});
  WriteFile(dir.File("two"), {'Q', 'S'});
  EXPECT_THROW(qarn_sec::ReadContentFile(dir.File("empty"), kMagic, &keys, ContentKind::ShowData),
               qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::ReadContentFile(dir.File("two"), kMagic, &keys, ContentKind::ShowData),
               qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::ReadContentFile(dir.File("absent"), kMagic, &keys, ContentKind::ShowData), kit::IoError);
}

// A save that cannot complete leaves the previous file as it was and no temporary file.
TEST(ContentFiles, FailedWriteLosesNothing) {
  qarn::test::TempDir dir;
  const auto keys = qarn_sec::ContentKeyRecord::CreateRandom();
  const std::string path = dir.File("show.logdata");
  // A folder in the file's place makes the final rename fail after the data was written.
  std::filesystem::create_directory(path);
  WriteFile(path + "/inside", Pattern(10));
  EXPECT_THROW(
      qarn_sec::WriteContentFile(path, Content(100), kMagic, StorageType::Qarn0, &keys, ContentKind::ChangeLog),
      kit::IoError);
  EXPECT_EQ(ReadFile(path + "/inside"), Pattern(10));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Content without its magic could not be told from enciphered content later.
  EXPECT_THROW(qarn_sec::WriteContentFile(dir.File("x"), Pattern(100), kMagic, StorageType::None, nullptr,
                                          ContentKind::ShowData),
               std::invalid_argument);
  EXPECT_THROW(qarn_sec::WriteContentFile(dir.File("x"), Content(100), kMagic, StorageType::Qarn0, nullptr,
                                          ContentKind::ShowData),
               qarn_sec::SecurityError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

}  // namespace
