// The timeline controller over a small built show and the real TimeLine view,
// offscreen: song loads, the playhead, click-to-seek, following suspended by edits,
// selection from the lists, read-only builds and dragging, and the virtualised row.
#include "app/timeline/timeline_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/qt_app_environment.h"
#include "app/shell/show_manager.h"
#include "app/timeline/bar_controller.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/qarn_event_controller.h"
#include "core/content_codec.h"
#include "core/events.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "core/song_data.h"
#include "core/testing/builders.h"
#include "core/timeline_items.h"
#include "player_core/tests/interface_fixture.h"

namespace qarn::qt {
namespace {

class TimelineTest : public ::testing::Test {
 protected:
  // A show of one song of `bars` 4/4 bars at 480 ticks per quarter (1920 ticks a bar).
  TimelineTest() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

  // `edit` may add events to song 1's log before it is written.
  // `shapeSongs` may change each built song (its timeline) before the show is written.
  void Open(int bars, bool everyKind = true, bool editAllowed = true,
            const std::function<void(CL::SongLog&)>& edit = {}, int songs = 1,
            const std::function<void(qarn_midi::SongData&)>& shapeSongs = {}, uint16_t ticksPerQuarter = 480) {
    core::SetContentCodec(nullptr);
    core::test::SongSpec shape;
    shape.bars = bars;
    shape.ticksPerQuarter = ticksPerQuarter;
    qarn_midi::ShowData data;
    for (int i = 1; i <= songs; ++i) {
      shape.number = std::to_string(i);
      shape.name = "Song " + std::to_string(i);
      qarn_midi::SongData song = core::test::BuildSong(shape);
      if (shapeSongs) {
        shapeSongs(song);
      }
      data.AddSong(std::move(song));
    }
    m_folder.WriteShow(data);
    CL::ChangeLog log = core::test::BuildChangeLog(data, everyKind);
    if (edit) {
      edit(log.GetSongLog("1"));
    }
    m_folder.WriteLog(log, "show-1.2.logdata");
    m_face = std::make_shared<player_test::TestInterface>(m_folder.show(), m_folder.settings());
    m_manager = std::make_shared<ShowManager>(m_face);
    m_model = std::make_shared<EditModel>(m_manager, true);

    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(1000, 300);
    QQmlComponent component(&m_engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimelineView.qml"));
    m_view = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(m_view, nullptr) << component.errorString().toStdString();
    m_view->setParentItem(m_window->contentItem());
    m_view->setSize(QSizeF(1000, 270));
    m_window->show();
    m_timeline = std::make_unique<TimelineController>(m_view, &m_engine, m_face, m_manager, m_model, false, editAllowed,
                                                      true, true);
    m_timeline->onSongLoaded("1");
  }
  ~TimelineTest() override {
    m_timeline.reset();
    delete m_view;
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  int ViewStart() const { return m_view->property("viewStart").toInt(); }
  int ViewEnd() const { return m_view->property("viewEnd").toInt(); }
  double ContentX() const { return m_view->property("contentX").toDouble(); }
  std::vector<std::string> Seeks() {
    std::vector<std::string> seeks;
    for (const std::string& call : m_face->Recorder().Calls()) {
      if (call.rfind("Seek(", 0) == 0)
        seeks.push_back(call);
    }
    return seeks;
  }

  player_test::ShowFolder m_folder;
  std::shared_ptr<player_test::TestInterface> m_face;
  std::shared_ptr<ShowManager> m_manager;
  std::shared_ptr<EditModel> m_model;
  QQmlEngine m_engine;
  std::unique_ptr<QQuickWindow> m_window;
  QQuickItem* m_view = nullptr;
  std::unique_ptr<TimelineController> m_timeline;
};

// What a line item draws beside its line: the text of its shown number (empty when
// none shows) and whether its end bar's second stroke shows. Both are children made
// only when first needed.
QString DrawnLabel(QQuickItem* view) {
  for (QQuickItem* child : view->childItems()) {
    if (child->inherits("QQuickText") && child->isVisible())
      return child->property("text").toString();
  }
  return {};
}
bool DrawsEndMark(QQuickItem* view) {
  const auto children = view->childItems();
  return std::any_of(children.begin() + 1, children.end(), [](QQuickItem* child) {
    return child->inherits("QQuickRectangle") && child->isVisible() && child->x() == 3 && child->width() == 3;
  });
}

TEST_F(TimelineTest, ASongLoadResetsTheZoomAndWidthAndDrawsOnlyWhatIsInView) {
  Open(200, false);
  const int length = 200 * 1920;
  EXPECT_EQ(m_view->property("baseWidth").toInt(), length / 25 + 200);
  m_view->setProperty("viewScale", 2.0);
  EXPECT_DOUBLE_EQ(m_timeline->viewScale(), 2.0);
  m_timeline->onSongLoaded("1");
  EXPECT_DOUBLE_EQ(m_view->property("viewScale").toDouble(), 1.0);

  // Every bar and beat below the length is a line, and the end bar stands at the length.
  const auto& lines = m_timeline->barRow()->lines();
  ASSERT_EQ(lines.size(), 200u * 4 + 1);
  // Each line's width is its label's as the font measures it (bar numbers are summed
  // from their digits' advances) and 4 pixels.
  QFont font = QGuiApplication::font();
  font.setPixelSize(10);
  const QFontMetricsF metrics(font);
  for (const BarLine& line : lines) {
    ASSERT_EQ(line.width, static_cast<int>(std::ceil(metrics.horizontalAdvance(line.label))) + 4) << line.label.toStdString();
  }
  EXPECT_TRUE(lines.back().isEnd);
  EXPECT_EQ(lines.back().pos, length / 25);
  // Items exist only around the view (910 pixels of 15,000 here).
  const size_t items = m_timeline->barRow()->items().size();
  EXPECT_GT(items, 10u);
  EXPECT_LT(items, 200u);
  for (const auto& [index, item] : m_timeline->barRow()->items()) {
    EXPECT_LE(lines[index].pos, ViewEnd() + 800) << index;
  }
  // Scrolling to the end brings the end bar's item, drawn doubled.
  m_view->setProperty("contentX", (length / 25) - 500.0);
  ASSERT_EQ(m_timeline->barRow()->items().count(lines.size() - 1), 1u);
  for (const auto& [index, item] : m_timeline->barRow()->items()) {
    auto* view = qobject_cast<QQuickItem*>(item->qmlObject());
    EXPECT_EQ(DrawsEndMark(view), index == lines.size() - 1) << index;
  }
}

// Sends one wheel step at a point of the window.
void Wheel(QQuickWindow* window, QPointF at, int angleY, Qt::KeyboardModifiers modifiers) {
  QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &event);
}


// Items are recycled as the view moves and write only what changed: an item taken over
// in the middle of a fade must still show its new line outright and whole.
TEST_F(TimelineTest, ARecycledLineItemShowsItsNewLineOutrightEvenMidFade) {
  Open(200, false);
  const auto& lines = m_timeline->barRow()->lines();
  auto itemsMatchTheirLines = [&](const char* when) {
    ASSERT_GT(m_timeline->barRow()->items().size(), 10u) << when;
    for (const auto& [index, item] : m_timeline->barRow()->items()) {
      const BarLine& line = lines[index];
      auto* view = qobject_cast<QQuickItem*>(item->qmlObject());
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->property("basePos").toInt(), line.pos) << when << " " << index;
      EXPECT_EQ(view->property("barLabel").toString(), line.label) << when << " " << index;
      EXPECT_EQ(view->property("isBar").toBool(), line.isBar) << when << " " << index;
      EXPECT_EQ(view->property("isEndBar").toBool(), line.isEnd) << when << " " << index;
      EXPECT_EQ(view->property("showLabel").toBool(), line.showLabel) << when << " " << index;
      EXPECT_EQ(view->isVisible(), line.shown) << when << " " << index;
      EXPECT_EQ(DrawnLabel(view), line.showLabel ? line.label : QString()) << when << " " << index;
      EXPECT_EQ(DrawsEndMark(view), line.isEnd) << when << " " << index;
      // The line rectangle: whole, not part way through a fade.
      QQuickItem* rule = view->childItems().value(0);
      ASSERT_NE(rule, nullptr);
      EXPECT_EQ(rule->opacity(), line.shown ? 1.0 : 0.0) << when << " " << index;
    }
  };
  // Beat lines start fading out; part way, they turn to fade back in.
  m_view->setProperty("viewScale", 0.5);
  ASSERT_TRUE(qarn::test::SpinUntil([&] {
    for (const auto& [index, item] : m_timeline->barRow()->items()) {
      QQuickItem* rule = qobject_cast<QQuickItem*>(item->qmlObject())->childItems().value(0);
      if (!lines[index].isBar && rule->opacity() > 0.2 && rule->opacity() < 0.8)
        return true;
    }
    return false;
  }));
  m_view->setProperty("viewScale", 1.0);
  // Well past the range the items were made for, and back.
  m_view->setProperty("contentX", 6000.0);
  itemsMatchTheirLines("after a jump ahead");
  m_view->setProperty("viewScale", 0.5);
  m_view->setProperty("contentX", 0.0);
  itemsMatchTheirLines("after a jump back at zoom 0.5");
}

TEST_F(TimelineTest, CtrlWheelZoomsAndBeatLinesFadeBelowZoomOne) {
  Open(40, false);
  const QPointF strip(500, 150);
  // Without Ctrl the wheel scrolls by 25 pixels (a negative step to the left, stopping
  // at 0); with it, it zooms by 1/12 per step.
  Wheel(m_window.get(), strip, 120, Qt::NoModifier);
  EXPECT_EQ(ContentX(), 25.0);
  Wheel(m_window.get(), strip, -120, Qt::NoModifier);
  Wheel(m_window.get(), strip, -120, Qt::NoModifier);
  EXPECT_EQ(ContentX(), 0.0);
  for (int i = 0; i < 6; ++i)
    Wheel(m_window.get(), strip, -120, Qt::ControlModifier);
  EXPECT_NEAR(m_view->property("viewScale").toDouble(), 0.5, 1e-9);
  EXPECT_NEAR(m_timeline->viewScale(), 0.5, 1e-9);

  auto beatItemsShown = [&](bool shown) {
    int beats = 0;
    for (const auto& [index, item] : m_timeline->barRow()->items()) {
      if (item->isBar())
        continue;
      ++beats;
      if (item->qmlObject()->property("visible").toBool() != shown)
        return false;
    }
    return beats > 0;
  };
  // The beat lines that were in view fade out over 500 ms, then hide.
  EXPECT_TRUE(qarn::test::SpinUntil([&] { return beatItemsShown(false); }));
  for (int i = 0; i < 6; ++i)
    Wheel(m_window.get(), strip, 120, Qt::ControlModifier);
  EXPECT_NEAR(m_view->property("viewScale").toDouble(), 1.0, 1e-9);
  EXPECT_TRUE(qarn::test::SpinUntil([&] { return beatItemsShown(true); }));
  // At the smallest zoom the wheel stops at the minimum.
  for (int i = 0; i < 40; ++i)
    Wheel(m_window.get(), strip, -120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(m_view->property("viewScale").toDouble(), 0.15);
}

TEST_F(TimelineTest, ThePlayheadScrollsTheViewOnlyWhenItLeavesIt) {
  Open(100);
  m_timeline->setPlayheadPosition(1000);
  QObject* playhead = m_view->property("playheadItem").value<QObject*>();
  EXPECT_EQ(playhead->property("basePos").toInt(), 40);  // (1000 − 8) / 25, rounded
  EXPECT_EQ(ContentX(), 0.0);
  const unsigned end = static_cast<unsigned>(ViewEnd()) * 25;
  m_timeline->setPlayheadPosition(end);
  EXPECT_EQ(ContentX(), 0.0);
  m_timeline->setPlayheadPosition(end + 1);
  EXPECT_EQ(ViewStart(), static_cast<int>((end + 1) / 25));
  // At zoom 2.0 the same rule holds in view units.
  m_view->setProperty("viewScale", 2.0);
  const unsigned end2 = static_cast<unsigned>(ViewEnd()) * 25;
  m_timeline->setPlayheadPosition(end2 + 1);
  EXPECT_EQ(ViewStart(), static_cast<int>((end2 + 1) / 25));
}

TEST_F(TimelineTest, AClickSeeksToTheNearestBarOrBeatWithinTheSong) {
  Open(8, false);
  int clicked = 0;
  QObject::connect(m_timeline.get(), &TimelineController::timelineClicked, [&] { ++clicked; });
  struct Case {
    int x;
    const char* seek;
  };
  // −3: a press in the band before the content counts as 0, never as a huge tick.
  for (const Case& c : std::vector<Case>{{-3, "Seek(0)"},
                                         {0, "Seek(0)"},
                                         {29, "Seek(960)"},
                                         {28, "Seek(480)"},
                                         {9, "Seek(0)"},
                                         {10, "Seek(480)"},
                                         {100000, "Seek(14880)"}}) {
    SCOPED_TRACE(c.x);
    m_face->Recorder().ClearCalls();
    m_view->metaObject()->invokeMethod(m_view, "timelineClicked", Q_ARG(int, c.x));
    EXPECT_EQ(Seeks(), std::vector<std::string>{c.seek});
  }
  EXPECT_EQ(clicked, 7);
}

// A range dragged over a click edit of sixteenths in bars 5 and 6, at every resolution:
// the view reports the ticks under the pointer, each end goes to the nearest sixteenth,
// and the tick the main window hands the tools (the view's selectionTick) is that
// sixteenth's, which the player names as that sixteenth, though the view unit it lies
// in mostly starts on an earlier tick (a sixteenth is 4.8 units at every resolution).
TEST_F(TimelineTest, ADraggedRangeKeepsTheTicksOfItsNearestBeatsAtEveryResolution) {
  for (const uint16_t resolution : {96, 120, 128, 192, 256, 384, 480, 512, 960, 1024}) {
    SCOPED_TRACE(testing::Message() << resolution << " ticks a quarter");
    const uint32_t sixteenth = resolution / 4u;
    const uint32_t bar5 = 16u * resolution;
    m_timeline.reset();
    delete m_view;
    m_view = nullptr;
    const auto sixteenths = [&](CL::SongLog& log) {
      log.GetClicks().push_back(CL::Click(bar5, bar5 + 8 * resolution, "click.1", 2));
    };
    Open(8, false, true, sixteenths, 1, {}, resolution);
    ASSERT_EQ(m_model->barsBeats->nearestTick(bar5 + sixteenth), bar5 + sixteenth);
    std::vector<std::string> wrong;
    const auto handed = [&](const char* units, const char* tick) {
      QVariant given;
      QMetaObject::invokeMethod(m_view, "selectionTick", Q_RETURN_ARG(QVariant, given),
                                Q_ARG(QVariant, m_view->property(units)), Q_ARG(QVariant, m_view->property(tick)));
      return m_face->GetBarBeatByTick(given.toUInt(), true, true).tick;
    };
    for (uint32_t k = 0; k + 3 <= 32; ++k) {
      const uint32_t in = bar5 + k * sixteenth, out = bar5 + (k + 3) * sixteenth;
      // The pointer a third of a sixteenth off each, outwards and inwards.
      const int offset = static_cast<int>(sixteenth / 3);
      for (const int sign : {1, -1}) {
        QMetaObject::invokeMethod(m_view, "rangeSelected", Q_ARG(int, static_cast<int>(in) + sign * offset),
                                  Q_ARG(int, static_cast<int>(out) - sign * offset));
        const uint32_t start = handed("selectionStart", "selectionStartTick");
        const uint32_t end = handed("selectionEnd", "selectionEndTick");
        if (start != in || end != out || m_view->property("selectionStart").toInt() != UnitsOfTick(in, m_timeline->ticksPerUnit())) {
          wrong.push_back(std::to_string(in) + "-" + std::to_string(out) + " opens at " + std::to_string(start) + "-" +
                          std::to_string(end));
        }
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " ranges open elsewhere, the first: " << wrong.front();
  }

  // A click edit of eighths over bars 16 to 19: only the lines the bar row draws take
  // an end. Where its beats are hidden (a quarter 15 pixels wide) a pointer a few pixels
  // off a bar line keeps the bar, though an eighth lies nearer; where they are drawn the
  // nearest eighth is taken.
  m_timeline.reset();
  delete m_view;
  m_view = nullptr;
  constexpr uint32_t kBar = 1920, kEighth = 240;
  constexpr uint32_t bar16 = 15 * kBar, bar18 = 17 * kBar;
  Open(20, false, true, [&](CL::SongLog& log) { log.GetClicks().push_back(CL::Click(bar16, 19 * kBar, "click.1", 4)); });
  ASSERT_EQ(m_model->barsBeats->nearestTick(bar16 + kEighth / 2 + 1), bar16 + kEighth);
  struct Case {
    double scale;
    int pressPixels, releasePixels;  // off the lines of bars 16 and 18
    int startTicks, endTicks;        // expected, off the same lines
  };
  constexpr double kQuarter15Pixels = 15.0 / (480 / 25.0);
  for (const Case& c : std::vector<Case>{{kQuarter15Pixels, 4, 4, 0, 0},
                                         {kQuarter15Pixels, -4, -4, 0, 0},
                                         {kQuarter15Pixels, 4, -4, 0, 0},
                                         {kQuarter15Pixels, 9, 9, 0, 0},
                                         {1.0, 4, 4, 0, 0},
                                         {1.0, 6, -6, kEighth, -static_cast<int>(kEighth)},
                                         {2.0, 14, 30, kEighth, 2 * kEighth}}) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.pressPixels << " and " << c.releasePixels
                                    << " pixels off");
    m_view->setProperty("viewScale", c.scale);
    const auto ticksOff = [&](uint32_t line, int pixels) {
      return static_cast<int>(line) + static_cast<int>(std::lround(pixels / c.scale * 25));
    };
    QMetaObject::invokeMethod(m_view, "rangeSelected", Q_ARG(int, ticksOff(bar16, c.pressPixels)),
                              Q_ARG(int, ticksOff(bar18, c.releasePixels)));
    EXPECT_EQ(m_view->property("selectionStartTick").toInt(), static_cast<int>(bar16) + c.startTicks);
    EXPECT_EQ(m_view->property("selectionEndTick").toInt(), static_cast<int>(bar18) + c.endTicks);
  }

  // At the lowest zooms the bar row thins out bar lines as well: a pointer on a bar
  // line that is not drawn takes the nearest one that is.
  for (const uint16_t resolution : {96, 128, 480, 1024}) {
    const uint32_t bar = 4u * resolution;
    m_timeline.reset();
    delete m_view;
    m_view = nullptr;
    Open(200, false, true, {}, 1, {}, resolution);
    for (const double scale : {0.02, 0.05, 0.1}) {
      SCOPED_TRACE(testing::Message() << resolution << " ticks a quarter, scale " << scale);
      m_view->setProperty("viewScale", scale);
      const auto& lines = m_timeline->barRow()->lines();
      std::vector<uint32_t> drawn;
      for (const BarLine& line : lines) {
        if (line.isBar && line.shown) {
          drawn.push_back(line.tick);
        }
      }
      ASSERT_LT(drawn.size(), 150u) << "the case needs bar lines thinned out";
      const auto nearestDrawn = [&](uint32_t t) {
        return *std::min_element(drawn.begin(), drawn.end(), [t](uint32_t a, uint32_t b) {
          return std::abs(static_cast<int64_t>(a) - t) < std::abs(static_cast<int64_t>(b) - t);
        });
      };
      int hiddenTried = 0;
      for (const BarLine& line : lines) {
        if (!line.isBar || line.shown || line.tick + 4 * bar > lines.back().tick) {
          continue;
        }
        ++hiddenTried;
        QMetaObject::invokeMethod(m_view, "rangeSelected", Q_ARG(int, static_cast<int>(line.tick)),
                                  Q_ARG(int, static_cast<int>(line.tick + 3 * bar)));
        ASSERT_EQ(m_view->property("selectionStartTick").toUInt(), nearestDrawn(line.tick)) << "bar at " << line.tick;
        ASSERT_EQ(m_view->property("selectionEndTick").toUInt(), nearestDrawn(line.tick + 3 * bar));
      }
      EXPECT_GT(hiddenTried, 0);
    }
  }
}

// A quarter note is drawn 19.2 view units wide (25 ticks a unit at 480 ticks a quarter)
// whatever the song's resolution: at each zoom the bar row of a 4/4 song at 96, 100, 480
// or 960 ticks a quarter is the same picture, bar for bar, with the same numbers shown;
// the playhead stands on the same pixel, a click on a bar line seeks to that bar, and a
// range dragged from bar 2 to bar 4 hands the tools exactly those bars' ticks.
TEST_F(TimelineTest, EveryResolutionDrawsAQuarterNoteAsWideWithTheSameBarNumbers) {
  struct Drawn {
    QString label;
    long x;
    bool shown, showLabel;
    bool operator==(const Drawn&) const = default;
  };
  const std::vector<double> scales{0.15, 0.3, 0.5, 1.0, 2.0};
  std::map<double, std::vector<Drawn>> ruler480;
  std::map<double, double> playhead480;
  for (const uint16_t resolution : {480, 96, 100, 960}) {
    SCOPED_TRACE(testing::Message() << resolution << " ticks a quarter");
    const uint32_t bar = 4u * resolution;
    m_timeline.reset();
    delete m_view;
    m_view = nullptr;
    // The interface before goes first: its end uninstalls the update publisher a seek needs.
    m_model.reset();
    m_manager.reset();
    m_face.reset();
    Open(12, false, true, {}, 1, {}, resolution);
    QQuickItem* strip = m_view->findChild<QQuickItem*>(QStringLiteral("timelineStrip"));
    auto* band = m_view->findChild<QQuickItem*>(QStringLiteral("selectionBand"));
    auto* playhead = m_view->property("playheadItem").value<QQuickItem*>();
    ASSERT_TRUE(strip && band && playhead);
    for (const double scale : scales) {
      SCOPED_TRACE(testing::Message() << "scale " << scale);
      m_view->setProperty("viewScale", scale);
      std::vector<Drawn> ruler;
      for (const BarLine& line : m_timeline->barRow()->lines()) {
        ruler.push_back({line.label, std::lround(line.pos * scale), line.shown, line.showLabel});
      }
      ASSERT_EQ(ruler.size(), 12u * 4 + 1);
      // A 4/4 bar is 76.8 pixels at zoom 1.
      EXPECT_NEAR(static_cast<double>(ruler[8].x - ruler[4].x), 76.8 * scale, 1.0);
      m_timeline->setPlayheadPosition(2 * bar);
      if (resolution == 480) {
        ruler480[scale] = ruler;
        playhead480[scale] = playhead->x();
      } else {
        EXPECT_TRUE(ruler == ruler480[scale]) << "bar 2 at " << ruler[4].x << " pixels, bar 3 at " << ruler[8].x
                                              << "; bar numbers shown on "
                                              << std::count_if(ruler.begin(), ruler.end(), [](const Drawn& d) {
                                                   return d.shown && d.showLabel && !d.label.isEmpty();
                                                 })
                                              << " lines, at 480 ticks a quarter on "
                                              << std::count_if(ruler480[scale].begin(), ruler480[scale].end(),
                                                               [](const Drawn& d) {
                                                                 return d.shown && d.showLabel && !d.label.isEmpty();
                                                               });
        EXPECT_EQ(playhead->x(), playhead480[scale]);
      }
      if (scale < 0.5) {
        continue;
      }
      // Where the bar lines are drawn: quarters × 19.2 units from the content's start.
      m_view->setProperty("contentX", 0.0);
      const double padding = m_view->property("paddingBeforeTimelineStart").toDouble();
      const auto barPoint = [&](int barNumber) {
        return strip->mapToScene(QPointF(padding + (barNumber - 1) * 4 * 19.2 * scale, strip->height() - 4)).toPoint();
      };
      m_face->Recorder().ClearCalls();
      QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, barPoint(3));
      EXPECT_EQ(Seeks(), std::vector<std::string>{"Seek(" + std::to_string(2 * bar) + ")"});
      QTest::mousePress(m_window.get(), Qt::LeftButton, {}, barPoint(2));
      for (int step = 1; step <= 8; ++step) {
        QTest::mouseMove(m_window.get(), barPoint(2) + (barPoint(4) - barPoint(2)) * step / 8);
      }
      QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, barPoint(4));
      ASSERT_TRUE(m_view->property("selectionActive").toBool());
      const auto handed = [&](const char* units, const char* tick) {
        QVariant given;
        QMetaObject::invokeMethod(m_view, "selectionTick", Q_RETURN_ARG(QVariant, given),
                                  Q_ARG(QVariant, m_view->property(units)), Q_ARG(QVariant, m_view->property(tick)));
        return given.toDouble();
      };
      EXPECT_EQ(handed("selectionStart", "selectionStartTick"), bar);
      EXPECT_EQ(handed("selectionEnd", "selectionEndTick"), 3.0 * bar);
      // The band spans the bars' lines.
      EXPECT_EQ(std::lround(band->x()), ruler[4].x);
      EXPECT_EQ(std::lround(band->x() + band->width()), ruler[12].x);
    }
  }
}

TEST_F(TimelineTest, TwoSuspensionsFiftyMillisecondsApartEndWithTheFirst) {
  Open(100);
  QElapsedTimer clock;
  auto waitWhileSuspended = [&] {
    while (m_timeline->viewFollowSuspended() && clock.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
  };
  // The second call must come inside the first period: when a loaded machine stalls
  // the test past it, the pair proves nothing and is made again.
  bool paired = false;
  for (int attempt = 0; attempt < 5 && !paired; ++attempt) {
    waitWhileSuspended();
    clock.start();
    m_timeline->suspendViewFollow(300);
    ASSERT_TRUE(m_timeline->viewFollowSuspended());
    // Lost while suspended.
    m_timeline->setPlayheadPosition(40000);
    EXPECT_EQ(ContentX(), 0.0);
    while (clock.elapsed() < 50)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    paired = m_timeline->viewFollowSuspended() && clock.elapsed() < 250;
  }
  ASSERT_TRUE(paired) << "the machine stalled past the period five times";
  m_timeline->suspendViewFollow(300);  // ignored: the first period stands
  const auto timers = m_timeline->findChildren<QTimer*>();
  EXPECT_EQ(std::count_if(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); }), 1);
  for (QTimer* timer : timers) {
    if (timer->isActive()) {
      EXPECT_LE(timer->remainingTime(), 270) << "the second suspension restarted the period";
    }
  }
  waitWhileSuspended();
  EXPECT_FALSE(m_timeline->viewFollowSuspended());
  // Qt's coarse timers may fire up to 5 % early.
  EXPECT_GE(clock.elapsed(), 280);
  m_timeline->setPlayheadPosition(40000);
  EXPECT_EQ(ViewStart(), 40000 / 25);
}

TEST_F(TimelineTest, AnEventChosenInTheListIsScrolledToEvenWhileFollowingIsSuspended) {
  Open(40);
  m_view->setProperty("viewScale", 2.0);
  m_timeline->suspendViewFollow(250);  // as the edit controller does on a list row
  const cmn::QarnEvent* cut = nullptr;
  for (const auto& item : m_timeline->editRegions()) {
    if (item->event() && item->event()->code() == codes::CUT)
      cut = item->event();
  }
  ASSERT_NE(cut, nullptr);
  m_timeline->selectEvent(EventInfoItem::fromEvent(*cut));
  EXPECT_EQ(ViewStart(), static_cast<int>(cut->start() / 25));
  EXPECT_DOUBLE_EQ(ContentX(), cut->start() / 25 * 2.0);
  for (const auto& item : m_timeline->editRegions()) {
    EXPECT_EQ(item->selected(), item->event() == cut);
  }
}

TEST_F(TimelineTest, AnEmptySongLogBuildsOnlyKeyTempoAndMeter) {
  Open(8, false);
  EXPECT_EQ(m_timeline->keys().size(), 1u);
  EXPECT_EQ(m_timeline->tempos().size(), 1u);
  EXPECT_EQ(m_timeline->meters().size(), 1u);
  EXPECT_TRUE(m_timeline->editRegions().empty());
  EXPECT_TRUE(m_timeline->caesuras().empty());
  EXPECT_TRUE(m_timeline->markers().empty());
  EXPECT_TRUE(m_timeline->glyphs().empty());
  EXPECT_EQ(m_timeline->tempos()[0]->qmlObject()->property("labelText").toString(), " 120.00");
  EXPECT_EQ(m_timeline->meters()[0]->qmlObject()->property("labelText").toString(), " 4/4");
  EXPECT_EQ(m_timeline->keys()[0]->qmlObject()->property("labelText").toString(), " Eb");
  // One label per row: each row is judged alone, so both stay visible.
  EXPECT_TRUE(m_timeline->tempos()[0]->qmlObject()->property("visibleLabel").toBool());
}

// Where the playhead and the song's end stand on the screen, in pixels from the strip's
// left edge.
struct OnScreen {
  double playhead;
  double songEnd;
};

// Jumping to the song's last bar shows the song's end filling the view; no scroll goes
// past it while the song is wider than the view; a zoom keeps a playhead that was in
// view where it stood on the screen (within a view unit's pixels), and near the end the
// end still fills the view.
TEST_F(TimelineTest, TheViewStopsAtTheSongsEndAndAZoomKeepsThePlayheadInView) {
  Open(40, false);  // 40 bars of 1,920 ticks: 3,072 view units
  QObject* playhead = m_view->property("playheadItem").value<QObject*>();
  auto* flick = m_view->findChild<QQuickItem*>(QStringLiteral("timelineFlickable"));
  ASSERT_NE(flick, nullptr);
  const double width = flick->width();
  auto onScreen = [&] {
    const double scale = m_view->property("viewScale").toDouble();
    return OnScreen{30 + playhead->property("basePos").toInt() * scale - ContentX(), 30 + 3072 * scale - ContentX()};
  };
  auto endFillsTheView = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_NEAR(onScreen().songEnd, width - 20, 1e-6);
  };
  // While the song is wider than the view, never more blank past its end than the end
  // bar's margin of 20 pixels; and the playhead in view.
  auto noBlankAndPlayheadShown = [&](const char* when) {
    SCOPED_TRACE(when);
    if (30 + 3072 * m_view->property("viewScale").toDouble() + 20 > width) {
      EXPECT_GE(onScreen().songEnd, width - 20 - 1e-6);
    } else {
      EXPECT_EQ(ContentX(), 0.0);
    }
    EXPECT_GE(onScreen().playhead, 0);
    EXPECT_LE(onScreen().playhead, width);
  };

  // Jump to Bar to the last bar.
  m_timeline->setPlayheadPosition(39 * 1920);
  endFillsTheView("after the jump to the last bar");
  noBlankAndPlayheadShown("after the jump to the last bar");
  // No other way of scrolling goes further either.
  for (int i = 0; i < 8; ++i)
    Wheel(m_window.get(), QPointF(500, 150), 120, Qt::NoModifier);
  endFillsTheView("after scrolling right");
  m_view->metaObject()->invokeMethod(m_view, "setViewStart", Q_ARG(int, 3072));
  endFillsTheView("after setViewStart past the end");
  m_view->setProperty("contentX", 1e6);
  endFillsTheView("after a scroll past the end");

  // Zooms with the playhead inside the view: it keeps its place on the screen (to the
  // pixel) unless the view stands at the song's start or end.
  m_view->setProperty("contentX", 0.0);
  m_timeline->setPlayheadPosition(10 * 1920);  // out of view: it scrolls to the left edge
  m_view->setProperty("contentX", ContentX() - 400);
  for (const double scale : {2.0, 3.4, 4.0, 0.5, 1.0, 0.15, 1.6}) {
    SCOPED_TRACE(scale);
    const double before = onScreen().playhead;
    m_view->setProperty("viewScale", scale);
    const double maxContentX = m_view->property("maxContentX").toDouble();
    EXPECT_LE(ContentX(), maxContentX + 1e-6);
    if (ContentX() > 0 && ContentX() < maxContentX) {
      EXPECT_NEAR(onScreen().playhead, before, 1.0);
    }
    noBlankAndPlayheadShown("a zoom");
  }
  // Near the end.
  m_timeline->setPlayheadPosition(40 * 1920 - 100);
  for (const double scale : {2.0, 0.6, 3.0}) {
    SCOPED_TRACE(scale);
    m_view->setProperty("viewScale", scale);
    noBlankAndPlayheadShown("a zoom near the end");
  }
  // The zoom buttons' animated zoom, step by step.
  m_view->metaObject()->invokeMethod(m_view, "zoomin", Q_ARG(QVariant, 0.6), Q_ARG(QVariant, true));
  EXPECT_TRUE(qarn::test::SpinUntil([&] { return m_view->property("viewScale").toDouble() == 3.6; }));
  noBlankAndPlayheadShown("after the animated zoom");
}

// A song narrower than the view never scrolls.
TEST_F(TimelineTest, ASongNarrowerThanTheViewNeverScrolls) {
  Open(8, false);  // 614 view units in 910 pixels
  m_timeline->setPlayheadPosition(7 * 1920);
  EXPECT_EQ(ContentX(), 0.0);
  Wheel(m_window.get(), QPointF(500, 150), -120, Qt::NoModifier);
  EXPECT_EQ(ContentX(), 0.0);
}

// A selection drawn on the strip goes with a song load: another song, or the same song
// reloaded when another change log is loaded.
TEST_F(TimelineTest, ASongLoadClearsTheSelection) {
  Open(40, false, true, {}, 2);
  auto* band = m_view->findChild<QQuickItem*>(QStringLiteral("selectionBand"));
  ASSERT_NE(band, nullptr);
  for (const char* song : {"2", "2", "1"}) {
    SCOPED_TRACE(song);
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(400, 235));
    QTest::mouseMove(m_window.get(), QPoint(500, 235));
    QTest::mouseMove(m_window.get(), QPoint(600, 235));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(600, 235));
    ASSERT_TRUE(m_view->property("selectionActive").toBool());
    ASSERT_TRUE(band->isVisible());
    m_timeline->onSongLoaded(song);
    EXPECT_FALSE(m_view->property("selectionActive").toBool());
    EXPECT_FALSE(m_view->property("selecting").toBool());
    EXPECT_EQ(m_view->property("selectionStart").toInt(), m_view->property("selectionEnd").toInt());
    EXPECT_FALSE(band->isVisible());
  }
}

// Drags an item's view by dx pixels with the mouse.
void DragBy(QQuickWindow* window, QQuickItem* item, int dx) {
  const QPoint from = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  for (int step = 1; step <= 8; ++step) {
    QTest::mouseMove(window, from + QPoint(dx * step / 8, 0));
  }
  QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(dx, 0));
}


// [GIVEN] a caesura added on the bar line where a region starts [THEN] its glyph is drawn
// over every region it overlaps: equal stacking left it to the order the items were made
// in, and a region made after it covered the glyph from the bar line on.
// A 105 % tempo scale over bars 1-17 and a 90 % one over 13-17 in one row: each is drawn
// in a lane of its own, whole, and a click on each picks it; a region that overlaps
// nothing keeps the row's full height.
TEST_F(TimelineTest, OverlappingEditsStandInLanesAndEachCanBePicked) {
  constexpr uint32_t kBar = 1920;
  Open(20, false, true, [&](CL::SongLog& log) {
    log.GetTempoScales().push_back(CL::TempoScale(0, 16 * kBar, "D-1", 1.05));
    log.GetTempoScales().push_back(CL::TempoScale(12 * kBar, 16 * kBar, "D-2", 0.9));
    log.GetTranspositions().push_back(CL::Transpose(2 * kBar, 4 * kBar, "C-1", 2));
    log.GetTranspositions().push_back(CL::Transpose(4 * kBar, 6 * kBar, "C-2", -2));
  });
  std::vector<const cmn::QarnEvent*> chosen;
  QObject::connect(m_timeline.get(), &TimelineController::EditSelectedSignal,
                   [&](const cmn::QarnEvent* e) { chosen.push_back(e); });
  for (double scale : {0.2, 0.5}) {
    SCOPED_TRACE(scale);
    m_view->setProperty("viewScale", scale);
    std::map<std::string, QQuickItem*> drawn;
    for (const auto& region : m_timeline->editRegions())
      drawn[region->event()->EventId()] = qobject_cast<QQuickItem*>(region->qmlObject());
    ASSERT_EQ(drawn.size(), 4u);
    const auto rect = [](QQuickItem* i) { return QRectF(i->x(), i->y(), i->width(), i->height()); };
    QQuickItem* wide = drawn["D-1"];
    QQuickItem* late = drawn["D-2"];
    const double rowHeight = wide->parentItem()->height();
    EXPECT_FALSE(rect(wide).intersects(rect(late)));
    EXPECT_DOUBLE_EQ(wide->height(), rowHeight / 2);
    EXPECT_DOUBLE_EQ(late->height(), rowHeight / 2);
    // Touching transpositions do not overlap: each has the row.
    EXPECT_DOUBLE_EQ(drawn["C-1"]->height(), drawn["C-1"]->parentItem()->height());
    EXPECT_DOUBLE_EQ(drawn["C-2"]->y(), 0.0);
    chosen.clear();
    for (QQuickItem* item : {late, wide}) {
      // Their middles: the tempo's label stands over the row's start.
      const QPointF inside(item->width() / 2, item->height() / 2);
      QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(inside).toPoint());
    }
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->EventId(), "D-2");
    EXPECT_EQ(chosen[1]->EventId(), "D-1");
  }
}

TEST_F(TimelineTest, ANewCaesuraIsDrawnOverTheRegionsItOverlaps) {
  Open(8);
  // The built log's repeat starts at bar 3 (tick 3840).
  CL::Caesura caesura(3840, "caesura.9", 0);
  m_face->GetChangeLogEditor()->AddEvent(caesura);
  m_timeline->buildSongItems(false);
  for (double scale : {1.0, 0.3, 4.0}) {
    SCOPED_TRACE(scale);
    m_view->setProperty("viewScale", scale);
    QQuickItem* glyph = nullptr;
    for (const auto& item : m_timeline->caesuras()) {
      if (item->event()->abs_time() == 3840)
        glyph = qobject_cast<QQuickItem*>(item->qmlObject());
    }
    ASSERT_NE(glyph, nullptr);
    const QRectF drawn(glyph->x(), glyph->y(), glyph->width(), glyph->height());
    int overlapped = 0;
    for (const auto& region : m_timeline->editRegions()) {
      auto* view = qobject_cast<QQuickItem*>(region->qmlObject());
      if (view == nullptr || view->parentItem() != glyph->parentItem() ||
          !QRectF(view->x(), view->y(), view->width(), view->height()).intersects(drawn))
        continue;
      ++overlapped;
      EXPECT_GT(glyph->z(), view->z()) << "region at x " << view->x();
    }
    EXPECT_GE(overlapped, 1);
  }
}

TEST_F(TimelineTest, ADraggedGlyphReportsThePointWhereItWasDropped) {
  Open(8);
  std::vector<std::tuple<int, int>> dragged;
  QObject::connect(m_timeline.get(), &TimelineController::EditDraggedSignal,
                   [&](const cmn::QarnEvent*, int start, int end, bool, bool) { dragged.emplace_back(start, end); });
  ASSERT_FALSE(m_timeline->glyphs().empty());
  QarnEventController& glyph = *m_timeline->glyphs().front();
  const uint32_t tick = glyph.event()->abs_time();
  auto* item = qobject_cast<QQuickItem*>(glyph.qmlObject());
  const double xBefore = item->x();
  DragBy(m_window.get(), item, 40);
  ASSERT_EQ(dragged.size(), 1u);
  // The glyph follows the pointer from the press, not from where the drag threshold was
  // crossed. Start and end are the same point: the bar or beat nearest to the glyph's
  // tick moved by 40 pixels (1,000 ticks), not to its left edge 10 pixels before it.
  EXPECT_DOUBLE_EQ(item->x() - xBefore, 40.0);
  const int landed = static_cast<int>(m_model->barsBeats->nearestTick(tick + 1000));
  EXPECT_EQ(landed % 480, 0);
  EXPECT_EQ(dragged[0], std::make_tuple(landed, landed));
  // Following pauses for 100 ms after a drag.
  EXPECT_TRUE(m_timeline->viewFollowSuspended());
}

TEST_F(TimelineTest, AReadOnlyBuildMakesItemsThatCannotBeDragged) {
  Open(8, true, false);
  int dragged = 0;
  int selected = 0;
  QObject::connect(m_timeline.get(), &TimelineController::EditDraggedSignal, [&] { ++dragged; });
  QObject::connect(m_timeline.get(), &TimelineController::EditSelectedSignal, [&] { ++selected; });
  for (const auto* list : {&m_timeline->editRegions(), &m_timeline->markers(), &m_timeline->glyphs()}) {
    for (const auto& item : *list) {
      EXPECT_FALSE(item->qmlObject()->property("editable").toBool());
      auto* view = qobject_cast<QQuickItem*>(item->qmlObject());
      const double x = view->x();
      DragBy(m_window.get(), view, 30);
      EXPECT_DOUBLE_EQ(view->x(), x);
    }
  }
  EXPECT_EQ(dragged, 0);
  // Regions still report clicks; markers and glyphs do not.
  QTest::mouseClick(
      m_window.get(), Qt::LeftButton, {},
      qobject_cast<QQuickItem*>(m_timeline->editRegions().front()->qmlObject())->mapToScene(QPointF(3, 3)).toPoint());
  EXPECT_GE(selected, 1);
}

// The item of an event, if it has one now.
QarnEventController* ItemOf(const std::vector<std::unique_ptr<QarnEventController>>& list,
                            const cmn::QarnEvent* event) {
  for (const auto& item : list) {
    if (item->event() == event)
      return item.get();
  }
  return nullptr;
}

// Pairs of markers "Cue" at gaps of 20 to 80 view units, each pair 400 units from the
// next: wherever the view stands, the markers near it have items, the others none,
// and a label shrinks to a diamond exactly when its item would run into the next.
TEST_F(TimelineTest, MarkerItemsExistOnlyNearTheViewAndThinAsTheirItemsMeasure) {
  constexpr int kFirstGap = 20, kLastGap = 80, kPairSpan = 400;
  Open(400, false, true, [](CL::SongLog& log) {
    for (int gap = kFirstGap; gap <= kLastGap; ++gap) {
      const uint32_t at = static_cast<uint32_t>((gap - kFirstGap) * kPairSpan + 100) * 25;
      log.GetMarkers().push_back(CL::Marker(at, "Cue", "marker.a" + std::to_string(gap)));
      log.GetMarkers().push_back(CL::Marker(at + gap * 25, "Cue", "marker.b" + std::to_string(gap)));
    }
  });
  const int pairs = kLastGap - kFirstGap + 1;
  int hidden = 0, shown = 0;
  auto check = [&](const char* when) {
    std::vector<QQuickItem*> items;
    for (const auto& item : m_timeline->markers())
      items.push_back(qobject_cast<QQuickItem*>(item->qmlObject()));
    ASSERT_FALSE(items.empty()) << when;
    ASSERT_LT(items.size(), 12u) << when;  // of 122
    std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
    const double left = ContentX() - 240, right = ContentX() + m_view->width() + 240;
    for (QQuickItem* item : items) {
      EXPECT_TRUE(item->isVisible()) << when;
      EXPECT_GE(item->x() + item->width(), left - 30) << when;
      EXPECT_LE(item->x(), right + 30) << when;
    }
    for (size_t i = 0; i + 1 < items.size(); ++i) {
      const long end = std::lround(items[i]->x()) + std::lround(items[i]->width());
      const bool fits = end + 10 < std::lround(items[i + 1]->x());
      EXPECT_EQ(items[i]->property("visibleLabel").toBool(), fits) << when << " at " << items[i]->x();
      ++(fits ? shown : hidden);
    }
  };
  check("at the start");
  for (int pair = 1; pair < pairs; pair += 3) {
    m_view->setProperty("contentX", pair * kPairSpan - 50.0);
    check("scrolled");
  }
  // Both sides of the threshold were seen.
  EXPECT_GT(hidden, 3);
  EXPECT_GT(shown, 3);
  // At zoom 2.0 the gaps double: labels that were diamonds come back.
  m_view->setProperty("contentX", 0.0);
  m_view->setProperty("viewScale", 2.0);
  check("at zoom 2.0");
}

// The labelled items of a row alive now, left to right.
std::vector<QQuickItem*> RowItems(const std::vector<std::unique_ptr<QarnEventController>>& list) {
  std::vector<QQuickItem*> items;
  for (const auto& item : list)
    items.push_back(qobject_cast<QQuickItem*>(item->qmlObject()));
  std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->x() + a->property("labelOffset").toInt() < b->x() + b->property("labelOffset").toInt();
  });
  return items;
}

// Where a labelled item's text (or diamond) begins and ends, in the row's pixels.
double LabelLeft(QQuickItem* item) { return item->x() + item->property("labelOffset").toInt(); }
double LabelRight(QQuickItem* item) { return item->x() + item->width(); }

// Tempo changes in the last bar and between the first and last change of a bar are
// drawn too, each with its tempo; where labels would run into each other they shrink
// to diamonds, never overlapping, and a zoom shows every one of them.
TEST_F(TimelineTest, EveryTempoChangeIsDrawnAndCrowdedOnesReadOnZoom) {
  Open(8, false, true, {}, 1, [](qarn_midi::SongData& song) {
    auto& tempos = song.GetTimeline().GetTempos();
    tempos = TL::TimelineSequence<TL::Tempo>();
    for (const auto& [tick, bpm] : std::vector<std::pair<uint32_t, double>>{
             {0, 120}, {3840, 100}, {4320, 90}, {4800, 80}, {11520, 84}, {13440, 72}}) {
      tempos.push_back(TL::Tempo::FromBpm(tick, bpm));
    }
  });
  const std::vector<QString> expected = {" 120.00", " 100.00", " 90.00", " 80.00", " 84.00", " 72.00"};
  auto labels = [&] {
    std::vector<QString> texts;
    for (QQuickItem* item : RowItems(m_timeline->tempos()))
      texts.push_back(item->property("labelText").toString());
    return texts;
  };
  EXPECT_EQ(labels(), expected);
  // At zoom 1 the three changes of bar 3 lie 19 pixels apart: diamonds, none on another.
  std::vector<QQuickItem*> items = RowItems(m_timeline->tempos());
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i]->property("visibleLabel").toBool()) {
      EXPECT_LT(LabelRight(items[i]), LabelLeft(items[i + 1])) << i;
    } else {
      EXPECT_GE(LabelLeft(items[i + 1]) - LabelLeft(items[i]), 8) << i;
    }
  }
  EXPECT_FALSE(items[1]->property("visibleLabel").toBool());
  // At zoom 5 every label shows, wherever the view stands; together they are all.
  m_view->setProperty("viewScale", 5.0);
  std::set<QString> seen;
  for (double x : {0.0, 900.0, 1800.0, 2700.0}) {
    m_view->setProperty("contentX", x);
    items = RowItems(m_timeline->tempos());
    for (size_t i = 0; i < items.size(); ++i) {
      seen.insert(items[i]->property("labelText").toString());
      EXPECT_TRUE(items[i]->property("visibleLabel").toBool()) << x << " " << i;
      if (i + 1 < items.size()) {
        EXPECT_LT(LabelRight(items[i]), LabelLeft(items[i + 1])) << x << " " << i;
      }
    }
  }
  EXPECT_EQ(seen, std::set<QString>(expected.begin(), expected.end()));
}

// Two markers at one tick (and a third a tick later) stand side by side, each with its
// own label; with a marker close behind them they are three diamonds side by side; each
// item can still be chosen.
TEST_F(TimelineTest, MarkersAtOnePositionStandSideBySide) {
  Open(40, false, true, [](CL::SongLog& log) {
    log.GetMarkers().push_back(CL::Marker(3840, "Verse", "marker.verse"));
    log.GetMarkers().push_back(CL::Marker(3840, "Tag", "marker.tag"));
    log.GetMarkers().push_back(CL::Marker(3841, "Vamp", "marker.vamp"));
    log.GetMarkers().push_back(CL::Marker(30000, "Bridge", "marker.bridge"));
    log.GetMarkers().push_back(CL::Marker(30000 + 25 * 40, "Coda", "marker.coda"));
  });
  std::vector<QQuickItem*> items = RowItems(m_timeline->markers());
  ASSERT_EQ(items.size(), 3u);  // the two far ones are beyond the view
  std::vector<QString> texts;
  for (QQuickItem* item : items) {
    EXPECT_TRUE(item->property("visibleLabel").toBool());
    texts.push_back(item->property("labelText").toString());
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<QString>{" Tag", " Vamp", " Verse"}));
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    EXPECT_DOUBLE_EQ(items[i]->x(), items[i + 1]->x());
    EXPECT_LE(LabelRight(items[i]), LabelLeft(items[i + 1]));
  }
  // A click on each label chooses that marker.
  std::vector<const cmn::QarnEvent*> chosen;
  QObject::connect(m_timeline.get(), &TimelineController::EditSelectedSignal,
                   [&](const cmn::QarnEvent* e) { chosen.push_back(e); });
  for (QQuickItem* item : items) {
    const QPointF inside((LabelLeft(item) + LabelRight(item)) / 2 - item->x(), 8);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(inside).toPoint());
  }
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_NE(chosen[0], chosen[1]);
  EXPECT_NE(chosen[1], chosen[2]);
  EXPECT_NE(chosen[0], chosen[2]);

  // The pair 40 units apart: at zoom 0.3 "Bridge" runs into "Coda"; at zoom 0.03 so do
  // the three at one spot, which become diamonds side by side.
  m_view->setProperty("viewScale", 0.03);
  items = RowItems(m_timeline->markers());
  std::vector<QQuickItem*> near;
  for (QQuickItem* item : items) {
    if (item->x() < 20)
      near.push_back(item);
  }
  ASSERT_EQ(near.size(), 3u);
  for (size_t i = 0; i + 1 < near.size(); ++i) {
    EXPECT_FALSE(near[i]->property("visibleLabel").toBool());
    EXPECT_GE(LabelLeft(near[i + 1]) - LabelLeft(near[i]), 8);
  }
}

// [GIVEN] "Opening" on bar 2 and "Verse" a bar later [WHEN] a second marker is added on
// "Opening"'s tick [THEN] "Opening" keeps its name wherever it alone fits, the new one
// stands after it (named where it fits, else a diamond), and no mark runs into the next.
TEST_F(TimelineTest, ASecondMarkerOnATickLeavesTheFirstNamed) {
  Open(40, false, true, [](CL::SongLog& log) {
    log.GetMarkers().push_back(CL::Marker(1920, "Opening", "marker.1"));
    log.GetMarkers().push_back(CL::Marker(3840, "Verse", "marker.2"));
  });
  m_face->GetChangeLogEditor()->AddEvent(CL::Marker(1920, "Prologue and Overture", ""));
  m_timeline->buildSongItems(false);
  for (double scale : {1.0, 1.5, 2.0, 4.0, 0.5}) {
    SCOPED_TRACE(scale);
    m_view->setProperty("viewScale", scale);
    const std::vector<QQuickItem*> items = RowItems(m_timeline->markers());
    std::vector<QString> texts;
    for (QQuickItem* item : items)
      texts.push_back(item->property("labelText").toString());
    ASSERT_EQ(texts, (std::vector<QString>{" Opening", " Prologue and Overture", " Verse"}));
    // "Opening" alone fits before "Verse" from zoom 1 on.
    EXPECT_EQ(items[0]->property("visibleLabel").toBool(), scale >= 1.0);
    EXPECT_TRUE(items[2]->property("visibleLabel").toBool());
    // A diamond after the name: its line back to the position never strikes the name.
    if (items[0]->property("visibleLabel").toBool() && !items[1]->property("visibleLabel").toBool()) {
      auto* leader = items[1]->findChild<QQuickItem*>(QStringLiteral("leader"));
      ASSERT_NE(leader, nullptr);
      QFont font = QGuiApplication::font();
      font.setPixelSize(10);
      EXPECT_GE(leader->mapToItem(items[0], QPointF(0, 0)).x(), QFontMetricsF(font).horizontalAdvance(" Opening"));
    }
    for (size_t i = 0; i + 1 < items.size(); ++i) {
      if (items[i]->property("visibleLabel").toBool()) {
        EXPECT_LT(LabelRight(items[i]), LabelLeft(items[i + 1])) << i;
      } else {
        EXPECT_GE(LabelLeft(items[i + 1]) - LabelLeft(items[i]), 8) << i;
      }
    }
  }
  // Both stay in the log, one after the other, and in the marker list's rows.
  const auto& markers = m_face->GetSongLog()->GetMarkers();
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].value(), "Opening");
  EXPECT_EQ(markers[1].value(), "Prologue and Overture");
  EXPECT_EQ(m_model->loadMarkers().size(), 3u);
}

// [GIVEN] a song opening with a one-beat pickup (1/4, then 4/4 from bar 2) [THEN] "4/4"
// never stands named where bar 2's number is not drawn (it would read as bar 1's
// meter), and at the opening zoom bar 2's number is drawn, clear of bar 1's.
TEST_F(TimelineTest, APickupsMeterNeverReadsAsTheNextBarsOne) {
  Open(8, false, true, {}, 1, [](qarn_midi::SongData& song) {
    TL::Timeline& timeline = song.GetTimeline();
    TL::TimelineSequence<TL::Meter> meters;
    meters.push_back(TL::Meter(0, 1, 4));
    meters.push_back(TL::Meter(480, 4, 4));
    timeline.SetMeters(meters);
    TL::TimelineSequence<TL::BarsBeats> bars;
    bars.push_back(TL::BarsBeats(0, "1", 1));
    for (uint32_t beat = 0; beat < 7 * 4; ++beat)
      bars.push_back(TL::BarsBeats(480 + beat * 480, std::to_string(2 + beat / 4), static_cast<int32_t>(beat % 4 + 1)));
    timeline.SetBarsBeats(bars);
  });
  const auto& lines = m_timeline->barRow()->lines();
  const auto bar2 =
      std::find_if(lines.begin(), lines.end(), [](const BarLine& l) { return l.isBar && l.label == "2"; });
  ASSERT_NE(bar2, lines.end());
  ASSERT_EQ(bar2->tick, 480u);
  for (double scale : {1.0, 0.5, 0.7, 0.8, 0.9, 1.1, 1.2, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    m_view->setProperty("viewScale", scale);
    const bool bar2Drawn = bar2->shown && bar2->showLabel;
    if (scale == 1.0) {
      EXPECT_TRUE(bar2Drawn) << "bar 2's number is left out at the opening zoom";
    }
    const std::vector<QQuickItem*> meters = RowItems(m_timeline->meters());
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0]->property("labelText").toString(), " 1/4");
    EXPECT_EQ(meters[1]->property("labelText").toString(), " 4/4");
    if (meters[1]->property("visibleLabel").toBool()) {
      EXPECT_TRUE(bar2Drawn) << "\"4/4\" stands beside bar 1 with no bar 2 drawn";
    }
  }
}

// Thousands of markers a few ticks apart: only those that can be told apart at the
// zoom get items, so a song crowded with markers builds no more items than the view
// has room for, and a zoom parts them.
TEST_F(TimelineTest, MarkersCrowdingOneSpotMakeFewItems) {
  constexpr int kMarkers = 20000;
  Open(40, false, true, [](CL::SongLog& log) {
    for (int i = 0; i < kMarkers; ++i)
      log.GetMarkers().push_back(CL::Marker(static_cast<uint32_t>(i) * 3, "M", "marker." + std::to_string(i)));
  });
  auto check = [&](const char* when) {
    const std::vector<QQuickItem*> items = RowItems(m_timeline->markers());
    ASSERT_FALSE(items.empty()) << when;
    // The view and its margins, one diamond every 4 pixels at most.
    EXPECT_LT(items.size(), static_cast<size_t>((m_view->width() + 2 * 240) / 4 + 2)) << when;
    for (size_t i = 0; i + 1 < items.size(); ++i)
      EXPECT_GE(LabelLeft(items[i + 1]) - LabelLeft(items[i]), 4) << when << " " << i;
  };
  check("at zoom 1");
  m_view->setProperty("viewScale", 8.0);
  check("at zoom 8");
}

// An event chosen in the list far outside the view: the view scrolls to it and its
// item, made there, shows it selected; it stays selected when it scrolls out and back.
TEST_F(TimelineTest, AnEventSelectedOutsideTheViewIsShownSelectedAndStaysSo) {
  Open(400, true, true, [](CL::SongLog& log) {
    log.GetVamps().push_back(CL::Vamp(300 * 1920, 301 * 1920, "vamp.far", 2));
  });
  const CL::SongLog* log = m_face->GetSongLog();
  ASSERT_NE(log, nullptr);
  const cmn::QarnEvent* far = nullptr;
  for (const auto& vamp : log->GetVamps()) {
    if (vamp.start() == 300u * 1920)
      far = &vamp;
  }
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(ItemOf(m_timeline->editRegions(), far), nullptr);
  const size_t nearItems = m_timeline->editRegions().size();
  ASSERT_GT(nearItems, 0u);

  m_timeline->suspendViewFollow(250);
  m_timeline->selectEvent(EventInfoItem::fromEvent(*far));
  EXPECT_EQ(ViewStart(), static_cast<int>(far->start() / 25));
  QarnEventController* item = ItemOf(m_timeline->editRegions(), far);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->selected());
  EXPECT_TRUE(item->qmlObject()->property("selected").toBool());
  // The items of the song's start went with the scroll.
  EXPECT_EQ(m_timeline->editRegions().size(), 1u);

  m_view->setProperty("contentX", 0.0);
  EXPECT_EQ(ItemOf(m_timeline->editRegions(), far), nullptr);
  EXPECT_EQ(m_timeline->editRegions().size(), nearItems);
  for (const auto& near : m_timeline->editRegions())
    EXPECT_FALSE(near->qmlObject()->property("selected").toBool());
  m_view->setProperty("contentX", far->start() / 25.0 - 100);
  item = ItemOf(m_timeline->editRegions(), far);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->qmlObject()->property("selected").toBool());
  // A zoom keeps it too.
  m_view->setProperty("viewScale", 0.5);
  m_view->setProperty("contentX", far->start() / 25.0 * 0.5 - 100);
  item = ItemOf(m_timeline->editRegions(), far);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->qmlObject()->property("selected").toBool());

  // A click on an item near the start selects that one instead; back at the far one, it
  // is no longer selected.
  m_view->setProperty("viewScale", 1.0);
  m_view->setProperty("contentX", 0.0);
  const cmn::QarnEvent* clicked = nullptr;
  QObject::connect(m_timeline.get(), &TimelineController::EditSelectedSignal,
                   [&](const cmn::QarnEvent* e) { clicked = e; });
  QarnEventController& first = *m_timeline->editRegions().front();
  QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                    qobject_cast<QQuickItem*>(first.qmlObject())->mapToScene(QPointF(3, 3)).toPoint());
  ASSERT_EQ(clicked, first.event());
  EXPECT_TRUE(first.qmlObject()->property("selected").toBool());
  m_view->setProperty("contentX", far->start() / 25.0 - 100);
  item = ItemOf(m_timeline->editRegions(), far);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->qmlObject()->property("selected").toBool());
}

TEST(EditModel, PublishesSelectionChangesOnlyAndTheUnsharedFlagAtConstruction) {
  player_test::ShowFolder folder;
  core::SetContentCodec(nullptr);
  const qarn_midi::ShowData data = core::test::BuildShow(1);
  folder.WriteShow(data);
  folder.WriteLog(core::test::BuildChangeLog(data), "show-1.2.logdata");
  auto face = std::make_shared<player_test::TestInterface>(folder.show(), folder.settings());
  auto manager = std::make_shared<ShowManager>(face);
  int selections = 0;
  std::vector<bool> upload;
  const int target = 0;
  notify::callbackDispatcher.AddCallback(&target, notify::names::editModelUpdatedSelectedQarnEvent,
                                         [&] { ++selections; });
  notify::callbackDispatcher.AddCallback(&target, notify::names::editModelChangeLogNeedsUpload,
                                         [&](const bool& v) { upload.push_back(v); });
  EditModel model(manager, false);
  EXPECT_EQ(upload, std::vector<bool>{true});  // version 1.2
  model.panelEvents = face->GetChangeLogPanelEvents();
  ASSERT_FALSE(model.panelEvents.empty());
  CL::Osc osc(10, "osc.9", CL::OscProperties("/x", "net.1"));
  cmn::QarnEvent* first = model.panelEvents.front().get();

  model.selectEvent(first);
  model.selectEvent(first);  // the same: nothing
  EXPECT_EQ(selections, 1);
  model.selectEvent(&osc);  // not selectable (OSC off, not a panel event): clears
  EXPECT_EQ(model.selectedEvent, nullptr);
  EXPECT_EQ(selections, 2);
  model.selectEvent(&osc);  // nothing selected, nothing to publish
  EXPECT_EQ(selections, 2);
  notify::callbackDispatcher.RemoveCallbacksForTarget(&target);
}

// Until a controller sets the view's unit (0), every tick is in unit 0: nothing divides
// by the unset unit, so a selection set that early is not an endless unit.
TEST(TimelineView, BeforeItsUnitIsSetEveryTickIsInUnitZero) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimelineView.qml"));
  std::unique_ptr<QObject> view(component.create());
  ASSERT_NE(view, nullptr) << component.errorString().toStdString();
  ASSERT_EQ(view->property("ticksPerUnit").toDouble(), 0.0);
  const auto unitsOf = [&](int tick) {
    QVariant units;
    QMetaObject::invokeMethod(view.get(), "unitsOf", Q_RETURN_ARG(QVariant, units), Q_ARG(QVariant, tick));
    return units.toDouble();
  };
  EXPECT_EQ(unitsOf(0), 0.0);
  EXPECT_EQ(unitsOf(960), 0.0);
  view->setProperty("ticksPerUnit", 25.0);
  EXPECT_EQ(unitsOf(960), 38.0);
}

}  // namespace
}  // namespace qarn::qt
