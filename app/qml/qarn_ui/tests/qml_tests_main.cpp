// Qt Quick tests of the shared QML module, with the module linked in statically and the
// controls on the style they are built on.

#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "app/qml/qarn_ui/control_keys.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)

class QarnUiTestSetup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Hover effects follow the platform, and the offscreen one has none.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    // Pages that remember their settings write them here, never into the user's files.
    QCoreApplication::setOrganizationName(QStringLiteral("qarn-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("qarn_ui_qml_tests"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // As the program has them.
    qarn::qt::InstallControlKeys(*QCoreApplication::instance());
  }
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }

 private:
  QTemporaryDir m_settingsDir;
};

QUICK_TEST_MAIN_WITH_SETUP(qarn_ui, QarnUiTestSetup)

#include "qml_tests_main.moc"
