// The consistent element mass matrix of a vector field with three components
// per basis: M(3i + c, 3j + c) = sum_q rho_q w_q N_i^c N_j^c; components do
// not couple.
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

struct ConsistentMass {};

template <>
class BilinearForm<3, ConsistentMass> {
public:
  /// Holds references only: all four must outlive the form.
  BilinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis, std::uint64_t numBases,
               const Coef<double>& density)
      : m_rule(rule), m_basis(basis), m_num_bases(numBases), m_density(density) {}

  /// 3n x 3n, symmetric; zero for an empty rule.
  Eigen::MatrixXd assembleElement() const;
  /// The same into `M`, which keeps its storage when it has the size
  /// already (for per-thread buffers of assembly loops).
  void assembleElement(Eigen::MatrixXd& M) const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis;
  std::uint64_t m_num_bases;
  const Coef<double>& m_density;
};

} // namespace Zantic::integrators
