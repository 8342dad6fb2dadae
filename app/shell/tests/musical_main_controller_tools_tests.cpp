// The main controller's event edit tools over the demo show, offscreen: the edit bar's
// buttons and the edit request open one tool window per kind, a closing tool goes once
// the event loop runs, the click notice honours "do not show again", and each message
// replaces the dialog before it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_tool_controller.h"
#include "core/events.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"

namespace qarn::qt {
namespace {

class MainToolsTest : public ::testing::Test {
 protected:
  MainToolsTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    m_main = m_launcher->mainController();
  }
  ~MainToolsTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Every event code that has a tool open now.
  std::vector<unsigned char> OpenKinds() const {
    std::vector<unsigned char> kinds;
    for (int code = 0; code < 256; ++code) {
      if (m_main->editTool(static_cast<unsigned char>(code)) != nullptr)
        kinds.push_back(static_cast<unsigned char>(code));
    }
    return kinds;
  }
  void Relaunch(std::unique_ptr<PlayerFactory> factory) {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
    m_main = m_launcher->mainController();
  }
  uint32_t Start() const { return m_main->player()->GetCurrentStartTickIndex(); }
  void CloseAll() {
    for (unsigned char code : OpenKinds())
      QMetaObject::invokeMethod(m_main->editTool(code)->qmlObject(), "close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
  MusicalMainController* m_main = nullptr;
};

TEST_F(MainToolsTest, TheEditBarOpensOneToolPerKindAndReplacesOnlyThatKind) {
  ASSERT_NE(m_main, nullptr);
  ASSERT_NE(m_main->player(), nullptr) << m_main->statusText().toStdString();
  QObject* window = m_launcher->mainWindow();
  const int start = static_cast<int>(Start());
  // No selection: the playhead as both ends, so the tool opens with equal positions.
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "cutButtonPressed", Q_ARG(int, start), Q_ARG(int, start)));
  QPointer<EditToolController> cut = m_main->editTool('B');
  ASSERT_FALSE(cut.isNull());
  QObject* cutWindow = cut->qmlObject();
  EXPECT_TRUE(cutWindow->property("visible").toBool());
  EXPECT_FALSE(cutWindow->property("isEdit").toBool());
  EXPECT_EQ(cut->child("inBarInput")->property("displayText"), cut->child("outBarInput")->property("displayText"));
  EXPECT_EQ(cut->child("inBeatInput")->property("displayText"), cut->child("outBeatInput")->property("displayText"));

  const std::vector<std::pair<const char*, unsigned char>> buttons = {
      {"skipButtonPressed", 'M'},  {"vampButtonPressed", '@'},  {"transposeButtonPressed", 'C'},
      {"tempoButtonPressed", 'D'}, {"repeatButtonPressed", 'A'}, {"clickButtonPressed", 'L'}};
  for (const auto& [signal, code] : buttons) {
    SCOPED_TRACE(signal);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, signal, Q_ARG(int, start), Q_ARG(int, start + 3840)));
    ASSERT_NE(m_main->editTool(code), nullptr);
    EXPECT_TRUE(m_main->editTool(code)->qmlObject()->property("visible").toBool());
  }
  for (const auto& [signal, code] : std::vector<std::pair<const char*, unsigned char>>{
           {"caesuraButtonPressed", 'N'}, {"markerButtonPressed", 'E'}}) {
    SCOPED_TRACE(signal);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, signal, Q_ARG(int, start + 960)));
    ASSERT_NE(m_main->editTool(code), nullptr);
  }
  // OSC is off in this product: its button opens nothing.
  QMetaObject::invokeMethod(window, "oscButtonPressed", Q_ARG(int, start));
  EXPECT_EQ(m_main->editTool('S'), nullptr);
  EXPECT_EQ(OpenKinds().size(), 9u);

  // Another cut replaces the cut tool, with its window; the vamp tool stays.
  QPointer<EditToolController> vamp = m_main->editTool('@');
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "cutButtonPressed", Q_ARG(int, start), Q_ARG(int, start + 1920)));
  EXPECT_TRUE(cut.isNull());
  EXPECT_NE(m_main->editTool('B'), nullptr);
  EXPECT_EQ(m_main->editTool('@'), vamp.data());
  CloseAll();
}

TEST_F(MainToolsTest, TheEditRequestOpensTheToolOfTheEventsKind) {
  ASSERT_NE(m_main->player(), nullptr) << m_main->statusText().toStdString();
  const uint32_t at = Start() + 1920;
  struct Case {
    std::shared_ptr<cmn::QarnEvent> event;
    int opens;  // the code whose tool opens, -1 for none
  };
  auto Plain = [](unsigned char code, uint32_t tick) {
    return std::make_shared<cmn::QarnEvent>(code, tick, tick + 1920, tick, "X-1");
  };
  const std::vector<Case> cases = {
      {std::make_shared<CL::Vamp>(at, at + 1920, "V-1", 2), '@'},
      {std::make_shared<CL::Repeat>(at, at + 1920, "A-1", 2), 'A'},
      {std::make_shared<CL::Cut>(at, at + 1920, "B-1", 0), 'B'},
      {std::make_shared<CL::Transpose>(at, at + 1920, "C-1", 1), 'C'},
      {std::make_shared<CL::TempoScale>(at, at + 1920, "D-1", 0.9), 'D'},
      {std::make_shared<CL::Marker>(at, "Verse", "E-1"), 'E'},
      {std::make_shared<CL::Click>(at, at + 1920, "L-1", 8), 'L'},
      {std::make_shared<CL::Fermata>(at, at + 1920, "M-1", 0), 'M'},
      {std::make_shared<CL::Caesura>(at, "N-1", 0), 'N'},
      // OSC cues only where OSC is on; codes with no tool here open nothing.
      {std::make_shared<CL::Osc>(at, "S-1", CL::OscProperties("/go", "NETWORK1")), -1},
      {Plain('F', at), -1},
      {Plain(0, at), -1},
      {Plain(200, at), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event->code());
    m_main->onEditButton(c.event.get());
    if (c.opens < 0) {
      EXPECT_TRUE(OpenKinds().empty());
      continue;
    }
    ASSERT_EQ(OpenKinds(), std::vector<unsigned char>{static_cast<unsigned char>(c.opens)});
    QObject* toolWindow = m_main->editTool(static_cast<unsigned char>(c.opens))->qmlObject();
    EXPECT_TRUE(toolWindow->property("isEdit").toBool());
    EXPECT_TRUE(toolWindow->property("visible").toBool());
    EXPECT_EQ(toolWindow->property("eventId").toString().toStdString(), c.event->EventId());
    CloseAll();
  }
  m_main->onEditButton(nullptr);
  // A double-click with nothing selected opens nothing either.
  m_main->onEditDoubleClicked();
  EXPECT_TRUE(OpenKinds().empty());
}

// This product with remote control switched on.
class OscFactory : public VeloraPlayerFactory {
 public:
  OscFactory() { oscEnabled = true; }
};

TEST_F(MainToolsTest, WithOscOnTheOscCueToolOpensFromTheButtonAndTheEditRequest) {
  Relaunch(std::make_unique<OscFactory>());
  ASSERT_NE(m_main, nullptr);
  ASSERT_NE(m_main->player(), nullptr) << m_main->statusText().toStdString();
  ASSERT_TRUE(QMetaObject::invokeMethod(m_launcher->mainWindow(), "oscButtonPressed",
                                        Q_ARG(int, static_cast<int>(Start()) + 1920)));
  ASSERT_NE(m_main->editTool('S'), nullptr);
  QObject* toolWindow = m_main->editTool('S')->qmlObject();
  EXPECT_TRUE(toolWindow->property("visible").toBool());
  EXPECT_FALSE(toolWindow->property("isEdit").toBool());
  CloseAll();
  CL::Osc cue(Start() + 1920, "S-1", CL::OscProperties("/qarn/volume -6", "NETWORK9"));
  m_main->onEditButton(&cue);
  ASSERT_EQ(OpenKinds(), std::vector<unsigned char>{'S'});
  toolWindow = m_main->editTool('S')->qmlObject();
  EXPECT_TRUE(toolWindow->property("isEdit").toBool());
  EXPECT_EQ(toolWindow->property("strValue").toString(), "/qarn/volume -6");
  EXPECT_EQ(toolWindow->property("networkCurrentIndex").toInt(), -1);
  CloseAll();
}

TEST_F(MainToolsTest, AClosingToolGoesOnceTheEventLoopRuns) {
  ASSERT_NE(m_main->player(), nullptr);
  QMetaObject::invokeMethod(m_launcher->mainWindow(), "vampButtonPressed", Q_ARG(int, static_cast<int>(Start())),
                            Q_ARG(int, static_cast<int>(Start()) + 1920));
  QPointer<EditToolController> vamp = m_main->editTool('@');
  ASSERT_FALSE(vamp.isNull());
  // Cancel: the window closes and the tool re-emits its closing signal.
  QObject* cancel = vamp->qmlObject()->findChild<QObject*>("cancelButton");
  ASSERT_NE(cancel, nullptr);
  QMetaObject::invokeMethod(cancel, "clicked");
  EXPECT_EQ(m_main->editTool('@'), nullptr);
  // Still there: it was inside its own signal.
  EXPECT_FALSE(vamp.isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(vamp.isNull());
}

TEST_F(MainToolsTest, TheClickNoticeHonoursDoNotShowAgain) {
  ASSERT_NE(m_main->player(), nullptr);
  QObject* window = m_launcher->mainWindow();
  const int start = static_cast<int>(Start());
  QMetaObject::invokeMethod(window, "clickButtonPressed", Q_ARG(int, start), Q_ARG(int, start + 1920));
  DialogController* notice = m_main->messageDialog();
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(notice->qmlObject(), nullptr);
  EXPECT_TRUE(notice->qmlObject()->property("visible").toBool());
  EXPECT_EQ(notice->qmlObject()->property("title").toString().toStdString().rfind("About Click in ", 0), 0u);
  // In this product's own terms: the click it plays, and no product's name (they are
  // written with a bar).
  const QString text = notice->qmlObject()->property("text").toString();
  EXPECT_TRUE(text.startsWith("The click resolution sets how often the click sounds")) << text.toStdString();
  EXPECT_FALSE(text.contains('|')) << text.toStdString();
  // Ticked and confirmed: the next click tool opens without it.
  notice->onCheckboxConfirmed();
  QMetaObject::invokeMethod(window, "clickButtonPressed", Q_ARG(int, start), Q_ARG(int, start + 1920));
  ASSERT_NE(m_main->messageDialog(), nullptr);
  EXPECT_NE(m_main->messageDialog(), notice);
  EXPECT_FALSE(m_main->messageDialog()->qmlObject() != nullptr &&
               m_main->messageDialog()->qmlObject()->property("visible").toBool());
  CloseAll();
}

// (An error still on screen is the exception: a later notice waits for it to close.)
TEST_F(MainToolsTest, EachMessageReplacesTheDialog) {
  m_main->onInformation("First", "One");
  QPointer<DialogController> first = m_main->messageDialog();
  ASSERT_FALSE(first.isNull());
  m_main->onInformation("Second", "Two");
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(m_main->messageDialog(), nullptr);
  EXPECT_EQ(m_main->messageDialog()->qmlObject()->property("title").toString(), "Two");
}

}  // namespace
}  // namespace qarn::qt
