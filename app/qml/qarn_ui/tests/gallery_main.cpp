// Draws the gallery page of every control (and the dialog windows beside it) and saves
// pictures of them, for a person to look at, and checks that the arrows and light icons
// the gallery names are drawn. Runs on a real (virtual) X display.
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

#include <algorithm>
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

// Whether each place the gallery names holds a light pixel in the picture: an arrow
// that is not filled, or a dark icon, shows only the dark background there.
bool CheckLightProbes(QQuickItem* root, const QImage& picture, qreal pixelRatio) {
  QVariant result;
  if (!QMetaObject::invokeMethod(root, "lightProbes", Q_RETURN_ARG(QVariant, result))) {
    std::cerr << "the gallery has no lightProbes()\n";
    return false;
  }
  bool ok = true;
  const QVariantList probes = result.toList();
  for (const QVariant& entry : probes) {
    const QVariantMap probe = entry.toMap();
    const std::string name = probe.value(QStringLiteral("name")).toString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(probe.value(QStringLiteral("item")).value<QObject*>());
    const QString child = probe.value(QStringLiteral("child")).toString();
    if (item != nullptr && !child.isEmpty())
      item = item->findChild<QQuickItem*>(child);
    if (item == nullptr || !item->isVisible()) {
      std::cerr << name << ": not shown\n";
      ok = false;
      continue;
    }
    const QRectF local(probe.value(QStringLiteral("x"), 0).toReal(), probe.value(QStringLiteral("y"), 0).toReal(),
                       probe.value(QStringLiteral("width"), item->width()).toReal(),
                       probe.value(QStringLiteral("height"), item->height()).toReal());
    const QRect area =
        QRectF(item->mapToScene(local.topLeft()) * pixelRatio, local.size() * pixelRatio).toAlignedRect() &
        picture.rect();
    int lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x)
        lightest = std::max(lightest, qGray(picture.pixel(x, y)));
    }
    if (area.isEmpty() || lightest < 160) {
      std::cerr << name << ": no light pixel in (" << area.x() << ", " << area.y() << ", " << area.width() << " x "
                << area.height() << "), lightest grey " << lightest << "\n";
      ok = false;
    }
  }
  std::cout << "checked " << probes.size() << " places for light pixels\n";
  return ok;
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
  // A few frames after the gallery has opened its popups, once images and layouts
  // have settled.
  int frames = 0;
  QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
    if (!view.rootObject()->property("ready").toBool() || ++frames != 3) {
      view.update();
      return;
    }
    const QImage picture = view.grabWindow();
    bool ok = Save(&view, output.absoluteFilePath());
    ok = CheckLightProbes(view.rootObject(), picture, view.effectiveDevicePixelRatio()) && ok;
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
  // Generous: a busy machine draws the page's first frames slowly.
  QTimer::singleShot(120000, &app, [&] {
    std::cerr << "the gallery never drew a frame\n";
    app.exit(1);
  });
  app.exec();
  return result;
}
