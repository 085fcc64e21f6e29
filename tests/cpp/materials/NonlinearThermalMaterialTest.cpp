// Temperature-dependent conductivity: interpolation inside the table, linear
// extrapolation of the end segments, and refusal of unusable tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "FatalText.h"
#include "interface/MaterialDescriptors.h"
#include "materials/NonlinearThermalMaterial.h"
#include "utils/FatalError.h"

namespace {

using Table = std::vector<std::array<double, 2>>;

NonlinearThermalMaterial make(const Table& table) {
  Zantic::NonlinearThermalMaterialDescriptor d;
  d.density = 7;
  d.specific_heat = 500;
  d.conductivity = table;
  return NonlinearThermalMaterial(d);
}

TEST(NonlinearThermalMaterial, TwoPointTableInterpolatesAndExtrapolates) {
  // k(T) = 10 + (T - 300) / 10 on the whole line.
  for (const Table& table : {Table{{300, 10}, {400, 20}}, Table{{400, 20}, {300, 10}}}) {
    SCOPED_TRACE(table.front()[0]);
    const auto m = make(table);
    struct Case {
      double t, k;
    };
    for (const Case& c :
         {Case{350, 15}, Case{250, 5}, Case{450, 25}, Case{300, 10}, Case{400, 20}}) {
      EXPECT_DOUBLE_EQ(m.calcConductivity(c.t), c.k) << "T = " << c.t;
      EXPECT_DOUBLE_EQ(m.conductivityGradient(c.t), 0.1) << "T = " << c.t;
    }
    // The constant conductivity is the value at the lowest temperature.
    EXPECT_EQ(m.conductivity(), 10);
    EXPECT_EQ(m.toVector(), (std::vector<double>{500, 10}));
    EXPECT_EQ(m.expansionCoefficient(), 0.0);
    EXPECT_EQ(m.density(), 7);
  }
}

TEST(NonlinearThermalMaterial, SegmentsOfALongerTable) {
  // Unsorted on input. Slopes: 1 on [0, 10], -0.5 on [10, 30], 2 on [30, 40].
  const auto m = make({{30, 10}, {0, 10}, {40, 30}, {10, 20}});
  struct Case {
    double t, k, slope;
  };
  const Case cases[] = {
      {-10, 0, 1},                              // extrapolated along the first segment
      {5, 15, 1},     {10, 20, 1},              // a table point belongs to the segment below it
      {20, 15, -0.5}, {35, 20, 2}, {50, 50, 2}, // extrapolated along the last segment
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(m.calcConductivity(c.t), c.k) << "T = " << c.t;
    EXPECT_DOUBLE_EQ(m.conductivityGradient(c.t), c.slope) << "T = " << c.t;
  }
  EXPECT_EQ(m.conductivity(), 10);
}

TEST(NonlinearThermalMaterial, UnusableTablesAreRefused) {
  const std::string what = fatalText([&] { make({{300, 10}}); });
  EXPECT_THAT(what, testing::HasSubstr("m_conductivity_temp_dependence.size() >= 2"));
  EXPECT_THAT(what, testing::HasSubstr("Provide at least two (temp, conductivity) pairs for linear "
                                       "interpolation"));
  for (const Table& table : {Table{{300, 10}, {300, 20}}, Table{{100, 1}, {300, 10}, {300, 20}}}) {
    EXPECT_THAT(thrownText<std::invalid_argument>([&] { make(table); }),
                testing::HasSubstr("temperature 300"));
  }
}

} // namespace
