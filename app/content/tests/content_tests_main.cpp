// One GUI application for the show-content tests, with the QML modules linked in and a
// cache folder of the run's own, so compiled QML never lands in the user's cache.
#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/temp_dir.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qarn::test::TempDir cache;
  ::setenv("XDG_CACHE_HOME", cache.str().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
