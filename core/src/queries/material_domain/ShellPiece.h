// ShellPiece: the part of a shell inside one background cell, as the shell
// domain query keeps it: every offset surface of the whole shell restricted
// to the facets that cross the cell and clipped to the cell box, each with
// its through-thickness weight. Clipping the shell's own offset surfaces
// (rather than offset surfaces regenerated from the selected facets alone)
// keeps the layers of neighbouring cells conforming, so the cells add up to
// the whole shell.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "geometry/Grid.h"
#include "geometry/Interval.h"
#include "geometry/PolyMesh.h"
#include "geometry/QuadratureRule.h"

class MeshShell;

namespace Zantic::material_domain {

struct ShellPiece {
  /// Clipped offset surfaces with their weights, in the shell's layer order.
  std::vector<std::pair<PolyMesh, double>> layers;

  /// Union of the clipped layers' boxes (the empty box without facets).
  interval::Interval<3> bounds() const;
  /// Sum over the layers of weight times clipped area.
  double volume() const;
  /// Every layer's surface rule (order^2 points per facet) scaled by its
  /// weight, layer after layer; with tensors the layers' vertex tensors are
  /// interpolated to the points.
  QuadratureRule quadrature(unsigned order, bool with_tensors) const;
  /// The piece's box, grown by h / 50 on every side when some extent is at
  /// most machine epsilon, so a piece lying in a plane still has a volume
  /// box.
  interval::Interval<3> compactBounds(double h) const;
};

/// Per cell, the facet ids (mid-surface numbering, shared by all offset
/// surfaces) of the offset surfaces crossing it.
using ShellCellFacets = std::map<IndexTriplet, std::set<std::size_t>>;

/// The piece of `shell` inside every listed cell of `grid`. Clipping owns
/// a box's lower faces, not its upper ones, so a surface lying in a cell
/// face belongs to one cell. A cell whose piece has a volume of at most
/// touchTolerance(h) * h * thickness is left out: the shell only touches
/// it. Clipping runs in parallel; the result does not depend on the thread
/// count.
std::map<IndexTriplet, ShellPiece>
clipShellToCells(const MeshShell& shell, const ShellCellFacets& facets, const Grid& grid);

} // namespace Zantic::material_domain
