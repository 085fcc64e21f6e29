// ElementScratch: what a thread of an assembly loop keeps from cell to cell
// (the element cache's composed record and rule, basis-value tables for the
// cell rule and for boundary rules, the element matrices and vector), so
// that a kernel of integrateOverCells refills storage instead of making it.
#pragma once

#include <Eigen/Core>

#include "bases/CreateBasisValuesCoef.h"

namespace Zantic::domain_integral {

template <typename Cache>
struct ElementScratch {
  typename Cache::CellScratch cell;
  BasisValuesBuffer values, boundaryValues;
  Eigen::MatrixXd Ke, Me;
  Eigen::VectorXd Fe;
};

} // namespace Zantic::domain_integral
