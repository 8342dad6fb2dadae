// Draws the gallery page of every control (and the dialog windows beside it) and saves
// pictures of them, for a person to look at. Runs on a real (virtual) X display.
//
//   qarn_ui_gallery <output.png>

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)

namespace {

bool Save(QQuickWindow* window, const QString& path) {
  const QImage picture = window->grabWindow();
  if (picture.isNull() || !picture.save(path)) {
    std::cerr << "cannot save " << path.toStdString() << "\n";
    return false;
  }
  std::cout << "saved " << path.toStdString() << " (" << picture.width() << "x" << picture.height() << ")\n";
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: qarn_ui_gallery <output.png>\n";
    return 2;
  }
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  // The packager page remembers its settings; keep them out of the user's files.
  QTemporaryDir settingsDir;
  QCoreApplication::setOrganizationName(QStringLiteral("qarn-gallery"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  const QFileInfo output(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(output.absolutePath());

  QQuickView view;
  view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  view.setSource(QUrl::fromLocalFile(QStringLiteral(QARN_UI_GALLERY_QML)));
  if (view.status() != QQuickView::Ready) {
    for (const QQmlError& e : view.errors()) {
      std::cerr << e.toString().toStdString() << "\n";
    }
    return 1;
  }
  view.show();

  int result = 1;
  // A few frames in, once images and layouts have settled.
  int frames = 0;
  QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
    if (++frames != 3) {
      view.update();
      return;
    }
    bool ok = Save(&view, output.absoluteFilePath());
    const QVariantList windows = view.rootObject()->property("windows").toList();
    int n = 0;
    for (const QVariant& w : windows) {
      if (auto* window = qobject_cast<QQuickWindow*>(w.value<QObject*>())) {
        const QString path =
            output.absolutePath() + "/" + output.completeBaseName() + "_window" + QString::number(++n) + ".png";
        ok = Save(window, path) && ok;
      }
    }
    result = ok ? 0 : 1;
    app.quit();
  });
  QTimer::singleShot(30000, &app, [&] {
    std::cerr << "the gallery never drew a frame\n";
    app.exit(1);
  });
  app.exec();
  return result;
}
