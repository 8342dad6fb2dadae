#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file_lock.h"
#include "core/keep_file.h"
#include "core/notify/names.h"
#include "midi/midi_command_tables.h"
#include "midi/midi_commands.h"
#include "midi/midi_settings_file.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "testing/copies_at_once.h"
#include "testing/eventually.h"
#include "testing/lock_holder.h"
#include "testing/log_capture.h"
#include "testing/recording_callback_listener.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"

namespace {

using midi_commands::LearnedCommand;
using midi_commands::MidiCommands;
using notify::GuiItem;
namespace names = notify::names;

constexpr uint8_t kPlay = 2;
constexpr uint8_t kPause = 3;
constexpr uint8_t kStop = 4;
constexpr uint8_t kNextSong = 5;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Header() { return std::string("\x14MidiCommandsSettings", 21); }
// The chosen source's name as the file ends with it.
std::string Named(const std::string& name) { return static_cast<char>(name.size()) + name; }

// A command owner on a virtual MIDI system whose device 0 is one of the program's
// own ports and device 1 a keyboard the operator plays.
class MidiCommandsTest : public ::testing::Test {
 protected:
  MidiCommandsTest() {
    m_backend.SetInputDevices({"QARN Loopback", "Keyboard"});
    for (const auto name :
         {names::midiCommandPlay, names::midiCommandPause, names::midiCommandStop, names::midiCommandNextSong,
          names::midiCommandConductBeat, names::midiCommandLearned, names::midiSourceConnected}) {
      m_commands.Watch(name);
    }
  }
  std::unique_ptr<MidiCommands> Make() { return std::make_unique<MidiCommands>(m_dispatcher, m_path); }
  void Play(uint8_t status, uint8_t data1, uint8_t data2 = 100) {
    ASSERT_TRUE(m_backend.Inject(1, status, data1, data2));
    m_backend.WaitForCallbacks();
  }
  std::vector<int64_t> Values(GuiItem item) const {
    std::vector<int64_t> values;
    for (const auto& notification : m_gui.Of(item)) {
      values.push_back(notification.value);
    }
    return values;
  }

  qarn::test::TempDir m_dir;
  std::string m_path = m_dir.File("midiCommandSettings");
  qarn::mme::VirtualMidiBackend m_backend;
  MidiMessageDispatcher m_dispatcher{m_backend};
  qarn::test::RecordingGuiObserver m_gui;
  qarn::test::RecordingCallbackListener m_commands;
};

TEST_F(MidiCommandsTest, InjectedMessageReachesALearnedCommand) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  EXPECT_EQ(Values(GuiItem::SourceConnected), std::vector<int64_t>{1});
  EXPECT_EQ(m_commands.Count(names::midiSourceConnected), 1u);

  commands->LearnMidiCommandNoAssign(kPlay);
  EXPECT_TRUE(commands->IsMidiCommandLearning(kPlay));
  Play(0x90, 60, 0);  // velocity 0 teaches nothing
  EXPECT_TRUE(commands->IsMidiCommandLearning(kPlay));
  Play(0x90, 60, 100);
  EXPECT_FALSE(commands->IsMidiCommandLearning(kPlay));
  EXPECT_EQ(commands->GetLearnedCommands().at(kPlay), (LearnedCommand{kPlay, 0x90, 0x00, 60}));
  EXPECT_EQ(Values(GuiItem::LearnedMIDICommand), std::vector<int64_t>{(2 << 16) | (0x90 << 8) | 60});
  EXPECT_EQ(m_commands.Count(names::midiCommandLearned), 1u);
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 0u);  // learning fires nothing

  Play(0x90, 60, 1);
  Play(0x90, 60, 127);
  Play(0x91, 60, 127);  // another channel
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 2u);
}

// A learn cancelled (the user's Cancel, its window closed) learns nothing: a learn still
// asked for takes its own message, and the Stop pedal's note goes on stopping, kept by
// Stop, with no report that Stop lost it.
TEST_F(MidiCommandsTest, ACancelledLearnLearnsNothingAndLeavesTheMessageToItsCommand) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  commands->SetMidiCommand(kStop, 0x90, 0, 60);
  commands->LearnMidiCommandNoAssign(kPlay);
  commands->LearnMidiCommandNoAssign(kNextSong);
  EXPECT_TRUE(commands->CancelMidiCommandLearning(kPlay));
  EXPECT_FALSE(commands->IsMidiCommandLearning(kPlay));
  EXPECT_TRUE(commands->IsMidiCommandLearning(kNextSong));
  EXPECT_FALSE(commands->CancelMidiCommandLearning(kPlay));
  m_gui.Clear();
  Play(0x90, 61);
  Play(0x90, 60);
  const auto learned = commands->GetLearnedCommands();
  EXPECT_FALSE(learned.contains(kPlay));
  EXPECT_EQ(learned.at(kNextSong), (LearnedCommand{kNextSong, 0x90, 0, 61}));
  EXPECT_EQ(learned.at(kStop), (LearnedCommand{kStop, 0x90, 0, 60}));
  EXPECT_EQ(m_commands.Count(names::midiCommandStop), 1u);
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 0u);
  EXPECT_TRUE(Values(GuiItem::MIDICommandCanceled).empty());
}

// A cancel racing the message on the MIDI input thread: where the cancel finds the learn
// still asked for, nothing is learned, then or later, and the message goes on to the
// command it is bound to (Stop); otherwise the message was learned first.
TEST_F(MidiCommandsTest, ACancelRacingItsMessageLearnsNothingAfterItAndLosesNoMessage) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  int cancelledFirst = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    commands->SetMidiCommand(kStop, 0x90, 0, 60);
    const std::size_t stops = m_commands.Count(names::midiCommandStop);
    commands->LearnMidiCommandNoAssign(kPlay);
    ASSERT_TRUE(m_backend.Inject(1, 0x90, 60, 100));
    const bool cancelled = commands->CancelMidiCommandLearning(kPlay);
    m_backend.WaitForCallbacks();
    ASSERT_FALSE(commands->IsMidiCommandLearning(kPlay));
    const bool learned = commands->GetLearnedCommands().contains(kPlay);
    if (cancelled) {
      ++cancelledFirst;
      ASSERT_FALSE(learned);
      ASSERT_EQ(m_commands.Count(names::midiCommandStop), stops + 1);
    } else {
      ASSERT_TRUE(learned);
    }
  }
  EXPECT_GT(cancelledFirst, 0);
}

// The MIDI manager connects the chosen source each time it opens: the source connected
// already keeps its connection, and is not found busy, held by this very connection.
TEST_F(MidiCommandsTest, TheConnectedSourceChosenAgainStaysConnected) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  commands->LearnMidiCommandNoAssign(kPlay);
  Play(0x90, 60, 100);
  ASSERT_FALSE(commands->IsMidiCommandLearning(kPlay));
  EXPECT_NO_THROW(commands->ConnectSourceByIndex(1));
  EXPECT_TRUE(commands->HasMidiSource());
  EXPECT_EQ(commands->GetConnectedSourceIndex(), 1);
  EXPECT_EQ(Values(GuiItem::SourceConnected), (std::vector<int64_t>{1, 1}));
  Play(0x90, 60, 100);
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 1u);
}

TEST_F(MidiCommandsTest, LearnRequestsCompleteInRequestOrder) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  commands->LearnMidiCommandNoAssign(kPause);
  commands->LearnMidiCommandNoAssign(kNextSong);
  Play(0xB0, 64, 127);
  Play(0xC2, 9, 0);
  const auto learned = commands->GetLearnedCommands();
  EXPECT_EQ(learned.at(kPause), (LearnedCommand{kPause, 0xB0, 0, 64}));
  EXPECT_EQ(learned.at(kNextSong), (LearnedCommand{kNextSong, 0xC0, 2, 9}));
  Play(0xB0, 64, 0);  // controller at value 0 still fires
  Play(0xC2, 9, 0);
  EXPECT_EQ(m_commands.Count(names::midiCommandPause), 1u);
  EXPECT_EQ(m_commands.Count(names::midiCommandNextSong), 1u);
}

TEST_F(MidiCommandsTest, ReLearningMovesAMessageAndABinding) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  commands->SetMidiCommand(kPlay, 0x90, 0, 60);
  m_gui.Clear();

  // [WHEN] Stop learns the message Play had
  commands->LearnMidiCommandNoAssign(kStop);
  Play(0x90, 60);
  // [THEN] Play is cancelled and the message stops the show
  EXPECT_EQ(Values(GuiItem::MIDICommandCanceled), std::vector<int64_t>{kPlay});
  EXPECT_EQ(commands->GetLearnedCommands().count(kPlay), 0u);
  Play(0x90, 60);
  EXPECT_EQ(m_commands.Count(names::midiCommandStop), 1u);
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 0u);

  // [WHEN] Stop learns another message, its old one no longer fires; nothing is cancelled
  m_gui.Clear();
  commands->LearnMidiCommandNoAssign(kStop);
  Play(0x90, 62);
  EXPECT_EQ(m_gui.Count(GuiItem::MIDICommandCanceled), 0u);
  Play(0x90, 60);
  Play(0x90, 62);
  EXPECT_EQ(m_commands.Count(names::midiCommandStop), 2u);
  EXPECT_EQ(commands->GetLearnedCommands().size(), 1u);
}

TEST_F(MidiCommandsTest, UnsetAndConductBeat) {
  auto commands = Make();
  commands->ConnectSourceByIndex(1);
  commands->UnsetMidiCommand(kPause);  // never learned: reported, nothing else
  EXPECT_EQ(Values(GuiItem::MIDICommandCanceled), std::vector<int64_t>{kPause});

  commands->SetMidiCommand(0, 0xB0, 0, 1);
  EXPECT_TRUE(commands->GetHasConductBeat());
  Play(0xB0, 1, 5);
  EXPECT_EQ(m_commands.Count(names::midiCommandConductBeat), 1u);
  commands->UnsetMidiCommand(0);
  EXPECT_FALSE(commands->GetHasConductBeat());
  Play(0xB0, 1, 5);
  EXPECT_EQ(m_commands.Count(names::midiCommandConductBeat), 1u);
}

TEST_F(MidiCommandsTest, UnknownCommandIdChangesNothing) {
  auto commands = Make();
  commands->SetMidiCommand(kPlay, 0x90, 0, 60);
  EXPECT_THROW(commands->SetMidiCommand(12, 0x90, 0, 60), std::out_of_range);
  EXPECT_EQ(commands->GetLearnedCommands().count(kPlay), 1u);
}

TEST_F(MidiCommandsTest, InvalidSourceIsRefusedAndNotSaved) {
  {
    auto commands = Make();
    commands->ConnectSourceByIndex(1);
    for (const uint8_t index : {uint8_t{0}, uint8_t{2}}) {  // own port, missing device
      SCOPED_TRACE(int{index});
      try {
        commands->ConnectSourceByIndex(index);
        FAIL();
      } catch (const MidiPortError& e) {
        EXPECT_STREQ(e.what(), "Invalid MIDI source.");
      }
    }
    EXPECT_TRUE(commands->HasMidiSource());  // the current port stays open
  }
  // [THEN] the keyboard stays the chosen source
  EXPECT_EQ(ReadBytes(m_path), Header() + std::string("\x01\x01\x00\x00\x00\x00\x00", 7) + Named("Keyboard"));
}

// A pedal unplugged at start: its commands stay learned and it stays the chosen source,
// saved as it was, until the user chooses another; the status line says it is not
// connected. Plugged in again, it answers at the next start.
TEST_F(MidiCommandsTest, AnUnpluggedSourceStaysChosenUntilAnotherIsChosen) {
  const std::string play("\x02\x90\x00\x3C", 4);
  const std::string pedal = Header() + std::string("\x01\x03\x00\x00\x00\x01\x00", 7) + play;
  WriteBytes(m_path, pedal);
  {
    auto commands = Make();
    EXPECT_FALSE(commands->HasMidiSource());
    EXPECT_EQ(commands->GetLearnedCommands().size(), 1u);
    const auto notices = m_gui.Of(GuiItem::StatusNotice);
    EXPECT_EQ(notices.size(), 1u);
    for (const auto& notice : notices)
      EXPECT_EQ(notice.text, "The chosen MIDI source is not connected; it stays chosen until another is chosen.");
  }
  EXPECT_EQ(ReadBytes(m_path), pedal);
  EXPECT_FALSE(std::filesystem::exists(m_path + ".unreadable"));

  // [WHEN] the pedal is plugged in again
  m_backend.SetInputDevices({"QARN Loopback", "Keyboard", "Synth", "Pedal"});
  {
    auto commands = Make();
    EXPECT_TRUE(commands->HasMidiSource());
    EXPECT_EQ(commands->GetConnectedSourceIndex(), 3);
    ASSERT_TRUE(m_backend.Inject(3, 0x90, 0x3C, 100));
    m_backend.WaitForCallbacks();
    EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 1u);
  }
  // [WHEN] it is unplugged and the user chooses the keyboard instead
  m_dispatcher.Disconnect();
  m_backend.SetInputDevices({"QARN Loopback", "Keyboard"});
  Make()->ConnectSourceByIndex(1);
  EXPECT_EQ(ReadBytes(m_path), Header() + std::string("\x01\x01\x00\x00\x00\x01\x00", 7) + play + Named("Keyboard"));
}

// Device indices shift when a device is unplugged: a source is kept and matched by its
// name, so a learned pedal never listens to the device that moved into its place. A
// file that names the source by its index alone (an older one) keeps that source's name
// from its first start on.
TEST_F(MidiCommandsTest, ASourceIsKeptByItsNameWhileTheDevicesAroundItChange) {
  const std::string play("\x02\x90\x00\x3C", 4);
  const std::string byIndex = Header() + std::string("\x01\x02\x00\x00\x00\x01\x00", 7) + play;
  const std::string byName = byIndex + Named("Pedal");
  WriteBytes(m_path, byIndex);
  m_backend.SetInputDevices({"QARN Loopback", "Keyboard", "Pedal", "Synth"});
  {
    auto commands = Make();
    EXPECT_EQ(commands->GetConnectedSourceIndex(), 2);
    EXPECT_EQ(commands->GetChosenSourceName(), "Pedal");
  }
  EXPECT_EQ(ReadBytes(m_path), byName);

  // [WHEN] the pedal is unplugged and the synth moves into its index
  m_dispatcher.Disconnect();
  m_backend.SetInputDevices({"QARN Loopback", "Keyboard", "Synth"});
  {
    auto commands = Make();
    EXPECT_FALSE(commands->HasMidiSource());
    ASSERT_TRUE(m_gui.Last(GuiItem::StatusNotice).has_value());
    EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
              "The chosen MIDI source is not connected; it stays chosen until another is chosen.");
    EXPECT_FALSE(m_backend.Inject(2, 0x90, 0x3C, 100));  // the synth is not even opened
    EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 0u);
  }
  EXPECT_EQ(ReadBytes(m_path), byName);

  // [WHEN] it is plugged in again, before the keyboard
  m_backend.SetInputDevices({"QARN Loopback", "Pedal", "Keyboard"});
  {
    auto commands = Make();
    EXPECT_EQ(commands->GetConnectedSourceIndex(), 1);
    ASSERT_TRUE(m_backend.Inject(1, 0x90, 0x3C, 100));
    m_backend.WaitForCallbacks();
    EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 1u);

    // [WHEN] a source that is not there is chosen by name: no other goes on being heard
    EXPECT_FALSE(commands->ChooseSourceByName("Synth"));
    EXPECT_FALSE(commands->HasMidiSource());
    EXPECT_EQ(commands->GetChosenSourceName(), "Synth");
    EXPECT_TRUE(commands->ChooseSourceByName("Keyboard"));
    EXPECT_EQ(commands->GetConnectedSourceIndex(), 2);
  }
}

TEST_F(MidiCommandsTest, SettingsRoundTripRebindsInIdOrderOnConnect) {
  {
    auto commands = Make();
    commands->ConnectSourceByIndex(1);
    commands->SetMidiCommand(kStop, 0xC0, 3, 7);
    commands->LearnMidiCommandNoAssign(kPlay);
    Play(0x90, 60);
  }
  const std::string saved = ReadBytes(m_path);
  EXPECT_EQ(saved, Header() + std::string("\x01\x01\x00\x00\x00\x02\x00", 7) +
                       std::string("\x02\x90\x00\x3C\x04\xC0\x03\x07", 8) + Named("Keyboard"));

  m_gui.Clear();
  m_dispatcher.Disconnect();
  auto reloaded = Make();
  EXPECT_TRUE(reloaded->HasMidiSource());
  EXPECT_EQ(reloaded->GetConnectedSourceIndex(), 1);
  EXPECT_EQ(Values(GuiItem::LearnedMIDICommand),
            (std::vector<int64_t>{(2 << 16) | (0x90 << 8) | 0x3C, (4 << 16) | (0xC3 << 8) | 7}));
  Play(0xC3, 7);
  EXPECT_EQ(m_commands.Count(names::midiCommandStop), 1u);
}

// No lock to be had at all (a folder at its name): the learned commands are saved all the
// same, as they are learned and at the close, as the general settings and the mixer are,
// and the window is told they were saved without it.
TEST_F(MidiCommandsTest, ALockThatCannotBeHadAtAllHoldsNoSaveUp) {
  std::filesystem::create_directories(m_path + ".lock/inside");
  {
    auto commands = Make();
    m_gui.Clear();
    commands->SetMidiCommand(kPlay, 0x90, 0, 60);
    commands->SaveChanges();
    EXPECT_EQ(ReadBytes(m_path), Header() + std::string(5, '\0') + std::string("\x01\x00\x02\x90\x00\x3C", 6));
    const auto told = m_gui.Last(GuiItem::StatusNotice);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->text,
              "The settings lock " + m_path +
                  ".lock cannot be taken: it is a folder. The MIDI command settings were saved without it.");
    commands->SetMidiCommand(kStop, 0x90, 0, 62);
  }
  EXPECT_EQ(ReadBytes(m_path).size(), 36u) << "the close did not save";
  EXPECT_TRUE(std::filesystem::is_directory(m_path + ".lock/inside"));
}

// Another copy of the program (a process of its own) holds the lock, first until it is
// told to let go, then for a moment as this copy closes: the window's call that saves a
// learned command returns at once, the status line says once that the save waits, the
// saver makes it as soon as the lock is free, and the close makes the last change.
TEST_F(MidiCommandsTest, ACommandLearnedWhileAnotherCopyHoldsTheLockIsSavedOnceItLetsGo) {
  const std::string lockPath = m_path + ".lock";
  const std::string playOn60 = std::string("\x01\x00\x02\x90\x00\x3C", 6);
  auto holder = std::make_unique<qarn::test::LockHolder>(lockPath);
  auto commands = Make();
  m_gui.Clear();
  commands->SetMidiCommand(kPlay, 0x90, 0, 60);
  const auto before = std::chrono::steady_clock::now();
  commands->SaveLater();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::milliseconds(100)) << "the window waited for the lock";
  const std::string waiting =
      "The MIDI command settings are not saved yet: another copy of the program holds their lock " + lockPath +
      "; they are saved once it lets go.";
  // Told once the save has waited a moment, not once per attempt.
  ASSERT_TRUE(qarn::test::Eventually([&] { return !m_gui.Of(GuiItem::StatusNotice).empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(m_gui.Of(GuiItem::StatusNotice).size(), 1u);
  EXPECT_EQ(m_gui.Of(GuiItem::StatusNotice).front().text, waiting);
  EXPECT_TRUE(commands->SavesPending());
  EXPECT_EQ(commands->PendingSaveProblem(), waiting);
  EXPECT_FALSE(qarn::core::PathExists(m_path)) << "saved while the lock was held";
  holder->Release();
  EXPECT_TRUE(commands->WaitForSaves(qarn::test::kDeadline));
  EXPECT_EQ(ReadBytes(m_path), Header() + std::string(5, '\0') + playOn60) << "not saved once the lock was free";
  // The close, the lock held again until a moment after it began.
  holder = std::make_unique<qarn::test::LockHolder>(lockPath);
  commands->SetMidiCommand(kStop, 0x90, 0, 62);
  commands->SaveLater();
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    holder->Release();
  });
  commands.reset();
  letGo.join();
  EXPECT_EQ(ReadBytes(m_path),
            Header() + std::string(5, '\0') + std::string("\x02\x00\x02\x90\x00\x3C\x04\x90\x00\x3E", 10))
      << "the close did not save";
}

TEST_F(MidiCommandsTest, EmptySettingsFileIsTwentyEightBytes) {
  WriteBytes(m_path, Header() + std::string(5, '\0') + std::string("\x01\x00\x02\x90\x00\x3C", 6));
  Make()->UnsetMidiCommand(2);
  EXPECT_EQ(ReadBytes(m_path), Header() + std::string(7, '\0'));
  EXPECT_EQ(ReadBytes(m_path).size(), 28u);
}

// The close writes the file only when this owner changed the settings: a second copy of
// the program that only read them leaves the file to the copy that changed them. While
// another copy has the show open, a write says so first.
TEST_F(MidiCommandsTest, TheCloseWritesOnlyWhatThisOwnerChanged) {
  const std::string learned = Header() + std::string(5, '\0') + std::string("\x01\x00\x02\x90\x00\x3C", 6);
  struct Case {
    const char* name;
    std::string file;  // empty: none
    std::function<void(MidiCommands&)> use;
    bool written;
    bool changed;  // written over another copy's settings, which is said while one runs
  };
  const std::vector<Case> cases{
      {"read and left alone", learned, [](MidiCommands&) {}, false, false},
      {"no file: the first close writes it", "", [](MidiCommands&) {}, true, false},
      {"a command learned", learned, [](MidiCommands& c) { c.SetMidiCommand(3, 0x90, 0, 0x40); }, true, true},
      {"no file, a command learned", "", [](MidiCommands& c) { c.SetMidiCommand(4, 0xB0, 1, 0x10); }, true, true},
      {"unset and set again", learned,
       [](MidiCommands& c) {
         c.UnsetMidiCommand(2);
         c.SetMidiCommand(2, 0x90, 0, 0x3C);
       },
       false, false},
  };
  for (const bool anotherCopy : {false, true}) {
    qarn::core::SetOpenInAnotherCopy(anotherCopy);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (anotherCopy ? ", another copy open" : ""));
      std::filesystem::remove(m_path);
      if (!c.file.empty())
        WriteBytes(m_path, c.file);
      auto commands = Make();
      c.use(*commands);
      // What another copy saved meanwhile.
      const std::string theirs = c.file.empty() ? "" : c.file + "theirs";
      if (!theirs.empty())
        WriteBytes(m_path, theirs);
      qarn::test::RecordingGuiObserver gui;
      commands.reset();
      EXPECT_EQ(ReadBytes(m_path) != theirs, c.written);
      const auto notices = gui.Of(GuiItem::StatusNotice);
      EXPECT_EQ(std::any_of(notices.begin(), notices.end(),
                            [](const auto& notice) {
                              return notice.text ==
                                     "This show is open in another copy of the program: the MIDI command settings "
                                     "changed here are written over that copy's.";
                            }),
                c.changed && anotherCopy);
    }
  }
  qarn::core::SetOpenInAnotherCopy(false);
}

// Two copies of the program on one data folder: each close writes only the commands
// (and the source) that copy changed, over what the other saved meanwhile.
TEST_F(MidiCommandsTest, ACloseWritesItsChangesOverWhatAnotherCopySaved) {
  WriteBytes(m_path, Header() + std::string(5, '\0') + std::string("\x01\x00\x02\x90\x00\x3C", 6));
  auto second = Make();
  second->UnsetMidiCommand(2);
  second->SetMidiCommand(4, 0xB0, 1, 0x10);
  {
    auto first = Make();
    first->SetMidiCommand(3, 0x90, 0, 0x40);
    first->SetMidiCommand(4, 0xC0, 0, 0x05);
  }
  second.reset();
  const auto reloaded = Make();
  const auto learned = reloaded->GetLearnedCommands();
  EXPECT_FALSE(learned.contains(2));
  ASSERT_TRUE(learned.contains(3));
  EXPECT_EQ(learned.at(3), (LearnedCommand{3, 0x90, 0, 0x40}));
  ASSERT_TRUE(learned.contains(4));
  EXPECT_EQ(learned.at(4), (LearnedCommand{4, 0xB0, 1, 0x10}));
}

// Commands are saved at every learn: what another copy of the program saved stays in the
// file through every save of this copy that does not change it, and this copy holds it
// from that save on; what this copy unlearns after a save goes, down to no command at all.
TEST_F(MidiCommandsTest, EverySaveKeepsTheCommandsAnotherCopySaved) {
  auto commands = Make();
  {
    auto other = Make();
    other->SetMidiCommand(kPlay, 0x90, 0, 60);
  }
  commands->SetMidiCommand(kStop, 0x90, 0, 62);
  commands->SaveChanges();
  commands->SetMidiCommand(kPause, 0x90, 0, 64);
  commands->SaveChanges();
  const auto saved = [&] {
    // Read as the file holds them: another owner on this dispatcher would bind them.
    midi_settings::CommandSettings settings;
    midi_settings::ReadSettingsFile(m_path,
                                    [&](std::istream& in) { settings = midi_settings::ReadCommandSettings(in); });
    std::map<uint8_t, uint8_t> notes;
    for (const LearnedCommand& command : settings.commands)
      notes[command.commandId] = command.data;
    return notes;
  };
  EXPECT_EQ(saved(), (std::map<uint8_t, uint8_t>{{kPlay, 60}, {kPause, 64}, {kStop, 62}}));
  // This copy plays by what it saved, the other copy's Play with its own commands.
  const auto held = [&] {
    std::map<uint8_t, uint8_t> notes;
    for (const auto& [id, command] : commands->GetLearnedCommands())
      notes[id] = command.data;
    return notes;
  };
  EXPECT_EQ(held(), saved());
  commands->UnsetMidiCommand(kStop);
  commands->UnsetMidiCommand(kPause);
  commands->SaveChanges();
  EXPECT_EQ(saved(), (std::map<uint8_t, uint8_t>{{kPlay, 60}}));
  EXPECT_EQ(held(), saved());
}

// Editing comes back to this copy when the other copy of the program ends: it answers
// from then on to the pedals and the source the other copy saved, keeps what was changed
// here, and its close writes only that over the file.
TEST_F(MidiCommandsTest, AReloadPlaysByWhatAnotherCopySavedAndKeepsWhatChangedHere) {
  WriteBytes(m_path, Header() + std::string("\x00\x00\x00\x00\x00\x01\x00", 7) + std::string("\x02\x90\x00\x3C", 4));
  auto commands = Make();
  commands->SetMidiCommand(kStop, 0xB0, 0, 0x40);  // changed here, not saved yet
  // The other copy chose the keyboard, moved Play to note 62, taught Pause note 64 and
  // Stop a program change, and closed.
  WriteBytes(m_path, Header() + std::string("\x01\x01\x00\x00\x00\x03\x00", 7) +
                         std::string("\x02\x90\x00\x3E\x03\x90\x00\x40\x04\xC0\x00\x05", 12) + Named("Keyboard"));
  m_gui.Clear();
  commands->ReloadFromFile();

  const auto learned = commands->GetLearnedCommands();
  EXPECT_EQ(learned.size(), 3u);
  EXPECT_EQ(learned.at(kPlay), (LearnedCommand{kPlay, 0x90, 0, 62}));
  EXPECT_EQ(learned.at(kPause), (LearnedCommand{kPause, 0x90, 0, 64}));
  EXPECT_EQ(learned.at(kStop), (LearnedCommand{kStop, 0xB0, 0, 0x40}));
  EXPECT_EQ(commands->GetChosenSourceName(), "Keyboard");
  ASSERT_TRUE(commands->HasMidiSource());
  EXPECT_EQ(Values(GuiItem::SourceConnected), std::vector<int64_t>{1});
  Play(0x90, 60);  // Play's old note
  Play(0x90, 62);
  Play(0x90, 64);
  Play(0xB0, 0x40, 127);
  Play(0xC0, 5, 0);  // the other copy's Stop
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), 1u);
  EXPECT_EQ(m_commands.Count(names::midiCommandPause), 1u);
  EXPECT_EQ(m_commands.Count(names::midiCommandStop), 1u);

  commands.reset();
  EXPECT_EQ(ReadBytes(m_path), Header() + std::string("\x01\x01\x00\x00\x00\x03\x00", 7) +
                                   std::string("\x02\x90\x00\x3E\x03\x90\x00\x40\x04\xB0\x00\x40", 12) +
                                   Named("Keyboard"));
}

// One message saved for two commands: this copy learned Play on note 60 while another
// copy of the program saved Stop on the same note. The assignment this copy made stands
// over the one taken from the file, in the close's merge and in a reload alike; the
// other command is left unassigned, and a reload says so (its row is told cancelled, a
// notice names both) until that command is assigned again.
TEST_F(MidiCommandsTest, AMessageTwoCopiesAssignedStaysWithThisCopysNewerAssignment) {
  const std::string kStopOn60 =
      "Stop is no longer assigned: its MIDI message was also assigned to Play, which keeps it.";
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "taken by a reload" : "merged by the close");
    std::filesystem::remove(m_path);
    auto commands = Make();
    commands->ConnectSourceByIndex(1);
    commands->LearnMidiCommandNoAssign(kPlay);
    Play(0x90, 60);
    {
      // The other copy, on a MIDI system of its own.
      qarn::mme::VirtualMidiBackend backend;
      MidiMessageDispatcher dispatcher(backend);
      MidiCommands other(dispatcher, m_path);
      other.SetMidiCommand(kStop, 0x90, 0, 60);
    }
    if (reload) {
      m_gui.Clear();
      qarn::test::LogCapture log;
      commands->ReloadFromFile();
      EXPECT_EQ(commands->GetLearnedCommands(), (std::map<uint8_t, LearnedCommand>{{kPlay, {kPlay, 0x90, 0, 60}}}));
      EXPECT_EQ(commands->GetCommandsLeftUnassigned(), (std::map<uint8_t, uint8_t>{{kStop, kPlay}}));
      EXPECT_EQ(Values(GuiItem::MIDICommandCanceled), std::vector<int64_t>{kStop});
      const auto notice = m_gui.Last(GuiItem::StatusNotice);
      ASSERT_TRUE(notice.has_value());
      EXPECT_EQ(notice->text, kStopOn60);
      EXPECT_EQ(log.Count(kStopOn60), 1u);
      const auto fired = m_commands.Count(names::midiCommandPlay);
      Play(0x90, 60);
      EXPECT_EQ(m_commands.Count(names::midiCommandPlay), fired + 1);
      EXPECT_EQ(m_commands.Count(names::midiCommandStop), 0u);
      // Assigned again: no longer said.
      commands->SetMidiCommand(kStop, 0x90, 0, 61);
      EXPECT_TRUE(commands->GetCommandsLeftUnassigned().empty());
      commands->UnsetMidiCommand(kStop);
    }
    commands.reset();
    m_dispatcher.Disconnect();
    const auto next = Make();
    EXPECT_EQ(next->GetLearnedCommands(), (std::map<uint8_t, LearnedCommand>{{kPlay, {kPlay, 0x90, 0, 60}}}));
    EXPECT_TRUE(next->GetCommandsLeftUnassigned().empty());
    m_dispatcher.Disconnect();
  }
}

// A file that holds one message for two commands (saved by an earlier version) loads
// with the higher id keeping it, as a connect always rebound them; the other is left
// unassigned and said so, and the close writes the file without it.
TEST_F(MidiCommandsTest, AFileWithOneMessageForTwoCommandsLoadsOneAndSaysSo) {
  WriteBytes(m_path, Header() + std::string("\x00\x00\x00\x00\x00\x02\x00", 7) +
                         std::string("\x02\x90\x00\x3C\x04\x90\x00\x3C", 8));
  auto commands = Make();
  EXPECT_EQ(commands->GetLearnedCommands(), (std::map<uint8_t, LearnedCommand>{{kStop, {kStop, 0x90, 0, 60}}}));
  EXPECT_EQ(commands->GetCommandsLeftUnassigned(), (std::map<uint8_t, uint8_t>{{kPlay, kStop}}));
  const auto notice = m_gui.Last(GuiItem::StatusNotice);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->text, "Play is no longer assigned: its MIDI message was also assigned to Stop, which keeps it.");
  commands.reset();
  EXPECT_EQ(ReadBytes(m_path),
            Header() + std::string("\x00\x00\x00\x00\x00\x01\x00", 7) + std::string("\x04\x90\x00\x3C", 4));
}

// After a reload, a copy that changed nothing leaves the file as the other copy saved
// it; one that cannot read the file as it is now keeps its own commands.
TEST_F(MidiCommandsTest, AReloadOfWhatCannotBeReadKeepsThisCopysCommands) {
  const std::string other =
      Header() + std::string("\x00\x00\x00\x00\x00\x01\x00", 7) + std::string("\x03\x90\x00\x40", 4);
  for (const bool withFile : {true, false}) {
    SCOPED_TRACE(withFile ? "a file at the start" : "no file at the start");
    std::filesystem::remove(m_path);
    if (withFile)
      WriteBytes(m_path,
                 Header() + std::string("\x00\x00\x00\x00\x00\x01\x00", 7) + std::string("\x02\x90\x00\x3C", 4));
    auto commands = Make();
    const auto before = commands->GetLearnedCommands();
    WriteBytes(m_path, "damaged");
    {
      qarn::test::LogCapture log;
      commands->ReloadFromFile();
      EXPECT_EQ(log.Count("the MIDI command settings file as it is now cannot be read"), 1u);
    }
    EXPECT_EQ(commands->GetLearnedCommands(), before);
    WriteBytes(m_path, other);
    commands->ReloadFromFile();
    EXPECT_EQ(commands->GetLearnedCommands(), (std::map<uint8_t, LearnedCommand>{{kPause, {kPause, 0x90, 0, 0x40}}}));
    commands.reset();
    EXPECT_EQ(ReadBytes(m_path), other);
  }
}

// A pedal pressed while editing comes back (the reload on the window's thread, the press
// on the MIDI input thread) is safe, and every reload ends with the saved pedal bound.
TEST_F(MidiCommandsTest, PedalsPressedDuringReloadsAreSafe) {
  const auto saved = [](uint8_t note) {
    return Header() + std::string("\x01\x01\x00\x00\x00\x01\x00", 7) +
           std::string{static_cast<char>(kPlay), '\x90', '\x00', static_cast<char>(note)} + Named("Keyboard");
  };
  WriteBytes(m_path, saved(60));
  auto commands = Make();
  ASSERT_TRUE(commands->HasMidiSource());
  std::atomic<bool> done{false};
  std::atomic<int> presses{0};
  std::thread pedal([&] {
    while (!done) {
      m_backend.Inject(1, 0x90, 60, 100);
      m_backend.Inject(1, 0x90, 62, 100);
      ++presses;
      std::this_thread::yield();
    }
  });
  while (presses == 0)
    std::this_thread::yield();
  for (int i = 0; i < 40; ++i) {
    const uint8_t note = i % 2 == 0 ? 62 : 60;
    WriteBytes(m_path, saved(note));
    commands->ReloadFromFile();
    EXPECT_EQ(commands->GetLearnedCommands().at(kPlay), (LearnedCommand{kPlay, 0x90, 0, note}));
  }
  done = true;
  pedal.join();
  m_backend.WaitForCallbacks();
  // The last reload bound note 60; 62 fires nothing any more.
  const auto fired = m_commands.Count(names::midiCommandPlay);
  Play(0x90, 62);
  Play(0x90, 60);
  EXPECT_EQ(m_commands.Count(names::midiCommandPlay), fired + 1);
}

TEST_F(MidiCommandsTest, DamagedSettingsFilesLoadWhatIsSound) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<LearnedCommand> loaded;
    const char* logged;
  };
  const std::string noSource("\x00\x00\x00\x00\x00", 5);
  const std::vector<Case> cases{
      {"count beyond the records",
       Header() + noSource + std::string("\x02\x00\x02\x90\x00\x3C", 6),
       {},
       "WARNING: QarnMidiError on LoadFromFile: it ends before the settings it should hold (cut short)"},
      {"header differs in case",
       std::string("\x14MIDICommandsSettings", 21) + noSource + std::string(2, '\0'),
       {},
       "WARNING: QarnMidiError on LoadFromFile: Unrecognized command settings file."},
      {"header length runs past the end",
       std::string("\x30MidiCommands", 13),
       {},
       "WARNING: QarnMidiError on LoadFromFile: it ends before the settings it should hold (cut short)"},
      {"later record of an id wins",
       Header() + noSource + std::string("\x02\x00\x02\x90\x00\x3C\x02\xB0\x01\x10", 10),
       {{kPlay, 0xB0, 1, 0x10}},
       nullptr},
      {"bad records are skipped, good ones kept",
       Header() + noSource +
           std::string("\x04\x00\x0C\x90\x00\x3C\x03\x80\x00\x3C\x04\xB0\x10\x01\x05\xB0\x00\x40", 18),
       {{kNextSong, 0xB0, 0, 0x40}},
       "WARNING: Skipping invalid learned command in settings file: id 12 status 144 channel 0 data 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(m_path, c.bytes);
    qarn::test::LogCapture log;
    MidiCommands commands(m_dispatcher, m_path);
    std::vector<LearnedCommand> loaded;
    for (const auto& [id, command] : commands.GetLearnedCommands()) {
      loaded.push_back(command);
    }
    EXPECT_EQ(loaded, c.loaded);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << (log.Lines().empty() ? "(nothing logged)" : log.Lines().front());
    }
  }
}

TEST_F(MidiCommandsTest, FailedSaveKeepsThePreviousFile) {
  {
    auto commands = Make();
    commands->SetMidiCommand(kPlay, 0x90, 0, 60);
  }
  const std::string before = ReadBytes(m_path);
  ASSERT_EQ(before.size(), 32u);

  // [GIVEN] a disk that takes no more than 16 bytes per file
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  rlimit small = original;
  small.rlim_cur = 16;
  qarn::test::LogCapture log;
  {
    auto commands = Make();
    commands->SetMidiCommand(kStop, 0x90, 0, 62);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }  // [WHEN] the owner saves on destruction
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);
  // [THEN] the failure is logged with the system's reason and the old settings are intact
  EXPECT_TRUE(log.Contains("WARNING: Unable to save settings to " + m_path)) << log.Lines().size();
  EXPECT_TRUE(log.Contains("File too large")) << (log.Lines().empty() ? "" : log.Lines().back());
  EXPECT_FALSE(log.Contains("is not writable"));
  EXPECT_EQ(ReadBytes(m_path), before);
  // No temporary file left behind: only the settings and their lock file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"midiCommandSettings", "midiCommandSettings.lock"}));
}

// The file damaged while the program runs (empty, far past a settings file's size,
// another header) is kept beside itself before the close saves over it, as one found
// damaged at the start is, and that is said, naming the file and the copy.
TEST_F(MidiCommandsTest, AFileDamagedWhileTheProgramRunsIsKeptBeforeTheSaveReplacesIt) {
  std::string random(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"zero bytes", ""},
      {"10 MB of random bytes", random},
      {"another header", std::string("\x14MIDICommandsSettings\x00\x00\x00\x00\x00\x00\x00", 28)},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(m_path);
    std::filesystem::remove(m_path + ".unreadable");
    {
      auto commands = Make();
      commands->SetMidiCommand(kPlay, 0x90, 0, 60);
    }
    auto commands = Make();
    commands->SetMidiCommand(kStop, 0x90, 0, 62);
    WriteBytes(m_path, damage);
    m_gui.Clear();
    qarn::test::LogCapture log;
    commands.reset();  // [WHEN] the owner saves on destruction
    EXPECT_TRUE(ReadBytes(m_path + ".unreadable") == damage) << "the damaged file was not kept";
    EXPECT_TRUE(log.Contains("WARNING: the MIDI command settings file " + m_path + " cannot be read ("));
    ASSERT_TRUE(m_gui.Last(GuiItem::StatusNotice).has_value());
    EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
              "The MIDI command settings file " + m_path +
                  " that could not be used is kept as midiCommandSettings.unreadable.");
    EXPECT_EQ(Make()->GetLearnedCommands().size(), 2u);
  }
}

// 300 bytes of learned pedals must not become 28 bytes of defaults without a trace:
// a file that cannot be read is kept beside itself before the save, and the user is
// told in the status line.
TEST_F(MidiCommandsTest, AnUnreadableFileIsKeptBeforeTheDefaultsReplaceIt) {
  const std::string noSource("\x00\x00\x00\x00\x00", 5);
  const std::string records = std::string("\x02\x00\x02\x90\x00\x3C\x04\xB0\x00\x40", 10);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"cut short in the last record", Header() + noSource + records.substr(0, 8)},
      {"a foreign header", std::string("\x14MIDICommandsSettings", 21) + noSource + records},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(m_path, bytes);
    m_gui.Clear();
    Make().reset();
    EXPECT_EQ(ReadBytes(m_path + ".unreadable"), bytes);
    EXPECT_EQ(ReadBytes(m_path), Header() + std::string(7, '\0'));
    // Said when it is found, and the copy named once it is made.
    ASSERT_EQ(m_gui.Count(GuiItem::StatusNotice), 2u);
    EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
              "The MIDI command settings file " + m_path +
                  " that could not be used is kept as midiCommandSettings.unreadable.");
    std::filesystem::remove(m_path + ".unreadable");
  }

  // A sound file and no file at all keep nothing and say nothing.
  m_gui.Clear();
  Make().reset();
  std::filesystem::remove(m_path);
  Make().reset();
  EXPECT_FALSE(std::filesystem::exists(m_path + ".unreadable"));
  EXPECT_EQ(m_gui.Count(GuiItem::StatusNotice), 0u);
}

// A file that reads but holds records the save would drop (a damaged record, a command
// this player does not offer) is kept too, before the first save, with one notice.
TEST_F(MidiCommandsTest, AFileWhoseRecordsAreDroppedIsKeptBeforeTheSave) {
  const std::string source("\x01\x01\x00\x00\x00", 5);  // the keyboard, device 1
  const std::string play("\x02\x90\x00\x3C", 4);
  struct Case {
    const char* name;
    std::string records;
    uint16_t count;
    bool forgetConducting;
  };
  const Case cases[] = {
      {"a record with an unknown command id", play + std::string("\xC8\x90\x00\x3D", 4), 2, false},
      {"a record with a status no command learns", std::string("\x05\x55\x00\x3D", 4) + play, 2, false},
      {"a command the player does not offer", std::string("\x00\xB0\x00\x40", 4) + play, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes =
        Header() + source + std::string{static_cast<char>(c.count & 0xFF), static_cast<char>(c.count >> 8)} + c.records;
    WriteBytes(m_path, bytes);
    m_gui.Clear();
    {
      // A dispatcher of its own: the keyboard is connected afresh.
      MidiMessageDispatcher dispatcher{m_backend};
      auto commands = std::make_unique<MidiCommands>(dispatcher, m_path);
      if (c.forgetConducting) {
        commands->ForgetCommandNotOffered(0);
      }
      ASSERT_EQ(commands->GetLearnedCommands().size(), 1u);
      commands.reset();
    }  // [WHEN] the owner saves on destruction
    // [THEN] what the file held is kept; the new file holds what is used
    EXPECT_EQ(ReadBytes(m_path + ".unreadable"), bytes);
    EXPECT_EQ(ReadBytes(m_path), Header() + source + std::string("\x01\x00", 2) + play + Named("Keyboard"));
    ASSERT_EQ(m_gui.Count(GuiItem::StatusNotice), 2u);
    EXPECT_NE(m_gui.Last(GuiItem::StatusNotice)->text.find("kept as midiCommandSettings.unreadable."),
              std::string::npos);
    std::filesystem::remove(m_path + ".unreadable");
  }
  // [AND] the rewritten file has nothing left to drop: nothing more is kept
  m_gui.Clear();
  Make().reset();
  EXPECT_FALSE(std::filesystem::exists(m_path + ".unreadable"));
  EXPECT_EQ(m_gui.Count(GuiItem::StatusNotice), 0u);
}

// A folder in the file's place is neither read, kept nor replaced: the status line says
// once that the settings cannot be saved, and the save says why in the log.
TEST_F(MidiCommandsTest, AFolderInPlaceOfTheFileStaysAndTheSettingsAreNotSaved) {
  std::filesystem::create_directories(m_path + "/inside");
  qarn::test::LogCapture log;
  {
    auto commands = Make();
    commands->SetMidiCommand(kPlay, 0x90, 0, 60);
  }  // [WHEN] the owner saves on destruction
  EXPECT_TRUE(std::filesystem::is_directory(m_path + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(m_path + ".unreadable"));
  ASSERT_EQ(m_gui.Count(GuiItem::StatusNotice), 1u);
  EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
            "The MIDI command settings in " + m_path +
                " could not be read, so no MIDI commands are learned; they cannot be saved, as a folder stands in "
                "place of midiCommandSettings.");
  EXPECT_TRUE(log.Contains("WARNING: Unable to save settings to " + m_path + ": cannot keep"));
  EXPECT_FALSE(log.Contains("underflow"));
}

// Beside an earlier copy the file is kept under the next free name, and that is the
// name the status line gives; the earlier copy stays as it was.
TEST_F(MidiCommandsTest, TheNoticeNamesTheCopyActuallyMade) {
  const std::string damaged = Header() + "\x01";
  WriteBytes(m_path, damaged);
  WriteBytes(m_path + ".unreadable", "older");
  Make().reset();
  EXPECT_EQ(ReadBytes(m_path + ".unreadable"), "older");
  EXPECT_EQ(ReadBytes(m_path + ".unreadable.2"), damaged);
  for (const auto& notice : m_gui.Of(GuiItem::StatusNotice)) {
    EXPECT_FALSE(notice.text.ends_with("midiCommandSettings.unreadable.")) << notice.text;
  }
  EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
            "The MIDI command settings file " + m_path +
                " that could not be used is kept as midiCommandSettings.unreadable.2.");
}

TEST_F(MidiCommandsTest, AnUnreadableFileThatCannotBeKeptIsNotReplaced) {
  const std::string damaged = Header() + "\x01";
  WriteBytes(m_path, damaged);
  // [GIVEN] every name it could be kept under is taken
  WriteBytes(m_path + ".unreadable", "older");
  for (int n = 2; n <= 100; ++n) {
    WriteBytes(m_path + ".unreadable." + std::to_string(n), "older");
  }
  qarn::test::LogCapture log;
  {
    auto commands = Make();
    commands->SetMidiCommand(kPlay, 0x90, 0, 60);
  }  // [WHEN] the owner saves on destruction
  // [THEN] the damaged file is where it was, and the failure is logged
  EXPECT_EQ(ReadBytes(m_path), damaged);
  EXPECT_EQ(ReadBytes(m_path + ".unreadable"), "older");
  EXPECT_TRUE(log.Contains("WARNING: Unable to save settings to " + m_path));
}

// Two copies of the program learn at the same moment, round after round, each a command
// of its own, and save as they learn: the file keeps both changes of every round, each
// copy's command is in the file as that copy shows it, and the copy that saved last
// shows all the file holds.
TEST(MidiCommandsInTwoCopies, SavesAtTheSameMomentKeepEveryChange) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("midiCommandSettings");
  constexpr int kRounds = 60;
  // Copy 0 moves Play, copy 1 Stop, each on its own channel, to a new note every round.
  const auto note = [](int round) { return static_cast<uint8_t>(10 + round % 100); };
  const uint8_t commandOf[2] = {kPlay, kStop};
  const auto shown = [&](int copy) { return dir.File("shown." + std::to_string(copy)); };
  const std::string problem = qarn::test::RunCopiesAtOnce(
      2, kRounds,
      [&](int copy) -> qarn::test::CopyTurn {
        auto backend = std::make_shared<qarn::mme::VirtualMidiBackend>();
        auto dispatcher = std::make_shared<MidiMessageDispatcher>(*backend);
        auto commands = std::make_shared<MidiCommands>(*dispatcher, path);
        return [=, keep = std::make_shared<std::tuple<decltype(backend), decltype(dispatcher)>>(backend, dispatcher)](
                   int round) {
          (void)keep;  // the dispatcher and backend outlive the commands' close
          commands->SetMidiCommand(commandOf[copy], 0x90, static_cast<uint8_t>(copy), note(round));
          // As the window saves: the saver waits for the other copy's lock as long as it must.
          commands->SaveLater();
          EXPECT_TRUE(commands->WaitForSaves(std::chrono::seconds(60))) << "copy " << copy << " never saved";
          std::ofstream out(shown(copy));
          for (const auto& [id, command] : commands->GetLearnedCommands())
            out << int{id} << ' ' << int{command.data} << ' ';
        };
      },
      [&](int round) {
        midi_settings::CommandSettings saved;
        midi_settings::ReadSettingsFile(path,
                                        [&](std::istream& in) { saved = midi_settings::ReadCommandSettings(in); });
        std::map<int, int> inFile;
        for (const LearnedCommand& command : saved.commands)
          inFile[command.commandId] = command.data;
        bool kept = true;
        bool oneShowsTheFile = false;
        for (const int copy : {0, 1}) {
          std::map<int, int> shows;
          std::ifstream in(shown(copy));
          for (int id = 0, data = 0; in >> id >> data;)
            shows[id] = data;
          EXPECT_EQ(inFile[commandOf[copy]], int{note(round)})
              << "copy " << copy << "'s change lost in round " << round;
          EXPECT_EQ(shows[commandOf[copy]], inFile[commandOf[copy]]) << "copy " << copy << " shows another note";
          kept = kept && inFile[commandOf[copy]] == note(round) && shows[commandOf[copy]] == inFile[commandOf[copy]];
          // The copy that saved last took the other's change in with its own.
          oneShowsTheFile = oneShowsTheFile || shows == inFile;
        }
        EXPECT_TRUE(oneShowsTheFile) << "round " << round << ": neither copy shows what the file holds";
        return kept && oneShowsTheFile;
      });
  EXPECT_EQ(problem, "");
}

TEST(MidiCommandTables, NamesAndNotifications) {
  EXPECT_EQ(midi_commands::commandNames.size(), 8u);
  EXPECT_EQ(midi_commands::commandNames.begin()->first, 2);
  EXPECT_EQ(midi_commands::keysCommandNames.at(10), "NextPatch");
  EXPECT_EQ(midi_commands::ostrelCommandNames.rbegin()->first, 9);
  qarn::test::RecordingCallbackListener listener;
  listener.Watch(names::midiCommandPreviousPatch);
  midi_commands::commandIds.at(11)();
  EXPECT_EQ(listener.Count(names::midiCommandPreviousPatch), 1u);
}

}  // namespace
