// LineCellWalk: the background cells that the edges of a poly-line pass
// through, found by stepping from cell to cell along each edge (the face, or
// faces, through which the edge leaves a cell give the step), so no cell is
// tested against an edge that does not reach it.
//
//   LineCellWalk walk(lines, grid);
//   std::vector<IndexTriplet> cells = walk.cells();   // sorted, unique
//   auto lists = walk.edgeLists();                     // cell -> edge ids
//
// Rules:
// 1. A cell is visited only when the edge has a piece in it: longer than
//    touchTolerance(h), and whose box grown by half the edge's side length
//    has an extent beyond machine epsilon inside the cell on every axis.
//    Cells the edge only touches (an end point on a cell face, a pass
//    through a cell edge or corner) get nothing, so that every cell of a
//    line domain has a rule of positive volume.
// 2. An edge lying in a cell face belongs to the cells above that face: the
//    walk starts in the cell of the end point's floor triplet and never
//    steps across a face it does not move through.
// 3. Every walk has a step budget proportional to the edge's length in
//    cells, 3 (ceil(L / h) + 2); a walk that runs out of steps, or leaves
//    the grid, is a fatal error naming the edge. A walk whose edge ends
//    before the end point's cell is reached (an end point on a face, up to
//    rounding) stops there.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "geometry/Grid.h"
#include "geometry/Interval.h"
#include "geometry/PolyLine.h"

namespace Zantic::material_domain {

class LineCellWalk {
public:
  using EdgeLists = std::vector<std::pair<IndexTriplet, std::vector<std::size_t>>>;

  /// All must outlive the walk. `source_edges`, when given, holds for every
  /// edge of `lines` the edge of the user's poly-line it was made from (the
  /// integration lines of a line domain); errors then name that edge too.
  LineCellWalk(const PolyLine& lines, const Grid& grid,
               const std::vector<std::size_t>* source_edges = nullptr)
      : m_lines(&lines), m_grid(&grid), m_source_edges(source_edges) {}

  /// Calls visit(triplet) for every cell of edge `edge` that holds a piece
  /// of it, in walk order from its first vertex.
  template <typename Visit>
  void walk(std::size_t edge, Visit&& visit) const {
    walk(edge, stepBudget(edge), visit);
  }
  /// The same with a given step budget.
  template <typename Visit>
  void walk(std::size_t edge, std::size_t budget, Visit&& visit) const;

  /// 3 (ceil(L / h) + 2) for an edge of length L.
  std::size_t stepBudget(std::size_t edge) const;

  /// Whether edge `edge` has a piece in `box` (rule 1).
  bool holdsPiece(const interval::Interval<3>& box, std::size_t edge) const;

  /// Every cell of every edge, ascending and unique. The edges are walked in
  /// parallel (static schedule, chunks of 10000 edges) into per-thread
  /// lists that are merged afterwards, so the result is the same for every
  /// thread count.
  std::vector<IndexTriplet> cells() const;

  /// Per cell (ascending), the ids of the edges with a piece in it, each
  /// once and ascending. Walks on the calling thread.
  EdgeLists edgeLists() const;

private:
  [[noreturn]] void walkFailed(std::size_t edge, const IndexTriplet& at, std::size_t budget,
                               bool left_grid) const;

  const PolyLine* m_lines;
  const Grid* m_grid;
  const std::vector<std::size_t>* m_source_edges;
};

template <typename Visit>
void LineCellWalk::walk(std::size_t edge, std::size_t budget, Visit&& visit) const {
  const Zantic::Edge& e = m_lines->edge(edge);
  const auto& vertices = m_lines->vertices();
  IndexTriplet current = m_grid->positionToTriplet(vertices.at(e.vertices[0]));
  const IndexTriplet end = m_grid->positionToTriplet(vertices.at(e.vertices[1]));
  for (std::size_t steps = 0;; ++steps) {
    if (!m_grid->isValidCell(current)) walkFailed(edge, current, budget, true);
    const interval::Interval<3> box = m_grid->tripletToBounds(current);
    if (holdsPiece(box, edge)) visit(current);
    if (current == end) return;
    PolyLine::GridStep const step = m_lines->nextBoxDirection(box, edge);
    if (step[0] == 0 && step[1] == 0 && step[2] == 0) return;
    if (steps == budget) walkFailed(edge, current, budget, false);
    for (int k = 0; k < 3; ++k) current[k] = static_cast<short>(current[k] + step[k]);
  }
}

} // namespace Zantic::material_domain
