// Every window and dialog the program opens, opened as a user opens it on the demo show
// (the menu's entries, the edit bar's tools, the about window's acknowledgements) with
// every product switch on: all of its content lies inside it, its Close, OK and Cancel
// buttons among it; and every list the program offers shows its rows' text, whatever
// kind of model fills it. Offscreen, on the virtual MIDI backend.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/sfx/standalone_sfx_tool_controller.h"
#include "app/qml/qarn_ui/about_window_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "testing/free_udp_port.h"
#include "testing/qml_warning_guard.h"

namespace qarn::qt {
namespace {

using test::Spin;

// The product with every switch on, so that every window exists.
class AllSwitchesFactory : public VeloraPlayerFactory {
 public:
  AllSwitchesFactory() {
    oscEnabled = true;
    showAudioManager = true;
    showFade = true;
  }
};

std::string Describe(const QQuickItem* item) {
  std::string text = item->metaObject()->className();
  if (!item->objectName().isEmpty())
    text += " '" + item->objectName().toStdString() + "'";
  const QVariant label = item->property("text");
  if (label.isValid() && !label.toString().isEmpty())
    text += " \"" + label.toString().left(40).toStdString() + "\"";
  const QRectF r = item->mapRectToScene(item->boundingRect());
  text += " at " + std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + " " +
          std::to_string(int(r.width())) + "x" + std::to_string(int(r.height()));
  return text;
}

// Every item of the window's visual tree under `item`.
void VisualTree(QQuickItem* item, std::vector<QQuickItem*>& items) {
  for (QQuickItem* child : item->childItems()) {
    items.push_back(child);
    VisualTree(child, items);
  }
}

// A layout holding a scrolled area asks for the whole of what scrolls; that is no need.
bool Scrolls(QQuickItem* item) {
  std::vector<QQuickItem*> items;
  VisualTree(item, items);
  for (QQuickItem* i : items) {
    if (i->inherits("QQuickFlickable"))
      return true;
  }
  return false;
}

// What does not fit in the window: shown items that reach past its edges (outside
// clipped areas; shadows, drawn below their items, are left out) and layouts given less
// room than their content needs.
void CollectOverflow(QQuickItem* item, const QRectF& window, std::vector<std::string>& problems) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible() || child->opacity() == 0 || child->z() < 0)
      continue;
    const QRectF r = child->mapRectToScene(child->boundingRect());
    if (r.width() > 0 && r.height() > 0 && !window.adjusted(-1, -1, 1, 1).contains(r))
      problems.push_back("outside the window: " + Describe(child));
    if (child->inherits("QQuickLayout") &&
        (child->height() + 1 < child->implicitHeight() || child->width() + 1 < child->implicitWidth()) &&
        !Scrolls(child)) {
      problems.push_back("squeezed: " + Describe(child) + " needs " + std::to_string(int(child->implicitWidth())) +
                         "x" + std::to_string(int(child->implicitHeight())));
    }
    if (!child->clip())
      CollectOverflow(child, window, problems);
  }
}

// The shown buttons of a window that close it.
std::vector<QQuickItem*> Buttons(QQuickWindow* window) {
  std::vector<QQuickItem*> items, buttons;
  VisualTree(window->contentItem(), items);
  for (QQuickItem* item : items) {
    const QString text = item->property("text").toString();
    if (item->isVisible() && item->inherits("QQuickAbstractButton") &&
        (text == "Close" || text == "OK" || text == "Cancel"))
      buttons.push_back(item);
  }
  return buttons;
}

// The size and size limits of each window when it is shown: what a window manager
// reads once, as it maps the window, and keeps.
struct AtShow {
  QSize size, minimum, maximum;
};
class ShowRecorder : public QObject {
 public:
  std::map<const QWindow*, AtShow> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWindowType()) {
      const auto* w = static_cast<const QWindow*>(watched);
      shown[w] = {w->size(), w->minimumSize(), w->maximumSize()};
    }
    return false;
  }
};

// A few turns of the event loop: the render loop lays out and draws the shown windows.
void Settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class WindowFitTest : public test::WalkFixture {
 protected:
  WindowFitTest() {
    const std::filesystem::path data = test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
    std::ofstream(data / "osc_settings.qarn")
        << R"({"version":"1.0","oscEnabled":false,"oscListenPort":)" << test::FreeUdpPort() << "}";
    QCoreApplication::instance()->installEventFilter(&m_recorder);
  }
  ~WindowFitTest() override {
    QCoreApplication::instance()->removeEventFilter(&m_recorder);
    ExpectNoQmlWarnings("the end of the test");
  }

  bool Ready() {
    const bool ready =
        Launch(std::make_unique<AllSwitchesFactory>(), [&] { return Main()->editController() != nullptr; });
    m_main = Main();
    return ready;
  }
  int Start() { return static_cast<int>(m_main->player()->GetCurrentStartTickIndex()); }

  // What QML reported since the last look (a script error, a binding loop, a warning from
  // a .qml file: what leaves a list's rows empty or a window half drawn) fails the test.
  void ExpectNoQmlWarnings(const std::string& step) {
    const QStringList warnings = m_qmlWarnings.Take();
    EXPECT_TRUE(warnings.empty()) << step << ": QML reported\n" << test::QmlWarningGuard::Lines(warnings);
  }

  // The program's windows shown now, besides the main window.
  std::vector<QQuickWindow*> Shown() {
    std::vector<QQuickWindow*> shown;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      auto* quick = qobject_cast<QQuickWindow*>(w);
      if (quick != nullptr && quick != Window() && quick->isVisible())
        shown.push_back(quick);
    }
    return shown;
  }
  // The titles of the shown windows, for a failure's message.
  std::string ShownTitles() {
    std::string titles;
    for (QQuickWindow* w : Shown())
      titles += " \"" + (w->title().isEmpty() ? w->property("text").toString() : w->title()).toStdString() + "\"";
    return titles;
  }
  // Closes every shown window; one that stays open fails the test (it would count as the
  // next opening's window).
  void CloseAll() {
    for (QQuickWindow* w : Shown())
      w->close();
    const bool closed = Spin([&] { return Shown().empty(); });
    ASSERT_TRUE(closed) << "still open after close():" << ShownTitles();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The main window's signal of that name with a tick or two, as the edit bar sends it.
  std::function<void()> Invoke(const char* method, std::vector<int> ticks) {
    return [this, method, ticks] {
      if (ticks.size() == 1)
        QMetaObject::invokeMethod(Window(), method, Q_ARG(int, ticks[0]));
      else
        QMetaObject::invokeMethod(Window(), method, Q_ARG(int, ticks[0]), Q_ARG(int, ticks[1]));
    };
  }

  test::QmlWarningGuard m_qmlWarnings;
  MusicalMainController* m_main = nullptr;
  ShowRecorder m_recorder;
};

TEST_F(WindowFitTest, EveryWindowShowsAllItsContentAndCanBeClosed) {
  ASSERT_TRUE(Ready()) << (m_main != nullptr ? m_main->statusText().toStdString() : "no main controller");
  QMetaObject::invokeMethod(Window(), "setAdminPermission", Q_ARG(bool, true));
  const int s = Start();
  struct Opening {
    const char* name;
    std::function<void()> open;
    size_t windows;  // how many windows it opens
  };
  const std::vector<Opening> openings = {
      {"MIDI Manager", [&] { emit m_main->menu()->midiCommandsClicked(); }, 1},
      {"SFX Manager", [&] { emit m_main->menu()->sfxManagerClicked(); }, 1},
      {"OSC Manager", [&] { emit m_main->menu()->oscManagerClicked(); }, 1},
      {"Audio Manager", [&] { emit m_main->menu()->audioManagerClicked(); }, 1},
      {"Output Paths", [&] { QMetaObject::invokeMethod(Window(), "outputPathsOpened"); }, 1},
      {"Acknowledgments", [&] { QMetaObject::invokeMethod(m_main->aboutWindow(), "AcknowledgementsClicked"); }, 1},
      // The click tool with its first-use notice over it.
      {"click tool", Invoke("clickButtonPressed", {s + 3840, s + 7680}), 2},
      {"cut tool", Invoke("cutButtonPressed", {s + 3840, s + 7680}), 1},
      {"skip tool", Invoke("skipButtonPressed", {s + 3840, s + 7680}), 1},
      {"vamp tool", Invoke("vampButtonPressed", {s + 3840, s + 7680}), 1},
      {"repeat tool", Invoke("repeatButtonPressed", {s + 3840, s + 7680}), 1},
      {"transpose tool", Invoke("transposeButtonPressed", {s + 3840, s + 7680}), 1},
      {"tempo tool", Invoke("tempoButtonPressed", {s + 3840, s + 7680}), 1},
      {"caesura tool", Invoke("caesuraButtonPressed", {s + 3840}), 1},
      {"marker tool", Invoke("markerButtonPressed", {s + 3840}), 1},
      {"OSC cue tool", Invoke("oscButtonPressed", {s + 3840}), 1},
  };
  for (const Opening& o : openings) {
    SCOPED_TRACE(o.name);
    o.open();
    ASSERT_TRUE(Spin([&] { return Shown().size() >= o.windows; })) << "opened " << Shown().size();
    Settle();
    for (QQuickWindow* w : Shown()) {
      SCOPED_TRACE(w->title().toStdString());
      // It opened at the size it has once laid out, with its limits alike: a window
      // manager keeps what it first saw.
      ASSERT_EQ(m_recorder.shown.count(w), 1u);
      const AtShow& first = m_recorder.shown[w];
      EXPECT_EQ(first.size, w->size());
      EXPECT_LE(first.minimum.height(), w->height());
      EXPECT_GE(first.maximum.height(), w->height());
      EXPECT_LE(first.minimum.width(), w->width());
      EXPECT_GE(first.maximum.width(), w->width());
      std::vector<std::string> problems;
      const QRectF area(0, 0, w->width(), w->height());
      const std::vector<QQuickItem*> buttons = Buttons(w);
      CollectOverflow(w->contentItem(), area, problems);
      for (const std::string& p : problems)
        ADD_FAILURE() << p << " (window " << w->width() << "x" << w->height() << ")";
      for (QQuickItem* b : buttons)
        EXPECT_TRUE(area.contains(b->mapRectToScene(b->boundingRect()))) << Describe(b);
      // The title is shown whole in the frame: the window is wide enough for it (in
      // the theme's bold face, with room for the frame's buttons).
      QFont bold = QGuiApplication::font();
      bold.setPixelSize(14);
      bold.setBold(true);
      EXPECT_GE(w->width(), QFontMetrics(bold).horizontalAdvance(w->title()) + 100)
          << "title \"" << w->title().toStdString() << "\" in a window " << w->width() << " wide";
      EXPECT_FALSE(buttons.empty()) << "no Close, OK or Cancel";
      // Neither frozen below its content by its size limits.
      EXPECT_LE(w->minimumHeight(), w->height());
      EXPECT_GE(w->maximumHeight(), w->height());
    }
    ExpectNoQmlWarnings(o.name);
    ASSERT_NO_FATAL_FAILURE(CloseAll());
  }
}

// What a window draws that a refusal must keep clear of: its shown texts (the event id's
// read-only field among them), fields and buttons, in scene coordinates, outside
// `except` (and its children).
std::vector<std::pair<QQuickItem*, QRectF>> Drawn(QQuickWindow* window, const QQuickItem* except) {
  std::vector<QQuickItem*> items;
  VisualTree(window->contentItem(), items);
  std::vector<std::pair<QQuickItem*, QRectF>> drawn;
  for (QQuickItem* item : items) {
    if (!item->isVisible() || item->opacity() == 0 || item == except || (except && except->isAncestorOf(item)))
      continue;
    const bool text = (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
                      !item->property("text").toString().isEmpty();
    if (!text && !item->inherits("QQuickTextInput") && !item->inherits("QQuickAbstractButton"))
      continue;
    const QRectF r = item->mapRectToScene(item->boundingRect());
    if (r.width() > 0 && r.height() > 0)
      drawn.emplace_back(item, r);
  }
  return drawn;
}

// A window's refusal, shown: whole, inside the window, and clear of all else it draws.
void ExpectRefusalClear(QQuickWindow* window, const std::string& step) {
  SCOPED_TRACE(step);
  auto* reason = qobject_cast<QQuickItem*>(window->findChild<QQuickItem*>("refusalText"));
  ASSERT_NE(reason, nullptr);
  ASSERT_TRUE(reason->isVisible());
  const QRectF text = reason->mapRectToScene(
      QRectF(0, 0, reason->property("contentWidth").toReal(), reason->property("contentHeight").toReal()));
  EXPECT_FALSE(reason->property("truncated").toBool()) << "the reason is cut short";
  EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(text)) << "the reason leaves the window";
  for (const auto& [item, rect] : Drawn(window, reason))
    EXPECT_FALSE(rect.intersects(text)) << "the reason is drawn over " << Describe(item);
}

// [GIVEN] every window that refuses values (the edit tools, the effect cue tools, the
// instance editor for a new instance and for one of the show, the output-path tool and
// the custom-audio window), on the screen it opens on [WHEN] it shows the
// longest reason any of them gives, and each of its sliders' value popups refuses a
// text [THEN] the window lies inside the screen, the reason lies whole inside the window,
// clear of its texts, fields and buttons, and every popup lies inside the window, clear
// of its buttons.
TEST_F(WindowFitTest, EveryRefusalAndValuePopupLiesClearOfTheWindowsTextsAndButtons) {
  std::filesystem::copy(QARN_DEMO_EFFECTS, m_system.Effects(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(Ready()) << (m_main != nullptr ? m_main->statusText().toStdString() : "no main controller");
  QMetaObject::invokeMethod(Window(), "setAdminPermission", Q_ARG(bool, true));
  const int s = Start();
  std::unique_ptr<QObject> customAudio;
  QQuickWindow* pathTool = nullptr;
  const std::vector<std::pair<const char*, std::function<void()>>> openings = {
      {"click tool", Invoke("clickButtonPressed", {s + 3840, s + 7680})},
      {"cut tool", Invoke("cutButtonPressed", {s + 3840, s + 7680})},
      {"skip tool", Invoke("skipButtonPressed", {s + 3840, s + 7680})},
      {"vamp tool", Invoke("vampButtonPressed", {s + 3840, s + 7680})},
      {"repeat tool", Invoke("repeatButtonPressed", {s + 3840, s + 7680})},
      {"transpose tool", Invoke("transposeButtonPressed", {s + 3840, s + 7680})},
      {"tempo tool", Invoke("tempoButtonPressed", {s + 3840, s + 7680})},
      {"caesura tool", Invoke("caesuraButtonPressed", {s + 3840})},
      {"marker tool", Invoke("markerButtonPressed", {s + 3840})},
      {"OSC cue tool", Invoke("oscButtonPressed", {s + 3840})},
      {"effect cue tool", Invoke("primarySFXButtonPressed", {s + 3840})},
      {"ambient cue tool", Invoke("ambientSFXButtonPressed", {s + 3840, s + 7680})},
      // The instance window opens over the manager's, whose buttons open it: a window
      // over a hidden one is not shown.
      {"instance editor",
       [&] {
         m_main->effectManager()->show();
         m_main->effectManager()->onAddSoundEffectInstanceClicked(QString());
       }},
      // An instance of the show, its event id shown under the buttons.
      {"instance editor on sfx.1",
       [&] {
         m_main->effectManager()->show();
         m_main->effectManager()->onEditSoundEffectInstanceClicked("sfx.1");
       }},
      {"output-path tool",
       [&] {
         QMetaObject::invokeMethod(Window(), "outputPathsOpened");
         QQuickWindow* paths = nullptr;
         ASSERT_TRUE(Spin([&] {
           for (QQuickWindow* w : Shown())
             paths = w->title() == "Output Paths" ? w : paths;
           return paths != nullptr && paths->isExposed();
         }));
         // "New Path", once the paths window is on screen (its tool follows it there).
         QMetaObject::invokeMethod(paths, "openCreate");
         // A window of the paths window's own, which the application's list of windows
         // leaves out.
         pathTool = paths->property("pathTool").value<QQuickWindow*>();
       }},
      {"custom audio",
       [&] {
         QQmlComponent tool(&m_engine, QUrl("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/organisms/SfxPropertyTool.qml"));
         customAudio.reset(tool.create());
         ASSERT_NE(customAudio, nullptr) << tool.errorString().toStdString();
         customAudio->setProperty("visible", true);
       }},
  };
  const QString longest = QString::fromUtf8(qt::StandaloneSFXToolController::kBadFadeOut);
  for (const auto& [name, open] : openings) {
    SCOPED_TRACE(name);
    open();
    QQuickWindow* w = pathTool;
    ASSERT_TRUE(Spin([&] {
      for (QQuickWindow* shown : Shown()) {
        if (shown->property("refusalRoom").isValid())
          w = shown;
      }
      return w != nullptr && w->isExposed();
    }));
    Settle();
    const QRectF area(0, 0, w->width(), w->height());
    // On the screen, frame and all: a popup inside the window is then inside the screen.
    const QRect screen = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << "the window at " << frame.x() << "," << frame.y() << " " << frame.width()
                                        << "x" << frame.height() << " with its frame leaves the screen's "
                                        << screen.width() << "x" << screen.height();
    w->setProperty("refusal", longest);
    Settle();
    ExpectRefusalClear(w, "its longest reason");
    w->setProperty("refusal", QString());
    const std::vector<QQuickItem*> buttons = Buttons(w);
    std::vector<QQuickItem*> items;
    VisualTree(w->contentItem(), items);
    for (QQuickItem* slider : items) {
      auto* popup = slider->property("valuePopup").value<QObject*>();
      if (popup == nullptr || !slider->isVisible())
        continue;
      SCOPED_TRACE(slider->objectName().toStdString());
      QMetaObject::invokeMethod(popup, "open");
      ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); }));
      slider->findChild<QObject*>("valueField")->setProperty("text", "x9");
      QMetaObject::invokeMethod(slider, "applyTypedValue");
      Settle();
      EXPECT_FALSE(popup->property("refusal").toString().isEmpty());
      auto* face = popup->property("background").value<QQuickItem*>();
      const QRectF r = face->mapRectToScene(face->boundingRect());
      EXPECT_TRUE(area.contains(r)) << "the popup at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                    << " leaves the window";
      for (QQuickItem* b : buttons)
        EXPECT_FALSE(b->mapRectToScene(b->boundingRect()).intersects(r)) << "the popup covers " << Describe(b);
      ExpectRefusalClear(w, "the popup's reason");
      QMetaObject::invokeMethod(popup, "close");
      ASSERT_TRUE(Spin([&] { return !popup->property("visible").toBool(); }));
      EXPECT_EQ(w->property("refusal").toString(), "") << "the popup's reason outlived it";
    }
    ExpectNoQmlWarnings(name);
    if (customAudio) {
      customAudio.reset();
    } else {
      if (pathTool != nullptr)
        pathTool->close();
      pathTool = nullptr;
      ASSERT_NO_FATAL_FAILURE(CloseAll());
    }
  }
}

// The texts of a drop-down list's first rows, read from its open popup as a user sees them.
std::vector<std::string> RowTexts(QObject* box, int rows) {
  std::vector<std::string> texts;
  auto* popup = box->property("choices").value<QObject*>();
  if (popup == nullptr)
    return texts;
  QMetaObject::invokeMethod(popup, "open");
  auto* list = popup->property("contentItem").value<QObject*>();
  const auto row = [&](int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
  };
  rows = std::min(rows, box->property("count").toInt());
  // The list opens at the current row; the first rows are read.
  const auto top = [&] {
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    return row(rows - 1) != nullptr;
  };
  if (list != nullptr && rows > 0 && Spin(top)) {
    for (int i = 0; i < rows; ++i) {
      auto* label = row(i)->property("contentItem").value<QObject*>();
      texts.push_back(label != nullptr ? label->property("text").toString().toStdString() : "(no label)");
    }
  }
  QMetaObject::invokeMethod(popup, "close");
  return texts;
}

// The drop-down list with this object name in a window's or an item's visual tree.
QObject* Box(QObject* root, const char* name) {
  std::vector<QQuickItem*> items;
  if (auto* window = qobject_cast<QQuickWindow*>(root))
    VisualTree(window->contentItem(), items);
  else if (auto* item = qobject_cast<QQuickItem*>(root))
    VisualTree(item, items);
  for (QQuickItem* o : items) {
    if (o->objectName() == QLatin1String(name) && o->property("choices").isValid())
      return o;
  }
  return nullptr;
}

TEST_F(WindowFitTest, EveryListShowsItsRowsTextWhateverModelFillsIt) {
  ASSERT_TRUE(Ready());
  const int s = Start();
  // The MIDI manager: the sources (a string list), a command's status (a model with
  // named roles), channel and note (script arrays).
  emit m_main->menu()->midiCommandsClicked();
  ASSERT_TRUE(Spin([&] { return Shown().size() == 1; })) << "shown:" << ShownTitles();
  QObject* midi = Shown().front();
  const QStringList sources = midi->property("sourceModel").toStringList();
  ASSERT_FALSE(sources.isEmpty());
  EXPECT_EQ(RowTexts(Box(midi, "sourceBox"), 1), std::vector<std::string>{sources.front().toStdString()});
  EXPECT_EQ(RowTexts(Box(midi, "statusBox"), 3),
            (std::vector<std::string>{"Note On", "Control Change", "Program Change"}));
  EXPECT_EQ(RowTexts(Box(midi, "channelBox"), 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(RowTexts(Box(midi, "noteBox"), 2), (std::vector<std::string>{"0", "1"}));
  ASSERT_NO_FATAL_FAILURE(CloseAll());

  // A tool's bars (the bar list model, its "bar" role) and beats.
  QMetaObject::invokeMethod(Window(), "cutButtonPressed", Q_ARG(int, s + 3840), Q_ARG(int, s + 7680));
  ASSERT_TRUE(Spin([&] { return Shown().size() == 1; })) << "shown:" << ShownTitles();
  QObject* tool = Shown().front();
  const std::vector<std::string> bars = RowTexts(Box(tool, "inBarInput"), 2);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], "1");
  EXPECT_EQ(bars[1], "2");
  EXPECT_EQ(RowTexts(Box(tool, "inBeatInput"), 1), std::vector<std::string>{"1"});
  ASSERT_NO_FATAL_FAILURE(CloseAll());

  // The mixer's instrument boxes (a model with named roles): every row has a name.
  auto* mixer = Window()->property("mixerControl").value<QObject*>();
  ASSERT_NE(mixer, nullptr);
  ASSERT_TRUE(Spin([&] { return Box(mixer, "instrumentBox") != nullptr; }));
  const std::vector<std::string> instruments = RowTexts(Box(mixer, "instrumentBox"), 3);
  ASSERT_EQ(instruments.size(), 3u);
  for (const std::string& name : instruments)
    EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace qarn::qt
