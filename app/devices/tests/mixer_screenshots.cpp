// Pictures of the mixer tab on the demo show's songs "1" and "10A" and of the MIDI
// manager idle and learning, for a person to look at. Run under a virtual display.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "app/devices/midi_manager_controller.h"
#include "app/shell/launcher.h"
#include "app/shell/tests/main_window_pictures.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/picture_steps.h"

// Brings up the main window on the demo show and runs four steps, each putting the program in the
// state one picture needs. The steps and the picture run share one variable, `grab`, which holds
// the function that takes the current picture. A step that changes the window to be pictured
// replaces it, and the others inherit it, so the order of the steps matters.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char* argv[]) {
  qarn::test::MainWindowPictures program(argc, argv, "mixer_screenshots");
  QGuiApplication& app = program.app;
  const QDir& folder = program.folder;
  qarn::qt::Launcher& launcher = program.launcher;
  auto* window = qobject_cast<QQuickWindow*>(launcher.mainWindow());
  qarn::qt::MusicalMainController* controller = launcher.mainController();
  // The steps use the player and controller without further checks, so a missing one ends the run
  // here with exit code 1.
  if (window == nullptr || controller == nullptr || !controller->player()) {
    std::cerr << "the demo show did not load\n";
    return 1;
  }
  auto* mixer = window->property("mixerControl").value<QQuickItem*>();
  if (mixer == nullptr) {
    std::cerr << "the main window has no mixer\n";
    return 1;
  }

  // What each picture shows: the main window cropped to the mixer, or a window of its own.
  std::function<QImage()> grab;
  auto grabMixer = [&] {
    // The mixer's own rectangle becomes window coordinates, then is rounded outwards to whole
    // pixels: edges at 10.4 and 200.2 become 10 and 201, so no partly covered edge is lost.
    const QRectF area = mixer->mapRectToScene(QRectF(0, 0, mixer->width(), mixer->height()));
    return window->grabWindow().copy(area.toAlignedRect());
  };
  auto grabManager = [&] {
    // Looked up at each grab, because the window is asked for in the third step, after this lambda
    // is made.
    auto* managerWindow = qobject_cast<QQuickWindow*>(controller->midiManager()->qmlObject());
    return managerWindow != nullptr ? managerWindow->grabWindow() : QImage();
  };
  // Song "10A" keeps the mixer grab set for song "1"; the learning step keeps the manager grab and
  // needs the manager already open.
  const std::vector<qarn::test::PictureStep> shots = {
      {"mixer_song_1.png",
       [&] {
         controller->player()->LoadSong("1");
         grab = grabMixer;
       }},
      {"mixer_song_10A.png", [&] { controller->player()->LoadSong("10A"); }},
      {"midi_manager_idle.png",
       [&] {
         emit controller->menu()->midiCommandsClicked();
         grab = grabManager;
       }},
      {"midi_manager_learning.png",
       [&] { QMetaObject::invokeMethod(controller->midiManager()->rows().front()->qmlObject(), "learnClicked"); }},
  };
  qarn::test::PictureRun run;
  run.intervalMs = 1200;
  // Reads `grab` at the time of each picture, so it follows the latest step; calling it while
  // empty would throw, hence the null image.
  run.grab = [&](size_t) { return grab ? grab() : QImage(); };
  return qarn::test::TakePictures(app, folder, shots, run);
}
