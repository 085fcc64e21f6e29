// Element matrix of heat carried by a moving fluid, with streamline-upwind
// Petrov-Galerkin weighting (Brooks and Hughes, 1982):
//
//   K(i, j) = sum_q [N_i + tau (v . grad N_i)] w_q (v . grad N_j) c_q rho_q,
//   tau = h / (2 |v|),
//
// over the points of a cell's rule, skipping points whose velocity is zero
// (every component at most 1e-12 in magnitude). Not symmetric.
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

struct Advection {};

template <>
class BilinearForm<1, Advection> {
public:
  /// Holds references only: all must outlive the form. `h` is the cell
  /// edge length of the stabilisation parameter.
  BilinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis, std::uint64_t numBases,
               const Coef<Eigen::Vector3d>& velocity, const Coef<double>& specificHeat,
               const Coef<double>& density, double h)
      : m_rule(rule), m_basis(basis), m_num_bases(numBases), m_velocity(velocity),
        m_specific_heat(specificHeat), m_density(density), m_h(h) {}

  /// n x n; zero when no point moves.
  Eigen::MatrixXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis;
  std::uint64_t m_num_bases;
  const Coef<Eigen::Vector3d>& m_velocity;
  const Coef<double>& m_specific_heat;
  const Coef<double>& m_density;
  double m_h;
};

} // namespace Zantic::integrators
