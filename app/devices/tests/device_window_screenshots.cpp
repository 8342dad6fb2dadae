// Pictures of the devices and OSC windows over the demo show, with the product's
// switches on, for a person to look at: the output paths and their tool, the audio
// output window, the OSC manager with the demo's destinations and the destination
// editor. Run under a virtual display.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "app/devices/audio_manager_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/osc/osc_manager_controller.h"
#include "app/osc/osc_settings.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "security/show_content_codec.h"
#include "testing/picture_steps.h"
#include "sfx/audio_device.h"

// Statically linked QML plugins need this reference, or the linker may drop them and the imports
// fail at run time. The macro belongs outside any namespace.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

// The switches are set in the constructor, so they are already on when the launcher receives the
// factory.
class SwitchesOnFactory : public qarn::qt::VeloraPlayerFactory {
 public:
  SwitchesOnFactory() {
    oscEnabled = true;
    showAudioManager = true;
  }
};

// Outputs a stage machine might list, so the pictures show real choices.
class StageDevices : public qarn::audio::DeviceControlInterface {
 public:
  // The steps below choose a device by its name, so a name changed here must be changed there too.
  std::vector<qarn::audio::AudioDevice> GetOutputDevices() const override {
    return {{nullptr, "Built-in Speakers", "dev-1"},
            {nullptr, "USB Audio Interface (Outputs 1-2)", "dev-2"},
            {nullptr, "USB Audio Interface (Outputs 3-4)", "dev-3"}};
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  // Exit code 2 means a wrong call, 1 a demo show that did not load.
  if (argc != 2) {
    std::cerr << "usage: device_window_screenshots <output folder>\n";
    return 2;
  }
  // Qt Quick Controls takes its style before the first QML that uses the controls is loaded.
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(folder.absolutePath());

  // Installed before the launcher is built, since the show is loaded by the time its constructor
  // returns.
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // Remote control on a free port of its own, so pictures can be made beside the tests.
  auto factory = std::make_unique<SwitchesOnFactory>();
  {
    QUdpSocket probe;
    // Port 0 lets the system pick a free port, which localPort then reports. The probe closes at
    // the end of the block, freeing the port before the launcher starts. The settings file must
    // also be written here, while the factory is still ours to ask for its folder.
    probe.bind(QHostAddress::LocalHost, 0);
    qarn::osc::OscSettings(true, probe.localPort())
        .save(QDir(factory->showDataPath()).filePath(QStringLiteral("osc_settings.qarn")));
  }
  qarn::qt::Launcher launcher(&engine, std::move(factory));
  qarn::qt::MusicalMainController* controller = launcher.mainController();
  if (controller == nullptr || !controller->player()) {
    std::cerr << "the demo show did not load\n";
    return 1;
  }
  // The launcher has already loaded the show with the system's devices; loading it again rebuilds
  // the output-paths window with the stage devices.
  controller->setDeviceLister(std::make_shared<StageDevices>());
  controller->loadShow();

  // Each step leaves here the window to be pictured, and the next one hides it.
  QQuickWindow* shown = nullptr;
  auto windowOf = [](QObject* object) { return qobject_cast<QQuickWindow*>(object); };
  auto hide = [&] {
    if (shown != nullptr) {
      shown->hide();
    }
  };
  // The steps run in this order and lean on each other: a selection or a window left by one is
  // used by the next.
  const std::vector<qarn::test::PictureStep> shots = {
      {"output_paths_window.png",
       [&] {
         QObject* window = controller->outputPaths()->qmlObject();
         // Adds a path bound to the third device, so that the picture shows a bound row.
         QMetaObject::invokeMethod(window, "createPathRequest", Q_ARG(QString, "Booth"),
                                   Q_ARG(QString, "USB Audio Interface (Outputs 3-4)"));
         window->setProperty("currentIndex", 0);
         controller->ShowOutputPaths_();
         shown = windowOf(window);
       }},
      {"output_path_tool.png",
       [&] {
         hide();
         QObject* window = controller->outputPaths()->qmlObject();
         QMetaObject::invokeMethod(window, "openEdit");
         shown = windowOf(window->property("pathTool").value<QObject*>());
       }},
      {"audio_manager.png",
       [&] {
         hide();
         // At this point `shown` is the path tool, so hide() does not reach the output-paths
         // window behind it.
         controller->outputPaths()->setVisible(false);
         controller->ShowAudioManager_();
         shown = windowOf(controller->audioManager()->qmlObject());
       }},
      {"osc_manager.png",
       [&] {
         hide();
         controller->ShowOscManager_();
         QObject* window = controller->oscManager()->qmlObject();
         // Selects the second destination, which is still current when the next step calls
         // openEdit.
         window->property("networkList").value<QObject*>()->setProperty("currentIndex", 1);
         shown = windowOf(window);
       }},
      {"network_edit_window.png",
       [&] {
         // No hide() here: the OSC window stays open under its editor.
         QObject* window = controller->oscManager()->qmlObject();
         QMetaObject::invokeMethod(window, "openEdit");
         shown = windowOf(window->property("editWindow").value<QObject*>());
       }},
  };
  qarn::test::PictureRun run;
  run.intervalMs = 800;
  // Reads `shown` at the time of the call, so it pictures what the latest step set. A step whose
  // object was no window leaves null and gives an empty image.
  run.grab = [&](size_t) { return shown != nullptr ? shown->grabWindow() : QImage(); };
  return qarn::test::TakePictures(app, folder, shots, run);
}
