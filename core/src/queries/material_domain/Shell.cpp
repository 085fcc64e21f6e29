// The shell domain query.
#include "queries/material_domain/Shell.h"

#include <utility>

#include "geometry/MeshShell.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/CellSampling.h"

namespace Zantic::material_domain {

namespace {

// Answers cell queries for a surface model by cutting its weighted offset surfaces into one piece
// per background cell. Classification finds which facets cross which cells, clipping turns those
// lists into staged pieces, and finalizeCells moves the pieces into the map that the box, moment
// and tensor queries read. The methods that set or use active cells empty that map, so lookups
// find no piece until finalizeCells has run again.
const MeshShell* shellOf(const Zantic::MaterialDomain& domain) {
  const auto* shell = dynamic_cast<const MeshShell*>(&domain.model().model());
  ZCHECK_S(shell != nullptr, "A shell domain needs a surface model");
  return shell;
}

} // namespace

Shell::Shell(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
             CellComplex& cell_complex)
    : Query(domain, query_interface, cell_complex), m_shell(shellOf(domain)) {
  const auto& surfaces = m_shell->offsetSurfaces();
  m_classifiers.reserve(surfaces.size());
  for (const auto& layer : surfaces) m_classifiers.emplace_back(m_cell_complex.grid(), layer.first);
}

Shell::~Shell() = default;

// The facet ids of all layers go into one set per cell, so a facet whose copies in several layers
// cross the same cell is listed there once. Clipping then applies that list to every layer.
void Shell::classifyAndClip() {
  ShellCellFacets facets;
  for (SurfaceCellClassifier& classifier : m_classifiers) {
    classifier.reset();
    for (const CellInfo& info : classifier.cellInfo())
      for (std::size_t f : classifier.facetLists()[info.facet_list]) facets[info.triplet].insert(f);
    // The ids have been copied into the sets by now, so each layer's classification data is
    // released before the next layer is classified.
    classifier.clearAndDeallocate();
  }
  m_staged = clipShellToCells(*m_shell, facets, m_cell_complex.grid());
  m_staged_ready = true;
}

void Shell::setActiveCells() {
  classifyAndClip();
  for (const auto& entry : m_staged) m_cell_complex.setActive(entry.first);
  m_shell_cells.clear();
}

// Does no clipping. Clearing the staged flag makes finalizeCells classify and clip instead.
void Shell::setActiveCellsEstimate() {
  for (SurfaceCellClassifier& classifier : m_classifiers) {
    classifier.reset(m_cell_complex);
    classifier.clearAndDeallocate();
  }
  m_staged.clear();
  m_staged_ready = false;
  m_shell_cells.clear();
}

void Shell::useActiveCells() {
  classifyAndClip();
  m_shell_cells.clear();
}

void Shell::finalizeCells() {
  // Nothing is staged after an estimate or after an earlier finalizeCells, which moved the pieces
  // out. Both cases rebuild them here.
  if (!m_staged_ready) classifyAndClip();
  m_shell_cells.clear();
  m_shell_cells.reserve(m_staged.size());
  for (auto& [triplet, piece] : m_staged) m_shell_cells.emplace(triplet, std::move(piece));
  m_staged.clear();
  m_staged_ready = false;
}

interval::Interval<3> Shell::bounds() const { return m_shell->bounds(); }

const ShellPiece* Shell::piece(const IndexTriplet& triplet) const {
  const auto it = m_shell_cells.find(triplet);
  return it == m_shell_cells.end() ? nullptr : &it->second;
}

std::optional<interval::Interval<3>> Shell::compactBounds(const IndexTriplet& triplet) const {
  const ShellPiece* p = piece(triplet);
  if (!p) return std::nullopt;
  return p->compactBounds(m_cell_complex.grid().m_cell_size);
}

// Gives no value for a cell without a piece. Otherwise the moments are summed from surface points
// on the clipped layers, relative to the padded compact box.
std::optional<MomentVector> Shell::momentVector(const IndexTriplet& triplet,
                                                const unsigned int& order) const {
  const std::optional<interval::Interval<3>> cb = compactBounds(triplet);
  const ShellPiece* p = piece(triplet);
  if (!cb || !p) return std::nullopt;
  // an order-0 surface rule has no points
  return ruleMoments(p->quadrature(std::max(order, 1u), false), *cb, order);
}

QuadratureRule Shell::tensorRule(const IndexTriplet& triplet, const QuadratureRule&) const {
  const std::optional<interval::Interval<3>> maybe_compact_bounds = compactBounds(triplet);
  ZCHECK(maybe_compact_bounds.has_value());
  // The rule order is fixed at 3, so a piece with 2 layers of 4 facets each gives 2 * 4 * 9 = 72
  // points.
  QuadratureRule q = piece(triplet)->quadrature(3, m_shell->hasTensors());
  if (const auto& field = m_domain.tensor_field()) {
    projectFieldSerially(q, *field);
  }
  // Mapping comes last, because the field projection above works on points that are still in model
  // coordinates. The fit expects them in its reference box.
  q.map(*maybe_compact_bounds, MomentFitter::moment_reference_bounds);
  return q;
}

} // namespace Zantic::material_domain
