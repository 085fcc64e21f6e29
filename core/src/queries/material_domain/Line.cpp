// The line domain query.
#include "queries/material_domain/Line.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/CellSampling.h"
#include "queries/material_domain/LineCellWalk.h"
#include "utils/OmpExceptionCatcher.h"

namespace Zantic::material_domain {

namespace {

// Cuts a poly-line into per-cell pieces and answers bounds, moments and quadrature from them. The
// constructor generates the integration lines and maps each to its source edge for error texts.
// setActiveCells marks the cells the lines pass through, and finalizeCells clips the lines to
// those cells and stores the pieces in m_line_cells. The per-cell queries read that map, so
// finalizeCells must run before them.
const PolyLine& lineOf(const Zantic::MaterialDomain& domain) {
  const auto* line = dynamic_cast<const PolyLine*>(&domain.model().model());
  ZCHECK_S(line != nullptr, "A line domain needs a line model");
  return *line;
}

// For every integration line, the edge it was made from: a bundle's lines
// follow one another and their areas add up to their edge's area. Empty
// when the areas do not add up (NaN areas), so errors name lines only.
std::vector<std::size_t> sourceEdges(const PolyLine& line, const PolyLine& integration_lines) {
  std::vector<std::size_t> source;
  source.reserve(integration_lines.edgeCount());
  std::size_t j = 0;
  for (std::size_t e = 0; e < line.edgeCount() && j < integration_lines.edgeCount(); ++e) {
    const double target = line.edge(e).area;
    double sum = 0.0;
    // Takes at least one line per edge, then goes on until the areas match. With an edge area of
    // 2.0 and lines of 0.5 each, the sum reaches 2.0 at the fourth line, so all four get index e.
    // The relative tolerance absorbs the rounding of the sum.
    do {
      sum += integration_lines.edge(j++).area;
      source.push_back(e);
    } while (j < integration_lines.edgeCount() &&
             !(std::abs(sum - target) <= 1e-9 * std::abs(target)));
  }
  // Lines left over after the last edge have no source, so the whole map is dropped rather than
  // kept in part.
  if (source.size() != integration_lines.edgeCount()) source.clear();
  return source;
}

} // namespace

// m_source_edges is computed from m_integration_lines, so the lines must stay declared before it
// in the class.
Line::Line(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
           CellComplex& cell_complex)
    : Query(domain, query_interface, cell_complex),
      m_integration_lines(lineOf(domain).generateIntegrationLines()),
      m_source_edges(sourceEdges(lineOf(domain), m_integration_lines)) {}

Line::~Line() = default;

void Line::setActiveCells() {
  for (const IndexTriplet& t :
       LineCellWalk(m_integration_lines, m_cell_complex.grid(), &m_source_edges).cells())
    m_cell_complex.setActive(t);
}

// Nothing to prepare: finalizeCells walks the lines itself and does not read the active set.
void Line::useActiveCells() {}

void Line::finalizeCells() {
  m_line_cells.clear();
  const Grid& grid = m_cell_complex.grid();
  // The same walk as in setActiveCells, now keeping the edge ids, so that each clip looks only at
  // edges with a piece in its cell.
  LineCellWalk::EdgeLists lists =
      LineCellWalk(m_integration_lines, grid, &m_source_edges).edgeLists();

  // One slot per cell lets the threads write without a lock; the map is filled serially
  // afterwards. A slot stays empty when the clip leaves no edge.
  std::vector<std::optional<PolyLine>> pieces(lists.size());
  OmpExceptionCatcher catcher;
  const long n = static_cast<long>(lists.size());
#pragma omp parallel for schedule(dynamic, 1) if (n > kSerialCells)
  for (long i = 0; i < n; ++i)
    catcher.run([&] {
      PolyLine clipped = m_integration_lines.trimSubSetToBox(grid.tripletToBounds(lists[i].first),
                                                             lists[i].second);
      if (clipped.edgeCount() > 0) pieces[i] = std::move(clipped);
    });
  // An exception must not leave an OpenMP region, so it is held and rethrown here. The map is
  // still empty at this point.
  catcher.rethrow();

  m_line_cells.reserve(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i)
    if (pieces[i]) m_line_cells.emplace(lists[i].first, std::move(*pieces[i]));
}

interval::Interval<3> Line::bounds() const { return m_integration_lines.bounds(); }

// The pointer leads into m_line_cells and is invalid once finalizeCells runs again.
const PolyLine* Line::pieces(const IndexTriplet& triplet) const {
  const auto it = m_line_cells.find(triplet);
  return it == m_line_cells.end() ? nullptr : &it->second;
}

std::optional<interval::Interval<3>> Line::compactBounds(const IndexTriplet& triplet) const {
  const PolyLine* p = pieces(triplet);
  if (!p) return std::nullopt;
  // The expanded box can reach past the cell faces; the intersection keeps it inside the cell.
  return p->expandedBounds().intersect(m_cell_complex.grid().tripletToBounds(triplet));
}

std::optional<MomentVector> Line::momentVector(const IndexTriplet& triplet,
                                               const unsigned int& order) const {
  const std::optional<interval::Interval<3>> cb = compactBounds(triplet);
  if (!cb) return std::nullopt;
  const PolyLine& trimmed = *pieces(triplet);
  ZCHECK(trimmed.vertexCount() > 0);
  // an order-0 line rule has no points
  return ruleMoments(trimmed.quadrature(std::max(order, 1u), false), *cb, order);
}

QuadratureRule Line::tensorRule(const IndexTriplet& triplet, const QuadratureRule&) const {
  const auto find_cell = m_line_cells.find(triplet);
  ZCHECK(find_cell != m_line_cells.end());
  // The stored piece is const here, so the field is projected onto a copy.
  PolyLine copy = find_cell->second;
  const std::optional<interval::Interval<3>> maybe_compact_bounds = compactBounds(triplet);
  ZCHECK(maybe_compact_bounds.has_value());
  if (const auto& field = m_domain.tensor_field()) {
    projectFieldSerially(copy, *field);
  }
  QuadratureRule q = copy.quadrature(3, copy.hasTensors());
  // Moves the points from the compact box to the reference box, the coordinates in which moments
  // are fitted.
  q.map(*maybe_compact_bounds, MomentFitter::moment_reference_bounds);
  return q;
}

} // namespace Zantic::material_domain
