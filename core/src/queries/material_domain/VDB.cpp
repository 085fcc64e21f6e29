// The level-set domain query.
#include "queries/material_domain/VDB.h"

#include <cmath>

#include <openvdb/openvdb.h>

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/CellSampling.h"

namespace Zantic::material_domain {

namespace {

// Answers domain queries for a level-set model by sampling its implicit value, where negative
// means inside. The cell methods keep a set of non-empty cells, and a cell counts as owned only
// while it is in that set and active in the cell complex. Boxes and moments are given for owned
// cells alone, and tensor fields are not supported.
const VDBRepresentation& levelSetOf(const Zantic::MaterialDomain& domain) {
  const auto* level_set = dynamic_cast<const VDBRepresentation*>(&domain.model().model());
  ZCHECK_S(level_set != nullptr, "A level-set domain needs a level-set model");
  return *level_set;
}

} // namespace

VDB::VDB(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
         CellComplex& cell_complex)
    : Query(domain, query_interface, cell_complex), m_level_set(levelSetOf(domain)) {}

VDB::~VDB() = default;

// Has to run before surfaceOffset, which takes its sampling step from this size. Only the x size
// is read, so voxels are taken to be cubes.
void VDB::prepareSurfaceQueries() { m_voxel_size = m_level_set.grid()->voxelSize()[0]; }

// The value gives the distance and central differences give the direction. They are not divided by
// the step, since only the direction is used. A value of -0.2 with a gradient along +x gives
// (-0.2, 0, 0), which points from the surface to p.
std::optional<vec3> VDB::surfaceOffset(const vec3& p, double) const {
  const double value = m_level_set.ImplicitValue(p);
  const double step = 0.5 * m_voxel_size;
  vec3 gradient;
  for (int a = 0; a < 3; ++a) {
    vec3 e = vec3::Zero();
    e[a] = step;
    gradient[a] = m_level_set.ImplicitValue(p + e) - m_level_set.ImplicitValue(p - e);
  }
  const double norm = gradient.norm();
  // Where the gradient vanishes the direction is unknown: along x.
  const vec3 direction = norm > 0.0 ? vec3(gradient / norm) : vec3::UnitX();
  return vec3(std::abs(value) * (value < 0.0 ? -direction : direction));
}

// A point exactly on the surface has value 0 and counts as outside.
std::optional<bool> VDB::contains(const vec3& p) const {
  return m_level_set.ImplicitValue(p) < 0.0;
}

void VDB::setActiveCells() {
  m_cells = m_level_set.nonEmptyCells(m_cell_complex.grid());
  for (const IndexTriplet& t : m_cells) m_cell_complex.setActive(t);
}

void VDB::useActiveCells() {
  m_cells = m_level_set.nonEmptyCells(m_cell_complex.grid());
  // Keeps only cells that are already active. erase returns the next iterator, so the loop must
  // not advance again after it.
  for (auto it = m_cells.begin(); it != m_cells.end();)
    it = m_cell_complex.isActive(*it) ? std::next(it) : m_cells.erase(it);
}

// Empty because setActiveCells or useActiveCells has already filled the cell set.
void VDB::finalizeCells() {}

interval::Interval<3> VDB::bounds() const { return m_level_set.bounds(); }

// Both tests are needed, as a cell can lose its active state after the set was built.
bool VDB::ownsCell(const IndexTriplet& triplet) const {
  return m_cells.count(triplet) > 0 && m_cell_complex.isActive(triplet);
}

// Returns the full cell box without tightening it to the surface, so the box's share of an owned
// cell is 1.
std::optional<interval::Interval<3>> VDB::compactBounds(const IndexTriplet& triplet) const {
  if (!ownsCell(triplet)) return std::nullopt;
  return m_cell_complex.grid().tripletToBounds(triplet);
}

std::optional<MomentVector> VDB::momentVector(const IndexTriplet& triplet,
                                              const unsigned int& order) const {
  if (!ownsCell(triplet)) return std::nullopt;
  return levelSetMoments(m_level_set, m_cell_complex.grid().tripletToBounds(triplet), order);
}

QuadratureRule VDB::tensorRule(const IndexTriplet&, const QuadratureRule&) const {
  ZABORT("VDB Domains do not support tensor fields");
}

} // namespace Zantic::material_domain
