// Element load of a prescribed heat flux on a cell's surface rule: the
// integral of the flux times the basis values, one entry per basis.
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "coef/Coef.h"
#include "integrators/Forms.h"

class QuadratureRule;

namespace Zantic {
class BasisValuesCoef;
}

namespace Zantic::integrators {

struct ThermalFlux {};

template <>
class LinearForm<1, ThermalFlux> {
public:
  /// Holds references only: all four must outlive the form.
  LinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis_values,
             std::uint64_t basis_count, const Coef<double>& flux)
      : m_rule(rule), m_basis_values(basis_values), m_basis_count(basis_count), m_flux(flux) {}

  /// A positive flux adds heat.
  Eigen::VectorXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis_values;
  std::uint64_t m_basis_count;
  const Coef<double>& m_flux;
};

} // namespace Zantic::integrators
