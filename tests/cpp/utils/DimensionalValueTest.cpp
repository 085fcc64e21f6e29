// Unit symbols, compound units and conversions between the five unit
// systems, checked against the SI sizes of the customary units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

#include "FatalText.h"
#include "interface/Logging.h"
#include "utils/DimensionalValue.h"

namespace {

using Zantic::CompoundUnit;
using Zantic::UnitSystemType;
using Zantic::UnitType;
using U = UnitType;
using S = UnitSystemType;

// The order matters: EarthGravityInEverySystem and SymbolsOfEveryKindInEverySystem pair entry i
// with entry i of their expected tables, so a system added or moved here must be added or moved
// there too.
const std::vector<S> kSystems = {S::MeterKilogramSecond, S::CentimeterGramSecond,
                                 S::MillimeterMegagramSecond, S::FootPoundSecond,
                                 S::InchPoundSecond};

// SI size of one unit of each base kind, from the definitions of the units
// (international foot and inch, pound-force, slug = lbf s^2/ft, slinch =
// lbf s^2/in, degree Rankine = 5/9 K), not from the library's factors.
struct SiSizes {
  // Time has no field because the second is the unit in all five systems; siSize derives pressure,
  // energy and power from these four.
  double length, mass, temperature, force;
};
// The pound-force in newtons, exact by definition: 0.45359237 kg times 9.80665 m/s^2.
constexpr double kLbf = 4.4482216152605;
// Each row keeps force = mass * length / s^2, so the force and mass entries must change together.
// For CentimeterGramSecond 0.001 * 0.01 gives 1e-5 N; for FootPoundSecond the mass is 4.44822 /
// 0.3048 = 14.5939 kg, and times 0.3048 it gives the pound-force back.
SiSizes siSizes(S s) {
  switch (s) {
  case S::MeterKilogramSecond: return {1.0, 1.0, 1.0, 1.0};
  case S::CentimeterGramSecond: return {0.01, 0.001, 1.0, 1e-5};
  case S::MillimeterMegagramSecond: return {0.001, 1000.0, 1.0, 1.0};
  case S::FootPoundSecond: return {0.3048, kLbf / 0.3048, 5.0 / 9.0, kLbf};
  case S::InchPoundSecond: return {0.0254, kLbf / 0.0254, 5.0 / 9.0, kLbf};
  }
  // Reached only by a value outside the five cases; every size is then zero.
  return {};
}

// Derived kinds are built from the base sizes, so they cannot drift from them: for
// InchPoundSecond, pressure is 4.44822 / 0.0254^2 = 6894.757 Pa. Power shares the case of energy
// because it differs only by a division by one second.
double siSize(U kind, S s) {
  const SiSizes z = siSizes(s);
  switch (kind) {
  case U::Null:
  case U::Time: return 1.0;
  case U::Length: return z.length;
  case U::Mass: return z.mass;
  case U::Temperature: return z.temperature;
  case U::Force: return z.force;
  case U::Pressure: return z.force / (z.length * z.length);
  case U::Energy:
  case U::Power: return z.force * z.length;
  // Charge ends here, as it has no SI size in this table. ADD_FAILURE marks the test failed but
  // does not leave the function, so a value must still be returned; 1.0 leaves the caller's
  // product unchanged.
  default: ADD_FAILURE() << "no SI size for this kind"; return 1.0;
  }
}

// A kind listed several times counts as a power. Density in CentimeterGramSecond is 0.001 / 0.01 /
// 0.01 / 0.01 = 1000 kg/m^3. Two empty lists give 1.
double siSize(const CompoundUnit& unit, S s) {
  double size = 1.0;
  for (U k : unit.numerator) size *= siSize(k, s);
  for (U k : unit.denominator) size /= siSize(k, s);
  return size;
}

// The static Convert overwrites its last argument. Taking the value by copy turns the call into an
// expression and leaves the caller's number as it was.
double convert(S from, S to, const CompoundUnit& unit, double value) {
  DimensionalValue::Convert(from, to, unit, value);
  return value;
}

// Compares representations because == would accept -0.0 for 0.0 and would refuse a NaN compared
// with itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DimensionalValueTest : public ::testing::Test {
protected:
  // The fatal paths log at the fatal level; keep test output readable.
  void SetUp() override {
    // The verbosity is shared by the whole process, so it is saved before it is changed; without
    // the restore in TearDown, later tests would run with their log switched off.
    saved_ = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off);
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }
  int saved_ = 0;
};

TEST_F(DimensionalValueTest, KnownQuantitiesConvertToTheirSiValues) {
  struct Case {
    CompoundUnit unit;
    S from;
    double value;
    S to;
    double expected;
    double rel_tol;
  };
  // Each division appends its kind to the denominator, giving power over length and temperature.
  // In the expected value for InchPoundSecond the inch of the power cancels the inch below, which
  // leaves 1 / (4.4482216 * 1.8).
  const CompoundUnit conductivity = CompoundUnit(U::Power) / U::Length / U::Temperature;
  // Tolerances follow the digits of the expected figure: 14.5939 gets 1e-5, a plain power of ten
  // 1e-12. Temperatures are scaled with no offset, so 300 K becomes 300 * 1.8 = 540 deg.R, while a
  // value per kelvin goes the other way: 1.8e-5 becomes 1e-5.
  const std::vector<Case> cases = {
      {U::Pressure, S::InchPoundSecond, 1.0, S::MeterKilogramSecond, 6894.757, 1e-7}, // psi
      {U::Force, S::InchPoundSecond, 1.0, S::MeterKilogramSecond, 4.4482216, 1e-7},   // lbf
      {U::Mass, S::FootPoundSecond, 1.0, S::MeterKilogramSecond, 14.5939, 1e-5},      // slug
      {U::Mass, S::InchPoundSecond, 1.0, S::MeterKilogramSecond, 175.1268, 1e-5},     // slinch
      {U::Energy, S::CentimeterGramSecond, 1.0, S::MeterKilogramSecond, 1e-7, 1e-12}, // erg
      {U::Temperature, S::FootPoundSecond, 1.0, S::MeterKilogramSecond, 5.0 / 9.0, 1e-12},
      {U::Temperature, S::MeterKilogramSecond, 300.0, S::FootPoundSecond, 540.0, 1e-12},
      {U::Length, S::InchPoundSecond, 1.0, S::MeterKilogramSecond, 0.0254, 1e-11},
      {U::Length, S::FootPoundSecond, 1.0, S::MeterKilogramSecond, 0.3048, 1e-11},
      {U::Length, S::FootPoundSecond, 1.0, S::InchPoundSecond, 12.0, 1e-11},
      {U::Pressure, S::FootPoundSecond, 144.0, S::InchPoundSecond, 1.0, 1e-11},
      {U::Pressure, S::FootPoundSecond, 1.0, S::MeterKilogramSecond, 47.880259, 1e-7},
      {U::Pressure, S::MeterKilogramSecond, 1.0, S::FootPoundSecond, 0.0208854342, 1e-8},
      {U::Pressure, S::MeterKilogramSecond, 1.0, S::InchPoundSecond, 0.000145037738, 1e-8},
      {U::Pressure, S::MeterKilogramSecond, 1.0, S::MillimeterMegagramSecond, 1e-6, 1e-12},
      {U::Pressure, S::CentimeterGramSecond, 1.0, S::MeterKilogramSecond, 0.1, 1e-12},    // Ba
      {U::Force, S::CentimeterGramSecond, 1.0, S::MeterKilogramSecond, 1e-5, 1e-12},      // dyn
      {U::Energy, S::FootPoundSecond, 1.0, S::MeterKilogramSecond, 1.3558179, 1e-7},      // ft.lbf
      {U::Energy, S::MillimeterMegagramSecond, 1.0, S::MeterKilogramSecond, 1e-3, 1e-12}, // mJ
      {U::Power, S::FootPoundSecond, 550.0, S::MeterKilogramSecond, 745.69987, 1e-7},     // hp
      {U::Power, S::MeterKilogramSecond, 1.0, S::CentimeterGramSecond, 1e7, 1e-12},
      {Zantic::Density, S::CentimeterGramSecond, 1.0, S::MeterKilogramSecond, 1000.0, 1e-12},
      {Zantic::Density, S::MeterKilogramSecond, 7850.0, S::MillimeterMegagramSecond, 7.85e-9,
       1e-12},
      {Zantic::Moment, S::InchPoundSecond, 1.0, S::MeterKilogramSecond, 0.112984829, 1e-8},
      {conductivity, S::MeterKilogramSecond, 1.0, S::InchPoundSecond, 1.0 / (4.4482216 * 1.8),
       1e-7},
      {CompoundUnit(U::Temperature).invert(), S::MeterKilogramSecond, 1.8e-5, S::FootPoundSecond,
       1e-5, 1e-12},
      {CompoundUnit(U::Power) / Zantic::Area, S::MeterKilogramSecond, 1.0, S::CentimeterGramSecond,
       1000.0, 1e-12},
      {U::Null, S::InchPoundSecond, 0.3, S::MeterKilogramSecond, 0.3, 1e-15},
      {U::Time, S::InchPoundSecond, 2.5, S::CentimeterGramSecond, 2.5, 1e-15},
  };
  for (const Case& c : cases) {
    const double got = convert(c.from, c.to, c.unit, c.value);
    // EXPECT_NEAR takes an absolute bound, so the relative tolerance is multiplied by the size of
    // the expected value. A case that expects zero would have to match exactly.
    EXPECT_NEAR(got, c.expected, c.rel_tol * std::abs(c.expected))
        << c.unit.toString(c.from) << " from " << static_cast<int>(c.from) << " to "
        << static_cast<int>(c.to);
  }
}

// Runs 16 units through all 25 ordered pairs, a system paired with itself included. For a length
// from FootPoundSecond to InchPoundSecond the expected value is -3.25 * 0.3048 / 0.0254 = -39.
TEST_F(DimensionalValueTest, EveryPairOfSystemsAgreesWithTheUnitsSiSizes) {
  // Units that mix kinds above and below the line show whether each factor is applied in the right
  // direction. Charge must stay out, since siSize reports a failure for it.
  const std::vector<CompoundUnit> units = {
      U::Length,
      U::Mass,
      U::Time,
      U::Temperature,
      U::Force,
      U::Pressure,
      U::Energy,
      U::Power,
      Zantic::Area,
      Zantic::Volume,
      Zantic::Density,
      Zantic::Moment,
      Zantic::Acceleration,
      CompoundUnit(U::Power) / U::Length / U::Temperature,
      CompoundUnit(U::Energy) / Zantic::Volume,
      CompoundUnit(U::Temperature).invert(),
  };
  for (const CompoundUnit& unit : units) {
    for (S from : kSystems) {
      for (S to : kSystems) {
        const double value = -3.25;
        const double expected = value * siSize(unit, from) / siSize(unit, to);
        const double got = convert(from, to, unit, value);
        EXPECT_NEAR(got, expected, 1e-8 * std::abs(expected))
            << unit.toString(S::MeterKilogramSecond) << " from " << static_cast<int>(from) << " to "
            << static_cast<int>(to);
        // The way back is held to 1e-12, tighter than the 1e-8 against the SI sizes: an error
        // shared by both directions cancels in the round trip and leaves only rounding.
        EXPECT_NEAR(convert(to, from, unit, got), value, 1e-12 * std::abs(value));
      }
    }
  }
}

// With Charge absent from siSize, the literals below are what holds its factors in place. A change
// to them also shifts each unit that contains Charge, as the ElectricPotential case shows.
TEST_F(DimensionalValueTest, ChargeUsesTheLibrarysOwnFactors) {
  // Kept as stored results have always used them: 0.01 and 0.001, not 100
  // and 1000.
  EXPECT_DOUBLE_EQ(convert(S::MeterKilogramSecond, S::CentimeterGramSecond, U::Charge, 1.0), 0.01);
  EXPECT_DOUBLE_EQ(convert(S::MeterKilogramSecond, S::MillimeterMegagramSecond, U::Charge, 1.0),
                   0.001);
  EXPECT_DOUBLE_EQ(convert(S::MeterKilogramSecond, S::InchPoundSecond, U::Charge, 1.0), 1.0);
  // An electric potential is an energy over a charge: 1 J/C is 1e7 erg / 0.01 cC.
  EXPECT_DOUBLE_EQ(
      convert(S::MeterKilogramSecond, S::CentimeterGramSecond, Zantic::ElectricPotential, 1.0),
      1e9);
}

TEST_F(DimensionalValueTest, SameSystemLeavesTheValueBitIdentical) {
  // Each value would expose a needless calculation: a third can lose its last bit in a multiply
  // and divide, -0.0 its sign, a NaN its payload, and the smallest denormal can round to zero.
  const std::vector<double> values = {1.0 / 3.0, -0.0, 6.02e23,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::denorm_min()};
  for (S s : kSystems) {
    for (double v : values) {
      double w = v;
      DimensionalValue::Convert(s, s, Zantic::Density, w);
      EXPECT_TRUE(sameBits(v, w)) << v;

      // The object's own switch must be just as exact when it is asked for the system it already
      // has.
      DimensionalValue d(v, Zantic::Acceleration, s);
      d.setUnitSystem(s);
      EXPECT_TRUE(sameBits(d.value(), v)) << v;
    }
  }
}

TEST_F(DimensionalValueTest, ZerosAndNonFiniteValuesPassThrough) {
  const double zero = convert(S::MeterKilogramSecond, S::InchPoundSecond, Zantic::Density, 0.0);
  EXPECT_EQ(zero, 0.0);
  // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is tested separately here and for the
  // negative zero below.
  EXPECT_FALSE(std::signbit(zero));
  const double negative_zero =
      convert(S::MeterKilogramSecond, S::FootPoundSecond, Zantic::Acceleration, -0.0);
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(negative_zero));
  // A NaN equals nothing, not even itself, so it needs isnan; infinity can be compared directly.
  EXPECT_TRUE(std::isnan(convert(S::MeterKilogramSecond, S::CentimeterGramSecond, U::Pressure,
                                 std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(convert(S::MeterKilogramSecond, S::CentimeterGramSecond, U::Length,
                    std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

TEST_F(DimensionalValueTest, ObjectsConvertAndKeepTheirUnit) {
  // A default object is a length of 0 m in MeterKilogramSecond, not a unitless zero.
  const DimensionalValue origin;
  EXPECT_EQ(origin.value(), 0.0);
  EXPECT_EQ(origin.unitSystem(), S::MeterKilogramSecond);
  EXPECT_EQ(origin.unit().numerator, std::vector<U>{U::Length});

  DimensionalValue g(9.80665, Zantic::Acceleration, S::MeterKilogramSecond);
  // The member Convert returns a new object in the other system, whereas setUnitSystem further
  // down rewrites the value and system of the object itself.
  const DimensionalValue in_ips = g.Convert(S::InchPoundSecond);
  EXPECT_NEAR(in_ips.value(), 9.80665 / 0.0254, 1e-8);
  EXPECT_EQ(in_ips.unitSystem(), S::InchPoundSecond);
  EXPECT_EQ(in_ips.unit().denominator, (std::vector<U>{U::Time, U::Time}));
  EXPECT_EQ(g.value(), 9.80665); // Convert leaves the source alone

  g.setUnitSystem(S::CentimeterGramSecond);
  EXPECT_NEAR(g.value(), 980.665, 1e-10);
  g.setUnitSystem(S::FootPoundSecond); // from a non-SI system
  EXPECT_NEAR(g.value(), 9.80665 / 0.3048, 1e-9);

  // The single-kind step scales a target by the ratio of its factors.
  const DimensionalValue metres(1.0, U::Length, S::MeterKilogramSecond);
  DimensionalValue target(2.0, U::Length, S::MillimeterMegagramSecond);
  // The target's own number is scaled, not replaced: 2.0 times the 1000 mm in a metre gives 2000.
  metres.Convert(target, U::Length);
  EXPECT_DOUBLE_EQ(target.value(), 2000.0);
  // Null has a factor of one in both systems, so the target stays at 2000.
  metres.Convert(target, U::Null);
  EXPECT_DOUBLE_EQ(target.value(), 2000.0);
}

TEST_F(DimensionalValueTest, EarthGravityInEverySystem) {
  // In the order of kSystems; the last two come to about 32.174 ft/s^2 and 386.089 in/s^2.
  const std::vector<double> expected = {9.80665, 980.665, 9806.65, 9.80665 / 0.3048,
                                        9.80665 / 0.0254};
  for (std::size_t i = 0; i < kSystems.size(); ++i)
    EXPECT_NEAR(DimensionalValue::EarthG(kSystems[i]), expected[i], 1e-9 * expected[i]);
}

TEST_F(DimensionalValueTest, SymbolsOfEveryKindInEverySystem) {
  // Rows follow kSystems and columns the numeric values 0 to 9 of UnitType, because the loop casts
  // its counter to a kind. Renumbering the kinds shifts the columns, and a new one needs a column
  // and a higher loop bound.
  const std::vector<std::vector<std::string>> symbols = {
      {"(unitless)", "m", "kg", "s", "K", "N", "Pa", "J", "W", "C"},
      {"(unitless)", "cm", "g", "s", "K", "dyn", "Ba", "erg", "erg/s", "cC"},
      {"(unitless)", "mm", "Mg", "s", "K", "N", "MPa", "mJ", "mW", "mC"},
      {"(unitless)", "ft", "slug", "s", "deg.R", "lb", "lb/ft^2", "ft.lb", "ft.lb/s", "C"},
      {"(unitless)", "in", "slinch", "s", "deg.R", "lb", "psi", "in.lb", "in.lb/s", "C"},
  };
  for (std::size_t s = 0; s < kSystems.size(); ++s)
    for (std::uint32_t k = 0; k < 10; ++k)
      EXPECT_EQ(toString(static_cast<U>(k), kSystems[s]), symbols[s][k])
          << "system " << s << " kind " << k;
}

TEST_F(DimensionalValueTest, CompoundUnitsKeepOrderAndRepeats) {
  // The lists are compared as vectors, so order and repeats both count: a cube is Length three
  // times, not an exponent.
  EXPECT_EQ(Zantic::Density.numerator, std::vector<U>{U::Mass});
  EXPECT_EQ(Zantic::Density.denominator, (std::vector<U>{U::Length, U::Length, U::Length}));
  EXPECT_EQ(Zantic::Moment.numerator, (std::vector<U>{U::Force, U::Length}));

  // Nothing cancels; dividing by a quotient brings its denominator up.
  const CompoundUnit ratio = CompoundUnit(U::Length) / U::Length;
  EXPECT_EQ(ratio.numerator, std::vector<U>{U::Length});
  EXPECT_EQ(ratio.denominator, std::vector<U>{U::Length});
  // The divisor is Length over Time, Time. Its denominator is appended to the numerator after
  // Energy, and its numerator to the denominator after Time, so Time stays on both sides.
  const CompoundUnit quotient = (CompoundUnit(U::Energy) / U::Time) / Zantic::Acceleration;
  EXPECT_EQ(quotient.numerator, (std::vector<U>{U::Energy, U::Time, U::Time}));
  EXPECT_EQ(quotient.denominator, (std::vector<U>{U::Time, U::Length}));
  // A product joins numerators and denominators from left to right: Charge of the current comes
  // before Force and Length of the moment.
  const CompoundUnit product = Zantic::Current * Zantic::Moment;
  EXPECT_EQ(product.numerator, (std::vector<U>{U::Charge, U::Force, U::Length}));
  EXPECT_EQ(product.denominator, std::vector<U>{U::Time});
  // invert returns the swapped unit and leaves its source alone; if it swapped in place, the
  // second call would undo the first and the next check would fail.
  EXPECT_EQ(Zantic::Acceleration.invert().numerator, (std::vector<U>{U::Time, U::Time}));
  EXPECT_EQ(Zantic::Acceleration.invert().denominator, std::vector<U>{U::Length});
}

TEST_F(DimensionalValueTest, CompoundUnitTexts) {
  // A unit built from one kind has an empty denominator, so clearing the numerator leaves both
  // lists empty.
  CompoundUnit empty(U::Length);
  empty.numerator.clear();
  struct Case {
    CompoundUnit unit;
    S system;
    std::string text;
  };
  // Everything after the dividing slash belongs to the denominator, so kg/m*m*m reads as
  // kg/(m*m*m). An empty numerator is written as 1, unlike Null, which has a text of its own.
  // Symbols may hold slashes themselves, as in ft.lb/s/ft, so the text cannot be split back
  // reliably.
  const std::vector<Case> cases = {
      {Zantic::Area, S::MeterKilogramSecond, "m*m"},
      {Zantic::Density, S::MeterKilogramSecond, "kg/m*m*m"},
      {Zantic::Density, S::MillimeterMegagramSecond, "Mg/mm*mm*mm"},
      {Zantic::Acceleration, S::MeterKilogramSecond, "m/s*s"},
      {Zantic::Moment, S::InchPoundSecond, "lb*in"},
      {Zantic::ElectricPotential, S::MeterKilogramSecond, "J/C"},
      {Zantic::Current, S::CentimeterGramSecond, "cC/s"},
      {Zantic::Volume, S::FootPoundSecond, "ft*ft*ft"},
      {CompoundUnit(U::Power) / U::Length, S::FootPoundSecond, "ft.lb/s/ft"},
      {U::Null, S::MeterKilogramSecond, "(unitless)"},
      {CompoundUnit(U::Temperature).invert(), S::MeterKilogramSecond, "1/K"},
      {empty, S::MeterKilogramSecond, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.unit.toString(c.system), c.text);
}

TEST_F(DimensionalValueTest, WritesValueUnitAndSystem) {
  struct Case {
    DimensionalValue value;
    std::string text;
  };
  // Streaming puts spaces around * and /, which toString does not, and adds the name of the
  // system.
  const std::vector<Case> cases = {
      {{9.80665, Zantic::Acceleration, S::MeterKilogramSecond},
       "9.80665 [m / s * s (MeterKilogramSecond)]"},
      {{2.0, CompoundUnit(U::Temperature).invert(), S::FootPoundSecond},
       "2 [1 / deg.R (FootPoundSecond)]"},
      {{1.5, Zantic::Moment, S::InchPoundSecond}, "1.5 [lb * in (InchPoundSecond)]"},
      {{}, "0 [m (MeterKilogramSecond)]"},
  };
  for (const Case& c : cases) {
    std::ostringstream os;
    os << c.value;
    EXPECT_EQ(os.str(), c.text);
  }
  std::ostringstream os;
  // The number obeys the precision set on the stream, so a third is cut to 0.333.
  os << std::setprecision(3) << DimensionalValue(1.0 / 3.0, U::Pressure, S::InchPoundSecond);
  EXPECT_EQ(os.str(), "0.333 [psi (InchPoundSecond)]");
}

TEST_F(DimensionalValueTest, BadSystemsKindsAndEmptyUnitsAreFatal) {
  const auto bad_system = static_cast<S>(5);
  // Kinds 0 to 9 are the ones in the symbol table above, so 10 is the first value past them.
  const auto bad_kind = static_cast<U>(10);
  // Looks for the text anywhere in the message, so whatever else the message carries does not
  // matter; the full message is printed on a mismatch.
  auto expectFatal = [](const std::function<void()>& f, const std::string& text) {
    const std::string what = fatalText([&] { f(); });
    EXPECT_NE(what.find(text), std::string::npos) << what;
  };
  const std::string not_found = "ABORT: Unit type not found";
  // The constructor checks the system even though nothing is converted yet.
  expectFatal([&] { DimensionalValue(1.0, U::Length, bad_system); }, not_found);
  expectFatal([&] { toString(U::Length, bad_system); }, not_found);
  expectFatal([&] { toString(bad_kind, S::MeterKilogramSecond); }, not_found);
  expectFatal([&] { convert(S::MeterKilogramSecond, bad_system, U::Length, 1.0); }, not_found);
  expectFatal(
      [&] { convert(S::MeterKilogramSecond, S::FootPoundSecond, CompoundUnit(bad_kind), 1.0); },
      not_found);

  CompoundUnit empty(U::Length);
  empty.numerator.clear();
  // An empty unit can be written as text, as CompoundUnitTexts shows, but converting it between
  // two systems is refused.
  expectFatal([&] { convert(S::MeterKilogramSecond, S::FootPoundSecond, empty, 1.0); },
              "CHECK FAILED:  !m_unit.numerator.empty() || !m_unit.denominator.empty()  "
              "Units empty!");

  // A refused switch leaves the object as it was.
  DimensionalValue d(2.0, U::Pressure, S::InchPoundSecond);
  EXPECT_THROW(d.setUnitSystem(bad_system), Zantic::FatalError);
  EXPECT_EQ(d.unitSystem(), S::InchPoundSecond);
  EXPECT_EQ(d.value(), 2.0);
  // Proves that the object is still usable after the refusal: 2 psi become 13789.514 Pa, which
  // would not come out if the system or the value had been changed before the throw.
  d.setUnitSystem(S::MeterKilogramSecond);
  EXPECT_NEAR(d.value(), 2.0 * 6894.757, 1e-3);
}

} // namespace
