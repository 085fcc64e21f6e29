// The element load vector of surface tractions: the integral of the cell's
// basis values times the traction over the cell's surface rule, ordered
// basis-major (entry 3 j + c is component c of basis j).
#pragma once

#include <cstddef>
#include <cstdint>

#include <Eigen/Core>

#include "coef/Coef.h"
#include "integrators/Forms.h"

class QuadratureRule;

namespace Zantic {
class BasisValuesCoef;
}

namespace Zantic::integrators {

struct SurfaceForce {};

template <>
class LinearForm<3, SurfaceForce> {
public:
  /// Holds references only: all four must outlive the form.
  LinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis_values,
             std::uint64_t basis_count, const Coef<Eigen::Vector3d>& traction)
      : m_rule(rule), m_basis_values(basis_values), m_basis_count(basis_count),
        m_traction(traction) {}

  /// Only the values of the bases are read; each component uses its own.
  Eigen::VectorXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis_values;
  std::uint64_t m_basis_count;
  const Coef<Eigen::Vector3d>& m_traction;
};

} // namespace Zantic::integrators
