// Element load of prescribed boundary displacements under the solution
// structure: the stiffness times the boundary interpolant Phi moves to the
// right-hand side, so that the solved coefficients are those of the
// homogeneous part of u = omega u_h + Phi.
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "integrators/Stiffness.h"

class VectorSolutionStructure;
class VectorOmegaSamples;

namespace Zantic::integrators {

/// f_i = -sum_q w_q B_i^T D eps(Phi). With a single component structure its
/// interpolant serves every component.
struct AppliedStrain {
  const QuadratureRule& rule;
  const BasisValuesCoef& basis;
  std::size_t numBases;
  const VectorSolutionStructure& structure;
  const Coef<VectorOmegaSamples>& omegaSamples;
  const ElasticityCoef& stiffness;

  Eigen::Vector3d integrate(std::size_t i) const;
};

} // namespace Zantic::integrators
