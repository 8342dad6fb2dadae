// The timeline over a 3,000-bar song (half its bars split into sixteenths by a click
// edit, 100 edits), through the real TimelineController and TimeLine view: build to
// first frame, rebuild to refreshed frame, one zoom step, the GUI-thread time of one
// playhead update, and frame intervals over playhead updates every 33 ms while playing
// and while scrolling. Beside it, in the same run: a naive view with one item per bar
// and beat line in a Repeater, and the frame intervals of a bare window whose one line
// moves on the same timer (without a display's frame clock a frame follows each update
// by the platform's own delay, so the machine sets the floor of the intervals' p99).
// The first frame after the build is split into its phases: the wait for the frame,
// polish, sync, render and swap (the software renderer draws on the GUI thread).
// Figures only; nothing passes or fails on time.
//
//   timeline_bench [--seconds N]    (run offscreen or under a virtual X display)
#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/show_manager.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/timeline_controller.h"
#include "core/content_codec.h"
#include "core/testing/builders.h"
#include "bench/timeline_song.h"
#include "bench/frame_wait.h"
#include "player_core/tests/interface_fixture.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

constexpr int kBars = 3000;

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

using qarn::bench::ThreadCpuMs;

double UntilFrame(QQuickWindow& window, QElapsedTimer& clock) { return qarn::bench::WaitForFrame(window, clock); }

// When the phases of the next frame ended, in ms from a clock's start: the update
// request taken (the frame begins), polish (items laid out), sync (the scene graph
// updated from the items), render and swap. Each stamped where it happens.
struct FramePhases {
  double request = -1, polish = -1, sync = -1, render = -1, swap = -1;
};

class UpdateRequestStamp : public QObject {
 public:
  UpdateRequestStamp(const QElapsedTimer& clock, std::atomic<qint64>& at) : m_clock(clock), m_at(at) {}
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    qint64 none = -1;
    if (event->type() == QEvent::UpdateRequest)
      m_at.compare_exchange_strong(none, m_clock.nsecsElapsed());
    return false;
  }

 private:
  const QElapsedTimer& m_clock;
  std::atomic<qint64>& m_at;
};

FramePhases NextFramePhases(QQuickWindow& window, QElapsedTimer& clock) {
  std::atomic<qint64> request{-1}, polish{-1}, sync{-1}, render{-1};
  auto stamp = [&clock](std::atomic<qint64>& at) {
    qint64 none = -1;
    at.compare_exchange_strong(none, clock.nsecsElapsed());
  };
  UpdateRequestStamp filter(clock, request);
  window.installEventFilter(&filter);
  std::vector<QMetaObject::Connection> c;
  c.push_back(QObject::connect(&window, &QQuickWindow::afterAnimating, [&] { stamp(polish); }));
  c.push_back(QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [&] { stamp(sync); },
                               Qt::DirectConnection));
  c.push_back(QObject::connect(&window, &QQuickWindow::afterRendering, &window, [&] { stamp(render); },
                               Qt::DirectConnection));
  FramePhases p;
  p.swap = UntilFrame(window, clock);
  for (auto& k : c)
    QObject::disconnect(k);
  window.removeEventFilter(&filter);
  auto ms = [](const std::atomic<qint64>& at) { return at.load() >= 0 ? Ms(at.load()) : -1.0; };
  p.request = ms(request);
  p.polish = ms(polish);
  p.sync = ms(sync);
  p.render = ms(render);
  return p;
}

void PrintPhases(const FramePhases& p, double callEnd) {
  auto span = [](double from, double to) { return from >= 0 && to >= 0 ? to - from : -1.0; };
  std::printf("  its frame: wait %.2f, polish %.2f, sync %.2f, render %.2f, swap %.2f ms\n", span(callEnd, p.request),
              span(p.request, p.polish), span(p.polish, p.sync), span(p.sync, p.render), span(p.render, p.swap));
}

struct Intervals {
  double p50 = 0, p99 = 0, max = 0;
  size_t frames = 0;
};

// Frame intervals while `tick` runs every 33 ms for `seconds`.
Intervals FrameIntervals(QQuickWindow& window, int seconds, const std::function<void(int)>& tick) {
  // The first update may move the view a long way from where the step before left it
  // (a page of new items), and that step's fades may still run: both settle before the
  // span measured, which is steady playing.
  int n = 0;
  tick(n++);
  qarn::bench::WaitForFrame(window);
  {
    QEventLoop settle;
    QTimer::singleShot(600, &settle, &QEventLoop::quit);
    settle.exec();
  }
  std::vector<double> stamps;
  QElapsedTimer clock;
  clock.start();
  auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { stamps.push_back(Ms(clock.nsecsElapsed())); });
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] { tick(n++); });
  timer.start(33);
  // The GUI thread sleeps between events, as the program's does; a loop of
  // processEvents calls would keep it busy and lose it the CPU on a loaded machine.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  timer.stop();
  QObject::disconnect(c);
  std::vector<double> d;
  for (size_t i = 1; i < stamps.size(); ++i)
    d.push_back(stamps[i] - stamps[i - 1]);
  Intervals r;
  r.frames = stamps.size();
  if (d.empty())
    return r;
  std::sort(d.begin(), d.end());
  r.p50 = d[d.size() / 2];
  r.p99 = d[std::min(d.size() - 1, d.size() * 99 / 100)];
  r.max = d.back();
  return r;
}

// The naive view: one line with its number per bar and beat, all made at once.
const char* kNaiveQml = R"(
import QtQuick
Item {
    property var positions: []
    property real viewScale: 1.0
    width: 1000; height: 220
    Repeater {
        model: positions
        Item {
            x: modelData * viewScale; height: 220; width: label.width + 4
            Rectangle { width: 1; height: parent.height; color: "#505050" }
            Text { id: label; x: 3; y: 10; text: index; font.pixelSize: 10; color: "white" }
        }
    }
}
)";

}  // namespace

int main(int argc, char* argv[]) {
  int seconds = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  using namespace qarn;

  core::SetContentCodec(nullptr);
  core::test::SongSpec shape;
  shape.bars = kBars;
  const qarn_midi::ShowData data = core::test::BuildShow(1, shape);
  CL::ChangeLog log = bench::BuildLongSongLog(data, kBars);
  player_test::ShowFolder folder;
  folder.WriteShow(data);
  folder.WriteLog(log, "show-1.2.logdata");
  auto face = std::make_shared<player_test::TestInterface>(folder.show(), folder.settings());
  auto manager = std::make_shared<ShowManager>(face);
  auto model = std::make_shared<qt::EditModel>(manager, true);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQuickWindow window;
  window.resize(1400, 300);
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimelineView.qml"));
  auto* view = qobject_cast<QQuickItem*>(component.create());
  if (view == nullptr) {
    std::fprintf(stderr, "%s\n", component.errorString().toStdString().c_str());
    return 1;
  }
  view->setParentItem(window.contentItem());
  view->setSize(QSizeF(1400, 270));
  QElapsedTimer shown;
  shown.start();
  window.show();
  const double emptyFrame = UntilFrame(window, shown);

  qt::TimelineController timeline(view, &engine, face, manager, model, false, true, true, true);
  std::printf("platform %s, %d bars\n", QGuiApplication::platformName().toStdString().c_str(), kBars);
  // The window's first frame, before any song: it prepares the regions' drawing once.
  std::printf("empty view, show to first frame: %8.2f ms\n", emptyFrame);

  QElapsedTimer clock;
  clock.start();
  double cpu = ThreadCpuMs();
  timeline.onSongLoaded("1");
  const double buildCall = Ms(clock.nsecsElapsed());
  const double buildCpu = ThreadCpuMs() - cpu;
  const FramePhases buildFrame = NextFramePhases(window, clock);
  const double build = buildFrame.swap;
  const size_t lines = timeline.barRow()->lines().size();
  std::printf("lines held as data: %zu, items alive: %zu\n", lines, timeline.barRow()->items().size());
  std::printf("build to first frame:        %8.2f ms   (goal <= 50; GUI thread in the call %.2f ms, own %.2f ms)\n",
              build, buildCall, buildCpu);
  PrintPhases(buildFrame, buildCall);

  // Where a build's time goes.
  clock.restart();
  model->reloadBarsBeats();
  const double reload = Ms(clock.nsecsElapsed());
  clock.restart();
  const TL::Timeline copy = face->GetTimeline();
  const double timelineCopy = Ms(clock.nsecsElapsed());
  clock.restart();
  timeline.barRow()->rebuild();
  const double row = Ms(clock.nsecsElapsed());
  std::printf("  parts: bars and beats %.2f ms, timeline copy %.2f ms, bar row %.2f ms\n", reload, timelineCopy, row);

  clock.restart();
  cpu = ThreadCpuMs();
  timeline.rebuildSongItems();
  const double rebuildCall = Ms(clock.nsecsElapsed());
  const double rebuildCpu = ThreadCpuMs() - cpu;
  std::printf("rebuild to refreshed frame:  %8.2f ms   (goal <= 50; GUI thread in the call %.2f ms, own %.2f ms)\n",
              UntilFrame(window, clock), rebuildCall, rebuildCpu);

  clock.restart();
  cpu = ThreadCpuMs();
  view->setProperty("viewScale", 1.6);
  const double zoomCall = Ms(clock.nsecsElapsed());
  const double zoomCpu = ThreadCpuMs() - cpu;
  std::printf("one zoom step to its frame:  %8.2f ms   (goal <= 16; GUI thread in the call %.2f ms, own %.2f ms)\n",
              UntilFrame(window, clock), zoomCall, zoomCpu);
  view->setProperty("viewScale", 1.0);
  UntilFrame(window, clock);

  constexpr int kUpdates = 20000;
  clock.restart();
  for (int i = 0; i < kUpdates; ++i) {
    timeline.setPlayheadPosition(static_cast<unsigned>(i % 20000) * 10);
  }
  std::printf("one setPlayheadPosition:     %8.4f ms   (goal <= 0.2)\n", Ms(clock.nsecsElapsed()) / kUpdates);

  // Playing: 120 beats a minute is 960 ticks a second, 32 ticks per 33 ms update.
  const Intervals playing =
      FrameIntervals(window, seconds, [&](int n) { timeline.setPlayheadPosition(static_cast<unsigned>(n) * 32 * 4); });
  std::printf("playing:   %zu frames, intervals p50 %.2f p99 %.2f max %.2f ms   (goal p99 <= 34; bare window below)\n",
              playing.frames, playing.p50, playing.p99, playing.max);
  view->setProperty("contentX", 0.0);
  const Intervals scrolling = FrameIntervals(window, seconds, [&](int n) {
    view->setProperty("contentX", n * 25.0);
    timeline.setPlayheadPosition(static_cast<unsigned>(n) * 25 * 25);
  });
  std::printf("scrolling: %zu frames, intervals p50 %.2f p99 %.2f max %.2f ms\n", scrolling.frames, scrolling.p50,
              scrolling.p99, scrolling.max);

  // The frames' baseline, in the same run and window: nothing but the playhead's line,
  // moved on the same timer.
  delete view;
  QQmlComponent bareLine(&engine);
  bareLine.setData("import QtQuick\nRectangle { width: 1; height: 270; color: \"#26A5DE\" }", QUrl());
  auto* bare = qobject_cast<QQuickItem*>(bareLine.create());
  if (bare == nullptr) {
    std::fprintf(stderr, "%s\n", bareLine.errorString().toStdString().c_str());
    return 1;
  }
  bare->setParentItem(window.contentItem());
  UntilFrame(window, clock);
  const Intervals bareWindow = FrameIntervals(window, seconds, [&](int n) { bare->setX((n * 5) % 1400); });
  std::printf("bare window, one line moved every 33 ms: %zu frames, intervals p50 %.2f p99 %.2f max %.2f ms\n",
              bareWindow.frames, bareWindow.p50, bareWindow.p99, bareWindow.max);
  std::printf("  playing's p99 over the bare window's: %+.2f ms\n", playing.p99 - bareWindow.p99);
  delete bare;

  // The baseline, in the same run: every line an item.
  QVariantList positions;
  for (const auto& line : timeline.barRow()->lines())
    positions.push_back(line.pos);
  QQmlComponent naive(&engine);
  naive.setData(kNaiveQml, QUrl());
  clock.restart();
  auto* naiveView = qobject_cast<QQuickItem*>(naive.create());
  if (naiveView == nullptr) {
    std::fprintf(stderr, "%s\n", naive.errorString().toStdString().c_str());
    return 1;
  }
  naiveView->setParentItem(window.contentItem());
  naiveView->setProperty("positions", positions);
  const double naiveBuild = UntilFrame(window, clock);
  std::printf("baseline, one item per line in a Repeater: build to first frame %8.2f ms (%.1f x the timeline)\n",
              naiveBuild, naiveBuild / build);
  delete naiveView;
  return 0;
}
