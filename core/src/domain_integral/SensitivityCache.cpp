// Design parameters of a sensitivity's design domain and their cell entries.
#include "domain_integral/SensitivityCache.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "geometry/PolyMesh.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/VDBRepresentation.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "interface/VDBModel.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/PenalizedMaterial.h"
#include "materials/ThermalPenalizedMaterial.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/Query.h"

namespace Zantic::domain_integral {

namespace {

// Turns one design parameter, a surface facet or a voxel, into quadrature entries for the basis
// cells it touches. The constructor prepares what later calls share: a material provider per
// domain query, a tessellation for VDB models and a penalty exponent for voxel models. sensitivity
// then dispatches on the geometry type, builds the parameter's own rule in each active cell around
// it, and passes that rule to addEntries, which pairs it with the coefficients of each domain
// present in the cell.
[[noreturn]] void unsupportedType(GeometryType type) {
  switch (type) {
  case GeometryType::Line:
  case GeometryType::Surface:
  case GeometryType::ROroImplicit:
    ZABORT("Sensitivity Queries are not supported for geometry type " << Zantic::toString(type));
  default: ZABORT("Unknown GeometryType");
  }
}

} // namespace

SensitivityCache::SensitivityCache(unsigned int order, const Zantic::MaterialDomain& domain,
                                   const CellComplex& cells, const Queries& queries)
    : m_order(order), m_domain(domain), m_cells(cells), m_queries(queries) {
  // m_providers and m_constant are filled in step with the queries, so index k means the same
  // domain in all three lists.
  m_providers.reserve(queries.size());
  for (const auto& query : queries) {
    ZCHECK_S(query != nullptr, "Sensitivity cache given an empty domain query");
    m_providers.push_back(Zantic::material_domain::Structural::fromQuery(*query));
    // Remembers whether the provider is a constant one, whose coefficients do not depend on the
    // number of points; addEntries skips its size check for these.
    m_constant.push_back(dynamic_cast<const Zantic::material_domain::StructuralConstant*>(
                             m_providers.back().get()) != nullptr);
  }
  const Model& model = domain.model();
  if (model.type() == GeometryType::VDB) {
    // OpenVDB runs its own TBB loops: tessellate here, on the calling thread,
    // rather than in the parameter loop's workers.
    const auto& vdb = static_cast<const VDBModel&>(model).model();
    m_tessellation = std::make_unique<PolyMesh>(vdb.tessellate(0.0));
  } else if (model.type() == GeometryType::Voxel) {
    // Any other material leaves m_penalty unset without complaint; voxel_sensitivity aborts on
    // that later, when a parameter is actually asked for.
    const std::shared_ptr<Material> material =
        Material::fromDescriptor(domain.materialDescriptor());
    if (material->type() == AbstractMaterialType::Penalized)
      m_penalty = static_cast<const PenalizedMaterial&>(*material).penalty();
    else if (material->type() == AbstractMaterialType::ThermalPenalized)
      m_penalty = static_cast<const ThermalPenalizedMaterial&>(*material).penalty();
  }
}

SensitivityCache::~SensitivityCache() = default;

// Parameters are numbered from 0 up to this count. For a VDB model they are facets of the
// tessellation made in the constructor, so the numbering depends on that mesh.
std::size_t SensitivityCache::numberOfDesignParameters() const {
  const Model& model = m_domain.model();
  switch (model.type()) {
  case GeometryType::Mesh: return static_cast<const MeshModel&>(model).model().facetCount();
  case GeometryType::Voxel: return static_cast<const VoxelModel&>(model).voxelCount();
  case GeometryType::VDB: return m_tessellation->facetCount();
  default: unsupportedType(model.type());
  }
}

std::vector<SensitivityCache::Entry> SensitivityCache::sensitivity(std::size_t i) {
  const Model& model = m_domain.model();
  switch (model.type()) {
  case GeometryType::Mesh: return mesh_sensitivity(i, static_cast<const MeshModel&>(model).model());
  case GeometryType::Voxel: return voxel_sensitivity(i);
  case GeometryType::VDB: return mesh_sensitivity(i, *m_tessellation);
  default: unsupportedType(model.type());
  }
}

template <typename Visit>
void SensitivityCache::walkCells(const interval::Interval<3>& box, Visit&& visit) const {
  // Both corner triplets are included: corners (1, 0, 0) and (2, 0, 1) give four candidates. Those
  // without an index in m_cells are passed over, so the visitor sees active cells only.
  const Grid& grid = m_cells.grid();
  const IndexTriplet a = grid.positionToTriplet(box.min());
  const IndexTriplet b = grid.positionToTriplet(box.max());
  // int counters: a bound at the largest short must not wrap around.
  for (int x = a[0]; x <= b[0]; ++x)
    for (int y = a[1]; y <= b[1]; ++y)
      for (int z = a[2]; z <= b[2]; ++z) {
        const IndexTriplet t{short(x), short(y), short(z)};
        const std::optional<std::size_t> index = m_cells.getIndex(t);
        if (index) visit(*index, grid.tripletToBounds(t), t);
      }
}

void SensitivityCache::addEntries(std::size_t cell, const IndexTriplet& triplet,
                                  const QuadratureRule& rule, std::vector<Entry>& out) {
  QuadratureRule domainRule;
  for (std::size_t k = 0; k < m_queries.size(); ++k) {
    // domainEntry reports whether domain k is present in the cell and supplies its volume rule in
    // domainRule, which is reused from one domain to the next.
    if (!m_queries[k]->domainEntry(m_order, cell, domainRule)) continue;
    // A per-point record holds one value per point of the domain's rule; an
    // entry rule with more points would read past it.
    if (!m_constant[k] && rule.size() > domainRule.size())
      ZABORT("The design parameter's rule in cell "
             << cell << " has " << rule.size() << " points, more than the " << domainRule.size()
             << " of the spatially variable material record there; lower the design's "
                "resolution or raise the quadrature order");
    // The coefficients come from the domain's rule, while the entry integrates over the
    // parameter's rule. That mismatch is why the point counts are compared above.
    const StructuralCoefs coefs = m_providers[k]->structuralCoefs(triplet, domainRule);
    out.emplace_back(static_cast<unsigned long>(cell), rule, coefs);
  }
}

std::vector<SensitivityCache::Entry> SensitivityCache::mesh_sensitivity(std::size_t i,
                                                                        const PolyMesh& mesh) {
  // A mesh holding facet i alone, so its bounds and quadrature describe this parameter and no
  // neighbour.
  const PolyMesh facet = mesh.subMesh({i});
  std::vector<Entry> entries;
  walkCells(facet.bounds(),
            [&](std::size_t cell, const interval::Interval<3>& box, const IndexTriplet& t) {
              const SurfaceQuadratureRule surface = facet.quadratureWithinCell(box, m_order);
              // The facet's bounding box can cover cells that a slanted facet never crosses; these
              // yield an empty rule and no entry.
              if (surface.empty()) return;
              addEntries(cell, t, QuadratureRule(surface), entries);
            });
  return entries;
}

std::vector<SensitivityCache::Entry> SensitivityCache::voxel_sensitivity(std::size_t i) {
  const auto& model = static_cast<const VoxelModel&>(m_domain.model());
  const VoxelGeometry& voxels = model.model();
  // Checked before the voxel is fetched, so a bad index throws a message with the index and the
  // voxel count.
  if (i >= voxels.voxels().size())
    throw std::out_of_range("Voxel " + std::to_string(i) + " of a design domain of " +
                            std::to_string(voxels.voxels().size()) + " voxels");
  const auto [triplet, tensor] = model.voxel(i);
  if (tensor.raw_data().empty())
    throw std::out_of_range("Voxel " + std::to_string(i) + " carries no density value");
  if (!m_penalty) ZABORT("Voxels must have penalized material models");

  // The same origin and voxel size keep the triplet at the same place in space, so the lone voxel
  // is integrated where it sits in the full model.
  VoxelGeometry single(voxels.origin(), voxels.voxelSize());
  single.addVoxel(triplet, tensor);
  const double rho = tensor.raw_data().front();
  // d(rho^p)/d(rho); pow(0, 0) = 1 keeps penalty 1 at density 0 finite.
  const double factor = std::pow(rho, *m_penalty - 1.0) * *m_penalty;

  std::vector<Entry> entries;
  walkCells(voxels.voxelBounds(triplet),
            [&](std::size_t cell, const interval::Interval<3>& box, const IndexTriplet& t) {
              QuadratureRule rule = single.quadratureWithinCell(box, m_order, true);
              if (rule.empty()) return;
              // The derivative goes into the weights, leaving the coefficients untouched: density
              // 0.5 and penalty 3 scale each weight by 0.5^2 * 3 = 0.75.
              rule.scaleWeights(factor);
              addEntries(cell, t, rule, entries);
            });
  return entries;
}

} // namespace Zantic::domain_integral
