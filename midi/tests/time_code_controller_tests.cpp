#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/keep_file.h"
#include "midi/midi_settings_file.h"
#include "midi/midi_time_code_controller.h"
#include "midi/midi_time_code_thread.h"
#include "testing/copies_at_once.h"
#include "testing/eventually.h"
#include "testing/lock_holder.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"

namespace {

using notify::GuiItem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string TimeCodeFile(uint8_t active, uint8_t hasPort, uint8_t port, uint8_t rate) {
  return std::string("\x14MidiTimeCodeSettings") + static_cast<char>(active) + static_cast<char>(hasPort) +
         static_cast<char>(port) + std::string(3, '\0') + static_cast<char>(rate);
}

class MidiTimeCodeControllerTest : public ::testing::Test {
 protected:
  qarn::test::TempDir m_dir;
  std::string m_path = m_dir.File("midiTimeCodeSettings");
  qarn::test::RecordingGuiObserver m_gui;
};

TEST_F(MidiTimeCodeControllerTest, FreshControllerHasDefaultsAndReportsOnlyWhatItShould) {
  MidiTimeCodeController controller(m_path);
  EXPECT_FALSE(controller.GetIsActive());
  EXPECT_FALSE(controller.GetHasOutputPortIndex());
  EXPECT_EQ(controller.GetOutputPortIndex(), 0u);
  EXPECT_EQ(controller.GetFrameRate(), FrameRate::Fps30);

  controller.SetOutputPortIndex(2);
  EXPECT_TRUE(controller.GetHasOutputPortIndex());
  EXPECT_EQ(controller.GetOutputPortIndex(), 2u);
  EXPECT_EQ(m_gui.Count(GuiItem::MtcOutputPortNotification), 0u);  // no sender to report for

  controller.SetFrameRate(FrameRate::Fps2997Drop);
  ASSERT_TRUE(m_gui.Last(GuiItem::MtcFrameRateNotification));
  EXPECT_EQ(m_gui.Last(GuiItem::MtcFrameRateNotification)->text, "29.97 fps drop");

  controller.ActivateMidiTimeCode();
  EXPECT_FALSE(controller.GetIsActive());
  controller.CancelMidiTimeCode();
  ASSERT_TRUE(m_gui.Last(GuiItem::MtcActiveStateNotification));
  EXPECT_EQ(m_gui.Last(GuiItem::MtcActiveStateNotification)->value, 0);
}

TEST_F(MidiTimeCodeControllerTest, RefusedFrameRateChangesNothing) {
  MidiTimeCodeController controller(m_path);
  controller.SetFrameRate(FrameRate::Fps25);
  m_gui.Clear();
  try {
    controller.SetFrameRate(static_cast<FrameRate>(4));
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported frame rate");
  }
  EXPECT_EQ(controller.GetFrameRate(), FrameRate::Fps25);
  EXPECT_EQ(m_gui.Count(GuiItem::MtcFrameRateNotification), 0u);
  controller.Shutdown();
  EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 0, 0, 1));
}

TEST_F(MidiTimeCodeControllerTest, ShutdownSavesAndTheNextControllerLoads) {
  {
    MidiTimeCodeController controller(m_path);
    controller.SetOutputPortIndex(3);
    controller.SetFrameRate(FrameRate::Fps24);
    controller.Shutdown();
  }
  EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 1, 3, 0));
  MidiTimeCodeController loaded(m_path);
  EXPECT_TRUE(loaded.GetHasOutputPortIndex());
  EXPECT_EQ(loaded.GetOutputPortIndex(), 3u);
  EXPECT_EQ(loaded.GetFrameRate(), FrameRate::Fps24);
}

// No lock to be had at all (a folder at its name): the close saves all the same, as every
// merging settings file does, and says it did without the lock.
TEST_F(MidiTimeCodeControllerTest, ALockThatCannotBeHadAtAllHoldsNoSaveUp) {
  std::filesystem::create_directories(m_path + ".lock/inside");
  {
    MidiTimeCodeController controller(m_path);
    controller.SetOutputPortIndex(3);
    controller.SetFrameRate(FrameRate::Fps24);
    controller.Shutdown();
  }
  EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 1, 3, 0));
  const auto told = m_gui.Last(notify::GuiItem::StatusNotice);
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->text,
            "The settings lock " + m_path +
                ".lock cannot be taken: it is a folder. The MIDI time code settings were saved without it.");
}

// The close's save made before the window goes (SaveLater) while another copy of the
// program holds the lock: the call returns at once, the wait is named for the close's
// question, and the settings are saved once the lock is free; closed without it,
// Shutdown waits no longer and the old file stays.
TEST_F(MidiTimeCodeControllerTest, TheClosesSaveWaitsOffTheCallersThreadOrIsGivenUpWhenAsked) {
  auto holder = std::make_unique<qarn::test::LockHolder>(m_path + ".lock");
  {
    MidiTimeCodeController controller(m_path);
    controller.SetOutputPortIndex(3);
    const auto start = std::chrono::steady_clock::now();
    controller.SaveLater();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "the caller waited";
    ASSERT_TRUE(qarn::test::Eventually([&] { return !controller.PendingSaveProblem().empty(); }));
    EXPECT_EQ(controller.PendingSaveProblem(),
              "The MIDI time code settings are not saved yet: another copy of the program holds their lock " + m_path +
                  ".lock; they are saved once it lets go.");
    holder->Release();
    EXPECT_TRUE(qarn::test::Eventually([&] { return !controller.SavesPending(); }));
    EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 1, 3, 3)) << "not saved once the lock was free";
    holder = std::make_unique<qarn::test::LockHolder>(m_path + ".lock");
    controller.SetFrameRate(FrameRate::Fps24);
    controller.SaveLater();
    controller.CloseWithoutWaiting();
    const auto closing = std::chrono::steady_clock::now();
    controller.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1)) << "the close waited on";
  }
  holder->Release();
  EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 1, 3, 3));
}

// Shutdown writes the file only when this controller changed the settings: a second
// copy of the program that only read them leaves the file to the copy that changed them.
TEST_F(MidiTimeCodeControllerTest, ShutdownWritesOnlyWhatThisControllerChanged) {
  struct Case {
    const char* name;
    std::string file;  // empty: none
    std::function<void(MidiTimeCodeController&)> use;
    bool written;
    bool changed;  // written over another copy's settings, which is said while one runs
  };
  const std::vector<Case> cases{
      {"read and left alone", TimeCodeFile(0, 1, 3, 1), [](MidiTimeCodeController&) {}, false, false},
      {"an active file read and left alone", TimeCodeFile(1, 1, 3, 1), [](MidiTimeCodeController&) {}, false, false},
      {"no file: the first close writes it", "", [](MidiTimeCodeController&) {}, true, false},
      {"frame rate set", TimeCodeFile(0, 1, 3, 1), [](MidiTimeCodeController& c) { c.SetFrameRate(FrameRate::Fps30); },
       true, true},
      {"no file, output port set", "", [](MidiTimeCodeController& c) { c.SetOutputPortIndex(2); }, true, true},
      {"the same frame rate again", TimeCodeFile(0, 1, 3, 1),
       [](MidiTimeCodeController& c) { c.SetFrameRate(c.GetFrameRate()); }, false, false},
  };
  for (const bool anotherCopy : {false, true}) {
    qarn::core::SetOpenInAnotherCopy(anotherCopy);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (anotherCopy ? ", another copy open" : ""));
      std::filesystem::remove(m_path);
      if (!c.file.empty())
        WriteBytes(m_path, c.file);
      MidiTimeCodeController controller(m_path);
      c.use(controller);
      const std::string theirs = c.file.empty() ? "" : c.file + "theirs";
      if (!theirs.empty())
        WriteBytes(m_path, theirs);
      m_gui.Clear();
      controller.Shutdown();
      EXPECT_EQ(ReadBytes(m_path) != theirs, c.written);
      const auto notice = m_gui.Last(GuiItem::StatusNotice);
      EXPECT_EQ(notice.has_value() && notice->text ==
                                          "This show is open in another copy of the program: the MIDI time code "
                                          "settings changed here are written over that copy's.",
                c.changed && anotherCopy);
    }
  }
  qarn::core::SetOpenInAnotherCopy(false);
}

// Two copies of the program on one data folder: each close writes only what that copy
// changed, over what the other saved meanwhile.
TEST_F(MidiTimeCodeControllerTest, ACloseWritesItsChangesOverWhatAnotherCopySaved) {
  for (const bool withFile : {true, false}) {
    SCOPED_TRACE(withFile ? "a file at the start" : "no file at the start");
    std::filesystem::remove(m_path);
    if (withFile)
      WriteBytes(m_path, TimeCodeFile(0, 0, 0, 3));
    MidiTimeCodeController second(m_path);
    second.SetFrameRate(FrameRate::Fps24);
    {
      MidiTimeCodeController first(m_path);
      first.SetOutputPortIndex(4);
      first.Shutdown();
    }
    second.Shutdown();
    EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 1, 4, 0));
    // Saved again, the port another copy saved since stays: it was not changed here.
    WriteBytes(m_path, TimeCodeFile(0, 1, 7, 0));
    second.SetFrameRate(FrameRate::Fps25);
    second.Shutdown();
    EXPECT_EQ(ReadBytes(m_path), TimeCodeFile(0, 1, 7, 1));
  }
}

// Editing comes back to this copy when the other copy of the program ends: the output
// port and frame rate the other copy saved are taken, unless changed here, and the close
// writes only what was changed here (nothing, when nothing was).
TEST_F(MidiTimeCodeControllerTest, AReloadTakesWhatAnotherCopySavedAndKeepsWhatChangedHere) {
  struct Case {
    const char* name;
    bool withFile;
    bool changedHere;
  };
  const Case cases[] = {
      {"a file at the start, nothing changed here", true, false},
      {"a file at the start, the frame rate changed here", true, true},
      {"no file at the start, nothing changed here", false, false},
      {"no file at the start, the frame rate changed here", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_path);
    if (c.withFile)
      WriteBytes(m_path, TimeCodeFile(0, 0, 0, 3));
    MidiTimeCodeController controller(m_path);
    if (c.changedHere)
      controller.SetFrameRate(FrameRate::Fps24);
    const std::string other = TimeCodeFile(0, 1, 4, 1);  // port 4, 25 fps
    WriteBytes(m_path, other);
    m_gui.Clear();
    controller.ReloadFromFile();
    EXPECT_TRUE(controller.GetHasOutputPortIndex());
    EXPECT_EQ(controller.GetOutputPortIndex(), 4u);
    EXPECT_EQ(controller.GetFrameRate(), c.changedHere ? FrameRate::Fps24 : FrameRate::Fps25);
    EXPECT_EQ(m_gui.Count(GuiItem::MtcFrameRateNotification), c.changedHere ? 0u : 1u);
    EXPECT_FALSE(controller.GetIsActive());
    controller.Shutdown();
    EXPECT_EQ(ReadBytes(m_path), c.changedHere ? TimeCodeFile(0, 1, 4, 0) : other);
  }
}

// A file that cannot be read as it is now (damaged, or a frame rate this program does
// not know) changes nothing here.
TEST_F(MidiTimeCodeControllerTest, AReloadOfWhatCannotBeReadKeepsThisCopysSettings) {
  for (const std::string& now : {std::string("damaged"), TimeCodeFile(0, 1, 4, 9)}) {
    WriteBytes(m_path, TimeCodeFile(0, 1, 2, 2));
    MidiTimeCodeController controller(m_path);
    WriteBytes(m_path, now);
    qarn::test::LogCapture log;
    controller.ReloadFromFile();
    EXPECT_EQ(log.Count("the MIDI time code settings file as it is now cannot be read"), 1u);
    EXPECT_EQ(controller.GetOutputPortIndex(), 2u);
    EXPECT_EQ(controller.GetFrameRate(), FrameRate::Fps2997Drop);
  }
}

TEST_F(MidiTimeCodeControllerTest, LoadsDamagedAndOddFilesSafely) {
  struct Case {
    const char* name;
    std::string bytes;
    bool hasPort;
    uint32_t port;
    FrameRate rate;
    const char* logged;
  };
  const std::vector<Case> cases{
      {"saved active loads inactive", TimeCodeFile(1, 1, 5, 2), true, 5, FrameRate::Fps2997Drop, nullptr},
      {"rate out of range becomes the default", TimeCodeFile(0, 1, 5, 9), true, 5, FrameRate::Fps30,
       "WARNING: Unsupported frame rate 9"},
      {"short file keeps the fields before the end", TimeCodeFile(1, 1, 5, 0).substr(0, 25), true, 0, FrameRate::Fps30,
       "::LoadFromFile failed with"},
      {"header differs in case", "\x14MIDITimeCodeSettings" + TimeCodeFile(0, 1, 5, 0).substr(21), false, 0,
       FrameRate::Fps30,
       "MidiTimeCodeController::MidiTimeCodeController::LoadFromFile failed with Unrecognized command settings "
       "file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(m_path, c.bytes);
    qarn::test::LogCapture log;
    MidiTimeCodeController controller(m_path);
    EXPECT_FALSE(controller.GetIsActive());
    EXPECT_EQ(controller.GetHasOutputPortIndex(), c.hasPort);
    EXPECT_EQ(controller.GetOutputPortIndex(), c.port);
    EXPECT_EQ(controller.GetFrameRate(), c.rate);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << (log.Lines().empty() ? "" : log.Lines().front());
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

// A damaged file is kept beside itself before the shut-down saves over it, the user
// is told in the status line, and a file that cannot be kept is not replaced.
TEST_F(MidiTimeCodeControllerTest, AnUnreadableFileIsKeptBeforeShutdownReplacesIt) {
  const std::string damaged = TimeCodeFile(0, 1, 5, 2).substr(0, 25);
  struct Case {
    const char* name;
    std::string bytes;
    std::string saved;
  };
  const Case cases[] = {
      {"cut short", damaged, TimeCodeFile(0, 1, 0, 3)},  // what was read before the end, 30 fps
      {"frame rate 255", TimeCodeFile(0, 1, 5, 255), TimeCodeFile(0, 1, 5, 3)},
      {"frame rate 4", TimeCodeFile(0, 0, 0, 4), TimeCodeFile(0, 0, 0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(m_path, c.bytes);
    m_gui.Clear();
    {
      MidiTimeCodeController controller(m_path);
      ASSERT_EQ(m_gui.Count(GuiItem::StatusNotice), 1u);
      controller.Shutdown();
    }
    // The copy is named once it is made.
    ASSERT_EQ(m_gui.Count(GuiItem::StatusNotice), 2u);
    EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
              "The MIDI time code settings file " + m_path +
                  " that could not be used is kept as midiTimeCodeSettings.unreadable.");
    EXPECT_EQ(ReadBytes(m_path + ".unreadable"), c.bytes);
    EXPECT_EQ(ReadBytes(m_path), c.saved);
    std::filesystem::remove(m_path + ".unreadable");
  }

  // [GIVEN] a damaged file beside an earlier copy: the next name is taken, and told
  WriteBytes(m_path, damaged);
  WriteBytes(m_path + ".unreadable", "older");
  {
    MidiTimeCodeController controller(m_path);
    controller.Shutdown();
  }
  EXPECT_EQ(ReadBytes(m_path + ".unreadable"), "older");
  EXPECT_EQ(ReadBytes(m_path + ".unreadable.2"), damaged);
  EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
            "The MIDI time code settings file " + m_path +
                " that could not be used is kept as midiTimeCodeSettings.unreadable.2.");
  std::filesystem::remove(m_path + ".unreadable.2");

  // [GIVEN] a damaged file and every name it could be kept under taken
  WriteBytes(m_path, damaged);
  WriteBytes(m_path + ".unreadable", "older");
  for (int n = 2; n <= 100; ++n) {
    WriteBytes(m_path + ".unreadable." + std::to_string(n), "older");
  }
  qarn::test::LogCapture log;
  MidiTimeCodeController controller(m_path);
  controller.SetFrameRate(FrameRate::Fps25);
  controller.Shutdown();
  // [THEN] it stays as it was
  EXPECT_EQ(ReadBytes(m_path), damaged);
  EXPECT_TRUE(log.Contains("WARNING: Unable to save settings to " + m_path));
}

// A folder in the file's place is neither read, kept nor replaced, and said once.
TEST_F(MidiTimeCodeControllerTest, AFolderInPlaceOfTheFileStaysAndTheSettingsAreNotSaved) {
  std::filesystem::create_directories(m_path + "/inside");
  qarn::test::LogCapture log;
  MidiTimeCodeController controller(m_path);
  controller.SetFrameRate(FrameRate::Fps25);
  controller.Shutdown();
  EXPECT_TRUE(std::filesystem::is_directory(m_path + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(m_path + ".unreadable"));
  ASSERT_EQ(m_gui.Count(GuiItem::StatusNotice), 1u);
  EXPECT_EQ(m_gui.Last(GuiItem::StatusNotice)->text,
            "The MIDI time code settings in " + m_path +
                " could not be read, so the defaults are used; they cannot be saved, as a folder stands in place of "
                "midiTimeCodeSettings.");
  EXPECT_TRUE(log.Contains("WARNING: Unable to save settings to " + m_path + ": cannot keep"));
  EXPECT_FALSE(log.Contains("underflow"));
}

// What stands at the file's name and is no file (a folder, a pipe, a link in a loop),
// found at the start or put there while the program runs, is never replaced: a run that
// changed nothing has nothing to save, and a change waits with the one reason that names
// what stands there.
TEST_F(MidiTimeCodeControllerTest, AFolderAPipeOrALoopAtTheFilesNameIsNeverReplacedAndNamedAsTheReason) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string thing;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { std::filesystem::create_directories(m_path + "/inside"); }, "a folder"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(m_path.c_str(), 0644), 0); }, "something other than a file"},
      {"a loop", [&] { std::filesystem::create_symlink("midiTimeCodeSettings", m_path); },
       "a link that leads round in a loop"},
  };
  for (const Case& c : cases) {
    for (const bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (atStart ? " at the start" : " put there while running"));
      std::filesystem::remove_all(m_path);
      if (atStart)
        c.make();
      else
        WriteBytes(m_path, TimeCodeFile(0, 0, 0, 0));
      MidiTimeCodeController controller(m_path);
      if (!atStart) {
        std::filesystem::remove(m_path);
        c.make();
      }
      controller.SaveLater();
      EXPECT_FALSE(controller.SavesPending()) << "nothing changed, yet a save is waited for";
      controller.SetFrameRate(FrameRate::Fps25);
      controller.SaveLater();
      const std::string reason = "The MIDI time code settings cannot be saved while " + c.thing + " stands in place of " +
                                 m_path + ".";
      EXPECT_TRUE(qarn::test::Eventually([&] { return controller.PendingSaveProblem() == reason; }))
          << controller.PendingSaveProblem();
      controller.CloseWithoutWaiting();
      controller.Shutdown();
      EXPECT_NE(std::filesystem::symlink_status(m_path).type(), std::filesystem::file_type::regular);
      EXPECT_EQ(std::filesystem::symlink_status(m_path + ".unreadable").type(), std::filesystem::file_type::not_found);
    }
  }
}

// A sender that records what it sends and runs on a clock the test sets.
class RecordingTimeCodeSender : public MidiTimeCodeThread {
 public:
  using MidiTimeCodeThread::QuarterFrameMessageTimerCallback;
  using MidiTimeCodeThread::Start;
  using MidiTimeCodeThread::Stop;

  void SetOutputPortIndex(uint32_t) override {}
  std::vector<uint8_t> quarterFrames;
  std::vector<std::vector<uint8_t>> batches;
  std::vector<std::string> fullFrames;
  int timerCancels = 0;
  double now = 100.0;

 protected:
  void CancelTimer() override { ++timerCancels; }
  void SendQuarterFrameMessages(const std::vector<QuarterFrameMessage>& messages) override {
    batches.emplace_back();
    for (const auto& message : messages) {
      quarterFrames.push_back(message.GetDataByte());
      batches.back().push_back(message.GetDataByte());
    }
  }
  void SendFullFrameMessage(const FullFrameMessage& message) override {
    MidiTimeCode code;
    code.SetFullFrameMessage(message);
    fullFrames.push_back(code.GetAsString());
  }
  void Run() override {
    std::unique_lock lock(WakeMutex());
    WakeCondition().wait(lock, [this] { return !IsRunning(); });
  }
  double GetCurrentTimeSeconds() override { return now; }
};

// Two copies of the program start and close at the same moment, round after round, one
// having changed the frame rate and the other the output port: the file keeps both.
TEST(MidiTimeCodeInTwoCopies, ClosesAtTheSameMomentKeepEveryChange) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("midiTimeCodeSettings");
  const auto rate = [](int round) { return static_cast<FrameRate>(round % 4); };
  const std::string problem = qarn::test::RunCopiesAtOnce(
      2, 60,
      [&](int copy) -> qarn::test::CopyTurn {
        return [&, copy](int round) {
          MidiTimeCodeController controller(path);
          if (copy == 0)
            controller.SetFrameRate(rate(round));
          else
            controller.SetOutputPortIndex(static_cast<uint32_t>(round));
          controller.Shutdown();
        };
      },
      [&](int round) {
        midi_settings::TimeCodeSettings saved;
        midi_settings::ReadSettingsFile(path,
                                        [&](std::istream& in) { midi_settings::ReadTimeCodeSettings(in, saved); });
        EXPECT_EQ(static_cast<int>(saved.frameRate), static_cast<int>(rate(round))) << "round " << round;
        EXPECT_TRUE(saved.hasOutputPort);
        EXPECT_EQ(saved.outputPortIndex, static_cast<uint32_t>(round)) << "round " << round;
        return saved.frameRate == rate(round) && saved.outputPortIndex == static_cast<uint32_t>(round);
      });
  EXPECT_EQ(problem, "");
}

TEST(MidiTimeCodeThread, IntervalJumpsThenPacesTheQuarterFrames) {
  RecordingTimeCodeSender sender;
  sender.Start();
  sender.SetFrameRate(FrameRate::Fps30);
  // 1 s to 2.1 frames later over 0.1 s: a jump to 00:00:01:00, then 8 quarter frames.
  sender.SetMidiTimeCodeInterval(1.0, 1.0 + 2.1 / 30.0, 0.1);
  EXPECT_EQ(sender.fullFrames, std::vector<std::string>{"00:00:01:00"});
  EXPECT_EQ(sender.quarterFrames, std::vector<uint8_t>{0x00});  // one piece at once
  for (int i = 0; i < 7; ++i) {
    sender.QuarterFrameMessageTimerCallback();
  }
  EXPECT_EQ(sender.quarterFrames, (std::vector<uint8_t>{0x00, 0x10, 0x21, 0x30, 0x40, 0x50, 0x60, 0x76}));
  const int cancelsAtTarget = sender.timerCancels;
  sender.QuarterFrameMessageTimerCallback();  // paced pieces stopped at the target
  EXPECT_EQ(sender.quarterFrames.size(), 8u);
  EXPECT_GT(cancelsAtTarget, 1);

  // Carrying on from where the last interval ended needs no jump.
  sender.SetMidiTimeCodeInterval(1.0 + 2.1 / 30.0, 1.0 + 3.1 / 30.0, 0.1);
  EXPECT_EQ(sender.fullFrames.size(), 1u);
  // A jump back first sends what the last interval still owed.
  sender.SetMidiTimeCodeInterval(5.0, 5.0, 0.1);
  EXPECT_EQ(sender.batches.back().size(), 3u);
  EXPECT_EQ(sender.fullFrames.back(), "00:00:05:00");
  EXPECT_EQ(sender.quarterFrames.size(), 8u + 4u);
  sender.Stop();
}

}  // namespace
