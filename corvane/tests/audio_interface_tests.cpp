// The audio show interface over show folders written from the builders: which files
// are song audio, the first song loaded, and the refusals.

#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/audio_interface.h"
#include "corvane/tests/audio_show_fixture.h"
#include "player_core/tests/interface_fixture.h"

namespace corvane::test {
namespace {

using qarn::player_test::ShowFolder;

struct AudioFolder : ShowFolder {
  explicit AudioFolder(int songs = 10) {
    qarn::core::test::SongSpec shape;
    shape.bars = 1;
    data = qarn::core::test::BuildShow(songs, shape);
    WriteShow(data);
    WriteLog(qarn::core::test::BuildChangeLog(data, false), "show-1.2.logdata");
    std::filesystem::create_directories(File("data"));
  }
  void Audio(const std::string& name) {
    WriteBytes(kit::path::Join(File("data"), name), qarn_audio::test::EncodeSine(2, 44100, 88200));
  }
  std::unique_ptr<AudioInterface> Open() { return std::make_unique<AudioInterface>(show(), settings(), false); }
  qarn_midi::ShowData data;
};

TEST(AudioInterfaceFolder, SongFilesAreFoundByNumberAndTitle) {
  AudioFolder folder;
  folder.Audio("10 Finale.cvd");
  folder.Audio("9 The Reprise.cvd");
  folder.Audio("2 Opening.CVD");  // not taken: the extension's case must match
  WriteBytes(kit::path::Join(folder.File("data"), "notes.txt"), {});
  auto audio = folder.Open();
  const auto names = audio->GetSongNamesBySongNumber();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.begin()->first, "9");  // numeric order
  EXPECT_EQ(names.at("9"), "The Reprise");
  EXPECT_EQ(names.at("10"), "Finale");
  EXPECT_EQ(audio->GetCurrentSongNumber(), "9");
  EXPECT_EQ(audio->GetCurrentStartTickIndex(), 0u);
  EXPECT_NO_THROW(audio->ThrowIfThreadExceptions());
}

TEST(AudioInterfaceFolder, Refusals) {
  {
    AudioFolder folder(2);
    folder.Audio("1 One.cvd");
    folder.Audio("7 Unknown.cvd");
    try {
      folder.Open();
      FAIL() << "opened";
    } catch (const MP3NoMatchError& error) {
      EXPECT_STREQ(error.what(), "No midi data found for song number 7");
    }
  }
  {
    AudioFolder folder(2);
    EXPECT_THROW(folder.Open(), InterfaceError);  // no song audio at all
  }
}

}  // namespace
}  // namespace corvane::test
