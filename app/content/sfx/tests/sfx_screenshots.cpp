// Pictures of the effect screens for a person to look at, on a real (virtual) X
// display: the effect manager over the demo show with its installed effects, the
// instance editor for an existing instance and for a new one, a page of the active-audio
// list and the custom-audio parameter window.
//
//   sfx_screenshots <output folder>
//
// The demo show is the current show of XDG_DATA_HOME and the demo's effects are
// installed in the first XDG_DATA_DIRS folder, as ./run.sh has them.

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>

#include <iostream>
#include <memory>

#include "app/content/sfx/sfx_instance_list_model.h"
#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/sfx/standalone_sfx_tool_controller.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "security/show_content_codec.h"
#include "sfx/active_audio_list_model.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

void Wait(
    int milliseconds, const std::function<bool()>& done = [] { return false; }) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds && !done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

bool Save(QObject* object, const QString& path) {
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (window == nullptr) {
    std::cerr << "no window for " << path.toStdString() << "\n";
    return false;
  }
  window->show();
  window->raise();
  Wait(600);
  const QImage image = window->grabWindow();
  if (image.isNull() || !image.save(path)) {
    std::cerr << "cannot save " << path.toStdString() << "\n";
    return false;
  }
  std::cout << "saved " << path.toStdString() << std::endl;
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: sfx_screenshots <output folder>\n";
    return 2;
  }
  // As the program starts: the effect player before the GUI application.
  std::unique_ptr<qarn::audio::SfxRepository> repository = std::make_unique<qarn::audio::ChangeLogSfxRepository>();
  qarn::audio::SfxPlayerController effects(repository);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const QDir output(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(output.absolutePath());
  int failures = 0;
  {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    qarn::qt::Launcher launcher(&engine, std::make_unique<qarn::qt::VeloraPlayerFactory>());
    qarn::qt::MusicalMainController* controller = launcher.mainController();
    if (controller == nullptr || controller->effectManager() == nullptr) {
      std::cerr << "the main window or its effect manager was not made\n";
      return 1;
    }
    qarn::qt::SfxManagerToolController* manager = controller->effectManager();
    controller->showEffectManager();
    // The instances show undimmed once the effect player has loaded their files.
    auto* model = manager->instanceModel();
    Wait(5000, [&] {
      for (int row = 0; row < model->rowCount(); ++row) {
        if (!model->data(model->index(row), qarn::audio::SfxInstanceListModel::IsReadyRole).toBool())
          return false;
      }
      return model->rowCount() > 0;
    });
    QObject* window = manager->qmlObject();
    if (auto* list = window->findChild<QObject*>("instanceList")) {
      list->setProperty("currentIndex", 0);
    }
    failures += !Save(window, output.filePath("effect_manager.png"));

    manager->onEditSoundEffectInstanceClicked("sfx.1");
    failures += !Save(manager->editor()->qmlObject(), output.filePath("instance_editor_edit.png"));
    QMetaObject::invokeMethod(manager->editor()->qmlObject(), "cancel");
    manager->onAddSoundEffectInstanceClicked("rain");
    failures += !Save(manager->editor()->qmlObject(), output.filePath("instance_editor_create.png"));
    // A fade finer than a millisecond, refused on OK; a pan refused in its popup.
    QObject* editor = manager->editor()->qmlObject();
    editor->findChild<QObject*>("fadeInInput")->setProperty("text", "1.23456");
    QMetaObject::invokeMethod(editor, "accept");
    failures += !Save(editor, output.filePath("instance_editor_refused.png"));
    QObject* pan = editor->findChild<QObject*>("panSlider");
    auto* panPopup = pan->property("valuePopup").value<QObject*>();
    QMetaObject::invokeMethod(panPopup, "open");
    // Typed once open: the opening writes the value into the field.
    Wait(5000, [&] { return panPopup->property("opened").toBool(); });
    pan->findChild<QObject*>("valueField")->setProperty("text", "50.5");
    QMetaObject::invokeMethod(pan, "applyTypedValue");
    failures += !Save(editor, output.filePath("instance_editor_pan_refused.png"));
    QMetaObject::invokeMethod(panPopup, "close");
    QMetaObject::invokeMethod(editor, "cancel");

    // A page of the active-audio list: three tracks, one pinned, one playing halfway.
    qarn::sfx::ActiveAudioListModel tracks;
    tracks.addOrPlayTrack(1, "Ship's bell", "/bell.sfx", 0.8, 2.5, 0.4, true, false);
    tracks.addOrPlayTrack(2, "Rain loop", "/rain.sfx", 0.5, 64.0, 0.75, true, true);
    tracks.addOrPlayTrack(3, "", "/knock.sfx", 1.0, 0.0, 0.0, false, false);
    QQmlComponent page(&engine);
    page.setData(R"(import QtQuick
import QtQuick.Window
import com.qarnstudio.qarn_ui
Window {
    width: 420; height: 260; color: "#202020"; title: "Active audio"
    property alias model: list.model
    ActiveAudioList { id: list; anchors.fill: parent; anchors.margins: 10 }
})",
                 QUrl(QStringLiteral("qrc:/active_audio_page.qml")));
    std::unique_ptr<QObject> pageWindow(
        page.isReady()
            ? page.createWithInitialProperties({{"model", QVariant::fromValue(static_cast<QObject*>(&tracks))}})
            : nullptr);
    if (!pageWindow) {
      std::cerr << page.errorString().toStdString();
      ++failures;
    } else {
      failures += !Save(pageWindow.get(), output.filePath("active_audio_list.png"));
    }
    QQmlComponent tool(&engine, QUrl("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/organisms/SfxPropertyTool.qml"));
    std::unique_ptr<QObject> toolWindow(tool.create());
    if (!toolWindow) {
      std::cerr << tool.errorString().toStdString();
      ++failures;
    } else {
      toolWindow->setProperty("filename", "/home/stage/cues/thunder.wav");
      failures += !Save(toolWindow.get(), output.filePath("custom_audio_parameters.png"));
    }
    pageWindow.reset();
    toolWindow.reset();
  }
  if (auto* controller = qarn::audio::SfxPlayerControllerImpl::existing()) {
    controller->ShutDown();
  }
  return failures == 0 ? 0 : 1;
}
