// The per-cell sampling behind the shell, line, voxel and level-set domain
// queries: which cells a piece of geometry really occupies (as opposed to
// touching on a cell face, edge or corner), the moments of a rule in the
// reference coordinates of a box, the cell range of a voxel and the
// moments of a cell's part of a level set.
//
// Rule used throughout: a cell that a piece of geometry only touches gets no
// entry and is never activated, so every active cell of these domains has a
// rule with a positive volume. A touch is an overlap of at most
// touchTolerance(h) along some axis (a length, for lines; an extent, for
// boxes).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/GeometryTypes.h"
#include "geometry/Grid.h"
#include "geometry/Interval.h"
#include "geometry/QuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "moments/MomentVector.h"
#include "utils/OmpExceptionCatcher.h"

class VDBRepresentation;

namespace Zantic::material_domain {

/// Extent up to which an overlap with a cell of edge h counts as a touch.
/// Never below machine epsilon, the flatness limit of the cell rule builder.
inline double touchTolerance(double h) {
  return std::max(1e-10 * h, std::numeric_limits<double>::epsilon());
}

/// Loops over fewer cells than this run on the calling thread: starting a
/// team costs more than they do.
constexpr long kSerialCells = 32;

/// Projects the tensor function `field` onto `target` (a rule or a piece of
/// geometry with `projectField`), one thread at a time: the function may come
/// from Python. An exception it throws reaches the caller.
template <typename Target, typename Field>
void projectFieldSerially(Target& target, const Field& field) {
  Zantic::OmpExceptionCatcher catcher;
#pragma omp critical
  catcher.run([&] { target.projectField(functionToField(field)); });
  catcher.rethrow();
}

/// Moments of `rule` (world coordinates) for `order`, in the reference
/// coordinates [-1, 1]^3 of `box`. `box` must have a positive extent on
/// every axis (a failed check otherwise).
MomentVector ruleMoments(QuadratureRule rule, const interval::Interval<3>& box, unsigned order);

/// The cells a voxel (its box) overlaps by more than a touch on every axis:
/// `lo` to `hi` inclusive per axis. False when there is none, e.g. a voxel
/// thinner than the tolerance. A voxel whose upper face lies on a cell face
/// does not reach the cell beyond.
bool voxelCellRange(const Grid& grid, const interval::Interval<3>& voxel, IndexTriplet& lo,
                    IndexTriplet& hi);

/// Most sub-cells per cell edge of levelSetMoments: a voxel far smaller than
/// the cell must not make one cell cost millions of samples.
constexpr unsigned kMaxLevelSetSubCells = 16;

/// The planes splitting a cell into sub-cells, per axis, ascending, from the
/// cell's lower face to its upper face (both included).
using SubCellPlanes = std::array<std::vector<double>, 3>;

/// Moments of the solid {phi < 0} in `cell` (a cube), in the cell's
/// reference coordinates, for `order` p, exact for the piecewise-linear
/// interpolation of phi on a lattice of sub-cells:
/// 1. a lattice of max(p, 6)^3 points over the cell (faces included) all
///    inside: the cell is full, the empty moment vector;
/// 2. otherwise phi is sampled at the corners of n^3 equal sub-cells, n =
///    max(p + 1, min(sub_cells, kMaxLevelSetSubCells)), or of the sub-cells
///    `planes` make (world coordinates); when no corner value is positive the
///    cell is full after all (empty);
/// 3. otherwise latticeMoments integrates the interpolation's negative part.
/// `phi(vec3) -> double` is called once per sub-cell corner beyond the
/// lattice test; it must be safe to call from several threads.
template <typename Phi>
MomentVector levelSetMoments(Phi&& phi, const interval::Interval<3>& cell, unsigned order,
                             unsigned sub_cells = 0);
template <typename Phi>
MomentVector levelSetMoments(Phi&& phi, const interval::Interval<3>& cell, unsigned order,
                             const SubCellPlanes& planes);

/// Moments in the reference coordinates [-1, 1]^3 of a cell split into
/// sub-cells by `planes` (reference coordinates, from -1 to 1 on each axis)
/// of {phi < 0} for phi linear on each tetrahedron of the sub-cells' Kuhn
/// split (six about the diagonal from the lower to the upper corner,
/// conforming from sub-cell to sub-cell), through `values` at the sub-cell
/// corners, x fastest, then y, then z. Sub-cells with no corner value at or
/// above zero add the closed form of a box; each cut tetrahedron adds its
/// negative part (up to three tetrahedra; the whole sub-cell less the
/// positive part where that has fewer corners) in the closed form of a
/// tetrahedron's monomial integrals, so the moments of the interpolation are
/// exact to rounding. A cell holding (almost) none of the interpolation's solid gets a
/// floor of 1e-8 of the cell's own moments, so that each active cell keeps a
/// positive volume. Empty when no value is positive (a full cell).
MomentVector latticeMoments(const double* values, const SubCellPlanes& planes, unsigned order);

/// levelSetMoments of a level set's trilinear interpolation, on sub-cells
/// bounded by the planes of its voxel centres (where it takes the grid's own
/// values), split further while fewer than p + 1 per edge; equal sub-cells
/// instead when the voxel is below 1 / kMaxLevelSetSubCells of the cell.
MomentVector levelSetMoments(const VDBRepresentation& level_set, const interval::Interval<3>& cell,
                             unsigned order);

// ---------------------------------------------------------------------------

template <typename Phi>
MomentVector levelSetMoments(Phi&& phi, const interval::Interval<3>& cell, unsigned order,
                             unsigned sub_cells) {
  const unsigned m = std::max(order + 1, std::min(sub_cells, kMaxLevelSetSubCells));
  thread_local SubCellPlanes planes;
  for (int a = 0; a < 3; ++a) {
    const double lo = cell.min()[a], hi = cell.max()[a];
    planes[a].resize(m + 1);
    for (unsigned c = 0; c <= m; ++c) planes[a][c] = lo + (hi - lo) * double(c) / double(m);
    planes[a][m] = hi;
  }
  return levelSetMoments(std::forward<Phi>(phi), cell, order, planes);
}

template <typename Phi>
MomentVector levelSetMoments(Phi&& phi, const interval::Interval<3>& cell, unsigned order,
                             const SubCellPlanes& planes) {
  const vec3 lo = cell.min();
  const double h = cell.diagonal().x();
  const unsigned p = order;

  // Membership lattice: stop at the first point outside.
  const unsigned n = std::max(p, 6u);
  bool all_inside = true;
  const double lattice_step = h / double(n - 1);
  for (unsigned i = 0; i < n && all_inside; ++i)
    for (unsigned j = 0; j < n && all_inside; ++j)
      for (unsigned k = 0; k < n && all_inside; ++k)
        if (!(phi(vec3(lo + lattice_step * vec3(double(i), double(j), double(k)))) < 0.0))
          all_inside = false;
  if (all_inside) return MomentVector();

  // Corner values of the sub-cells, each shared by up to eight of them, so
  // evaluated once; the buffers live on with the thread.
  thread_local std::vector<double> values;
  thread_local SubCellPlanes reference;
  values.resize(planes[0].size() * planes[1].size() * planes[2].size());
  std::size_t at = 0;
  for (double z : planes[2])
    for (double y : planes[1])
      for (double x : planes[0]) values[at++] = phi(vec3(x, y, z));
  for (int a = 0; a < 3; ++a) {
    const double centre = cell.centroid()[a], half = 0.5 * cell.diagonal()[a];
    reference[a].resize(planes[a].size());
    for (std::size_t c = 0; c < planes[a].size(); ++c)
      reference[a][c] = (planes[a][c] - centre) / half;
    reference[a].front() = -1.0;
    reference[a].back() = 1.0;
  }
  return latticeMoments(values.data(), reference, p);
}

} // namespace Zantic::material_domain
