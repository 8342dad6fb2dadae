// The product's interface object: the OSC callback it hands to the show control, and
// the score archive of the show folder (none, plain, enciphered).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mme/midi_backends.h"
#include "platform/mme/mme_types.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/player.h"
#include "player_core/show_control.h"
#include "security/cipher_stream.h"
#include "security/crypt.h"
#include "security/key_file.h"
#include "velora/tests/show_engine.h"

namespace {

using qarn::velora_test::ShowEngine;

// Ignores both event calls and keeps the ports in the order they arrive, so a test can tell not
// only which port came through but also how often.
class PortRecordingCallback : public qarn::PlayerOscCallback {
 public:
  void ExecuteEvent(const CL::Osc&, unsigned) override {}
  void EnqueueEvent(const CL::Osc&, unsigned) override {}
  void SetDefaultDestinationPort(unsigned short port) override { ports.push_back(port); }
  std::vector<unsigned short> ports;
};

ShowControl& ControlOf(ShowEngine& engine) { return engine.Player().GetShowControl(); }

TEST(Velora2InterfaceTest, HandsTheOscCallbackToTheShowControlAndRoutesItsSettings) {
  auto callback = std::make_shared<PortRecordingCallback>();
  ShowEngine engine(callback);
  EXPECT_EQ(ControlOf(engine).GetOscCallback(), callback);
  engine.show->SetOscControlDefaultPort(9001);
  // The braces make a list of one element, 9001, not a vector of that length. Comparing the whole
  // list also fails if the port is delivered twice or if another one arrives earlier.
  EXPECT_EQ(callback->ports, std::vector<unsigned short>{9001});
  // Volume automation only: the base interface refuses both operations.
  EXPECT_NO_THROW(engine.show->DoOscProcessing(true));
  EXPECT_NO_THROW(engine.show->DoOscProcessing(false));
}

// The MIDI source a pedal is on outlives closing the show: the command settings
// written as the interface goes name it, and the next opening connects it again.
TEST(Velora2InterfaceTest, TheConnectedMidiSourceIsKeptAcrossClosing) {
  qarn::mme::GetMidiBackend();
  qarn::mme::VirtualMidiBackend* inputs = qarn::mme::GetVirtualMidiBackend();
  if (inputs == nullptr)
    GTEST_SKIP() << "MIDI input is on the ALSA sequencer here";
  // The backend comes from a global getter, so the device names are saved here before the test
  // replaces them.
  std::vector<std::string> before;
  for (unsigned device = 0; device < inputs->InputDeviceCount(); ++device) {
    qarn::mme::InputDeviceCaps caps;
    inputs->GetInputDeviceCaps(device, caps);
    before.push_back(caps.name);
  }
  // The destructor puts the old names back on every way out, including the early return of a
  // failed ASSERT. As it is declared before the engine, it runs after the engine is destroyed.
  struct Restore {
    qarn::mme::VirtualMidiBackend& backend;
    std::vector<std::string> names;
    ~Restore() { backend.SetInputDevices(names); }
  } restore{*inputs, before};
  inputs->SetInputDevices({"Pedal A", "Pedal B"});

  ShowEngine engine;
  // A source other than 0 is chosen so that the last check can tell a restored index from a zero
  // default.
  engine.show->SetMidiSource(1);
  ASSERT_EQ(engine.show->GetConnectedSourceIndex(), 1);
  engine.show->Shutdown();
  // The old interface must be gone before the next one is built. Assigning the new object directly
  // would construct it first, before the old one had written its settings on destruction.
  engine.show.reset();

  // Uses the same show and settings paths, since the connection can only come back from what was
  // stored there.
  engine.show = std::make_unique<qarn::Velora2Interface>(engine.ShowPath(), engine.SettingsPath(), nullptr,
                                                         MidiPlayerDevices{&engine.timer, &engine.backend});
  EXPECT_TRUE(engine.show->HasMidiSource());
  EXPECT_EQ(engine.show->GetConnectedSourceIndex(), 1);
}

TEST(Velora2InterfaceTest, WithoutACallbackTheShowControlKeepsItsPlaceholder) {
  ShowEngine engine;
  const auto placeholder = ControlOf(engine).GetOscCallback();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_NO_THROW(engine.show->SetOscControlDefaultPort(9001));
  // Comparing shared pointers compares addresses, so this demands the very same object, not just
  // another placeholder.
  EXPECT_EQ(ControlOf(engine).GetOscCallback(), placeholder);
}

// A one-member tar archive: the header names the format at byte 257.
std::string SmallTar() {
  // Three blocks of 512 bytes: the header at 0, the member's data at 512 and a block left zero at
  // 1024.
  std::string tar(1536, '\0');
  tar.replace(0, 10, "page-1.png");
  tar.replace(124, 11, "00000000010");
  // The explicit length keeps the closing NUL. Without it the string would end after five
  // characters, and replacing six bytes with five would shift all that follows by one.
  tar.replace(257, 6, std::string("ustar\0", 6));
  tar.replace(512, 10, "0123456789");
  return tar;
}

std::string ReadScore(qarn_sec::CipherStream& stream) {
  std::string all((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // Drops the 16 bytes in front of the archive: a stream of 1552 bytes gives back 1536. Anything
  // shorter than 16 bytes gives an empty string.
  return all.size() >= 16 ? all.substr(16) : std::string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode prevents newline translation, which would alter archive or cipher bytes. The file
  // is flushed and closed when the function returns.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The demo show has a score of its own; these cases bring theirs or none.
void RemoveScores(const std::string& show) {
  for (const auto& entry : std::filesystem::directory_iterator(show)) {
    if (entry.path().extension() == ".score")
      std::filesystem::remove(entry.path());
  }
}

TEST(Velora2InterfaceTest, ReadsTheScoreStoredPlainOrEnciphered) {
  const std::string tar = SmallTar();
  {
    ShowEngine engine(nullptr, [&](const std::string& show) {
      RemoveScores(show);
      WriteFile(show + "/demo.score", tar);
    });
    qarn_sec::CipherStream* score = engine.show->GetScoreTar();
    ASSERT_NE(score, nullptr);
    ASSERT_TRUE(score->IsOpen());
    // For this archive that is 1536 + 16 = 1552, the same 16 bytes ReadScore skips.
    EXPECT_EQ(score->Size(), tar.size() + 16);
    EXPECT_EQ(ReadScore(*score), tar);
  }
  {
    ShowEngine engine(nullptr, [&](const std::string& show) {
      RemoveScores(show);
      // The key is taken from the show's own key record, so that the score is enciphered with the
      // key belonging to the folder it is written to.
      const auto keys = qarn_sec::GetContentKeyRecord(qarn_sec::KeyPathForShow(show));
      std::istringstream in(tar);
      const auto stored = qarn_sec::generic_encrypt(in, static_cast<std::int64_t>(tar.size()), keys->GetKey(),
                                                    qarn_sec::GenerateRandomVector(16));
      // Building the string from a range keeps zero bytes, which cipher output may contain.
      WriteFile(show + "/demo.score", std::string(stored.begin(), stored.end()));
    });
    qarn_sec::CipherStream* score = engine.show->GetScoreTar();
    ASSERT_TRUE(score->IsOpen());
    EXPECT_EQ(ReadScore(*score), tar);
  }
}

TEST(Velora2InterfaceTest, AShowWithoutAScoreGivesAnEmptyScoreStream) {
  ShowEngine engine(nullptr, RemoveScores);
  qarn_sec::CipherStream* score = engine.show->GetScoreTar();
  // A missing score shows in IsOpen(), not in a null pointer.
  ASSERT_NE(score, nullptr);
  EXPECT_FALSE(score->IsOpen());
  EXPECT_EQ(ReadScore(*score), "");
}

}  // namespace
