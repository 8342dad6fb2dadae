// The show manager over a recording interface: it checks for a player before it uses
// one, and a shut-down that fails is said, with nothing pretending to retry it.
#include "app/shell/show_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QWindow>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/content_codec.h"
#include "core/testing/builders.h"
#include "player_core/tests/interface_fixture.h"

namespace qarn {
namespace {

using player_test::TestInterface;

// An interface whose player fails while it shuts down, as a vanished device can make it.
class FailingInterface : public TestInterface {
 public:
  using TestInterface::TestInterface;
  bool failing = false;

 protected:
  Player& GetPlayer() override {
    if (failing) {
      throw std::runtime_error("the output device is gone");
    }
    return TestInterface::GetPlayer();
  }
};

// Two songs and two change logs, 1.0 and 1.1 (the newer one is active on opening),
// stored plain whatever codec an earlier test installed.
struct TwoLogShow : player_test::ShowFolder {
  TwoLogShow() {
    core::SetContentCodec(nullptr);
    const qarn_midi::ShowData data = core::test::BuildShow(2);
    WriteShow(data);
    for (const auto& [minor, name] : {std::pair{0, "show-1.0.logdata"}, std::pair{1, "show-1.1.logdata"}}) {
      CL::ChangeLog log = core::test::BuildChangeLog(data, false);
      log.SetVersion(cmn::QARNVersion(1, minor));
      WriteLog(log, name);
    }
  }
};

class CerrCapture {
 public:
  CerrCapture() : m_previous(std::cerr.rdbuf(m_text.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(m_previous); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  std::string str() const { return m_text.str(); }

 private:
  std::ostringstream m_text;
  std::streambuf* m_previous;
};

TEST(ShowManager, SwitchesLogsOnlyWhileItHoldsAPlayer) {
  TwoLogShow show;
  auto face = std::make_shared<FailingInterface>(show.show(), show.settings());
  ShowManager manager(face);
  EXPECT_EQ(face->GetChangelogFilename(), show.File("show-1.1.logdata"));

  manager.switchChangeLog("show-1.0.logdata");
  EXPECT_EQ(face->GetChangelogFilename(), show.File("show-1.0.logdata"));
  EXPECT_EQ(manager.getEditor(), face->GetChangeLogEditor());

  // [WHEN] the player has been let go by a shutdown
  manager.shutdown();
  ASSERT_EQ(manager.getInterface(), nullptr);
  // [THEN] a switch is refused instead of reaching a player that is not there
  try {
    manager.switchChangeLog("show-1.1.logdata");
    ADD_FAILURE() << "switched without a player";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No show is loaded.");
  }
  EXPECT_EQ(face->GetChangelogFilename(), show.File("show-1.0.logdata"));
}

TEST(ShowManager, AFailedShutdownIsSaidAndNotRetried) {
  TwoLogShow show;
  auto face = std::make_shared<FailingInterface>(show.show(), show.settings());
  ShowManager manager(face);
  face->failing = true;
  {
    CerrCapture cerr;
    EXPECT_NO_THROW(manager.shutdown());
    EXPECT_EQ(cerr.str(), "Shutting the player down failed: the output device is gone\n");
  }
  // After a failed shut-down the manager still holds the interface.
  EXPECT_EQ(manager.getInterface(), face);

  // A second shutdown does not run the player's shut-down again, even once it would
  // work: the interface does its shut-down once.
  face->failing = false;
  face->Recorder().ClearCalls();
  manager.shutdown();
  EXPECT_TRUE(face->Recorder().Calls().empty());
}

// Each change-log switch can raise a notice window; one the user closed is let go
// then, not kept until the next show load.
TEST(ShowManager, AClosedNoticeWindowIsLetGo) {
  TwoLogShow show;
  {
    const qarn_midi::ShowData data = core::test::BuildShow(2);
    CL::ChangeLog repaired = core::test::BuildChangeLog(data, false);
    repaired.SetVersion(cmn::QARNVersion(1, 0));
    repaired.GetSongLog("1").GetVamps().push_back(CL::Vamp(1920, 960, "v", 0));  // inverted: repaired on load
    show.WriteLog(repaired, "show-1.0.logdata");
  }
  QQmlEngine engine;
  auto face = std::make_shared<FailingInterface>(show.show(), show.settings());
  ShowManager manager(face, &engine);
  ASSERT_EQ(manager.openNotices(), 0u);
  for (int round = 0; round < 3; ++round) {
    manager.switchChangeLog("show-1.0.logdata");
    ASSERT_EQ(manager.openNotices(), 1u);
    ASSERT_FALSE(QGuiApplication::topLevelWindows().isEmpty());
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      window->close();
    }
    EXPECT_EQ(manager.openNotices(), 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
  EXPECT_EQ(manager.noticesShown().size(), 3u);
}

}  // namespace
}  // namespace qarn
