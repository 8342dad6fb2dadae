// Editing the 3,000-bar song of the timeline benchmark through the real edit controller,
// edit panel and timeline view: delete, undo and a drag, each from the request to the
// refreshed frame (the player takes the edited log, the lists and the timeline are
// rebuilt). Beside it, in the same run, the bare editor doing the same change and the
// player's reload without any view, and the timeline's own rebuild to its frame. Each
// figure has the GUI thread's own processor time beside it (the machine may be busy).
// Figures only; nothing passes or fails on time.
//
//   timeline_edit_bench [--repeats N]    (run offscreen or under a virtual X display)
#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/show_manager.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/timeline_controller.h"
#include "bench/timeline_song.h"
#include "core/codes.h"
#include "core/content_codec.h"
#include "core/editor.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "bench/frame_wait.h"
#include "player_core/tests/interface_fixture.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

constexpr int kBars = 3000;

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

using qarn::bench::ThreadCpuMs;

double UntilFrame(QQuickWindow& window, QElapsedTimer& clock) { return qarn::bench::WaitForFrame(window, clock); }

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double at(double fraction) const {
    std::vector<double> v = values;
    if (v.empty())
      return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(fraction * static_cast<double>(v.size())))];
  }
  void print(const char* name, const char* goal) const {
    std::printf("%-34s p50 %8.2f  p99 %8.2f  max %8.2f ms  %s\n", name, at(0.5), at(0.99), at(1.0), goal);
  }
};

// Wall time and the GUI thread's own time of the same steps.
struct Timed {
  Figures wall, cpu;
  double cpuStart = 0;
  void start(QElapsedTimer& clock) {
    cpuStart = ThreadCpuMs();
    clock.restart();
  }
  void stop(double wallMs) {
    wall.add(wallMs);
    cpu.add(ThreadCpuMs() - cpuStart);
  }
  void print(const char* name, const char* goal) const {
    wall.print(name, goal);
    cpu.print("    its GUI thread's own time:", "");
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  int repeats = 30;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--repeats") == 0)
      repeats = std::max(1, std::atoi(argv[i + 1]));
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  using namespace qarn;

  core::SetContentCodec(nullptr);
  core::test::SongSpec shape;
  shape.bars = kBars;
  const qarn_midi::ShowData data = core::test::BuildShow(1, shape);
  player_test::ShowFolder folder;
  folder.WriteShow(data);
  folder.WriteLog(bench::BuildLongSongLog(data, kBars), "show-1.2.logdata");
  auto face = std::make_shared<player_test::TestInterface>(folder.show(), folder.settings());
  auto manager = std::make_shared<ShowManager>(face);
  auto model = std::make_shared<qt::EditModel>(manager, true);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQuickWindow window;
  window.resize(1400, 700);
  QQmlComponent timelineComponent(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimelineView.qml"));
  auto* view = qobject_cast<QQuickItem*>(timelineComponent.create());
  QQmlComponent panelComponent(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/EditPanel.qml"));
  auto* panel = qobject_cast<QQuickItem*>(panelComponent.create());
  if (view == nullptr || panel == nullptr) {
    std::fprintf(stderr, "%s%s\n", timelineComponent.errorString().toStdString().c_str(),
                 panelComponent.errorString().toStdString().c_str());
    return 1;
  }
  view->setParentItem(window.contentItem());
  view->setSize(QSizeF(1400, 270));
  panel->setParentItem(window.contentItem());
  panel->setY(280);
  panel->setSize(QSizeF(1400, 400));
  QMetaObject::invokeMethod(panel, "setAdminPermission", Q_ARG(QVariant, true));
  window.show();
  QElapsedTimer clock;
  clock.start();
  UntilFrame(window, clock);

  const bool allowed = true;
  qt::TimelineController timeline(view, &engine, face, manager, model, false, true, true, true);
  qt::EditController edit(&engine, manager, model, face, panel, &timeline, allowed, true, true);
  timeline.onSongLoaded("1");
  edit.onSongLoaded("1");
  UntilFrame(window, clock);
  std::printf("platform %s, %d bars, %zu events listed, %d repeats\n",
              QGuiApplication::platformName().toStdString().c_str(), kBars, model->panelEvents.size(), repeats);

  auto rowOf = [&](unsigned char code, size_t nth) {
    size_t seen = 0;
    for (size_t i = 0; i < model->panelEvents.size(); ++i) {
      if (model->panelEvents[i]->code() == code && seen++ == nth)
        return static_cast<int>(i);
    }
    return -1;
  };

  Timed deletes, undos, drags, timelineOnly;
  Figures bareEdit, bareReload;
  CL::Editor& editor = *manager->getEditor();
  for (int r = 0; r < repeats; ++r) {
    // Delete a vamp in the middle of the song, chosen as the list chooses it.
    const int row = rowOf(codes::VAMP, 25);
    notify::callbackDispatcher.Notify(notify::names::EVT_CHANGE_LOG_PANEL_SELECTED, row);
    deletes.start(clock);
    edit.DeleteRequested();
    deletes.stop(UntilFrame(window, clock));

    undos.start(clock);
    edit.UndoRequested();
    undos.stop(UntilFrame(window, clock));

    // Drag that vamp a bar on and back, as the main controller moves a dragged region.
    const auto vamp = CL::CopyQarnEvent(*model->panelEvents[static_cast<size_t>(rowOf(codes::VAMP, 25))]);
    const int64_t delta = (r % 2 == 0) ? 1920 : -1920;
    drags.start(clock);
    edit.onQarnMoveEvent(*vamp, static_cast<uint32_t>(vamp->start() + delta),
                         static_cast<uint32_t>(vamp->end() + delta), false, false);
    edit.onChangeLogEdited({});
    drags.stop(UntilFrame(window, clock));

    // The timeline's share: its rebuild alone, to its frame.
    timelineOnly.start(clock);
    timeline.rebuildSongItems();
    timelineOnly.stop(UntilFrame(window, clock));

    // The bare library in the same run: the same delete and undo in the editor, and the
    // player taking the log over, with no view.
    const auto copy = CL::CopyQarnEvent(*model->panelEvents[static_cast<size_t>(rowOf(codes::VAMP, 25))]);
    clock.restart();
    editor.DeleteEvent(*copy);
    editor.Undo();
    bareEdit.add(Ms(clock.nsecsElapsed()));
    clock.restart();
    face->LoadNewChangeLog();
    bareReload.add(Ms(clock.nsecsElapsed()));
  }
  deletes.print("delete, request to frame:", "(goal p99 <= 100)");
  undos.print("undo, request to frame:", "(goal p99 <= 100)");
  drags.print("drag, request to frame:", "(goal p99 <= 100)");
  timelineOnly.print("  timeline rebuild to frame:", "(goal p99 <= 50)");
  bareEdit.print("baseline, editor delete + undo:", "");
  bareReload.print("baseline, player reload of the log:", "");
  return 0;
}
