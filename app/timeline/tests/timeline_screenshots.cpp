// Pictures of the main window's timeline on the demo show's song "1" at zoom 1.0, 0.3
// and 4.0 and with a selection, for a person to look at. Run under a virtual display.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "app/shell/launcher.h"
#include "app/shell/tests/main_window_pictures.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/timeline_controller.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/picture_steps.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char* argv[]) {
  qarn::test::MainWindowPictures program(argc, argv, "timeline_screenshots");
  QGuiApplication& app = program.app;
  const QDir& folder = program.folder;
  qarn::qt::Launcher& launcher = program.launcher;
  auto* window = qobject_cast<QQuickWindow*>(launcher.mainWindow());
  qarn::qt::MusicalMainController* controller = launcher.mainController();
  if (window == nullptr || controller == nullptr || !controller->player() || controller->timeline() == nullptr) {
    std::cerr << "the demo show did not load\n";
    return 1;
  }
  controller->player()->LoadSong("1");
  QObject* view = controller->timeline()->qmlObject();

  // Each picture after the song is loaded and the bar row's fades (500 ms) have run.
  const std::vector<qarn::test::PictureStep> shots = {
      {"timeline_zoom_1.0.png", [&] { view->setProperty("viewScale", 1.0); }},
      {"timeline_zoom_0.3.png", [&] { view->setProperty("viewScale", 0.3); }},
      {"timeline_zoom_4.0.png", [&] { view->setProperty("viewScale", 4.0); }},
      {"timeline_selection.png",
       [&] {
         view->setProperty("viewScale", 1.0);
         view->setProperty("selectionStart", 120);
         view->setProperty("selectionEnd", 400);
         view->setProperty("selectionActive", true);
         controller->timeline()->setPlayheadPosition(5000);
       }},
  };
  qarn::test::PictureRun run;
  run.grab = [&](size_t) { return window->grabWindow(); };
  return qarn::test::TakePictures(app, folder, shots, run);
}
