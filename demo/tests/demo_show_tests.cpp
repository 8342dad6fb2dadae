// The demo show as the build made it: read back through the security library and
// checked against what the demo promises and against its own MIDI files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/show_data.h"
#include "kit/files.h"
#include "kit/path.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "tools/midifile/midi_file_reader.h"
#include "tools/showbuild/show_summary.h"

namespace {

namespace fs = std::filesystem;

class DemoShow : public ::testing::Test {
 protected:
  DemoShow() { qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered); }
  ~DemoShow() override { qarn::core::SetContentCodec(nullptr); }

  static std::string FileWith(const std::string& extension) {
    for (const auto& name : kit::listdir(QARN_DEMO_SHOW)) {
      if (kit::path::extension(name) == extension)
        return kit::path::Join(QARN_DEMO_SHOW, name);
    }
    return {};
  }
  static std::string KeyPath() { return qarn_sec::KeyPathForShow(QARN_DEMO_SHOW); }
};

TEST_F(DemoShow, HoldsWhatTheDemoPromises) {
  const qarn_midi::ShowData show(FileWith(".showdata"), KeyPath());
  // Numeric song order, letters after their number.
  EXPECT_EQ(show.GetSongNumbers(), (std::vector<std::string>{"1", "2", "10", "10A"}));

  std::set<std::uint8_t> ports;
  bool drums = false;
  bool pages = true;
  for (const auto& [number, song] : show.GetSongs()) {
    SCOPED_TRACE(number);
    EXPECT_EQ(song->FindUnplayableReason(), "");
    pages = pages && !song->GetTimeline().GetPageNums().empty();
    for (const auto& [id, track] : song->GetVoiceData()) {
      ports.insert(static_cast<std::uint8_t>(id / 16));
      drums = drums || (track->GetChannel() == 9 && !track->GetEvents().empty());
    }
  }
  EXPECT_TRUE(pages);
  EXPECT_EQ(ports, (std::set<std::uint8_t>{0, 1}));
  EXPECT_TRUE(drums);

  const auto& overture = show.GetSongData("1").GetTimeline();
  EXPECT_GE(overture.GetTempos().size(), 2u);
  EXPECT_GE(overture.GetMeters().size(), 2u);
  EXPECT_GE(overture.GetKeys().size(), 2u);
  EXPECT_NE(overture.GetMeters()[0].numerator, overture.GetMeters()[1].numerator);
}

TEST_F(DemoShow, InitialChangeLogHoldsEveryEditKind) {
  const CL::ChangeLog log(FileWith(".logdata"), KeyPath());
  EXPECT_EQ(log.GetVersion().GetAsString(), "1.0");
  EXPECT_EQ(log.GetSongLogs().size(), 4u);
  const auto& song = log.GetSongLog("1");
  EXPECT_EQ(song.GetVamps().size(), 1u);
  EXPECT_EQ(song.GetRepeats().size(), 1u);
  EXPECT_EQ(song.GetCuts().size(), 1u);
  EXPECT_EQ(song.GetCaesuras().size(), 1u);
  EXPECT_EQ(song.GetFermatas().size(), 1u);
  EXPECT_EQ(song.GetTempoScales().size(), 1u);
  EXPECT_EQ(song.GetTranspositions().size(), 1u);
  EXPECT_EQ(song.GetClicks().size(), 1u);
  EXPECT_GE(song.GetMarkers().size(), 2u);
}

// The show is stored enciphered, and its summary agrees with the MIDI files the
// build composed: note-ons per port and channel.
TEST_F(DemoShow, IsEncipheredAndMatchesItsMidiFiles) {
  EXPECT_EQ(qarn::core::ReadContentFile(FileWith(".showdata"), qarn::core::ContentKind::ShowData, KeyPath())
                .substr(0, qarn_midi::ShowData::magic.size()),
            qarn_midi::ShowData::magic);
  qarn::core::SetContentCodec(nullptr);  // the plain codec sees the stored bytes
  EXPECT_FALSE(qarn::core::ReadContentFile(FileWith(".showdata"), qarn::core::ContentKind::ShowData, KeyPath())
                   .starts_with(qarn_midi::ShowData::magic));
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);

  const std::map<std::string, std::string> files = {{"1", "1-overture.mid"},
                                                    {"2", "2-lantern-song.mid"},
                                                    {"10", "10-tide-waltz.mid"},
                                                    {"10A", "10A-tide-waltz-playoff.mid"}};
  for (const auto& song : qarn::showbuild::SummarizeShowFolder(QARN_DEMO_SHOW)) {
    SCOPED_TRACE(song.number);
    const auto midi = qarn::midifile::ReadMidiFileAt(kit::path::Join(QARN_DEMO_SOURCES, files.at(song.number)));
    std::map<std::uint16_t, std::size_t> expected;
    for (const auto& track : midi.tracks) {
      std::uint8_t port = 0;
      for (const auto& event : track.events) {
        if (event.IsMeta(qarn::midifile::kMetaPort))
          port = event.Port();
        if (event.IsNoteOn())
          ++expected[static_cast<std::uint16_t>(port * 16 + event.Channel())];
      }
    }
    std::map<std::uint16_t, std::size_t> counted;
    for (const auto& track : song.tracks)
      counted[track.id] = track.noteOns;
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(song.ticksPerQuarter, midi.ticksPerQuarter);
  }
}

}  // namespace
