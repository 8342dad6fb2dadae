// One GUI application for the effect screens' tests, with the shared QML module's
// resources, and the Basic style the program sets.
#include <QQuickStyle>

#include <gtest/gtest.h>

#include "app/shell/tests/gui_test_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  ::testing::AddGlobalTestEnvironment(new qarn::test::GuiTestEnvironment);
  return RUN_ALL_TESTS();
}
