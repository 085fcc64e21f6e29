// Quantity kinds and unit systems: the two enumerations behind every unit,
// kept apart so that descriptors can name a unit system without pulling in
// the conversion code.
#pragma once

#include <cstdint>

namespace Zantic {

/// Kinds of physical quantity. Pressure, energy and power are not base kinds:
/// they convert through force, length and time.
enum class UnitType : std::uint32_t {
  Null = 0, // dimensionless
  Length = 1,
  Mass = 2,
  Time = 3,
  Temperature = 4, // absolute: kelvin or degrees Rankine
  Force = 5,
  Pressure = 6,
  Energy = 7,
  Power = 8,
  Charge = 9,
};

enum class UnitSystemType : std::uint32_t {
  MeterKilogramSecond = 0,
  CentimeterGramSecond = 1,
  MillimeterMegagramSecond = 2,
  FootPoundSecond = 3,
  InchPoundSecond = 4,
};

} // namespace Zantic
