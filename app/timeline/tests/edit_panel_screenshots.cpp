// Pictures of the main window's edit panel on the demo show, for a person to look at:
// an edit chosen in the event list, the panel of a read-only change log, and the
// "Unsaved Changes" prompt. Run under a virtual display.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/launcher.h"
#include "app/shell/tests/main_window_pictures.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "core/qarn_event.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/picture_steps.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char* argv[]) {
  qarn::test::MainWindowPictures program(argc, argv, "edit_panel_screenshots");
  QGuiApplication& app = program.app;
  const QDir& folder = program.folder;
  qarn::qt::Launcher& launcher = program.launcher;
  auto* window = qobject_cast<QQuickWindow*>(launcher.mainWindow());
  qarn::qt::MusicalMainController* controller = launcher.mainController();
  if (window == nullptr || controller == nullptr || !controller->player() || controller->editController() == nullptr) {
    std::cerr << "the demo show did not load\n";
    return 1;
  }
  QObject* panel = window->property("editPanelControl").value<QObject*>();
  QObject* events = panel->property("eventListControl").value<QObject*>();
  QPointer<QQuickWindow> shown = window;

  const std::vector<qarn::test::PictureStep> shots = {
      {"edit_panel_selected.png",
       [&] {
         // The first paired edit, chosen as a click in the list would choose it.
         const auto& rows = controller->editModel()->panelEvents;
         for (size_t i = 0; i < rows.size(); ++i) {
           if (rows[i]->IsPairedEvent()) {
             events->setProperty("currentIndex", static_cast<int>(i));
             break;
           }
         }
       }},
      {"edit_panel_read_only.png", [&] { controller->SetAdminPermission(false); }},
      {"edit_panel_unsaved_prompt.png",
       [&] {
         controller->SetAdminPermission(true);
         controller->editController()->markChangeLogModified();
         emit controller->Closing();
         if (launcher.savePrompt() != nullptr) {
           if (auto* prompt = qobject_cast<QQuickWindow*>(launcher.savePrompt()->window())) {
             shown = prompt;
           }
         }
       }},
  };
  qarn::test::PictureRun run;
  run.grab = [&](size_t) { return shown.isNull() ? QImage() : shown->grabWindow(); };
  return qarn::test::TakePictures(app, folder, shots, run);
}
