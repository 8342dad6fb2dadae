#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/binary_io.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/show_data.h"
#include "core/testing/builders.h"
#include "kit/errors.h"
#include "security/content_key_record.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"

namespace {

using qarn_sec::WriteForm;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (auto b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

// Each test installs the codec it needs; the core's plain codec comes back after.
class ShowContentCodecTest : public ::testing::Test {
 protected:
  ShowContentCodecTest() : m_keyPath(qarn_sec::KeyPathForShow(m_dir.str())) {}
  ~ShowContentCodecTest() override { qarn::core::SetContentCodec(nullptr); }

  void WriteKey(const qarn_sec::ContentKeyRecord& keys) {
    qarn_sec::WriteKeyFile(m_keyPath, keys, qarn_sec::KeyFileWrite::Replace);
  }

  qarn::test::TempDir m_dir;
  std::string m_keyPath;
};

// Both file kinds in both forms: the stored form is the one asked for, enciphered
// files keep their length, and every file reads back equal whichever form the codec
// in force writes, since reading decides by the file's first bytes.
TEST_F(ShowContentCodecTest, ShowDataAndChangeLogRoundTripInBothForms) {
  WriteKey(qarn_sec::ContentKeyRecord::CreateRandom());
  const auto show = qarn::core::test::BuildShow(3);
  const auto log = qarn::core::test::BuildChangeLog(show);
  for (auto form : {WriteForm::Plain, WriteForm::Enciphered}) {
    SCOPED_TRACE(form == WriteForm::Plain ? "plain" : "enciphered");
    qarn_sec::InstallShowContentCodec(form);
    const std::string showPath = m_dir.File("show.showdata");
    const std::string logPath = m_dir.File("show-1.2.logdata");
    show.Save(showPath, m_keyPath);
    CL::ChangeLog keyed(log);
    keyed.SetKeyPath(m_keyPath);
    keyed.Save(logPath);

    const std::string storedShow = ReadAll(showPath);
    const std::string storedLog = ReadAll(logPath);
    EXPECT_EQ(storedShow.size(), show.ToBytes().size());
    EXPECT_EQ(storedLog.size(), log.SaveToVector().size());
    EXPECT_EQ(storedShow.starts_with(qarn_midi::ShowData::magic), form == WriteForm::Plain);
    EXPECT_EQ(storedLog.starts_with(CL::ChangeLog::magic), form == WriteForm::Plain);

    // Read with the other form's codec in force.
    qarn_sec::InstallShowContentCodec(form == WriteForm::Plain ? WriteForm::Enciphered : WriteForm::Plain);
    EXPECT_EQ(qarn_midi::ShowData(showPath, m_keyPath), show);
    EXPECT_EQ(CL::ChangeLog(logPath, m_keyPath), log);
  }
}

TEST_F(ShowContentCodecTest, PlainShowNeedsNoKeyFile) {
  qarn_sec::InstallShowContentCodec(WriteForm::Plain);
  const auto show = qarn::core::test::BuildShow(1);
  const std::string path = m_dir.File("show.showdata");
  show.Save(path, m_keyPath);
  ASSERT_FALSE(std::filesystem::exists(m_keyPath));
  qarn_sec::InstallShowContentCodec(WriteForm::Enciphered);
  EXPECT_EQ(qarn_midi::ShowData(path, m_keyPath), show);
}

// Another show's key must give a clear error naming the key file, never garbage and
// never the key itself.
TEST_F(ShowContentCodecTest, WrongKeyIsAClearErrorWithoutKeyMaterial) {
  qarn_sec::InstallShowContentCodec(WriteForm::Enciphered);
  WriteKey(qarn_sec::ContentKeyRecord::CreateRandom());
  const auto show = qarn::core::test::BuildShow(2);
  const std::string path = m_dir.File("show.showdata");
  show.Save(path, m_keyPath);

  const auto other = qarn_sec::ContentKeyRecord::CreateRandom();
  WriteKey(other);
  try {
    qarn_midi::ShowData read(path, m_keyPath);
    FAIL() << "read with the wrong key";
  } catch (const qarn_sec::WrongKeyError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(m_keyPath), std::string::npos) << text;
    EXPECT_EQ(text.find(Hex(other.GetKey())), std::string::npos);
  }
}

TEST_F(ShowContentCodecTest, EncipheredFileWithoutKeyFileIsRefused) {
  qarn_sec::InstallShowContentCodec(WriteForm::Enciphered);
  WriteKey(qarn_sec::ContentKeyRecord::CreateRandom());
  const std::string path = m_dir.File("show.showdata");
  qarn::core::test::BuildShow(1).Save(path, m_keyPath);
  std::filesystem::remove(m_keyPath);
  EXPECT_THROW(qarn_midi::ShowData(path, m_keyPath), qarn_sec::KeyFileError);
}

// An enciphered save that cannot find its key must fail before anything is written,
// leaving the earlier file as it was.
TEST_F(ShowContentCodecTest, FailedEncipheredSaveKeepsTheOldFile) {
  qarn_sec::InstallShowContentCodec(WriteForm::Plain);
  const std::string path = m_dir.File("show.showdata");
  const auto show = qarn::core::test::BuildShow(1);
  show.Save(path, m_keyPath);
  const std::string before = ReadAll(path);

  qarn_sec::InstallShowContentCodec(WriteForm::Enciphered);
  EXPECT_THROW(qarn::core::test::BuildShow(4).Save(path, m_keyPath), qarn_sec::KeyFileError);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}

// A file too short to hold a magic is the format reader's to refuse (naming the
// file), not mistaken for enciphered content with a missing key.
TEST_F(ShowContentCodecTest, TruncatedFileIsAFormatError) {
  qarn_sec::InstallShowContentCodec(WriteForm::Enciphered);
  const std::string path = m_dir.File("short.showdata");
  std::ofstream(path) << "QAR";
  try {
    qarn_midi::ShowData read(path, m_keyPath);
    FAIL() << "read a truncated file";
  } catch (const qarn::core::FileFormatError& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

TEST_F(ShowContentCodecTest, InstallReturnsThePreviousCodec) {
  auto plain = qarn::core::GetContentCodec();
  EXPECT_EQ(plain->Name(), "NONE");
  const auto previous = qarn_sec::InstallShowContentCodec(WriteForm::Enciphered);
  EXPECT_EQ(previous, plain);
  EXPECT_EQ(qarn::core::GetContentCodec()->Name(), "QARN0");
}

}  // namespace
