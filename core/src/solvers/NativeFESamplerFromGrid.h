// Native finite-element sampling: the solved displacement field evaluated
// from its own Lagrange basis at the points of a target grid, instead of
// probing a VTK grid. Points inside an active cell use that cell's basis;
// points just outside use the nearby active nodes of their own cell,
// renormalised; points with nothing usable near get NaN and are counted.
// Without nodal gradients, a point of a cut cell within a fiftieth of a cell
// of a fuller neighbour reads its gradient from that neighbour (gradientCell).
//
//   sampleNativeFEFromGrid(qi, basisGrid, solutionGrid, targetGrid, std::nullopt, result,
//                          cellVolumes);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "solvers/StressSampler.h"

class BasisGrid;
class CellComplex;
class Grid;
class QueryInterface;
class vtkUnstructuredGrid;

/// An active basis node near a query point.
struct NearbyBasisInfo {
  std::uint32_t node_id = 0;
  Eigen::Vector3d position = Eigen::Vector3d::Zero();
  double distance = 0.0;
  std::uint64_t cell_index = 0;
  std::array<short, 3> local_offset{{0, 0, 0}};
};

/// Coverage counters of one sampling call.
struct SamplingDiagnostics {
  std::uint64_t inside = 0;
  std::uint64_t extrapolated = 0;
  std::uint64_t outside = 0;
  /// Largest distance of an extrapolated point to its nearest active node, in
  /// cell edge lengths.
  double max_extrapolation_distance = 0.0;

  /// Logs the counters (details at verbosity 1, coverage gaps as warnings).
  void report() const;
};

/// Samples "displacement" (and, with gradient smoothing, the nodal
/// "displacement_derivatives") of `source`, whose point j is basis node j, at
/// the points of `target`, and stores the seven stress fields (and the
/// thermal copies) in `result`. `cellVolumes` (the material volume of each
/// active cell, or empty) chooses the cell whose gradient a point near a
/// fuller neighbour takes; empty, every point uses its own cell. Throws
/// Zantic::FatalError when `source` lacks the arrays it needs.
void sampleNativeFEFromGrid(const QueryInterface& qi, const BasisGrid& basisGrid,
                            const vtkSmartPointer<vtkUnstructuredGrid>& source,
                            const vtkSmartPointer<vtkUnstructuredGrid>& target,
                            const std::optional<Zantic::ThermalData>& thermal,
                            Zantic::QueryResult& result,
                            const std::vector<double>& cellVolumes = {});

/// How near, in cells, a sampled point counts as lying on a surface or a
/// neighbour's face: the resolution at which the grid tells surfaces apart.
constexpr double kSurfaceReach = 1.0 / 50.0;

/// The active cell whose polynomial gives the gradient at x, a point of the
/// active cell `cell`: of `cell` and its neighbours whose boxes lie within a
/// fiftieth of a cell of x, the one holding the most material
/// (`cellVolumes`, by active cell index); `cell` itself on a tie.
std::size_t gradientCell(std::size_t cell, const Eigen::Vector3d& x, const CellComplex& cells,
                         const std::vector<double>& cellVolumes);

/// The active basis nodes within `radius` of x, searched in the 27 cells
/// around x's cell, each node once, in discovery order.
std::vector<NearbyBasisInfo> findNearbyActiveBases(const Eigen::Vector3d& x, const Grid& grid,
                                                   const CellComplex& cells,
                                                   const BasisGrid& basisGrid, double radius);
