// Nodal displacement gradients evaluated from the basis functions and the
// solution vector directly, averaged onto the nodes with the same nodal
// weights as the lumped projection (LumpedMassGradientReconstruction.h),
// in parallel. The result grid carries "displacement_derivatives" (9
// components, du_r/dx_d at 3 r + d).
//
// A node reached by no quadrature point gets zeros; a node whose weight sum
// vanishes against the material of its cells takes the volume average of
// their gradients, counted in a warning.
#pragma once

#include <cstddef>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "fields/LumpedMassGradientReconstruction.h"

class BasisGrid;
class vtkUnstructuredGrid;

namespace Zantic::fields {

/// `solution` holds 3 values per node (node id * 3 + c). `rule` is called
/// concurrently from the threads of the loop over cells.
vtkSmartPointer<vtkUnstructuredGrid>
reconstructGradientNativeRules(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                               const BasisGrid& basis, const Eigen::VectorXd& solution,
                               const CellRuleFunction& rule);

template <typename Cache>
vtkSmartPointer<vtkUnstructuredGrid>
reconstructGradientNative(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const BasisGrid& basis,
                          const Eigen::VectorXd& solution, const Cache& cache,
                          const MomentFitter& fitter) {
  return reconstructGradientNativeRules(grid, basis, solution, [&](std::size_t i) {
    return domain_integral::cellRule(cache.entries(i), fitter);
  });
}

} // namespace Zantic::fields
