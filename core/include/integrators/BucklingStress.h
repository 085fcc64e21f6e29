// The stress-stiffness (geometric stiffness) block of a basis pair under a
// given stress field: (sum_q w_q g_i^T S(q) g_j) I_3, S the 3 x 3 stress
// tensor of the point and g the gradients of the shared scalar basis.
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "bases/BasisValuesCoef.h"
#include "coef/Coef.h"

class QuadratureRule;

namespace Zantic::integrators {

/// Stress 6-vector ordered xx, yy, zz, yz, xz, xy.
using StressVector = Eigen::Matrix<double, 6, 1>;

struct BucklingStress {
  const QuadratureRule& rule;
  const BasisValuesCoef& basis;
  std::size_t numBases;
  const Coef<const StressVector&>& stress;

  Eigen::Matrix3d integrate(std::size_t i, std::size_t j) const;
};

} // namespace Zantic::integrators
