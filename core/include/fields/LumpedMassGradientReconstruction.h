// Nodal derivatives of a solved field by lumped-mass projection: the
// derivatives at the quadrature points of every cell are averaged onto the
// nodes with nodal weights, each node's weighted sum divided by its sum of
// weights. For every point array "a" of the grid (m components) the result
// grid carries "a_derivatives" with 3 m components, component 3 c + d being
// d(component c)/dx_d.
//
//   auto out = Zantic::fields::reconstructGradient(grid, cache, cells, fitter);
//
// Rules:
//  1. Cell i of the grid is active cell i of the complex; its rule is
//     rebuilt from the cache's entries of that cell.
//  2. 8-node cells weigh with the trilinear functions, 27-node cells with
//     (1 - (xi - X_k)^2)(1 - (eta - Y_k)^2)(1 - (zeta - Z_k)^2), which are
//     positive inside the cell.
//  3. A node whose weight sum vanishes, or nearly so against the material of
//     its cells (fitted weights may cancel), is never divided by: it takes
//     the volume average of its cells' gradients; such nodes are counted in
//     a warning.
#pragma once

#include <cstddef>
#include <functional>

#include <vtkSmartPointer.h>

#include "domain_integral/CellRule.h"

class CellComplex;
class MomentFitter;
class QuadratureRule;
class vtkUnstructuredGrid;

namespace Zantic::fields {

/// The quadrature rule of active cell i.
using CellRuleFunction = std::function<QuadratureRule(std::size_t cell)>;

/// The projection with the cells' rules given by `rule`. The input grid is
/// not changed; the result is a shallow copy with the new arrays. `rule` is
/// called from several threads at once.
vtkSmartPointer<vtkUnstructuredGrid>
reconstructGradientLumped(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                          const CellRuleFunction& rule, const CellComplex& cells);

/// For the structural and thermal element caches (`entries(cell)`).
template <typename Cache>
vtkSmartPointer<vtkUnstructuredGrid>
reconstructGradient(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const Cache& cache,
                    const CellComplex& cells, const MomentFitter& fitter) {
  return reconstructGradientLumped(
      grid, [&](std::size_t i) { return domain_integral::cellRule(cache.entries(i), fitter); },
      cells);
}

/// Weight of the 27-node cell's node at `node` (unit-cube position) at the
/// parametric point xi of [0, 1]^3.
inline double quadraticNodeWeight(const double* node, const double* xi) {
  double w = 1.0;
  for (int a = 0; a < 3; ++a) w *= 1.0 - (xi[a] - node[a]) * (xi[a] - node[a]);
  return w;
}

namespace detail {

/// A weight sum is taken as vanishing at or below this fraction of the
/// material volume of the node's cells.
constexpr double kVanishingWeight = 1e-10;

} // namespace detail

} // namespace Zantic::fields
