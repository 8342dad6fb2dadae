#include "app/shell/app_settings.h"

#include "core/content_codec.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/files.h"
#include "testing/bounded_call.h"
#include "testing/file_system_faults.h"
#include "testing/file_tree.h"
#include "testing/killed_copy.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"

#include <sys/stat.h>

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using qarn::AppSettings;

std::unique_ptr<QSettings> Store(const std::string& path) {
  return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a new run reads from the file: volume, device, click volume, source, and whether
// the click notice shows.
std::string Held(const std::string& path) {
  AppSettings settings(Store(path));
  settings.load();
  return std::to_string(settings.defaultVolume()) + " | " + settings.defaultOutputDeviceString().toStdString() +
         " | " + std::to_string(settings.clickVolumeLinear()) + " | " + settings.currentMidiSourceName().toStdString() +
         " | " + (settings.isDialogEnabled("ClickToolNotification") ? "notice" : "no notice");
}

TEST(AppSettingsTest, FreshInstallationKeepsDefaultsAndShowsEveryNotice) {
  qarn::test::TempDir dir;
  AppSettings settings(Store(dir.File("general_settings.qarn")));
  EXPECT_TRUE(settings.load());
  EXPECT_EQ(settings.defaultVolume(), 1.0);
  EXPECT_EQ(settings.clickVolumeLinear(), 1.0);
  EXPECT_TRUE(settings.defaultOutputDeviceString().isEmpty());
  EXPECT_TRUE(settings.currentMidiSourceName().isEmpty());
  EXPECT_TRUE(settings.isDialogEnabled("ClickToolNotification"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("general_settings.qarn"))));
}

TEST(AppSettingsTest, DialogsGroupAloneSuppressesOnlyThatNotice) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[Dialogs]\nClickToolNotification=false\n");
  AppSettings settings(Store(path));
  settings.load();
  EXPECT_FALSE(settings.isDialogEnabled("ClickToolNotification"));
  EXPECT_TRUE(settings.isDialogEnabled("SomethingElse"));
  EXPECT_EQ(settings.defaultVolume(), 1.0);
  EXPECT_TRUE(settings.defaultOutputDeviceString().isEmpty());
}

TEST(AppSettingsTest, StoredDialogTextsConvertLikeQtBooleans) {
  struct Case {
    const char* stored;
    bool enabled;
  };
  const Case cases[] = {{"true", true},   {"yes", true},    {"1", true},      {"anything", true},
                        {"false", false}, {"FALSE", false}, {"False", false}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    qarn::test::TempDir dir;
    const std::string path = dir.File("s.ini");
    WriteFile(path, std::string("[Dialogs]\nKey=") + c.stored + "\n");
    AppSettings settings(Store(path));
    EXPECT_EQ(settings.isDialogEnabled("Key"), c.enabled);
  }
}

TEST(AppSettingsTest, SetDialogEnabledWritesPlainTrueOrFalse) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("s.ini");
  {
    AppSettings settings(Store(path));
    settings.setDialogEnabled("ClickToolNotification", false);
    settings.setDialogEnabled("Other", true);
    EXPECT_FALSE(settings.isDialogEnabled("ClickToolNotification"));
    EXPECT_TRUE(settings.save());
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("[Dialogs]"), std::string::npos) << text;
  EXPECT_NE(text.find("ClickToolNotification=false"), std::string::npos) << text;
  EXPECT_NE(text.find("Other=true"), std::string::npos) << text;
}

// A save writes every setting this copy holds, also those never changed; what another
// copy of the program saved since this one read the file takes the place of what this
// copy did not change.
TEST(AppSettingsTest, SaveWritesEverySettingOverWhatAnotherCopySaved) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\ndefaultOutputDeviceString=mine\n");
  {
    AppSettings settings(Store(path));
    settings.load();
    settings.setDefaultVolume(0.5);
    // Another copy saves its MIDI source meanwhile.
    WriteFile(path, "[General]\ndefaultOutputDeviceString=mine\ncurrentMidiSourceName=Theirs\n");
    ASSERT_TRUE(settings.save());
    ASSERT_TRUE(settings.save());  // nothing more to write
  }
  EXPECT_EQ(ReadFile(path),
            "[General]\ndefaultVolume=0.5\ndefaultOutputDeviceString=mine\nclickVolumeLinear=1\n"
            "currentMidiSourceName=Theirs\n");
  {
    AppSettings settings(Store(path));
    settings.load();
    settings.setClickVolumeLinear(0.25);
    settings.setDefaultOutputDeviceString("device-7");
    settings.setCurrentMidiSourceName("Pedal");
    ASSERT_TRUE(settings.save());
  }
  AppSettings reread(Store(path));
  reread.load();
  EXPECT_EQ(reread.defaultVolume(), 0.5);
  EXPECT_EQ(reread.clickVolumeLinear(), 0.25);
  EXPECT_EQ(reread.defaultOutputDeviceString(), "device-7");
  EXPECT_EQ(reread.currentMidiSourceName(), "Pedal");
}

// The file is written as the Qt settings store writes it and read as the store reads it:
// names with every character the store escapes go both ways unchanged.
TEST(AppSettingsTest, TheFileIsTheFormTheQtStoreReadsAndWrites) {
  const QString names[] = {"plain",
                           "alsa_output.pci-0000_00_1f.3.analog-stereo",
                           "a,b",
                           "semi;colon",
                           "eq=ual",
                           " leading",
                           "trailing ",
                           "quo\"te",
                           "back\\slash",
                           "@at",
                           "@@two",
                           "tab\there",
                           "new\nline",
                           QString::fromUtf8("\x01\x02" "a"),
                           QString::fromUtf8("Ünïcödé ☃ 鍵盤"),
                           "",
                           "x, y ; z = w"};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    qarn::test::TempDir dir;
    const std::string ours = dir.File("ours.qarn");
    {
      AppSettings settings(Store(ours));
      settings.setDefaultOutputDeviceString(name);
      settings.setCurrentMidiSourceName(name);
      settings.setClickVolumeLinear(0.1234567890123);
      ASSERT_TRUE(settings.save());
    }
    QSettings store(QString::fromStdString(ours), QSettings::IniFormat);
    EXPECT_EQ(store.value("defaultOutputDeviceString").toString(), name) << ReadFile(ours);
    EXPECT_EQ(store.value("currentMidiSourceName").toString(), name);
    EXPECT_EQ(store.value("clickVolumeLinear").toDouble(), 0.1234567890123);

    const std::string theirs = dir.File("theirs.qarn");
    {
      QSettings writer(QString::fromStdString(theirs), QSettings::IniFormat);
      writer.setValue("defaultOutputDeviceString", name);
      writer.setValue("defaultVolume", 1e-5);
      writer.beginGroup("Dialogs");
      writer.setValue("ClickToolNotification", QStringList{"false"});
      writer.endGroup();
    }
    AppSettings reader(Store(theirs));
    reader.load();
    EXPECT_EQ(reader.defaultOutputDeviceString(), name) << ReadFile(theirs);
    EXPECT_EQ(reader.defaultVolume(), 1e-5);
    EXPECT_FALSE(reader.isDialogEnabled("ClickToolNotification"));
  }
}

// A load reads the file as it is now: what another copy of the program saved since the
// last load (editing handed over to this copy) is what this copy then has.
TEST(AppSettingsTest, ALoadReadsWhatAnotherCopySavedSince) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=0.5\n");
  AppSettings settings(Store(path));
  settings.load();
  ASSERT_EQ(settings.clickVolumeLinear(), 0.5);
  WriteFile(path, "[General]\nclickVolumeLinear=0.25\ncurrentMidiSourceName=Theirs\n");
  settings.load();
  EXPECT_EQ(settings.clickVolumeLinear(), 0.25);
  EXPECT_EQ(settings.currentMidiSourceName(), "Theirs");
}

TEST(AppSettingsTest, SaveReportsFailureWhenTheFileCannotBeWritten) {
  qarn::test::TempDir dir;
  // A plain file where the folder should be: no user, root included, can write below it.
  WriteFile(dir.File("not-a-folder"), "x");
  AppSettings settings(Store(dir.File("not-a-folder/general_settings.qarn")));
  settings.setDefaultVolume(0.3);
  EXPECT_FALSE(settings.save());
}

// Settings damaged while the program runs (text that is no setting, a file cut short or
// emptied, bytes that are no text) are kept beside themselves before a save replaces
// them, the window is told what is wrong, and the save writes every setting this copy
// holds and nothing of the damage; beside an earlier copy, under a name of its own.
TEST(AppSettingsTest, AFileDamagedWhileTheProgramRunsIsKeptAndEverySettingSaved) {
  const std::string whole =
      "[General]\ndefaultVolume=0.5\ndefaultOutputDeviceString=usb-interface\nclickVolumeLinear=1\n"
      "currentMidiSourceName=Pedalboard\n\n[Dialogs]\nClickToolNotification=false\n";
  ASSERT_GT(whole.size(), 40u);
  struct Case {
    const char* name;
    std::string damaged;
    std::string wrong;
  };
  const Case cases[] = {
      {"text junk", "The quick brown fox\njumps over the lazy dog.\n", "line 1 is not a setting"},
      {"cut short", whole.substr(0, 40), "its last line is cut short"},
      {"emptied", "", "it is empty"},
      {"bytes that are no text", "[General]\ndefaultVolume=\xff\xfe\xc3\n\x01\x02", "it holds bytes that are not text"},
  };
  for (const Case& c : cases) {
    for (const bool earlierCopy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlierCopy ? ", beside an earlier copy" : ""));
      qarn::test::TempDir dir;
      const std::string path = dir.File("general_settings.qarn");
      if (earlierCopy)
        WriteFile(path + ".unreadable", "earlier");
      const std::string kept = path + (earlierCopy ? ".unreadable.2" : ".unreadable");
      const auto settings = AppSettings::Open(QString::fromStdString(path));
      settings->setDefaultVolume(0.5);
      settings->setDefaultOutputDeviceString("usb-interface");
      settings->setCurrentMidiSourceName("Pedalboard");
      settings->setDialogEnabled("ClickToolNotification", false);
      ASSERT_TRUE(settings->save());
      ASSERT_EQ(Held(path), "0.500000 | usb-interface | 1.000000 | Pedalboard | no notice");

      WriteFile(path, c.damaged);
      // Opening the MIDI window reads the file again.
      settings->load();
      qarn::test::RecordingGuiObserver gui;
      qarn::test::LogCapture log;
      settings->setClickVolumeLinear(0.25);
      EXPECT_TRUE(settings->save());

      EXPECT_EQ(Held(path), "0.500000 | usb-interface | 0.250000 | Pedalboard | no notice");
      EXPECT_EQ(ReadFile(kept), c.damaged);
      const std::string told =
          "The general settings file could not be read whole (" + c.wrong + "); it is kept as " + kept + ".";
      EXPECT_TRUE(log.Contains("WARNING: " + told));
      const auto notice = gui.Last(notify::GuiItem::StatusNotice);
      EXPECT_EQ(notice ? notice->text : "", told);
      EXPECT_EQ(ReadFile(path),
                "[General]\ndefaultVolume=0.5\ndefaultOutputDeviceString=usb-interface\nclickVolumeLinear=0.25\n"
                "currentMidiSourceName=Pedalboard\n\n[Dialogs]\nClickToolNotification=false\n");
      if (earlierCopy) {
        EXPECT_EQ(ReadFile(path + ".unreadable"), "earlier");
      }
      // Kept once: the next save finds the file whole.
      settings->setClickVolumeLinear(0.5);
      EXPECT_TRUE(settings->save());
      EXPECT_FALSE(std::filesystem::exists(path + ".unreadable" + (earlierCopy ? ".3" : ".2")));
    }
  }
  // A sound file is not kept.
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=0.5\n");
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  settings->setDefaultVolume(0.75);
  EXPECT_TRUE(settings->save());
  EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
}

// Found damaged at the start, the file is told in the window with what is wrong, what
// its sound lines hold is used, and it is kept before the first save.
TEST(AppSettingsTest, AFileFoundDamagedIsToldAndWhatIsSoundInItUsed) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const std::string damaged = "[General]\ndefaultVolume=0.5\n\x1b[2J junk\ndefaultOutputDeviceString=usb\ncurrentMid";
  WriteFile(path, damaged);
  qarn::test::RecordingGuiObserver gui;
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  settings->load();
  const auto notices = gui.Of(notify::GuiItem::StatusNotice);
  ASSERT_EQ(notices.size(), 1u) << "told once";
  EXPECT_EQ(notices.front().text, "The general settings file " + path +
                                      " cannot be read whole (line 3 is not a setting); what it holds whole is used, "
                                      "and it is kept beside itself before a save replaces it.");
  EXPECT_EQ(settings->defaultVolume(), 0.5);
  EXPECT_EQ(settings->defaultOutputDeviceString(), "usb");
  EXPECT_EQ(settings->currentMidiSourceName(), "");
  settings->setClickVolumeLinear(0.25);
  EXPECT_TRUE(settings->save());
  EXPECT_EQ(ReadFile(path + ".unreadable"), damaged);
}

// A general settings save killed as it writes, byte by byte through the file, leaves
// nothing that holds up the next run and nothing a start does not clear: the file keeps
// its last settings whole, what the writer left goes at the next start, and a save then
// takes no longer than a file's write (the window waits on it).
TEST(AppSettingsTest, ASaveKilledMidwayLeavesNothingThatStaysOrHoldsUpTheNextSave) {
  const std::string before = "[General]\ndefaultVolume=0.5\ndefaultOutputDeviceString=usb-interface\n"
                             "clickVolumeLinear=1\ncurrentMidiSourceName=Pedalboard\n";
  for (const std::size_t kept : {0u, 8u, 40u, 100u}) {
    SCOPED_TRACE("killed past byte " + std::to_string(kept));
    qarn::test::TempDir dir;
    const std::string path = dir.File("general_settings.qarn");
    WriteFile(path, before);
    const pid_t writer = qarn::test::SigkillWriterMidway(
        [&] {
          const auto settings = AppSettings::Open(QString::fromStdString(path));
          settings->load();
          settings->setClickVolumeLinear(0.25);
          settings->save();
        },
        kept);
    ASSERT_NE(writer, -1) << "the writer was not killed midway";
    EXPECT_EQ(ReadFile(path), before);

    // The next start: the data folder's killed writes are settled, then the settings read.
    qarn::core::SettleKilledWritesIn(dir.str(), true);
    const auto settings = AppSettings::Open(QString::fromStdString(path));
    settings->load();
    EXPECT_EQ(kit::listdir(dir.str()), std::vector<std::string>{"general_settings.qarn"});
    settings->setClickVolumeLinear(0.25);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(settings->save());
    // Far below the half minute a lock left by a killed writer used to hold each save.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Held(path), "0.500000 | usb-interface | 0.250000 | Pedalboard | notice");
  }
}

// Beside the file, a start removes only what a save of the program's own left when it
// was cut off, named with its writer, once that writer is certainly gone: a save killed
// midway. A save that may still run keeps its file, and so does every file of the user's
// named after the settings, whatever its name: a backup, or "<name>.XXXXXX" as a settings
// store of earlier versions named its temporary files.
TEST(AppSettingsTest, AStartRemovesOnlyWhatACutOffSaveOfItsOwnLeft) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=0.5\n");
  for (const char* name :
       {"general_settings.qarn.backup", "general_settings.qarn.old001", "general_settings.qarn.Ab3xZ9"}) {
    WriteFile(dir.File(name), std::string("the user's ") + name);
  }
  WriteFile(dir.File("general_settings.qarn.q0W2e4"), "");
  // This process runs: its save may still be writing.
  WriteFile(kit::TemporaryFileName(path, 7), "[General]\ndefaultVol");
  const auto before = qarn::test::FileTree(dir.str());
  const pid_t killed = qarn::test::KillWriterMidway(
      [&] { qarn::core::WriteFileAtomically(path, "[General]\nclickVolumeLinear=" + std::string(4096, '0')); }, 100);
  ASSERT_GT(killed, 0);
  auto left = qarn::test::FileTree(dir.str());
  ASSERT_EQ(left.size(), before.size() + 1) << "the killed save left no temporary file";

  qarn::test::LogCapture log;
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  EXPECT_EQ(qarn::test::FileTree(dir.str()), before);
  EXPECT_TRUE(log.Contains("the temporary files of saves that were cut off (never saved): .general_settings.qarn."));
  settings->load();
  EXPECT_EQ(settings->clickVolumeLinear(), 0.5);
}

// A full disk: the old file stays whole, the window is told the system's reason (once
// for the same reason), and what was set is saved by the next save that can write.
TEST(AppSettingsTest, AFailedSaveIsToldInTheWindowWithTheSystemsReason) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const std::string before = "[General]\ndefaultVolume=0.5\n";
  WriteFile(path, before);
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  settings->load();
  qarn::test::RecordingGuiObserver gui;
  {
    qarn::test::FullDisk full(dir.str(), 10);
    settings->setClickVolumeLinear(0.25);
    EXPECT_FALSE(settings->save());
    settings->setClickVolumeLinear(0.125);
    EXPECT_FALSE(settings->save());
  }
  EXPECT_EQ(ReadFile(path), before);
  const auto notices = gui.Of(notify::GuiItem::StatusNotice);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices.front().text.starts_with("The general settings cannot be saved: cannot save " + path + ": ") &&
              notices.front().text.ends_with(": No space left on device"))
      << notices.front().text;
  EXPECT_TRUE(settings->save());
  EXPECT_EQ(Held(path), "0.500000 |  | 0.125000 |  | notice");
}

// What stands in the file's place when it is no file (a pipe nobody writes, a device, a
// folder) is never read, waited on, kept or written over: the run goes on with the
// defaults, in memory, and the line names the file.
TEST(AppSettingsTest, NoFileInTheFilesPlaceIsRefusedWithoutWaiting) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"device", [&] { qarn::test::LinkToEndless(path); }},
      {"folder", [&] { std::filesystem::create_directories(path + "/inside"); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(path);
    make();
    const auto before = std::filesystem::symlink_status(path).type();
    qarn::test::LogCapture log;
    qarn::test::BoundedCall("opening the settings", [&] {
      const auto settings = AppSettings::Open(QString::fromStdString(path));
      EXPECT_TRUE(settings->load());
      EXPECT_EQ(settings->clickVolumeLinear(), 1.0);
      settings->setDialogEnabled("ClickToolNotification", false);
      EXPECT_FALSE(settings->isDialogEnabled("ClickToolNotification"));
      settings->setClickVolumeLinear(0.25);
      EXPECT_FALSE(settings->save());
    });
    EXPECT_TRUE(log.Contains("WARNING: The general settings file " + path + " cannot be read (Cannot read " + path +
                             ": not a regular file.)"));
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
  }
}

// A file far past a settings file's size (10 MB of damage) is kept beside itself at
// once and its name left free: the run starts from the defaults, the first save writes a
// new file, and the log and the window say which file and where it is kept.
TEST(AppSettingsTest, AFileFarPastTheSizeOfSettingsIsKeptAtOnceAndTheDefaultsSaved) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  std::string damage(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < damage.size(); ++i)
    damage[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFile(path, damage);
  qarn::test::LogCapture log;
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  EXPECT_TRUE(ReadFile(path + ".unreadable") == damage) << "the damaged file was not kept";
  EXPECT_TRUE(log.Contains("WARNING: The general settings file " + path + " cannot be read (") &&
              log.Contains("so the defaults are used; it is kept as general_settings.qarn.unreadable."));
  EXPECT_TRUE(settings->load());
  EXPECT_EQ(settings->clickVolumeLinear(), 1.0);
  settings->setClickVolumeLinear(0.25);
  EXPECT_TRUE(settings->save());
  EXPECT_NE(ReadFile(path).find("clickVolumeLinear=0.25"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".unreadable.2"));

  // The same damage, or bytes that are no text, written while the program runs is kept
  // the same way before the next save replaces it.
  for (const std::string& damaged : {damage, std::string("[General]\ndefaultVolume=\xff\xfe\n")}) {
    WriteFile(path, damaged);
    settings->setClickVolumeLinear(0.5);
    EXPECT_TRUE(settings->save());
    EXPECT_NE(ReadFile(path).find("clickVolumeLinear=0.5"), std::string::npos);
    EXPECT_TRUE(ReadFile(path + ".unreadable.2") == damaged) << "the file damaged while running was not kept";
    std::filesystem::remove(path + ".unreadable.2");
  }
}

}  // namespace
