// The main of the start-up and walk test programs: the program's own GUI application
// around every test (see start_test_environment.h).
#include <gtest/gtest.h>

#include "app/shell/tests/start_test_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
