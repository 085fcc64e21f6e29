// PolyMesh: refinement by edge-midpoint subdivision, one pass at a time or
// repeated until no edge is long. Midpoints get the bundle's interpolation of
// their edge's end tensors.
#include "geometry/PolyMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "geometry/TensorBundle.h"
#include "geometry/VertexPairMap.h"
#include "interface/Logging.h"

namespace {

// Passes allowed per halving of the longest edge: a pass halves every long
// edge, but the medians and diagonals it adds may need another pass or two.
constexpr int kPassesPerHalving = 4;
constexpr int kExtraPasses = 16;

} // namespace

size_t PolyMesh::refineWithTolerance(double tolerance) {
  // The stored box of the mesh itself: a subclass may report a wider one.
  const double diagonal = m_bounds.diagonalSize();
  const double limit = std::abs(tolerance);
  const size_t initial = m_facets.size();

  VertexPairMap midpoints;
  TensorBundle::InterpolationList records;
  auto squared = [this](size_t p, size_t q) {
    return (m_vertices[p] - m_vertices[q]).squaredNorm();
  };
  // The midpoint of edge pq when the edge is long, else none.
  auto split = [&](size_t p, size_t q, size_t& m) {
    if (!((m_vertices.at(p) - m_vertices.at(q)).norm() / diagonal > limit)) return false;
    if (midpoints.contains(p, q)) {
      m = midpoints.get(p, q);
      return true;
    }
    const vec3 mid = 0.5 * (m_vertices[p] + m_vertices[q]);
    m = addVertex(mid);
    records.emplace_back(p, q, 0.5);
    midpoints.insert(p, q, m);
    return true;
  };

  for (size_t f = 0; f < initial; ++f) {
    // By value: adding facets may move the list.
    const std::array<size_t, 3> corners = m_facets[f].vertices;
    const size_t a = corners[0], b = corners[1], c = corners[2];
    size_t mab = 0, mbc = 0, mca = 0;
    const bool ab = split(a, b, mab);
    const bool bc = split(b, c, mbc);
    const bool ca = split(c, a, mca);
    // A rewritten facet keeps its stored normal: the pieces lie in its plane.
    auto rewrite = [this, f](size_t i, size_t j, size_t k) { m_facets[f].vertices = {{i, j, k}}; };

    switch ((ab ? 4 : 0) + (bc ? 2 : 0) + (ca ? 1 : 0)) {
    case 0: break;
    case 1: // ca
      rewrite(mca, b, c);
      addFacet(a, b, mca);
      break;
    case 2: // bc
      rewrite(a, b, mbc);
      addFacet(a, mbc, c);
      break;
    case 3: // bc, ca: the quadrilateral a, b, m_bc, m_ca along its shorter diagonal
      rewrite(mca, mbc, c);
      if (squared(b, mca) < squared(a, mbc)) {
        addFacet(a, b, mca);
        addFacet(b, mbc, mca);
      } else {
        addFacet(a, b, mbc);
        addFacet(a, mbc, mca);
      }
      break;
    case 4: // ab
      rewrite(a, mab, c);
      addFacet(mab, b, c);
      break;
    case 5: // ab, ca: the quadrilateral m_ab, b, c, m_ca
      rewrite(a, mab, mca);
      if (squared(b, mca) <= squared(c, mab)) {
        addFacet(mab, b, mca);
        addFacet(mca, b, c);
      } else {
        addFacet(mab, c, mca);
        addFacet(mab, b, c);
      }
      break;
    case 6: // ab, bc: the quadrilateral a, m_ab, m_bc, c
      rewrite(mab, b, mbc);
      if (squared(a, mbc) <= squared(c, mab)) {
        addFacet(mab, mbc, a);
        addFacet(mbc, c, a);
      } else {
        addFacet(mab, mbc, c);
        addFacet(mab, c, a);
      }
      break;
    default: // all three
      rewrite(a, mab, mca);
      addFacet(mab, mbc, mca);
      addFacet(mab, b, mbc);
      addFacet(mbc, c, mca);
      break;
    }
  }

  // tensors() first: on a moved-from mesh it fails loudly instead of
  // following a null bundle.
  const std::unique_ptr<TensorBundle> added = tensors().interpolateSlice(records);
  m_tensors->append(*added);
  return m_facets.size() - initial;
}

double PolyMesh::refinedFacetEstimate(double tolerance) const {
  const double diagonal = m_bounds.diagonalSize();
  double estimate = 0.0;
  for (const facet_struct& f : m_facets) {
    double longest = 0.0;
    for (int k = 0; k < 3; ++k)
      longest = std::max(
          longest, (m_vertices.at(f.vertices[k]) - m_vertices.at(f.vertices[(k + 1) % 3])).norm());
    const double ratio = diagonal > 0.0 ? longest / diagonal / tolerance : 0.0;
    // 4^ceil(log2 ratio) = (2^ceil(log2 ratio))^2; capped, the sum only needs
    // to pass the budget.
    const double halvings = ratio > 1.0 ? std::min(std::ceil(std::log2(ratio)), 40.0) : 0.0;
    estimate += std::exp2(2.0 * halvings);
    if (estimate > 1e30) break;
  }
  return estimate;
}

void PolyMesh::refine(double tolerance) {
  if (!(std::isfinite(tolerance) && tolerance > 0.0))
    throw std::invalid_argument("refine tolerance must be positive and finite.");
  const double estimate = refinedFacetEstimate(tolerance);
  if (estimate > static_cast<double>(kRefineFacetBudget)) {
    std::ostringstream text;
    text << "refine tolerance " << tolerance << " would make about " << std::setprecision(3)
         << estimate << " facets, more than the budget of " << kRefineFacetBudget << " facets.";
    throw std::invalid_argument(text.str());
  }
  // Edges are at most the box diagonal and each pass halves the long ones, so
  // about log2(1 / tolerance) halvings suffice; the bound keeps a tolerance
  // below what rounding can resolve from looping for ever.
  // (A double halves at most some 1100 times before it reaches zero.)
  const double halvings = std::clamp(std::ceil(std::log2(1.0 / tolerance)), 0.0, 1100.0);
  const int maxPasses = kPassesPerHalving * static_cast<int>(halvings) + kExtraPasses;
  for (int pass = 0; pass < maxPasses; ++pass) {
    // A pass that adds a single facet ends the loop too.
    if (refineWithTolerance(tolerance) <= 1) return;
    if (facetCount() > kRefineFacetBudget) {
      ZLOG(-1) << "refine stopped at " << facetCount() << " facets, past the budget of "
               << kRefineFacetBudget;
      return;
    }
  }
  ZLOG(-1) << "refine stopped after " << maxPasses << " passes; edges may remain longer than "
           << tolerance << " of the bounding-box diagonal";
}
