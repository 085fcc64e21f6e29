// Temperature-dependent conductivity by linear interpolation in a table.
#include "materials/NonlinearThermalMaterial.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "interface/Logging.h"

// Keeps a conductivity table sorted by temperature and evaluates it as straight segments. The
// constructor sorts and checks the table first, because linear_segment searches it by bisection
// and both calcConductivity and conductivityGradient divide by the width of the segment it
// returns.
NonlinearThermalMaterial::NonlinearThermalMaterial(
    const Zantic::NonlinearThermalMaterialDescriptor& d)
    : NonlinearThermalMaterial(d.density, d.specific_heat, d.conductivity) {}

NonlinearThermalMaterial::NonlinearThermalMaterial(double density, double specific_heat,
                                                   std::vector<TablePoint> table)
    : ThermalMaterial(density, 0.0, specific_heat, 0.0),
      m_conductivity_temp_dependence(std::move(table)) {
  ZCHECK_S(m_conductivity_temp_dependence.size() >= 2,
           "Provide at least two (temp, conductivity) pairs for linear interpolation");
  auto& t = m_conductivity_temp_dependence;
  std::sort(t.begin(), t.end(),
            [](const TablePoint& a, const TablePoint& b) { return a[0] < b[0]; });
  // A segment of zero width would divide by zero in every interpolation.
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i][0] == t[i - 1][0]) {
      std::ostringstream os;
      os << "Nonlinear thermal material: the conductivity table has two points at temperature "
         << t[i][0] << "; each temperature may appear once";
      throw std::invalid_argument(os.str());
    }
  }
  // The base class was given a conductivity of zero; this replaces it with the value at the lowest
  // temperature, and must follow the sort and the checks.
  m_conductivity = calcConductivity(t.front()[0]);
}

std::pair<NonlinearThermalMaterial::TablePoint, NonlinearThermalMaterial::TablePoint>
NonlinearThermalMaterial::linear_segment(double temperature) const {
  const auto& t = m_conductivity_temp_dependence;
  // At a temperature equal to an inner table point this finds the point itself, so the segment
  // below it is used, and its slope too.
  auto it = std::lower_bound(t.begin(), t.end(), temperature,
                             [](const TablePoint& p, double value) { return p[0] < value; });
  if (it == t.end()) return {t[t.size() - 2], t.back()};
  if (it == t.begin()) return {t[0], t[1]};
  return {*(it - 1), *it};
}

// With points (300, 10), (400, 20) and (500, 40), 350 gives 50 * 0.1 + 10 = 15, and 600 extends
// the last segment to 200 * 0.2 + 20 = 60.
double NonlinearThermalMaterial::calcConductivity(double temperature) const {
  const auto [p0, p1] = linear_segment(temperature);
  return (temperature - p0[0]) * ((p1[1] - p0[1]) / (p1[0] - p0[0])) + p0[1];
}

double NonlinearThermalMaterial::conductivityGradient(double temperature) const {
  const auto [p0, p1] = linear_segment(temperature);
  return (p1[1] - p0[1]) / (p1[0] - p0[0]);
}
