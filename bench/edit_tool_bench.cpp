// Opening an event edit tool on a 3,000-bar song (half its bars split into sixteenths by
// a click edit): from the request to the tool window's first frame, through the real cut
// tool and its window. Beside it, in the same run: building the bar list alone (the
// song's bars and beats from the player, then the model), and a bare tool window with
// no inputs filled. Medians and worst of several runs; figures only, nothing passes or
// fails on time.
//
//   edit_tool_bench [--runs N]    (run offscreen or under a virtual X display)
#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/timeline/bar_list_model.h"
#include "bench/frame_wait.h"
#include "app/timeline/cut_tool_controller.h"
#include "core/content_codec.h"
#include "core/testing/builders.h"
#include "player_core/tests/interface_fixture.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

constexpr int kBars = 3000;

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

void UntilFrame(QQuickWindow* window) {
  if (window != nullptr)
    qarn::bench::WaitForFrame(*window);
}

struct Figure {
  double median = 0, worst = 0;
};

Figure Measure(int runs, const std::function<void()>& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer clock;
    clock.start();
    once();
    times.push_back(Ms(clock.nsecsElapsed()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::max(1, std::atoi(argv[i + 1]));
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  using namespace qarn;

  core::SetContentCodec(nullptr);
  core::test::SongSpec shape;
  shape.bars = kBars;
  const qarn_midi::ShowData data = core::test::BuildShow(1, shape);
  CL::ChangeLog log = core::test::BuildChangeLog(data, false);
  // Half the bars in sixteenths (2 notated 32nds a click): 24,000 beat rows in all.
  log.GetSongLog("1").GetClicks().push_back(CL::Click(0, 4 * 480 * kBars / 2, "click.1", 2));
  player_test::ShowFolder folder;
  folder.WriteShow(data);
  folder.WriteLog(log, "show-1.2.logdata");
  auto face = std::make_shared<player_test::TestInterface>(folder.show(), folder.settings());

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  const std::string song = face->GetCurrentSongNumber();
  std::printf("platform %s, %d bars, %zu beats with the click edit\n",
              QGuiApplication::platformName().toStdString().c_str(), kBars, face->GetBarsBeats(song, true).size());

  const uint32_t bar = 4 * 480;
  const TL::BarsBeats in = face->GetBarBeatByTick(bar * 2000);
  const TL::BarsBeats out = face->GetBarBeatByTick(bar * 2100);

  // Warm the QML type cache the way the first tool of a session does.
  { qt::CutToolController warm(&engine, face, nullptr); }

  const Figure barsOnly = Measure(runs, [&] {
    const TL::TimelineSequence<TL::BarsBeats> sequence = face->GetBarsBeats(song, true);
    qt::BarListModel model(nullptr, &sequence, face->GetCurrentStartTickIndex());
  });
  const Figure bareWindow = Measure(runs, [&] {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(qt::CutToolController::kWindowUrl)));
    std::unique_ptr<QObject> window(component.create());
    auto* quick = qobject_cast<QQuickWindow*>(window.get());
    quick->setVisible(true);
    UntilFrame(quick);
  });
  const Figure openTool = Measure(runs, [&] {
    auto tool = std::make_unique<qt::CutToolController>(&engine, face, nullptr);
    tool->onCutButtonClicked(in, out);
    tool->connectToolSignals();
    UntilFrame(qobject_cast<QQuickWindow*>(tool->qmlObject()));
  });

  std::printf("bar list alone (bars and beats + model):    median %7.2f ms, worst %7.2f ms\n", barsOnly.median,
              barsOnly.worst);
  std::printf("bare cut window to its first frame:          median %7.2f ms, worst %7.2f ms\n", bareWindow.median,
              bareWindow.worst);
  std::printf("cut tool, request to visible window's frame: median %7.2f ms, worst %7.2f ms   (goal <= 100)\n",
              openTool.median, openTool.worst);
  return 0;
}
