// The design parameters of a heat-conduction sensitivity and their cells.
#include "domain_integral/ThermalSensitivityCache.h"

#include <cmath>
#include <optional>

#include "geometry/PolyMesh.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/PenalizedMaterial.h"
#include "materials/ThermalPenalizedMaterial.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/Query.h"

namespace Zantic::domain_integral {

namespace {

// Finds, for one design parameter of a heat-conduction problem, the basis cells it touches and the
// quadrature and conductivity data to integrate there. Mesh facets and voxels are the two kinds of
// parameter; other geometry types abort. sensitivity picks the routine for the model, which
// isolates the single facet or voxel and gives walk a function producing its rule in a cell. walk
// then combines that rule with the thermal coefficients of each domain found in the cell.
[[noreturn]] void unsupported(GeometryType type) {
  switch (type) {
  case GeometryType::Line:
  case GeometryType::Surface:
  case GeometryType::VDB:
  case GeometryType::ROroImplicit:
    ZABORT("Sensitivity Queries are not supported for geometry type " << toString(type));
  default: ZABORT("Unknown GeometryType");
  }
}

} // namespace

ThermalSensitivityCache::ThermalSensitivityCache(unsigned int order,
                                                 const Zantic::MaterialDomain& domain,
                                                 const CellComplex& cells,
                                                 const DomainQueries& queries)
    : m_order(order), m_domain(domain), m_cells(cells), m_queries(queries) {
  // Provider k must stay paired with query k, since walk uses one index for both.
  m_providers.reserve(queries.size());
  for (const auto& query : queries)
    m_providers.push_back(Zantic::material_domain::Thermal::fromQuery(*query));
}

ThermalSensitivityCache::~ThermalSensitivityCache() = default;

// Gives the exclusive upper limit for the index passed to sensitivity: one parameter per facet or
// per voxel.
std::size_t ThermalSensitivityCache::numberOfDesignParameters() const {
  const GeometryType type = m_domain.model().type();
  if (type == GeometryType::Mesh)
    return static_cast<const MeshModel&>(m_domain.model()).facetCount();
  if (type == GeometryType::Voxel)
    return static_cast<const VoxelModel&>(m_domain.model()).voxelCount();
  unsupported(type);
}

std::vector<ThermalSensitivityEntry> ThermalSensitivityCache::sensitivity(std::size_t i) const {
  const GeometryType type = m_domain.model().type();
  if (type == GeometryType::Mesh) return mesh_sensitivity(i);
  if (type == GeometryType::Voxel) return voxel_sensitivity(i);
  unsupported(type);
}

// Every active cell of the box's triplet range (x outermost, z innermost):
// `ruleOf(cellBox)` gives the parameter's rule in the cell, or nothing; each
// domain present in the cell then adds one entry with its coefficients,
// taken on its own volume rule of the cell.
template <typename RuleOf>
void ThermalSensitivityCache::walk(const interval::Interval<3>& box, const RuleOf& ruleOf,
                                   std::vector<ThermalSensitivityEntry>& entries) const {
  const Grid& grid = m_cells.grid();
  const IndexTriplet a = grid.positionToTriplet(box.min());
  const IndexTriplet b = grid.positionToTriplet(box.max());
  // Declared outside the loops and refilled by each successful domainEntry call, so its contents
  // are valid only for the cell and domain just queried.
  QuadratureRule domainRule;
  for (int x = a[0]; x <= b[0]; ++x)
    for (int y = a[1]; y <= b[1]; ++y)
      for (int z = a[2]; z <= b[2]; ++z) {
        const IndexTriplet t{short(x), short(y), short(z)};
        const std::optional<std::size_t> index = m_cells.getIndex(t);
        if (!index) continue;
        // Worked out once per cell and before the domains are consulted, because the parameter's
        // rule does not depend on the domain. Cells the parameter misses are left here.
        std::optional<QuadratureRule> rule = ruleOf(grid.tripletToBounds(t));
        if (!rule || rule->size() == 0) continue;
        for (std::size_t k = 0; k < m_queries.size(); ++k) {
          if (!m_queries[k]->domainEntry(m_order, *index, domainRule)) continue;
          // Two domains in one cell produce two entries with the same cell index and rule but
          // different coefficients.
          entries.emplace_back(static_cast<unsigned long>(*index), *rule,
                               m_providers[k]->thermalCoefs(t, domainRule));
        }
      }
}

std::vector<ThermalSensitivityEntry>
ThermalSensitivityCache::mesh_sensitivity(std::size_t i) const {
  const PolyMesh& mesh = static_cast<const MeshModel&>(m_domain.model()).model();
  // Cutting out facet i keeps both the search box and the surface quadrature limited to this one
  // parameter.
  const PolyMesh facet = mesh.subMesh({i});
  std::vector<ThermalSensitivityEntry> entries;
  walk(
      facet.bounds(),
      [&](const interval::Interval<3>& cellBox) -> std::optional<QuadratureRule> {
        const SurfaceQuadratureRule surface = facet.quadratureWithinCell(cellBox, m_order);
        if (surface.size() == 0) return std::nullopt;
        return QuadratureRule(surface);
      },
      entries);
  return entries;
}

std::vector<ThermalSensitivityEntry>
ThermalSensitivityCache::voxel_sensitivity(std::size_t i) const {
  const VoxelGeometry& voxels = static_cast<const VoxelModel&>(m_domain.model()).model();
  // at() throws std::out_of_range for an index past the last voxel, which also guards the
  // unchecked tensor access on the next line.
  const IndexTriplet v = voxels.voxels().at(i);
  const Zantic::Tensor tensor = voxels.tensors()[i];
  // Rebuilt on the original origin and spacing, so triplet v covers the same region as in the full
  // voxel model.
  VoxelGeometry single(voxels.origin(), voxels.voxelSize());
  single.addVoxel(v, tensor);
  // The first stored value is the density; an empty tensor throws here.
  const double density = tensor.raw_data().at(0);

  // The material is examined on each call, so a voxel model with an unpenalized material can be
  // constructed and counted and aborts only when a sensitivity is requested.
  const std::shared_ptr<Material> material =
      Material::fromDescriptor(m_domain.materialDescriptor());
  double penalty = 0.0;
  if (material->type() == AbstractMaterialType::Penalized)
    penalty = static_cast<const PenalizedMaterial&>(*material).penalty();
  else if (material->type() == AbstractMaterialType::ThermalPenalized)
    penalty = static_cast<const ThermalPenalizedMaterial&>(*material).penalty();
  else
    ZABORT("Voxels must have penalized material models");
  // The derivative of density^penalty with respect to density. For density 0.25 and penalty 2 it
  // is 0.25 * 2 = 0.5; for penalty 1 it is 1 even at density 0, as pow(0, 0) is 1.
  const double factor = std::pow(density, penalty - 1.0) * penalty;

  std::vector<ThermalSensitivityEntry> entries;
  walk(
      voxels.voxelBounds(v),
      [&](const interval::Interval<3>& cellBox) -> std::optional<QuadratureRule> {
        QuadratureRule rule = single.quadratureWithinCell(cellBox, m_order, true);
        if (rule.size() == 0) return std::nullopt;
        // Putting the factor into the weights lets walk treat voxels and facets alike, with
        // coefficients that know nothing of the penalty.
        rule.scaleWeights(factor);
        return rule;
      },
      entries);
  return entries;
}

} // namespace Zantic::domain_integral
