// Clipping a shell to the background cells it crosses.
#include "queries/material_domain/ShellPiece.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "geometry/MeshShell.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "queries/material_domain/CellSampling.h"
#include "utils/OmpExceptionCatcher.h"

namespace Zantic::material_domain {

// Clips a shell to background cells and turns the result into boxes, volumes and quadrature rules.
// clipShellToCells restricts each offset surface to a cell's facets, trims it to the cell box and
// keeps it with its weight, dropping cells the shell merely touches. The piece methods then sum or
// join over these layers. A layer that the trim left without facets stays in its piece, so the
// methods have to cope with empty layers.
interval::Interval<3> ShellPiece::bounds() const {
  interval::Interval<3> box;
  for (const auto& layer : layers)
    if (layer.first.facetCount() > 0) box.enclose(layer.first.bounds());
  return box;
}

double ShellPiece::volume() const {
  double v = 0.0;
  // facet by facet: getArea refuses a layer the clip left empty
  for (const auto& [surface, weight] : layers)
    for (std::size_t f = 0; f < surface.facetCount(); ++f) v += weight * surface.facetArea(f);
  return v;
}

QuadratureRule ShellPiece::quadrature(unsigned order, bool with_tensors) const {
  QuadratureRule rule;
  std::size_t total = 0;
  // Order 3 with 2 layers of 10 facets reserves 9 * 20 = 180 points.
  for (const auto& layer : layers) total += std::size_t(order) * order * layer.first.facetCount();
  rule.reserve(total);
  bool first = true;
  for (const auto& [surface, weight] : layers) {
    QuadratureRule layer(surface.quadrature(order, with_tensors));
    layer.scaleWeights(weight);
    // The joined rule takes its tensor shape from the first layer, and has to have it before that
    // layer is appended.
    if (first && with_tensors)
      rule.setTensors(TensorBundle::make(layer.tensors().rows(), layer.tensors().cols()));
    first = false;
    rule.append(layer);
  }
  return rule;
}

interval::Interval<3> ShellPiece::compactBounds(double h) const {
  interval::Interval<3> box = bounds();
  // One flat direction is enough to grow the box along all three axes. With h = 10, a piece lying
  // in a plane gets 0.2 on each side and so a thickness of 0.4, which keeps later divisions by the
  // box measure finite.
  if ((box.diagonal().array() <= std::numeric_limits<double>::epsilon()).any())
    box.offset(h / 50.0);
  return box;
}

std::map<IndexTriplet, ShellPiece>
clipShellToCells(const MeshShell& shell, const ShellCellFacets& facets, const Grid& grid) {
  // A vector can be indexed by the parallel loop, which the map cannot, and it keeps the map's
  // sorted order.
  std::vector<std::pair<IndexTriplet, std::vector<std::size_t>>> cells;
  cells.reserve(facets.size());
  for (const auto& [triplet, ids] : facets)
    cells.emplace_back(triplet, std::vector<std::size_t>(ids.begin(), ids.end()));

  const double h = grid.m_cell_size;
  const double min_volume = touchTolerance(h) * h * shell.thickness();
  // The layers share the mid-surface's vertex numbering. Tensors set on the
  // shell after its layers were made (Model::setTensors) reach only the
  // mid-surface: such layers get the mid-surface's tensors here.
  std::vector<std::pair<PolyMesh, double>> refreshed;
  const auto& own = shell.offsetSurfaces();
  // Only the number and shape of the tensors are compared. One differing layer causes all layers
  // to be refreshed.
  const bool stale =
      shell.hasTensors() && std::any_of(own.begin(), own.end(), [&](const auto& layer) {
        const TensorBundle& t = layer.first.tensors();
        return t.size() != shell.tensors().size() || t.rows() != shell.tensors().rows() ||
               t.cols() != shell.tensors().cols();
      });
  if (stale) {
    // The shell is const, so the tensors are set on copies of its layers, each with its own clone.
    refreshed = own;
    for (auto& layer : refreshed) layer.first.setTensors(shell.tensors().clone());
  }
  const auto& surfaces = stale ? refreshed : own;
  // Each iteration writes only its own slot, so the threads need no lock. A slot left empty marks
  // a cell that was dropped.
  std::vector<std::optional<ShellPiece>> pieces(cells.size());
  // An exception may not leave an OpenMP region. The catcher holds it until rethrow is called
  // after the loop.
  OmpExceptionCatcher catcher;
  const long n = static_cast<long>(cells.size());
#pragma omp parallel for schedule(dynamic, 1) if (n > kSerialCells)
  for (long i = 0; i < n; ++i)
    catcher.run([&] {
      interval::Interval<3> const box = grid.tripletToBounds(cells[i].first);
      ShellPiece piece;
      piece.layers.reserve(surfaces.size());
      for (auto const& [surface, weight] : surfaces)
        piece.layers.emplace_back(surface.subMesh(cells[i].second).trimToBox(box), weight);
      if (piece.volume() > min_volume) pieces[i] = std::move(piece);
    });
  catcher.rethrow();

  // The cells are still in key order, so the end is the right hint for each insertion and the
  // result does not depend on which thread finished first.
  std::map<IndexTriplet, ShellPiece> result;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (pieces[i]) result.emplace_hint(result.end(), cells[i].first, std::move(*pieces[i]));
  return result;
}

} // namespace Zantic::material_domain
