#pragma once
// An engine that resolves the module from the linked-in resources, on the style the
// controls are built on.

#include "app/shell/tests/gui_test_environment.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QWindow>

#include <gtest/gtest.h>

namespace qarn::test {

class DialogTest : public ::testing::Test {
 protected:
  // The style can be set only once, before the first control loads.
  static void SetUpTestSuite() {
    static const bool styled = [] {
      QQuickStyle::setStyle(QStringLiteral("Basic"));
      return true;
    }();
    (void)styled;
  }
  DialogTest() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
  ~DialogTest() override { GuiTestEnvironment::RunDeferredDeletes(); }

  // An engine that cannot resolve even QtQuick, so no window of the module can be made.
  static void BreakImports(QQmlEngine& engine) { engine.setImportPathList({}); }

  static qsizetype WindowCount() { return QGuiApplication::topLevelWindows().size(); }

  QQmlEngine m_engine;
};

}  // namespace qarn::test
