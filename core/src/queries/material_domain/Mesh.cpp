// The mesh domain query: classification, cut-cell geometry and the per-cell
// answers built on it.
#include "queries/material_domain/Mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <omp.h>

#include "geometry/MeshSearch.h"
#include "geometry/PolyMesh.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/CellSampling.h"
#include "utils/OmpExceptionCatcher.h"

namespace Zantic::material_domain {

namespace {

// Answers geometry questions about a solid triangle mesh on the background grid. The constructor
// measures the mesh and refuses one that is not a solid. setActiveCells or useActiveCells resets
// the classifier, then finalizeCells turns its records into one slot per active cell: kNone,
// kInside or an index into m_cut_cells. The per-cell queries read these slots. surfaceOffset and
// contains do not use them, but need prepareSurfaceQueries first.
const PolyMesh& meshOf(const Zantic::MaterialDomain& domain) {
  const auto* model = dynamic_cast<const Zantic::MeshModel*>(&domain.model());
  ZCHECK_S(model != nullptr, "a mesh domain query needs a mesh model");
  return model->model();
}

// Rounds a non-negative count, saturating instead of overflowing.
std::size_t roundCount(double value) {
  // The limit lies just below 2^64, about 1.845e19. The negated comparison sends NaN to the
  // maximum as well.
  if (!(value < 1.8e19)) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(std::round(value));
}

// True when the box has no extent beyond machine epsilon on at least one axis.
bool flat(const interval::Interval<3>& box) {
  return (box.diagonal().array() <= std::numeric_limits<double>::epsilon()).any();
}

} // namespace

Mesh::Mesh(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
           CellComplex& cell_complex)
    : Query(domain, query_interface, cell_complex), m_mesh(&meshOf(domain)),
      m_classifier(*m_mesh, cell_complex.grid()) {
  // The measures refuse a non-finite vertex by name first.
  m_area = m_mesh->getArea();
  const std::vector<std::string> faults = m_mesh->solidFaults();
  if (!faults.empty()) {
    std::string text = "Invalid mesh: the part";
    if (!domain.model().instance_id.empty()) text += " \"" + domain.model().instance_id + "\"";
    text += " is not a solid:";
    for (std::size_t k = 0; k < faults.size(); ++k) text += (k ? "; " : " ") + faults[k];
    ZLOG(-2) << text;
    throw std::invalid_argument(text);
  }
  // Taken after the solid check, because an enclosed volume has a meaning only for a closed
  // surface.
  m_volume = m_mesh->getVolume();
}

Mesh::~Mesh() = default;

// Places points just beneath the facets in two passes: the first estimates the number of points
// and widens the spacing if the budget is exceeded, the second creates them.
std::vector<vec3> Mesh::interiorSamples(double spacing, std::size_t budget) const {
  const auto& vertices = m_mesh->vertices();
  const auto& facets = m_mesh->facets();
  double points = 0.0;
  std::vector<double> longest(facets.size());
  for (std::size_t f = 0; f < facets.size(); ++f) {
    const auto& v = facets[f].vertices;
    const vec3 &a = vertices[v[0]], &b = vertices[v[1]], &c = vertices[v[2]];
    longest[f] = std::max({(b - a).norm(), (c - b).norm(), (a - c).norm()});
    // Squaring n overestimates: n divisions per side give n (n + 1) / 2 points, so 6 for n = 3
    // where 9 are counted.
    const double n = std::ceil(longest[f] / spacing);
    points += n * n;
  }
  // The count grows with the inverse square of the spacing, hence the root: 40000 points for a
  // budget of 10000 double the spacing. The budget is a target, since each facet that is not
  // skipped still gets at least one point.
  if (points > static_cast<double>(budget)) spacing *= std::sqrt(points / double(budget));
  const double diagonal = m_mesh->bounds().diagonalSize();
  std::vector<vec3> samples;
  for (std::size_t f = 0; f < facets.size(); ++f) {
    const auto& v = facets[f].vertices;
    const vec3 &a = vertices[v[0]], &b = vertices[v[1]], &c = vertices[v[2]];
    const vec3 normal = (b - a).cross(c - a);
    const double twice_area = normal.norm();
    const double perimeter = (b - a).norm() + (c - b).norm() + (a - c).norm();
    // Skips facets that are nearly a line, whose normal is unreliable, and avoids dividing by a
    // zero area below.
    if (!(twice_area > 1e-12 * perimeter * perimeter)) continue;
    // Inward by far less than the facet's inscribed circle and the part.
    const vec3 step =
        -std::min(1e-6 * diagonal, 1e-3 * twice_area / perimeter) / twice_area * normal;
    // At least one division gives small facets a point; at most 256 limit a facet to 256 * 257 / 2
    // = 32896 points.
    const long n = std::clamp(static_cast<long>(std::ceil(longest[f] / spacing)), 1L, 256L);
    const double dn = static_cast<double>(n);
    for (long i = 0; i < n; ++i)
      for (long j = 0; i + j < n; ++j) {
        // The offset of one third puts each point at the centroid of a sub-triangle, off the
        // facet's edges. For n = 1 this is s = t = 1/3, the centroid of the facet. As i + j is at
        // most n - 1, s + t stays below 1.
        const double s = (double(i) + 1.0 / 3.0) / dn, t = (double(j) + 1.0 / 3.0) / dn;
        samples.push_back(a + s * (b - a) + t * (c - a) + step);
      }
  }
  return samples;
}

// Repeated calls return at once. A BVH the mesh already has is borrowed; otherwise one is built
// and owned by m_own_bvh, with m_bvh pointing at it in either case.
void Mesh::prepareSurfaceQueries() {
  if (m_bvh) return;
  if (m_mesh->hasBVH()) {
    m_bvh = &m_mesh->getBVH();
    return;
  }
  m_own_bvh = std::make_unique<bvh::MeshBVH>(bvh::fromPolyMesh(*m_mesh));
  m_bvh = m_own_bvh.get();
}

// Returns the vector from the closest surface point to p, so its length is the distance; the
// second argument is ignored. When no facet is found the offset is infinite, which differs from
// the nullopt that the base class returns.
std::optional<vec3> Mesh::surfaceOffset(const vec3& p, double) const {
  ZCHECK_S(m_bvh != nullptr, "Mesh::surfaceOffset before prepareSurfaceQueries");
  std::size_t facet = 0;
  double distance = std::numeric_limits<double>::infinity();
  if (!bvh::closestFacet(*m_bvh, *m_mesh, p, nullptr, facet, distance))
    return vec3::Constant(std::numeric_limits<double>::infinity());
  const PolyMesh::facet_struct& f = m_mesh->facets()[facet];
  const auto& x = m_mesh->vertices();
  vec3 closest = p;
  bool flat = false;
  PolyMesh::facetClosestPoint(p, x[f.vertices[0]], x[f.vertices[1]], x[f.vertices[2]], f.normal,
                              closest, flat);
  return vec3(p - closest);
}

std::optional<bool> Mesh::contains(const vec3& p) const {
  ZCHECK_S(m_bvh != nullptr, "Mesh::contains before prepareSurfaceQueries");
  const interval::Interval<3> box = m_mesh->bounds();
  // A point outside the mesh on every axis: half the box's extent plus 1 beyond its maximum. For a
  // range from 0 to 2 this is 3 - 0 + 1 = 4. The added 1 keeps it outside even where the box has
  // no extent.
  const vec3 far = 1.5 * box.max() - 0.5 * box.min() + vec3::Constant(1.0);
  return bvh::PMC(*m_mesh, *m_bvh, p, far);
}

// Drops the slots together with the cells they index, as one is meaningless without the other.
// m_dropped_cut_cells is left to finalizeCells.
void Mesh::clearCells() {
  m_cell_slot.clear();
  m_cell_slot.shrink_to_fit();
  m_cut_cells.clear();
  m_cut_cells.shrink_to_fit();
  m_inside_count = 0;
  m_cut_count = 0;
}

void Mesh::setActiveCells() {
  m_classifier.reset(m_cell_complex);
  clearCells();
}

// Differs from setActiveCells in resetting the classifier without the cell complex. Both drop the
// old slots, which belong to an earlier set of active cells.
void Mesh::useActiveCells() {
  m_classifier.reset();
  clearCells();
}

// Works in three steps: give each record's cell a slot, build the cut cells in parallel, then
// settle the cells whose geometry turned out empty or full. The slots follow the active indices of
// the complex, so the active set must be settled before this runs.
void Mesh::finalizeCells() {
  const std::vector<CellInfo> records = m_classifier.cellInfo();
  clearCells();
  m_dropped_cut_cells = 0;
  m_cell_slot.assign(m_cell_complex.activeCellCount(), kNone);

  // Cut records first get their slots, so that the parallel loop writes
  // only its own slot and needs no lock.
  std::vector<std::size_t> cut_records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const CellInfo& record = records[r];
    const std::optional<std::size_t> index = m_cell_complex.getIndex(record.triplet);
    if (record.type == CellInfoType::Inside) {
      // Records of inactive cells are skipped, and of several records for one cell the first wins,
      // because its slot is then no longer kNone.
      if (index && m_cell_slot[*index] == kNone) {
        m_cell_slot[*index] = kInside;
        ++m_inside_count;
      }
    } else if (record.type == CellInfoType::Cut) {
      if (index && m_cell_slot[*index] == kNone) {
        // The slot is the position in cut_records and equally in m_cut_cells, so cut cell k is
        // built from records[cut_records[k]].
        m_cell_slot[*index] = cut_records.size();
        cut_records.push_back(r);
      }
    } else {
      ZABORT("Unknown CellInfoType");
    }
  }

  m_cut_cells.resize(cut_records.size());
  const Grid& grid = m_cell_complex.grid();
  const bool compact = m_query_interface.useCompactBounds();
  // A reference into the classifier, which therefore must not be cleared until the parallel loop
  // is done.
  const auto& facet_lists = m_classifier.facetLists();
  const long n = static_cast<long>(cut_records.size());
  Zantic::OmpExceptionCatcher catcher;
  // Cells cost alike up to the facet count; dynamic chunks even out the
  // cells near dense parts of the mesh.
#pragma omp parallel for schedule(dynamic, 64)
  for (long k = 0; k < n; ++k) {
    catcher.run([&] {
      CellInfo const& record = records[cut_records[static_cast<std::size_t>(k)]];
      m_cut_cells[static_cast<std::size_t>(k)].emplace(grid.tripletToBounds(record.triplet),
                                                       *m_mesh, facet_lists.at(record.facet_list),
                                                       record.corner_inside, compact);
    });
  }
  // Rethrown before the loop below reads the cells, since a failed one has left its optional
  // empty.
  catcher.rethrow();

  // A cut cell whose geometry holds no material (or no extent) is dropped,
  // never passed for a full cell; one whose geometry found it whole (the
  // surface only lies in its faces) counts as an inside cell.
  for (std::size_t k = 0; k < cut_records.size(); ++k) {
    const GeometryCell& cell = *m_cut_cells[k];
    GeometryCell::Fill const fill = cell.fill();
    // An index exists here, because only records with an active cell entered cut_records.
    std::size_t const index = *m_cell_complex.getIndex(records[cut_records[k]].triplet);
    if (fill == GeometryCell::Fill::Empty || flat(cell.compactBox())) {
      // Only the content is released and the entry stays in place, so the slot numbers of the
      // other cut cells remain valid.
      m_cut_cells[k].reset();
      m_cell_slot[index] = kNone;
      ++m_dropped_cut_cells;
    } else if (fill == GeometryCell::Fill::Full) {
      m_cut_cells[k].reset();
      m_cell_slot[index] = kInside;
      ++m_inside_count;
    } else {
      ++m_cut_count;
    }
  }
  m_classifier.clearAndDeallocate();
  if (m_dropped_cut_cells > 0) {
    ZLOG(0) << "Cut cells without material dropped: " << m_dropped_cut_cells;
  }
}

std::size_t Mesh::slot(const IndexTriplet& triplet) const {
  const std::optional<std::size_t> index = m_cell_complex.getIndex(triplet);
  // The size test covers cells that became active after the slots were assigned, and calls made
  // before finalizeCells.
  if (!index || *index >= m_cell_slot.size()) return kNone;
  return m_cell_slot[*index];
}

const GeometryCell* Mesh::geometryCell(const IndexTriplet& triplet) const {
  std::size_t const s = slot(triplet);
  // Both markers must be ruled out before the slot is used as an index. An inside cell has no
  // geometry of its own, so it gives null too.
  if (s == kNone || s == kInside) return nullptr;
  return &*m_cut_cells[s];
}

interval::Interval<3> Mesh::bounds() const { return m_mesh->bounds(); }

std::size_t Mesh::resolutionEstimate() const {
  const double h = m_cell_complex.grid().cellSize();
  return roundCount(m_area / (h * h) + m_volume / (h * h * h));
}

std::optional<interval::Interval<3>> Mesh::compactBounds(const IndexTriplet& triplet) const {
  std::size_t const s = slot(triplet);
  if (s == kNone) return std::nullopt;
  if (s == kInside) return m_cell_complex.grid().tripletToBounds(triplet);
  return m_cut_cells[s]->compactBox();
}

std::optional<MomentVector> Mesh::momentVector(const IndexTriplet& triplet,
                                               const unsigned int& order) const {
  std::size_t const s = slot(triplet);
  if (s == kNone) return std::nullopt;
  // An empty vector tells Query::fit that the material fills the cell, so it takes the plain Gauss
  // rule instead of fitting weights.
  if (s == kInside) return MomentVector();
  return m_cut_cells[s]->computeMomentVector(order);
}

// Evaluates the tensor field at the rule's points and returns them in the reference coordinates of
// the compact box. The weights of the given rule stay untouched, as the work is done on a copy.
QuadratureRule Mesh::tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const {
  const auto& maybe_tensor_field = m_domain.tensor_field();
  ZCHECK_S(
      maybe_tensor_field.has_value(),
      "Mesh models must have TensorFunction defined to use spatially-variable material models");
  const interval::Interval<3> box = m_cell_complex.grid().tripletToBounds(triplet);
  QuadratureRule copy(rule);
  // The field is given in real coordinates, so the points must be moved into the cell before it is
  // projected.
  copy.map(MomentFitter::moment_reference_bounds, box);
  projectFieldSerially(copy, *maybe_tensor_field);
  const std::optional<interval::Interval<3>> maybe_compact_bounds = compactBounds(triplet);
  ZCHECK(maybe_compact_bounds.has_value());
  // The way back starts from the compact box, not the cell, because the moments are fitted on that
  // box. For an inside cell both boxes are the same and the two mappings cancel.
  copy.map(*maybe_compact_bounds, MomentFitter::moment_reference_bounds);
  return copy;
}

} // namespace Zantic::material_domain
