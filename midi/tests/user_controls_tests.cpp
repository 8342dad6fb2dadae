/*
 * Pins how tempo steps compound: one step up and one down give 0.9999, ten steps up give 1.01 to
 * the tenth, and a set value returns unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "midi/user_controls.h"

namespace {

TEST(UserControls, TempoStepsMultiply) {
  UserControls controls;
  controls.IncreaseTempo();
  EXPECT_DOUBLE_EQ(controls.DecreaseTempo(), 1.01 * 0.99);

  controls.SetTempoScale(1.0);
  double scale = 0.0;
  for (int i = 0; i < 10; ++i) {
    scale = controls.IncreaseTempo();
  }
  EXPECT_NEAR(scale, std::pow(1.01, 10), 1e-12);

  // No bound here: clamping belongs to the cursor.
  controls.SetTempoScale(2.5);
  EXPECT_DOUBLE_EQ(controls.GetTempoScale(), 2.5);
}

}  // namespace
