#include "app/shell/app_settings.h"

#include "testing/temp_dir.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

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

TEST(AppSettingsTest, SaveWritesAllFourKeysAndLoadReadsThemBack) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("general_settings.qarn");
  {
    AppSettings settings(Store(path));
    settings.setDefaultVolume(0.5);
    ASSERT_TRUE(settings.save());  // untouched values are written too
  }
  const std::string text = ReadFile(path);
  for (const char* key :
       {"defaultVolume=0.5", "defaultOutputDeviceString=", "clickVolumeLinear=1", "currentMidiSourceName="}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " missing in\n" << text;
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

TEST(AppSettingsTest, SaveReportsFailureWhenTheFileCannotBeWritten) {
  qarn::test::TempDir dir;
  // A plain file where the folder should be: no user, root included, can write below it.
  WriteFile(dir.File("not-a-folder"), "x");
  AppSettings settings(Store(dir.File("not-a-folder/general_settings.qarn")));
  settings.setDefaultVolume(0.3);
  EXPECT_FALSE(settings.save());
}

}  // namespace
