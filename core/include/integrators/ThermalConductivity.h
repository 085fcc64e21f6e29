// The element conductivity matrix of isotropic heat conduction with a scalar
// conductivity per point: K(i, j) = sum_q kappa_q w_q grad N_i . grad N_j.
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

struct ThermalConductivity {};

template <>
class BilinearForm<1, ThermalConductivity> {
public:
  /// Holds references only: all four must outlive the form.
  BilinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis, std::uint64_t numBases,
               const Coef<double>& conductivity)
      : m_rule(rule), m_basis(basis), m_num_bases(numBases), m_conductivity(conductivity) {}

  /// n x n, symmetric; zero for an empty rule.
  Eigen::MatrixXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis;
  std::uint64_t m_num_bases;
  const Coef<double>& m_conductivity;
};

} // namespace Zantic::integrators
