// The score view over a generated 300-page score (1240 x 1754 greyscale pages about
// as large as scanned ones, a plain tar),
// through the real ScoreViewController, image provider and ScoreView in a window:
// load to first page shown, page turns (next page shown and its frame drawn), and the
// resident memory the score adds, against the archive's size and four decoded pages.
// Beside it in the same run, the floors: reading the archive with bare libarchive, and
// decoding one page with a bare QImage. Figures only; nothing passes or fails on time.
//
//   score_view_bench [--pages N] [--turns N]    (offscreen or under a virtual X display)
#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/score/score_archive.h"
#include "bench/frame_wait.h"
#include "app/content/score_view_controller.h"
#include "app/content/tests/score_fixtures.h"
#include "testing/temp_dir.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Spins the event loop until `done` or 5 s; true when done.
bool Until(const std::function<bool()>& done) {
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    if (limit.elapsed() > 5000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void NextFrame(QQuickWindow& window) { qarn::bench::WaitForFrame(window); }

// The left page shows `url`, decoded and ready.
bool Showing(QObject* side, const QString& url) {
  auto* shown = side->property("shown").value<QObject*>();
  return shown != nullptr && shown->property("status").toInt() == 1 && shown->property("source").toString() == url;
}

struct Stats {
  double p50 = 0, p99 = 0, max = 0;
};
Stats Summary(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty())
    return {};
  return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 99 / 100)], values.back()};
}

}  // namespace

int main(int argc, char* argv[]) {
  int pages = 300;
  int turns = 60;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0)
      pages = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--turns") == 0)
      turns = std::max(1, std::atoi(argv[i + 1]));
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  constexpr int kWidth = 1240;
  constexpr int kHeight = 1754;

  // The score: every page drawn (staves, its number and a scan's speckle), stored as PNG
  // in a plain tar.
  qarn::test::TempDir show;
  std::vector<std::uint8_t> tar;
  {
    std::vector<qarn::test::TarMember> members;
    for (int p = 1; p <= pages; ++p) {
      members.push_back({"page-" + std::to_string(p) + ".png", qarn::test::MakePng(kWidth, kHeight, p, 0.02)});
    }
    tar = qarn::test::MakeTar(members);
    std::ofstream out(show.path() / "bench.score", std::ios::binary);
    // The reader skips the stream's first 16 bytes; a plain tar gets them added as zeros.
    out.write(reinterpret_cast<const char*>(tar.data()), static_cast<std::streamsize>(tar.size()));
  }
  const double archiveMiB = static_cast<double>(tar.size()) / (1024.0 * 1024.0);
  const double decodedPageMiB = kWidth * kHeight * 4.0 / (1024.0 * 1024.0);
  std::printf("platform %s, %d pages of %dx%d, archive %.1f MiB, one decoded page %.1f MiB (32-bit pixels)\n",
              QGuiApplication::platformName().toStdString().c_str(), pages, kWidth, kHeight, archiveMiB,
              decodedPageMiB);

  // Floors, same run: the archive through bare libarchive, and one page through QImage.
  {
    QElapsedTimer clock;
    clock.start();
    const auto bare = qarn::content::ReadScoreArchive(tar);
    const double read = Ms(clock.nsecsElapsed());
    std::vector<double> decodes;
    for (int i = 0; i < 20; ++i) {
      clock.restart();
      QImage image;
      image.loadFromData(bare.pages[static_cast<size_t>(i)].png.data(), static_cast<int>(bare.pages[static_cast<size_t>(i)].png.size()), "PNG");
      decodes.push_back(Ms(clock.nsecsElapsed()));
    }
    const Stats d = Summary(decodes);
    std::printf("baseline: archive read by the reader %.1f ms; bare QImage decode of a page p50 %.1f ms, max %.1f ms\n",
                read, d.p50, d.max);
  }
  // What the data URLs of every page would hold as text (Base64 of each page).
  std::printf("data URLs of every page would add %.1f MiB of text beside the bytes\n", archiveMiB * 4.0 / 3.0);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQuickWindow window;
  window.resize(1400, 1000);
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/ScoreView.qml"));
  auto* view = qobject_cast<QQuickItem*>(component.create());
  if (view == nullptr) {
    std::fprintf(stderr, "%s\n", component.errorString().toStdString().c_str());
    return 1;
  }
  view->setParentItem(window.contentItem());
  view->setSize(QSizeF(1400, 1000));
  window.show();
  NextFrame(window);
  QObject* left = view->findChild<QObject*>("scoreLeftPage");
  tar.clear();
  tar.shrink_to_fit();
  const double before = ResidentMiB();

  QElapsedTimer clock;
  clock.start();
  auto controller = std::make_unique<qarn::qt::ScoreViewController>(view, nullptr, show.str(), &engine);
  controller->loadScore();
  const double loadCall = Ms(clock.nsecsElapsed());
  if (controller->imageList().size() != pages || !Until([&] { return Showing(left, controller->imageList()[0]); })) {
    std::fprintf(stderr, "the score did not load\n");
    return 1;
  }
  NextFrame(window);
  const double firstPage = Ms(clock.nsecsElapsed());
  std::printf("load to first page shown:    %8.1f ms   (goal <= 300; reading the archive %.1f ms)\n", firstPage,
              loadCall);

  std::vector<double> times;
  std::vector<double> readyTimes;
  double peak = ResidentMiB();
  for (int t = 1; t <= turns && t < pages; ++t) {
    clock.restart();
    QMetaObject::invokeMethod(view, "nextPage");
    const QString url = controller->imageList()[t];
    if (!Until([&] { return Showing(left, url); })) {
      std::fprintf(stderr, "page %d never showed\n", t + 1);
      return 1;
    }
    readyTimes.push_back(Ms(clock.nsecsElapsed()));
    NextFrame(window);
    times.push_back(Ms(clock.nsecsElapsed()));
    peak = std::max(peak, ResidentMiB());
  }
  const Stats turn = Summary(times);
  const Stats ready = Summary(readyTimes);
  std::printf("page turn (%zu turns):        p50 %6.1f ms, p99 %6.1f ms, max %6.1f ms   (goal <= 50; to its frame)\n",
              times.size(), turn.p50, turn.p99, turn.max);
  std::printf("  of which decoded and swapped in: p50 %6.1f ms, p99 %6.1f ms (the rest waits for the window's frame)\n",
              ready.p50, ready.p99);
  // A jump across the score, as a page turn from the player does.
  clock.restart();
  controller->setPage(pages);
  Until([&] { return Showing(left, controller->imageList()[pages - 1]); });
  NextFrame(window);
  std::printf("jump to the last page:       %8.1f ms\n", Ms(clock.nsecsElapsed()));
  peak = std::max(peak, ResidentMiB());
  std::printf("resident memory the score adds: %.1f MiB after the turns (peak %.1f MiB); archive %.1f MiB + four "
              "decoded pages %.1f MiB = %.1f MiB\n",
              ResidentMiB() - before, peak - before, archiveMiB, 4 * decodedPageMiB, archiveMiB + 4 * decodedPageMiB);
  controller.reset();
  delete view;
  return 0;
}
