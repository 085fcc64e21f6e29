// The per-cell sampling behind the shell, line, voxel and level-set domain
// queries: which cells a piece of geometry really occupies (as opposed to
// touching on a cell face, edge or corner), the moments of a rule in the
// reference coordinates of a box, the cell range of a voxel and the
// level-set moment estimate of a cell.
//
// Rule used throughout: a cell that a piece of geometry only touches gets no
// entry and is never activated, so every active cell of these domains has a
// rule with a positive volume. A touch is an overlap of at most
// touchTolerance(h) along some axis (a length, for lines; an extent, for
// boxes).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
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

/// Level-set estimate of the moments of the solid {phi < 0} in `cell` (a
/// cube), in the cell's reference coordinates, for `order` p:
/// 1. a lattice of max(p, 6)^3 points over the cell (faces included) all
///    inside: the cell is full, the empty moment vector;
/// 2. otherwise the cell is split into (p + 1)^3 sub-cells; each adds its
///    material estimate f = |N / S| * 8 / (p + 1)^3 + 1e-8 (N the sum of the
///    negative corner values, S the sum of the absolute corner values; 1e-8
///    alone when S is 0) times x^i y^j z^k at its centre to moment (i, j, k);
///    when no corner value is positive the cell is full after all.
/// The fraction |N / S| is exact for a level set linear over the sub-cell.
/// `phi(vec3) -> double` is called (p + 2)^3 times at most beyond the
/// lattice test; it must be safe to call from several threads.
template <typename Phi>
MomentVector levelSetMoments(Phi&& phi, const interval::Interval<3>& cell, unsigned order);

/// levelSetMoments of a level set's trilinear interpolation.
MomentVector levelSetMoments(const VDBRepresentation& level_set, const interval::Interval<3>& cell,
                             unsigned order);

// ---------------------------------------------------------------------------

template <typename Phi>
MomentVector levelSetMoments(Phi&& phi, const interval::Interval<3>& cell, unsigned order) {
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

  // Corner values of the sub-cell lattice, each shared by up to eight
  // sub-cells, so evaluated once; the buffer lives on with the thread.
  const unsigned m = p + 1;
  const unsigned nodes = m + 1;
  const double sub = h / double(m);
  thread_local std::vector<double> values;
  values.resize(std::size_t(nodes) * nodes * nodes);
  auto at = [&](unsigned x, unsigned y, unsigned z) -> double& {
    return values[(std::size_t(z) * nodes + y) * nodes + x];
  };
  for (unsigned z = 0; z < nodes; ++z)
    for (unsigned y = 0; y < nodes; ++y)
      for (unsigned x = 0; x < nodes; ++x)
        at(x, y, z) = phi(vec3(lo + sub * vec3(double(x), double(y), double(z))));

  MomentVector moments(p);
  bool full = true;
  const double sub_volume = 8.0 / double(m * m * m);
  thread_local std::vector<double> powers;
  powers.resize(3 * std::size_t(m));
  double* const px = powers.data();
  double* const py = px + m;
  double* const pz = py + m;
  for (unsigned a = 0; a < m; ++a)
    for (unsigned b = 0; b < m; ++b)
      for (unsigned c = 0; c < m; ++c) {
        double negative = 0.0, absolute = 0.0;
        for (unsigned dz = 0; dz < 2; ++dz)
          for (unsigned dy = 0; dy < 2; ++dy)
            for (unsigned dx = 0; dx < 2; ++dx) {
              const double v = at(c + dx, b + dy, a + dz);
              negative += std::min(v, 0.0);
              absolute += std::abs(v);
            }
        if (absolute > -negative) full = false;
        const double f = absolute == 0.0 ? 1e-8 : std::abs(negative / absolute) * sub_volume + 1e-8;
        const double x = -1.0 + double(2 * c + 1) / double(m);
        const double y = -1.0 + double(2 * b + 1) / double(m);
        const double z = -1.0 + double(2 * a + 1) / double(m);
        px[0] = py[0] = pz[0] = 1.0;
        for (unsigned r = 1; r <= p; ++r) {
          px[r] = px[r - 1] * x;
          py[r] = py[r - 1] * y;
          pz[r] = pz[r - 1] * z;
        }
        for (unsigned i = 0; i <= p; ++i)
          for (unsigned j = 0; j <= p; ++j)
            for (unsigned k = 0; k <= p; ++k) moments.add_impl(i, j, k, px[i] * py[j] * pz[k] * f);
      }
  if (full) return MomentVector();
  return moments;
}

} // namespace Zantic::material_domain
