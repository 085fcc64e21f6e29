// Units and dimensional values: compound units built from quantity kinds,
// their symbols in each unit system, the named compound units, and
// DimensionalValue, a number with a unit that converts between unit systems.
//
// Conversion is purely multiplicative (no offsets): temperatures are
// absolute, kelvin or degrees Rankine.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "utils/UnitTypes.h"

namespace Zantic {

/// A product of quantity kinds over a product of quantity kinds. Nothing ever
/// cancels: the lists keep insertion order and repeats, and that order is the
/// order of the multiplications when a value is converted.
class CompoundUnit {
public:
  /// A unit of one kind; deliberately implicit, a lone kind is a unit.
  CompoundUnit(const UnitType& kind);

  CompoundUnit operator*(const UnitType& kind) const;
  CompoundUnit operator/(const UnitType& kind) const;
  CompoundUnit operator*(const CompoundUnit& other) const;
  CompoundUnit operator/(const CompoundUnit& other) const;

  /// Numerator and denominator exchanged.
  CompoundUnit invert() const;

  /// Symbols joined by "*", "1" for an empty numerator, then "/" and the
  /// denominator's symbols when there are any: "kg/m*m*m".
  std::string toString(const UnitSystemType& system) const;

  std::vector<UnitType> numerator;
  std::vector<UnitType> denominator;
};

/// Named units, built at static initialisation in every unit that includes
/// this header before anything defined after the include can use them.
inline const CompoundUnit Area = CompoundUnit(UnitType::Length) * UnitType::Length;
inline const CompoundUnit Volume =
    CompoundUnit(UnitType::Length) * UnitType::Length * UnitType::Length;
inline const CompoundUnit Density = CompoundUnit(UnitType::Mass) / Volume;
inline const CompoundUnit Moment = CompoundUnit(UnitType::Force) * UnitType::Length;
inline const CompoundUnit Acceleration =
    CompoundUnit(UnitType::Length) / UnitType::Time / UnitType::Time;
inline const CompoundUnit Current = CompoundUnit(UnitType::Charge) / UnitType::Time;
inline const CompoundUnit ElectricPotential = CompoundUnit(UnitType::Energy) / UnitType::Charge;

} // namespace Zantic

/// Symbol of one quantity kind in one unit system ("Pa", "psi", "(unitless)").
/// A kind or system outside its enumeration is a fatal error.
std::string toString(const Zantic::UnitType& kind, const Zantic::UnitSystemType& system);

/// A number in a unit system with a compound unit. The six base factors (the
/// number of the system's units that make one SI unit of length, mass, time,
/// temperature, force and charge) always belong to the current system.
class DimensionalValue {
public:
  /// 0 m in MeterKilogramSecond.
  DimensionalValue();
  DimensionalValue(const double& value, const Zantic::CompoundUnit& unit,
                   const Zantic::UnitSystemType& system);
  DimensionalValue(const double& value, const Zantic::UnitType& kind,
                   const Zantic::UnitSystemType& system);

  /// Switches to another system and converts the held value; the same system
  /// leaves the value untouched, bit for bit. A system outside the five is a
  /// fatal error and leaves the object as it was.
  void setUnitSystem(const Zantic::UnitSystemType& system);

  /// The same quantity in another system.
  DimensionalValue Convert(const Zantic::UnitSystemType& system) const;

  /// Scales the target's value by the ratio of the target's factors to this
  /// value's factors for one kind.
  void Convert(DimensionalValue& target, const Zantic::UnitType& kind) const;

  /// Rewrites a plain number of `unit` in system `from` as the same amount in
  /// system `to`; the descriptors' per-field conversion.
  static void Convert(const Zantic::UnitSystemType& from, const Zantic::UnitSystemType& to,
                      const Zantic::CompoundUnit& unit, double& value);

  /// Standard gravity, 9.80665 m/s^2, in the given system.
  static double EarthG(const Zantic::UnitSystemType& system);

  double value() const { return m_value; }
  Zantic::UnitSystemType unitSystem() const { return m_unit_system; }
  const Zantic::CompoundUnit& unit() const { return m_unit; }

  /// "9.80665 [m / s * s (MeterKilogramSecond)]", the value in the stream's
  /// current format.
  std::ostream& write(std::ostream& os) const;

private:
  double m_value = 0.0;
  Zantic::UnitSystemType m_unit_system = Zantic::UnitSystemType::MeterKilogramSecond;
  Zantic::CompoundUnit m_unit;
  double m_length_factor = 1.0;
  double m_mass_factor = 1.0;
  double m_time_factor = 1.0;
  double m_temperature_factor = 1.0;
  double m_force_factor = 1.0;
  double m_charge_factor = 1.0;
};

std::ostream& operator<<(std::ostream& os, const DimensionalValue& value);
