// Compound units, unit symbols and the conversion of dimensional values
// between unit systems.
#include "utils/DimensionalValue.h"

#include <array>
#include <ostream>

#include "interface/Logging.h"
#include "interface/StringConversion.h"

using Zantic::CompoundUnit;
using Zantic::UnitSystemType;
using Zantic::UnitType;

namespace {

// Units of the system per SI unit, one per base kind. Time is 1 everywhere.
struct BaseFactors {
  // The braced lists in baseFactors fill these fields by position, so reordering them would
  // silently swap factors.
  double length;
  double mass;
  double temperature;
  // Stored on its own, yet it has to equal mass times length, since time is 1: for
  // CentimeterGramSecond 1000 * 100 = 100000. Change one of the three and energies and pressures
  // stop agreeing with masses and accelerations.
  double force;
  double charge;
};

// The charge factors of the centimetre and millimetre systems are the
// library's historical ones (0.01 and 0.001) and are kept so that stored
// results stay comparable.
BaseFactors baseFactors(const UnitSystemType& system) {
  // No default case: a value outside the five falls out of the switch to the abort below.
  switch (system) {
  case UnitSystemType::MeterKilogramSecond: return {1.0, 1.0, 1.0, 1.0, 1.0};
  case UnitSystemType::CentimeterGramSecond: return {100.0, 1000.0, 1.0, 100000.0, 0.01};
  case UnitSystemType::MillimeterMegagramSecond: return {1000.0, 0.001, 1.0, 1.0, 0.001};
  case UnitSystemType::FootPoundSecond: return {3.28083989502, 0.0685217659, 1.8, 0.224808943, 1.0};
  case UnitSystemType::InchPoundSecond:
    return {39.3700787402, 0.00571014715475, 1.8, 0.224808943, 1.0};
  }
  ZABORT("Unit type not found");
}

void joinSymbols(std::string& out, const std::vector<UnitType>& kinds, const UnitSystemType& system,
                 const char* separator) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += separator;
    out += toString(kinds[i], system);
  }
}

// Numerator symbols (or "1"), then the denominator's after `over` if any.
std::string unitText(const CompoundUnit& unit, const UnitSystemType& system, const char* separator,
                     const char* over) {
  std::string text;
  // An empty numerator prints as "1", so the inverse of a time in SI reads "1/s".
  if (unit.numerator.empty())
    text = "1";
  else
    joinSymbols(text, unit.numerator, system, separator);
  if (!unit.denominator.empty()) {
    text += over;
    // The denominator gets no parentheses: "m/s*s" means m/(s*s), with everything after the slash
    // dividing.
    joinSymbols(text, unit.denominator, system, separator);
  }
  return text;
}

} // namespace

namespace Zantic {

CompoundUnit::CompoundUnit(const UnitType& kind) : numerator{kind} {}

// The operators work on a copy and append, so shared constants such as Area stay as they are.
// Length / Time / Time ends as numerator {Length} and denominator {Time, Time}.
CompoundUnit CompoundUnit::operator*(const UnitType& kind) const {
  CompoundUnit result(*this);
  result.numerator.push_back(kind);
  return result;
}

CompoundUnit CompoundUnit::operator/(const UnitType& kind) const {
  CompoundUnit result(*this);
  result.denominator.push_back(kind);
  return result;
}

CompoundUnit CompoundUnit::operator*(const CompoundUnit& other) const {
  CompoundUnit result(*this);
  // The ranges come from `other` while the inserts go into the copy, so multiplying a unit by
  // itself is sound; inserting a vector's own range into itself would not be.
  result.numerator.insert(result.numerator.end(), other.numerator.begin(), other.numerator.end());
  result.denominator.insert(result.denominator.end(), other.denominator.begin(),
                            other.denominator.end());
  return result;
}

// Dividing multiplies by the reciprocal, so the lists of `other` cross over: Mass / Volume keeps
// {Mass} above and puts three Lengths below.
CompoundUnit CompoundUnit::operator/(const CompoundUnit& other) const {
  CompoundUnit result(*this);
  result.numerator.insert(result.numerator.end(), other.denominator.begin(),
                          other.denominator.end());
  result.denominator.insert(result.denominator.end(), other.numerator.begin(),
                            other.numerator.end());
  return result;
}

CompoundUnit CompoundUnit::invert() const {
  CompoundUnit result(*this);
  result.numerator.swap(result.denominator);
  return result;
}

std::string CompoundUnit::toString(const UnitSystemType& system) const {
  return unitText(*this, system, "*", "/");
}

} // namespace Zantic

std::string toString(const UnitType& kind, const UnitSystemType& system) {
  using Symbols = std::array<const char*, 9>; // Length ... Charge; nullptr = composed
  // Rows follow the order of UnitSystemType and columns that of UnitType from Length on, because
  // the enumerators are used as indices. A change to either enumeration needs the same change
  // here.
  static const std::array<Symbols, 5> symbols = {{
      {"m", "kg", "s", "K", "N", "Pa", "J", "W", "C"},
      {"cm", "g", "s", "K", "dyn", "Ba", "erg", nullptr, "cC"},
      {"mm", "Mg", "s", "K", "N", "MPa", "mJ", "mW", "mC"},
      {"ft", "slug", "s", "deg.R", "lb", "lb/ft^2", nullptr, nullptr, "C"},
      {"in", "slinch", "s", "deg.R", "lb", "psi", nullptr, nullptr, "C"},
  }};
  const auto s = static_cast<std::uint32_t>(system);
  const auto k = static_cast<std::uint32_t>(kind);
  if (s >= symbols.size() || k > static_cast<std::uint32_t>(UnitType::Charge))
    ZABORT("Unit type not found");
  // Null has no column, so it must return before the k - 1 lookup.
  if (kind == UnitType::Null) return "(unitless)";
  // The nullptr entries are all energies or powers, and the code below relies on that: a null that
  // isn't Energy is composed as a power. In FootPoundSecond, power becomes "ft.lb/s" by way of the
  // energy "ft.lb".
  if (const char* symbol = symbols[s][k - 1]) return symbol;
  // Composed symbols: energy as length.force, power as energy/time.
  if (kind == UnitType::Energy)
    return toString(UnitType::Length, system) + "." + toString(UnitType::Force, system);
  return toString(UnitType::Energy, system) + "/" + toString(UnitType::Time, system);
}

DimensionalValue::DimensionalValue()
    : DimensionalValue(0.0, UnitType::Length, UnitSystemType::MeterKilogramSecond) {}

DimensionalValue::DimensionalValue(const double& value, const CompoundUnit& unit,
                                   const UnitSystemType& system)
    : m_value(value), m_unit_system(system), m_unit(unit) {
  // m_unit_system already equals `system` here, so this call just loads the factors. That equality
  // also ends the recursion, since Convert(system) builds its result through this constructor.
  setUnitSystem(system);
}

DimensionalValue::DimensionalValue(const double& value, const UnitType& kind,
                                   const UnitSystemType& system)
    : DimensionalValue(value, CompoundUnit(kind), system) {}

void DimensionalValue::setUnitSystem(const UnitSystemType& system) {
  // The copy keeps the old system and old factors, which the conversion at the end needs as its
  // source after this object's own have been overwritten.
  const DimensionalValue old(*this);
  // Looked up first so that a bad system leaves this object unchanged.
  const BaseFactors f = baseFactors(system);
  m_unit_system = system;
  m_time_factor = 1.0;
  m_length_factor = f.length;
  m_mass_factor = f.mass;
  m_temperature_factor = f.temperature;
  m_force_factor = f.force;
  m_charge_factor = f.charge;
  // Skipped for an equal system because Convert takes two reciprocals, which could alter the last
  // bits even with ratios of 1.
  if (old.m_unit_system != system) m_value = old.Convert(system).m_value;
}

// The target must already carry the new system's factors and a value not yet scaled for this kind.
// Its unit is not consulted; the caller picks the kinds.
void DimensionalValue::Convert(DimensionalValue& target, const UnitType& kind) const {
  const DimensionalValue& S = *this;
  const DimensionalValue& T = target;
  double r = 1.0;
  switch (kind) {
  case UnitType::Null: return;
  case UnitType::Length: r = T.m_length_factor / S.m_length_factor; break;
  case UnitType::Mass: r = T.m_mass_factor / S.m_mass_factor; break;
  case UnitType::Time: r = T.m_time_factor / S.m_time_factor; break;
  case UnitType::Temperature: r = T.m_temperature_factor / S.m_temperature_factor; break;
  case UnitType::Force: r = T.m_force_factor / S.m_force_factor; break;
  case UnitType::Charge: r = T.m_charge_factor / S.m_charge_factor; break;
  case UnitType::Pressure:
    // Force over length squared: 1 Pa to CentimeterGramSecond gives 100000 / (100 * 100) = 10 Ba.
    r = (T.m_force_factor * S.m_length_factor * S.m_length_factor) /
        (S.m_force_factor * T.m_length_factor * T.m_length_factor);
    break;
  case UnitType::Energy:
    r = (T.m_length_factor * T.m_force_factor) / (S.m_length_factor * S.m_force_factor);
    break;
  case UnitType::Power:
    // Energy's ratio with time inverted; the time factors are 1 in each system, so the number
    // equals that for energy.
    r = (T.m_length_factor * T.m_force_factor * S.m_time_factor) /
        (S.m_length_factor * S.m_force_factor * T.m_time_factor);
    break;
  default: ZABORT("Unit type not found");
  }
  target.m_value *= r;
}

DimensionalValue DimensionalValue::Convert(const UnitSystemType& system) const {
  // Holds the old number under the new system's factors until the loops below have scaled it.
  DimensionalValue result(m_value, m_unit, system);
  // A dimensionless value has to carry the kind Null, which passes this check and scales by
  // nothing; a unit with both lists empty is refused.
  ZCHECK_S(!m_unit.numerator.empty() || !m_unit.denominator.empty(), "Units empty!");
  // Numerator kinds scale the value, denominator kinds its reciprocal; a
  // zero passes through infinity and comes back as a zero of its sign.
  for (const UnitType& kind : m_unit.numerator) Convert(result, kind);
  // Density 1000 kg/m^3 to CentimeterGramSecond: the mass gives 1000 * 1000 = 1e6, the reciprocal
  // is 1e-6, three lengths of 100 bring it to 1, and the last reciprocal leaves 1 g/cm^3.
  result.m_value = 1.0 / result.m_value;
  for (const UnitType& kind : m_unit.denominator) Convert(result, kind);
  result.m_value = 1.0 / result.m_value;
  return result;
}

void DimensionalValue::Convert(const UnitSystemType& from, const UnitSystemType& to,
                               const CompoundUnit& unit, double& value) {
  DimensionalValue converted(value, unit, from);
  // Goes through setUnitSystem rather than Convert so that equal systems hand the number back
  // unchanged.
  converted.setUnitSystem(to);
  value = converted.m_value;
}

double DimensionalValue::EarthG(const UnitSystemType& system) {
  // The length factor alone matters here, as time is 1 throughout: 980.665 in
  // CentimeterGramSecond, 9806.65 in MillimeterMegagramSecond.
  return DimensionalValue(9.80665, Zantic::Acceleration, UnitSystemType::MeterKilogramSecond)
      .Convert(system)
      .m_value;
}

std::ostream& DimensionalValue::write(std::ostream& os) const {
  // Spaced separators set this text apart from CompoundUnit::toString, which gives "m/s*s" where
  // this prints "m / s * s".
  os << m_value << " [" << unitText(m_unit, m_unit_system, " * ", " / ") << " ("
     << Zantic::toString(m_unit_system) << ")"
     << "]";
  return os;
}

std::ostream& operator<<(std::ostream& os, const DimensionalValue& value) {
  return value.write(os);
}
