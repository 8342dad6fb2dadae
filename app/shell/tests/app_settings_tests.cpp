#include "app/shell/app_settings.h"

#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/files.h"
#include "testing/bounded_call.h"
#include "testing/file_system_faults.h"
#include "testing/file_tree.h"
#include "testing/killed_copy.h"
#include "testing/lock_holder.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QMap>
#include <QVariant>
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

// Every key and value Qt's own settings store reads from the bytes. Read from a copy of
// a name never used before: the store keeps what it read of a file by its name.
QMap<QString, QVariant> StoreReads(const std::string& bytes) {
  static int copies = 0;
  qarn::test::TempDir dir;
  const std::string path = dir.File("copy" + std::to_string(++copies) + ".ini");
  WriteFile(path, bytes);
  QSettings store(QString::fromStdString(path), QSettings::IniFormat);
  QMap<QString, QVariant> values;
  for (const QString& key : store.allKeys())
    values.insert(key, store.value(key));
  return values;
}

// Keys and values as text, each value with its type, for comparing and reading.
std::string Described(const QMap<QString, QVariant>& values) {
  std::string text;
  for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
    QString texts = it.value().toStringList().join(QStringLiteral("|"));
    texts.replace(QChar(u'\0'), QStringLiteral("\\0"));
    text += it.key().toStdString() + "=" + (it.value().isValid() ? it.value().typeName() : "invalid") + "(" + texts.toStdString() + ")\n";
  }
  return text;
}

// The system's temporary folder, for as long as it lives, one of the test's own.
class OwnTemporaryFolder {
 public:
  OwnTemporaryFolder() : m_before(qgetenv("TMPDIR")) { qputenv("TMPDIR", QByteArray::fromStdString(m_dir.str())); }
  ~OwnTemporaryFolder() {
    if (m_before.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", m_before);
  }
  std::vector<std::string> Left() const { return kit::listdir(m_dir.str()); }

 private:
  qarn::test::TempDir m_dir;
  QByteArray m_before;
};

// The status lines a settings object sent and has not withdrawn since.
std::vector<std::string> StandingNotices(const qarn::test::RecordingGuiObserver& gui) {
  std::vector<std::string> standing;
  for (const auto& notice : gui.Of(notify::GuiItem::StatusNotice)) {
    if (notice.value == 1)
      std::erase(standing, notice.text);
    else
      standing.push_back(notice.text);
  }
  return standing;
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
            "[General]\nclickVolumeLinear=1\ncurrentMidiSourceName=Theirs\ndefaultOutputDeviceString=mine\n"
            "defaultVolume=0.5\n");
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
                           QString::fromUtf8("Keys \xF0\x9F\x8E\xB9"),
                           QString::fromUtf16(u"a\0b", 3),
                           QString::fromUtf16(u"\0\x31", 2),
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
      // The saver's attempt for the notice, which this save made, is over before the damage.
      ASSERT_TRUE(settings->waitForSaves(std::chrono::seconds(30)));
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
                "[General]\nclickVolumeLinear=0.25\ncurrentMidiSourceName=Pedalboard\n"
                "defaultOutputDeviceString=usb-interface\ndefaultVolume=0.5\n\n[Dialogs]\nClickToolNotification=false\n");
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
// its last settings whole, what the writer left goes at the next start (beside the file
// and in the system's temporary folder alike), and a save then takes no longer than a
// file's write. 30 kills, at every few bytes of the store's private copy.
TEST(AppSettingsTest, ASaveKilledMidwayLeavesNothingThatStaysOrHoldsUpTheNextSave) {
  const std::string before = "[General]\ndefaultVolume=0.5\ndefaultOutputDeviceString=usb-interface\n"
                             "clickVolumeLinear=1\ncurrentMidiSourceName=Pedalboard\n";
  ASSERT_GT(before.size(), 30u * 3u);
  for (std::size_t kept = 0; kept < 30u * 3u; kept += 3) {
    SCOPED_TRACE("killed past byte " + std::to_string(kept));
    qarn::test::TempDir dir;
    const std::string path = dir.File("general_settings.qarn");
    WriteFile(path, before);
    qarn::test::TempDir scratch;
    const pid_t writer = qarn::test::SigkillWriterMidway(
        [&] {
          // Its private copies in a temporary folder of the test's own.
          qputenv("TMPDIR", QByteArray::fromStdString(scratch.str()));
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
    EXPECT_EQ(kit::listdir(scratch.str()), std::vector<std::string>{}) << "left in the temporary folder";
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
// for the same reason), and what was set is saved by the next save that can write, which
// takes the failure off the status line.
TEST(AppSettingsTest, AFailedSaveIsToldInTheWindowWithTheSystemsReasonUntilASaveSucceeds) {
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
  EXPECT_EQ(StandingNotices(gui), std::vector<std::string>{}) << "the failure stays on the status line";
}

// What stands in the file's place when it is no file (a pipe nobody writes, a device, a
// folder) is never read, waited on, kept or written over: the run goes on with the
// defaults, in memory, and the line names the file. Once it is gone (it stood there for
// a moment), the next save writes every setting and the line leaves the status line.
TEST(AppSettingsTest, NoFileInTheFilesPlaceIsRefusedWithoutWaitingAndTheNextSaveTriesAgain) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"device", [&] { qarn::test::LinkToEndless(path); }},
      {"folder", [&] { std::filesystem::create_directories(path + "/inside"); }},
  };
  for (const auto& [name, make] : cases) {
    for (const bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(name) + (atStart ? ", at the start" : ", while the program runs"));
      std::filesystem::remove_all(path);
      WriteFile(path, "[General]\ncurrentMidiSourceName=Pedalboard\n");
      std::shared_ptr<AppSettings> settings;
      if (!atStart) {
        settings = AppSettings::Open(QString::fromStdString(path));
        settings->load();
      }
      std::filesystem::remove_all(path);
      make();
      const auto before = std::filesystem::symlink_status(path).type();
      qarn::test::LogCapture log;
      qarn::test::RecordingGuiObserver gui;
      qarn::test::BoundedCall("opening the settings", [&] {
        if (atStart)
          settings = AppSettings::Open(QString::fromStdString(path));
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
      ASSERT_EQ(StandingNotices(gui).size(), 1u);

      std::filesystem::remove_all(path);
      settings->setDefaultVolume(0.5);
      EXPECT_TRUE(settings->save());
      EXPECT_EQ(Held(path),
                std::string("0.500000 |  | 0.250000 | ") + (atStart ? "" : "Pedalboard") + " | no notice");
      EXPECT_EQ(StandingNotices(gui), std::vector<std::string>{});
    }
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

// Files in forms Qt's store writes or reads: the program reads each as the store does,
// tells no damage, and a save of another setting leaves every value the store reads as
// it was, however often it saves (no value gains an "@", no list loses its items, no
// character beyond the first 65536 becomes "??").
TEST(AppSettingsTest, EveryValueReadsAsTheStoreReadsItAndSurvivesTheProgramsSaves) {
  const QString emoji = QString::fromUtf8("Keys \xF0\x9F\x8E\xB9");
  struct Case {
    const char* name;
    std::string bytes;
    // What the program then holds: device, MIDI source, and whether the click notice shows.
    QString device;
    QString source;
    bool notice;
  };
  const auto byStore = [](const std::function<void(QSettings&)>& write) {
    qarn::test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("written.ini"));
    {
      QSettings store(path, QSettings::IniFormat);
      write(store);
    }
    return ReadFile(path.toStdString());
  };
  const std::vector<Case> cases = {
      {"an emoji written by the store",
       byStore([&](QSettings& store) {
         store.setValue("currentMidiSourceName", emoji);
         store.setValue("defaultOutputDeviceString", QString::fromUtf8("\xF0\x9F\x94\x8A out"));
       }),
       QString::fromUtf8("\xF0\x9F\x94\x8A out"), emoji, true},
      {"a NUL written by the store",
       byStore([](QSettings& store) { store.setValue("currentMidiSourceName", QString::fromUtf16(u"a\0b", 3)); }),
       "", QString::fromUtf16(u"a\0b", 3), true},
      {"a dialog's text that starts with @",
       byStore([](QSettings& store) { store.setValue("Dialogs/ClickToolNotification", QStringList{"@foo"}); }), "",
       "", true},
      {"a dialog's list of two",
       byStore([](QSettings& store) { store.setValue("Dialogs/ClickToolNotification", QStringList{"false", "0"}); }),
       "", "", false},
      {"another key's list with commas and quotes",
       byStore([](QSettings& store) {
         store.setValue("Later/recent", QStringList{"a, b", "say \"hi\"", "@x", ""});
         store.setValue("currentMidiSourceName", "Pedal, \"left\"");
       }),
       "", "Pedal, \"left\"", true},
      {"a group named general in small letters", "[general]\ncurrentMidiSourceName=Pedalboard\n", "", "Pedalboard",
       true},
      {"a NUL as the store writes it by hand", "[General]\ncurrentMidiSourceName=@String(a\\0\\x62)\n", "",
       QString::fromUtf16(u"a\0b", 3), true},
      {"a raw UTF-8 key", "[General]\nsch\xC3\xB6n=1\ndefaultOutputDeviceString=usb\n", "usb", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.bytes);
    qarn::test::TempDir dir;
    const std::string path = dir.File("general_settings.qarn");
    WriteFile(path, c.bytes);
    const QMap<QString, QVariant> before = StoreReads(c.bytes);
    ASSERT_FALSE(before.isEmpty());

    qarn::test::RecordingGuiObserver gui;
    const auto settings = AppSettings::Open(QString::fromStdString(path));
    settings->load();
    EXPECT_EQ(settings->defaultOutputDeviceString(), c.device);
    EXPECT_EQ(settings->currentMidiSourceName(), c.source);
    EXPECT_EQ(settings->isDialogEnabled("ClickToolNotification"), c.notice);
    for (const double level : {0.5, 0.25, 0.125}) {
      settings->setClickVolumeLinear(level);
      ASSERT_TRUE(settings->save());
    }
    EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 0u) << gui.Last(notify::GuiItem::StatusNotice)->text;
    EXPECT_FALSE(std::filesystem::exists(path + ".unreadable")) << "a sound file was kept as damaged";

    QMap<QString, QVariant> after = StoreReads(ReadFile(path));
    EXPECT_EQ(after.take("clickVolumeLinear").toDouble(), 0.125);
    // Every setting the program holds is written; what it did not change reads as before.
    for (const char* key : {"defaultVolume", "defaultOutputDeviceString", "currentMidiSourceName"}) {
      if (!before.contains(key))
        after.remove(key);
    }
    EXPECT_EQ(Described(after), Described(before)) << ReadFile(path);
  }
}

// A volume that is no number is told, and the setting's default is used and saved:
// never a silent 0 that the next save writes as the sound's level.
TEST(AppSettingsTest, AVolumeThatIsNoNumberIsToldAndItsDefaultUsed) {
  for (const std::string stored : {"loud", "", "nan", "0.5, 0.25", "1e999"}) {
    SCOPED_TRACE("defaultVolume=" + stored);
    qarn::test::TempDir dir;
    const std::string path = dir.File("general_settings.qarn");
    const std::string bytes = "[General]\ndefaultVolume=" + stored + "\nclickVolumeLinear=0.5\n";
    WriteFile(path, bytes);
    qarn::test::RecordingGuiObserver gui;
    const auto settings = AppSettings::Open(QString::fromStdString(path));
    settings->load();
    EXPECT_EQ(settings->defaultVolume(), 1.0);
    EXPECT_EQ(settings->clickVolumeLinear(), 0.5);
    const auto notice = gui.Last(notify::GuiItem::StatusNotice);
    EXPECT_NE(notice ? notice->text.find("defaultVolume") : std::string::npos, std::string::npos)
        << (notice ? notice->text : "nothing told");

    settings->setCurrentMidiSourceName("Pedal");
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(Held(path), "1.000000 |  | 0.500000 | Pedal | notice");
    EXPECT_EQ(ReadFile(path + ".unreadable"), bytes);
  }
}

// The store works on private copies of the file, which go once it is done: nothing is
// left in the system's temporary folder, and nothing of the store's beside the file.
TEST(AppSettingsTest, ThePrivateCopiesGoOnceTheStoreIsDone) {
  qarn::test::TempDir dir;
  const OwnTemporaryFolder temporary;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=0.5\n");
  {
    const auto settings = AppSettings::Open(QString::fromStdString(path));
    settings->load();
    settings->setDialogEnabled("ClickToolNotification", false);
    EXPECT_FALSE(settings->isDialogEnabled("ClickToolNotification"));
    settings->setDefaultVolume(0.25);
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(temporary.Left(), std::vector<std::string>{});
  }
  EXPECT_EQ(kit::listdir(dir.str()), (std::vector<std::string>{"general_settings.qarn", "general_settings.qarn.save-lock"}));
}

// Two copies of the program, each a process of its own, save in the same moment, round
// after round: one moves the click level, the other picks a MIDI source. Each keeps the
// other's change, in the file and in what each then holds, and neither is told that its
// settings were written over. A lock file left by a copy killed before, empty, holds
// nothing up.
TEST(AppSettingsTest, TwoCopiesSavingInTheSameMomentKeepEachOthersChanges) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=1\ncurrentMidiSourceName=none\n");
  WriteFile(path + ".save-lock", "");
  constexpr int kRounds = 40;
  struct Copy {
    pid_t pid = -1;
    int go = -1;    // a byte a round, from the test
    int done = -1;  // what the copy held after its save, a line a round
  };
  // Each copy: at the test's word, sets its own setting for the round and saves, then
  // reads the file again (as the MIDI window does) and says what it holds.
  const auto start = [&](bool clickCopy) {
    int go[2];
    int done[2];
    if (::pipe(go) != 0 || ::pipe(done) != 0)
      return Copy{};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(done[0]);
      const auto settings = AppSettings::Open(QString::fromStdString(path));
      settings->load();
      qarn::test::RecordingGuiObserver gui;
      char byte = 0;
      for (int round = 1; ::read(go[0], &byte, 1) == 1; ++round) {
        if (clickCopy)
          settings->setClickVolumeLinear(round / 100.0);
        else
          settings->setCurrentMidiSourceName(QString("Source %1").arg(round));
        const bool saved = settings->save();
        settings->load();
        const std::string line = std::to_string(saved) + " " + std::to_string(gui.Count(notify::GuiItem::StatusNotice)) +
                                 " " + std::to_string(settings->clickVolumeLinear()) + " " +
                                 settings->currentMidiSourceName().toStdString() + "\n";
        if (::write(done[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
          break;
      }
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    return Copy{pid, go[1], done[0]};
  };
  const auto said = [](const Copy& copy) {
    std::string line;
    char ch = 0;
    while (::read(copy.done, &ch, 1) == 1 && ch != '\n')
      line += ch;
    return line;
  };
  Copy copies[] = {start(true), start(false)};
  for (const Copy& copy : copies)
    ASSERT_NE(copy.pid, -1);
  int lost = 0;
  for (int round = 1; round <= kRounds; ++round) {
    for (const Copy& copy : copies)
      ASSERT_EQ(::write(copy.go, "g", 1), 1);
    const std::string click = std::to_string(round / 100.0);
    const std::string source = "Source " + std::to_string(round);
    // The copy that saved second reads both changes; the first one its own at least.
    const std::string clickCopy = said(copies[0]);
    const std::string sourceCopy = said(copies[1]);
    const std::string held = Held(path);
    if (held != "1.000000 |  | " + click + " | " + source + " | notice") {
      ++lost;
      ADD_FAILURE() << "round " << round << ": the file holds " << held << "; the copies said \"" << clickCopy
                    << "\" and \"" << sourceCopy << "\"";
    }
    EXPECT_TRUE(clickCopy.starts_with("1 0 " + click + " ")) << "round " << round << ": " << clickCopy;
    EXPECT_TRUE(sourceCopy.starts_with("1 0 ") && sourceCopy.ends_with(" " + source))
        << "round " << round << ": " << sourceCopy;
  }
  EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
  // Both ended before either is waited for: each holds the other's pipes too.
  for (const Copy& copy : copies) {
    ::close(copy.go);
    ::close(copy.done);
  }
  for (const Copy& copy : copies) {
    int status = 0;
    EXPECT_EQ(::waitpid(copy.pid, &status, 0), copy.pid);
  }
}

// A file cut short (Qt's store ends every file with a newline), within a value or a key,
// or one holding a value that is no number, is told, kept beside itself before the save,
// and the save carries the keys this program does not know (a later version's) into
// the new file: none is dropped on a sign of damage. The value cut short is not taken.
TEST(AppSettingsTest, AFileNotWholeIsKeptAsideAndItsUnknownKeysCarried) {
  const std::string whole =
      "[General]\nclickVolumeLinear=0.5\ndefaultOutputDeviceString=\"dev, another\"\nzLater=later version\n\n"
      "[Later]\nrecent=one\n";
  struct Case {
    const char* name;
    std::string bytes;
    // What the new file then holds besides the click level, and what is wrong.
    std::string device;
    std::string wrong;
  };
  const Case cases[] = {
      {"cut within a known value", whole.substr(0, whole.find("another") + 2), "", "its last line is cut short"},
      {"cut within an unknown value", whole.substr(0, whole.find("version") + 3), "dev, another",
       "its last line is cut short"},
      {"cut within the last key", whole.substr(0, whole.size() - 5), "dev, another", "its last line is cut short"},
      {"a volume that is no number", "[General]\ndefaultVolume=loud\n" + whole.substr(10), "dev, another",
       "defaultVolume holds no number, so it is not used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    const std::string path = dir.File("general_settings.qarn");
    // This copy read the file whole before it was damaged, as a run does.
    WriteFile(path, whole);
    const auto settings = AppSettings::Open(QString::fromStdString(path));
    settings->load();
    WriteFile(path, c.bytes);
    qarn::test::RecordingGuiObserver gui;
    settings->load();
    if (c.device.empty())
      EXPECT_EQ(settings->defaultOutputDeviceString(), "dev, another") << "the value cut short was taken";
    settings->setClickVolumeLinear(0.25);
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(ReadFile(path + ".unreadable"), c.bytes) << "not kept aside";
    const auto notices = gui.Of(notify::GuiItem::StatusNotice);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "The general settings file " + path + " cannot be read whole (" + c.wrong +
                                   "); what it holds whole is used, and it is kept beside itself before a save "
                                   "replaces it.");
    EXPECT_EQ(notices[1].text, "The general settings file could not be read whole (" + c.wrong + "); it is kept as " +
                                   path + ".unreadable.");
    const QMap<QString, QVariant> now = StoreReads(ReadFile(path));
    EXPECT_EQ(now.value("zLater").toString(), "later version") << ReadFile(path);
    EXPECT_EQ(now.value("Later/recent").toString(), "one") << ReadFile(path);
    EXPECT_EQ(now.value("defaultOutputDeviceString").toString(), "dev, another") << ReadFile(path);
    EXPECT_EQ(now.value("clickVolumeLinear").toDouble(), 0.25);
  }
  // Found so at the start: what stands before the cut is carried, and the cut value is
  // not taken.
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const std::string cut = whole.substr(0, whole.find("version") + 3);
  WriteFile(path, cut);
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  settings->load();
  settings->setDefaultVolume(0.75);
  ASSERT_TRUE(settings->save());
  EXPECT_EQ(ReadFile(path + ".unreadable"), cut);
  EXPECT_EQ(Described(StoreReads(ReadFile(path))),
            "clickVolumeLinear=QString(0.5)\ncurrentMidiSourceName=QString()\n"
            "defaultOutputDeviceString=QString(dev, another)\ndefaultVolume=QString(0.75)\n");
}

// While another copy of the program (a process of its own) holds the save lock far
// longer than a save's moment, the window never waits: each change is taken at once,
// the status line says once that the settings wait, and the saver makes every change
// once the lock is free; the close (waiting for the saves) finds them made, and the
// status line is clear again.
TEST(AppSettingsTest, AChangeMadeWhileAnotherCopyHoldsTheLockIsSavedOnceItIsFreeAndNeverHoldsTheWindow) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=1\n");
  qarn::test::LockHolder holder(path + ".save-lock");

  qarn::test::RecordingGuiObserver gui;
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  settings->load();
  // A slider dragged in ten steps, and a notice turned off: each call as the window makes
  // it, none waiting on the lock.
  std::chrono::steady_clock::duration longest{};
  const auto timed = [&](const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
  };
  for (int step = 1; step <= 10; ++step) {
    timed([&] {
      settings->setClickVolumeLinear(step / 20.0);
      settings->saveLater();
    });
  }
  timed([&] { settings->setDialogEnabled("ClickToolNotification", false); });
  EXPECT_LT(longest, std::chrono::milliseconds(100)) << "the window waited on the lock";
  // Held past the moment a save may wait: the window is told, once.
  EXPECT_FALSE(settings->waitForSaves(std::chrono::seconds(3)));
  EXPECT_TRUE(settings->savesPending());
  const std::string waiting = "The general settings are not saved yet: another copy of the program holds their lock " +
                              path + ".save-lock; they are saved once it lets go.";
  EXPECT_EQ(StandingNotices(gui), std::vector<std::string>{waiting});
  EXPECT_EQ(settings->pendingSaveProblem(), waiting);
  EXPECT_EQ(Held(path), "1.000000 |  | 1.000000 |  | notice");

  holder.Release();
  EXPECT_TRUE(settings->waitForSaves(std::chrono::seconds(30)));
  EXPECT_FALSE(settings->savesPending());
  EXPECT_EQ(Held(path), "1.000000 |  | 0.500000 |  | no notice");
  EXPECT_EQ(StandingNotices(gui), std::vector<std::string>{});
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 2u) << "told once, withdrawn once";
}

// What was set after the close looked at the saves is saved as the settings go, as every
// settings file's change is; told not to wait, they go at once while another copy holds
// the lock, and say what is not saved.
TEST(AppSettingsTest, WhatIsSetWhenTheSettingsGoIsSavedThen) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  WriteFile(path, "[General]\nclickVolumeLinear=1\n");
  {
    const auto settings = AppSettings::Open(QString::fromStdString(path));
    settings->setClickVolumeLinear(0.5);
  }
  EXPECT_EQ(Held(path), "1.000000 |  | 0.500000 |  | notice");

  qarn::test::LockHolder holder(path + ".save-lock");
  qarn::test::LogCapture log;
  auto settings = AppSettings::Open(QString::fromStdString(path));
  settings->setClickVolumeLinear(0.25);
  settings->closeWithoutWaiting();
  const auto going = std::chrono::steady_clock::now();
  settings.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - going, std::chrono::seconds(10));
  EXPECT_TRUE(log.Contains("WARNING: the general settings changed in this run are not saved in " + path + "."));
  holder.Release();
  EXPECT_EQ(Held(path), "1.000000 |  | 0.500000 |  | notice");
}

// The system's temporary folder full, not a folder, or read-only: none of it matters to
// the general settings, which are read and saved as ever, with no line on the status line.
TEST(AppSettingsTest, TheTemporaryFolderFullOrNoFolderOrReadOnlyStopsNeitherReadingNorSaving) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<qarn::test::FullDisk>(const std::string& temporary)> make;
  };
  const Case cases[] = {
      {"full", [](const std::string& temporary) { return std::make_unique<qarn::test::FullDisk>(temporary, 0); }},
      {"a file",
       [](const std::string& temporary) {
         std::filesystem::remove_all(temporary);
         WriteFile(temporary, "not a folder");
         return nullptr;
       }},
      {"read-only",
       [](const std::string& temporary) {
         std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         return nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    const std::string path = dir.File("general_settings.qarn");
    WriteFile(path, "[General]\nclickVolumeLinear=0.5\n");
    qarn::test::TempDir scratch;
    const std::string temporary = scratch.File("tmp");
    std::filesystem::create_directory(temporary);
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporary));
    {
      const auto fault = c.make(temporary);
      qarn::test::RecordingGuiObserver gui;
      const auto settings = AppSettings::Open(QString::fromStdString(path));
      settings->load();
      EXPECT_EQ(settings->clickVolumeLinear(), 0.5);
      settings->setDefaultVolume(0.25);
      settings->saveLater();
      EXPECT_TRUE(settings->waitForSaves(std::chrono::seconds(30)));
      EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 0u) << gui.Last(notify::GuiItem::StatusNotice)->text;
    }
    if (before.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", before);
    EXPECT_EQ(Held(path), "0.250000 |  | 0.500000 |  | notice");
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_all);
  }
}

// A lock that cannot be had at all (a folder at its name) holds no save up.
TEST(AppSettingsTest, ASaveLockThatCannotBeHadHoldsNothingUp) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  std::filesystem::create_directories(path + ".save-lock/inside");
  const auto settings = AppSettings::Open(QString::fromStdString(path));
  qarn::test::RecordingGuiObserver gui;
  settings->setClickVolumeLinear(0.25);
  EXPECT_TRUE(settings->save());
  EXPECT_EQ(Held(path), "1.000000 |  | 0.250000 |  | notice");
  EXPECT_TRUE(std::filesystem::is_directory(path + ".save-lock/inside"));
  // Told on the status line once, as for every merging settings file.
  settings->setClickVolumeLinear(0.5);
  EXPECT_TRUE(settings->save());
  EXPECT_EQ(StandingNotices(gui), std::vector<std::string>{"The settings lock " + path +
                                                           ".save-lock cannot be taken: it is a folder. The general "
                                                           "settings are saved without it."});
}

// What the window is told of another copy's settings is what happened: a change of
// another setting there is kept and not told; the same setting changed in both is saved
// as set here, and said so.
TEST(AppSettingsTest, OnlyASettingChangedInBothCopiesIsToldAsWrittenOver) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const auto here = AppSettings::Open(QString::fromStdString(path));
  const auto there = AppSettings::Open(QString::fromStdString(path));
  qarn::core::SetOpenInAnotherCopy(true);
  const std::shared_ptr<void> alone(nullptr, [](void*) { qarn::core::SetOpenInAnotherCopy(false); });
  qarn::test::RecordingGuiObserver gui;
  here->setClickVolumeLinear(0.5);
  there->setCurrentMidiSourceName("Pedal");
  ASSERT_TRUE(there->save());
  ASSERT_TRUE(here->save());
  EXPECT_EQ(Held(path), "1.000000 |  | 0.500000 | Pedal | notice");
  EXPECT_EQ(gui.Count(notify::GuiItem::StatusNotice), 0u) << gui.Last(notify::GuiItem::StatusNotice)->text;

  // Both have seen the file as it is now (the MIDI window reads it when it opens).
  here->load();
  there->load();
  there->setClickVolumeLinear(0.25);
  here->setClickVolumeLinear(0.125);
  ASSERT_TRUE(there->save());
  ASSERT_TRUE(here->save());
  EXPECT_EQ(Held(path), "1.000000 |  | 0.125000 | Pedal | notice");
  const auto notices = gui.Of(notify::GuiItem::StatusNotice);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.front().text,
            "Another copy of the program saved the general settings changed here (clickVolumeLinear) meanwhile: this "
            "copy's are written over them.");
}

}  // namespace
