// Unit conversion of the internal-condition descriptors, against factors
// worked out by hand.
#include <gtest/gtest.h>

#include <array>

#include "interface/InternalConditionDescriptors.h"

namespace {

using namespace Zantic;
using S = UnitSystemType;

TEST(InternalConditionDescriptors, BodyLoadAccelerationScalesWithLengthOnly) {
  BodyLoadDescriptor gravity;
  gravity.direction = {0, 0, -1};
  gravity.magnitude = 9.81;
  gravity.setUnits(S::MillimeterMegagramSecond);
  // Metres become millimetres and the second stays: 9.81 * 1000 = 9810. The direction is a pure
  // ratio and has to come back exactly.
  EXPECT_NEAR(gravity.magnitude, 9810, 1e-9);
  EXPECT_EQ(gravity.direction, (std::array<double, 3>{0, 0, -1}));
  EXPECT_EQ(gravity.units, S::MillimeterMegagramSecond);
  // The recorded system now equals the target, so the magnitude must stay at 9810 and not grow to
  // 9810000.
  gravity.setUnits(S::MillimeterMegagramSecond);
  EXPECT_NEAR(gravity.magnitude, 9810, 1e-9);
}

TEST(InternalConditionDescriptors, ConstantHeatIsPowerPerVolume) {
  // W/m^3 -> (N mm/s)/mm^3: 1000 / 1e9.
  ConstantHeatDescriptor heat;
  heat.magnitude = 1;
  heat.setUnits(S::MillimeterMegagramSecond);
  // The tolerance is absolute, so it has to sit far below the expected 1e-6; a looser one could
  // accept zero.
  EXPECT_NEAR(heat.magnitude, 1e-6, 1e-18);
}

TEST(InternalConditionDescriptors, RotationalLoadOnlyRecordsTheSystem) {
  RotationalLoadDescriptor spin;
  spin.origin = {1, 2, 3};
  spin.axis = {0, 1, 0};
  spin.angular_velocity = 10;
  spin.angular_acceleration = 2;
  // Source and target differ on purpose. With equal systems, unchanged numbers would prove
  // nothing, since no conversion would be due.
  spin.units = S::FootPoundSecond;
  spin.setUnits(S::MillimeterMegagramSecond);
  EXPECT_EQ(spin.origin, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(spin.axis, (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(spin.angular_velocity, 10);
  EXPECT_EQ(spin.angular_acceleration, 2);
  EXPECT_EQ(spin.getUnits(), S::MillimeterMegagramSecond);
}

} // namespace
