// The cell walk of poly-line edges and the cell sets built from it.
#include "queries/material_domain/LineCellWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_map>

#include <omp.h>

#include "geometry/GeometricPrimitives.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/CellSampling.h"
#include "utils/OmpExceptionCatcher.h"

namespace Zantic::material_domain {

namespace {
// Edges per chunk of the parallel walk; fewer edges than one chunk are
// walked by one thread, so without starting a team.
constexpr long kEdgeChunk = 10000;
} // namespace

// Limits the number of steps walk may take along an edge, so that a walk which misses its end cell
// stops with an error instead of looping. An edge of length 2.5 on cells of size 1 gives ceil(2.5)
// = 3 and a budget of 3 * (3 + 2) = 15. The factor 3 allows for steps along each axis.
std::size_t LineCellWalk::stepBudget(std::size_t edge) const {
  const Zantic::Edge& e = m_lines->edge(edge);
  const auto& vertices = m_lines->vertices();
  const double length = (vertices.at(e.vertices[1]) - vertices.at(e.vertices[0])).norm();
  const double cells = std::ceil(length / m_grid->m_cell_size);
  // A NaN or huge length would walk out of the grid long before: cap it.
  const double capped =
      std::isfinite(cells) ? std::min(cells, 3.0 * Grid::maxNodeCount) : 3.0 * Grid::maxNodeCount;
  // The conversion comes after the cap, since converting a NaN or an oversized double to an
  // integer is undefined.
  return 3 * (static_cast<std::size_t>(capped) + 2);
}

bool LineCellWalk::holdsPiece(const interval::Interval<3>& box, std::size_t edge) const {
  const Zantic::Edge& e = m_lines->edge(edge);
  const auto& vertices = m_lines->vertices();
  const vec3& a = vertices.at(e.vertices[0]);
  const vec3 d = vertices.at(e.vertices[1]) - a;
  double tmin = 0.0, tmax = 0.0;
  slabMethod(box, a, d, tmin, tmax);
  // Limiting the range to 0 and 1 keeps only the part between the two end points.
  tmin = std::max(tmin, 0.0);
  tmax = std::min(tmax, 1.0);
  // Written as a negated comparison, here and below, so that NaN rejects the cell.
  if (!(tmax >= tmin)) return false;
  if (!((tmax - tmin) * d.norm() > touchTolerance(m_grid->m_cell_size))) return false;
  // The box the line domain gives the piece: grown by half the side of the
  // cross-section, kept inside the cell.
  const vec3 p = a + tmin * d;
  const vec3 q = a + tmax * d;
  const double half = 0.5 * e.crossSectionLength();
  const double eps = std::numeric_limits<double>::epsilon();
  for (int k = 0; k < 3; ++k) {
    // An edge parallel to an axis has no extent across it and gets one only from the growth. At y
    // = 0 with half = 0.05 in a cell from 0 to 1, the box runs from 0 to 0.05.
    const double lo = std::max(std::min(p[k], q[k]) - half, box.bounds()(k, 0));
    const double hi = std::min(std::max(p[k], q[k]) + half, box.bounds()(k, 1));
    // A box no wider than this on some axis also counts as flat in Query::domainEntry, which gives
    // such a cell no rule.
    if (!(hi - lo > eps)) return false;
  }
  return true;
}

void LineCellWalk::walkFailed(std::size_t edge, const IndexTriplet& at, std::size_t budget,
                              bool left_grid) const {
  std::ostringstream name;
  // The size test also covers an empty map, which sourceEdges returns when lines are left without
  // a source.
  if (m_source_edges && edge < m_source_edges->size())
    name << (*m_source_edges)[edge] << " (integration line " << edge << ")";
  else
    name << edge;
  if (left_grid)
    ZABORT("Cell walk of edge " << name.str() << " left the grid at cell " << toString(at));
  ZABORT("Cell walk of edge " << name.str() << " did not reach its end cell within " << budget
                              << " steps (stopped at cell " << toString(at) << ")");
}

std::vector<IndexTriplet> LineCellWalk::cells() const {
  const long edges = static_cast<long>(m_lines->edgeCount());
  std::vector<std::vector<IndexTriplet>> per_thread;
  OmpExceptionCatcher catcher;
#pragma omp parallel if (edges > kEdgeChunk)
  {
#pragma omp single
    // The team size is known only inside the parallel region, so one thread sizes the list there.
    per_thread.resize(static_cast<std::size_t>(omp_get_num_threads()));
    // the implicit barrier of single: every thread sees the sized list
    std::vector<IndexTriplet>& mine = per_thread[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static, kEdgeChunk)
    for (long i = 0; i < edges; ++i)
      catcher.run([&] {
        walk(static_cast<std::size_t>(i), [&mine](IndexTriplet const& t) { mine.push_back(t); });
      });
    // Removing repeats per thread shortens the lists before they are merged.
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
  }
  catcher.rethrow();

  std::vector<IndexTriplet> all;
  std::size_t total = 0;
  for (const auto& list : per_thread) total += list.size();
  all.reserve(total);
  for (auto& list : per_thread) {
    all.insert(all.end(), list.begin(), list.end());
    // Swapping with a temporary frees the storage at once, which clear() would not do.
    std::vector<IndexTriplet>().swap(list);
  }
  // Edges walked by different threads can share a cell, so repeats are removed once more; the sort
  // also hides how the edges were divided.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

LineCellWalk::EdgeLists LineCellWalk::edgeLists() const {
  std::unordered_map<IndexTriplet, std::vector<std::size_t>, IndexTripletHash> lists;
  for (std::size_t i = 0; i < m_lines->edgeCount(); ++i)
    walk(i, [&](const IndexTriplet& t) {
      std::vector<std::size_t>& list = lists[t];
      // Edges are walked in ascending order, so a repeat of i can only be the last entry, and each
      // list comes out sorted.
      if (list.empty() || list.back() != i) list.push_back(i);
    });
  EdgeLists result;
  result.reserve(lists.size());
  for (auto& [triplet, ids] : lists) result.emplace_back(triplet, std::move(ids));
  // The hash map has no defined order; sorting by the cell makes the result repeatable.
  std::sort(result.begin(), result.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  return result;
}

} // namespace Zantic::material_domain
