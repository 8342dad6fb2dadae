#include "app/shell/app_settings.h"

#include "testing/bounded_call.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

#include <sys/stat.h>

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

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

// Only what changed here is written: another copy of the program may have saved the
// other values since this one read them.
TEST(AppSettingsTest, SaveWritesWhatChangedAndLoadReadsItBack) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  {
    AppSettings settings(Store(path));
    settings.load();
    settings.setDefaultVolume(0.5);
    // Another copy saves its MIDI source meanwhile.
    std::ofstream(path) << "[General]\ncurrentMidiSourceName=Theirs\n";
    ASSERT_TRUE(settings.save());
    ASSERT_TRUE(settings.save());  // nothing more to write
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("defaultVolume=0.5"), std::string::npos) << text;
  EXPECT_NE(text.find("currentMidiSourceName=Theirs"), std::string::npos) << text;
  for (const char* key : {"defaultOutputDeviceString=", "clickVolumeLinear="}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key << " written unchanged in\n" << text;
  }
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

// Damaged bytes would be lost with what follows them when the store writes the file
// back: the file is kept beside itself first, under a name no earlier copy holds, and
// the line names that copy.
TEST(AppSettingsTest, ADamagedFileIsKeptBesideItselfBeforeTheFirstWrite) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  const std::string damaged =
      "[General]\nclickVolumeLinear=0.5\ndefaultVolume=\xff\xfe\xc3\n[Dialogs]\nClickToolNotification=false\n";
  for (const bool earlierCopy : {false, true}) {
    SCOPED_TRACE(earlierCopy ? "beside an earlier copy" : "first copy");
    WriteFile(path, damaged);
    if (earlierCopy)
      WriteFile(path + ".unreadable", "earlier");
    const std::string kept = path + (earlierCopy ? ".unreadable.2" : ".unreadable");
    qarn::test::LogCapture log;
    {
      const auto settings = AppSettings::Open(QString::fromStdString(path));
      settings->load();
      EXPECT_EQ(ReadFile(path), damaged) << "reading changed the file";
      settings->setClickVolumeLinear(0.25);
      EXPECT_TRUE(settings->save());
      settings->setDialogEnabled("Other", false);
    }
    EXPECT_EQ(ReadFile(kept), damaged);
    EXPECT_TRUE(log.Contains("WARNING: The general settings file could not be read whole; it is kept as " + kept +
                             "."));
    if (earlierCopy) {
      EXPECT_EQ(ReadFile(path + ".unreadable"), "earlier");
    }
    EXPECT_NE(ReadFile(path).find("clickVolumeLinear=0.25"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(kept + ".2")) << "kept twice";
    std::filesystem::remove(path + ".unreadable");
    std::filesystem::remove(path + ".unreadable.2");
  }
  // A sound file is not kept.
  WriteFile(path, "[General]\nclickVolumeLinear=0.5\n");
  AppSettings::Open(QString::fromStdString(path))->save();
  EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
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
