// Element load of thermal expansion: the stress D eps_th of the free thermal
// strain eps_th = alpha dT (1, 1, 1, 0, 0, 0) against the strains of basis i.
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "integrators/Stiffness.h"

namespace Zantic::integrators {

struct ThermalStrainValues {
  /// Temperature at the point minus the environment temperature.
  double temperatureChange = 0.0;
  double expansionCoefficient = 0.0;
};

/// f_i = sum_q w_q B_i^T D eps_th.
struct ThermalStrain {
  const QuadratureRule& rule;
  const BasisValuesCoef& basis;
  std::size_t numBases;
  const ElasticityCoef& stiffness;
  const Coef<ThermalStrainValues>& thermalStrain;

  Eigen::Vector3d integrate(std::size_t i) const;
};

} // namespace Zantic::integrators
