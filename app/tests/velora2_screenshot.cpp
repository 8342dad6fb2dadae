// Opens the main window as the program does (the launcher over this product's factory
// and the current show of XDG_DATA_HOME) on a real (virtual) X display, plays the show
// until the banner shows its second bar, and saves a picture of it for a person to look at.
//
//   velora2_screenshot <output.png>

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <iostream>

#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: velora2_screenshot <output.png>\n";
    return 2;
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  const QFileInfo output(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(output.absolutePath());

  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  qarn::qt::Launcher launcher(&engine, std::make_unique<qarn::qt::VeloraPlayerFactory>());
  auto* window = qobject_cast<QQuickWindow*>(launcher.mainWindow());
  if (window == nullptr) {
    std::cerr << "no main window\n";
    return 1;
  }
  qarn::qt::MusicalMainController* controller = launcher.mainController();
  if (controller == nullptr || !controller->player()) {
    std::cerr << "the demo show did not load\n";
    return 1;
  }
  controller->Play_();
  // The picture is taken once the music has moved the banner on.
  bool moved = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    const int bar = window->property("measure").toString().toInt();
    if (!moved && controller->player()->GetIsPlaying() && bar >= 2) {
      moved = true;
      window->update();
    }
  });
  poll.start(50);
  int result = 1;
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    if (!moved || ++frames != 3) {
      window->update();
      return;
    }
    const QImage picture = window->grabWindow();
    // The status banner with the show's album art as well, its pixels doubled, to judge
    // the art at the size it is shown.
    auto* banner = window->findChild<QQuickItem*>(QStringLiteral("statusBanner"));
    const QString bannerPath = output.absolutePath() + "/" + output.completeBaseName() + "_banner.png";
    const QImage bannerPicture =
        banner == nullptr ? QImage()
                          : picture.copy(banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()))
                                             .toAlignedRect())
                                .scaled(static_cast<int>(banner->width()) * 2, static_cast<int>(banner->height()) * 2);
    if (!picture.isNull() && picture.save(output.absoluteFilePath()) && !bannerPicture.isNull() &&
        bannerPicture.save(bannerPath)) {
      std::cout << "saved " << output.absoluteFilePath().toStdString() << " (" << picture.width() << "x"
                << picture.height() << ") and " << bannerPath.toStdString() << "\n";
      result = 0;
    } else {
      std::cerr << "cannot save " << output.absoluteFilePath().toStdString() << "\n";
    }
    app.quit();
  });
  QTimer::singleShot(std::chrono::milliseconds(qarn::test::kProgramDeadline), &app, [&] {
    std::cerr << "the main window never drew a frame\n";
    app.exit(1);
  });
  app.exec();
  return result;
}
