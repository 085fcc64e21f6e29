// The voxel domain query.
#include "queries/material_domain/Voxel.h"

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/CellSampling.h"

namespace Zantic::material_domain {

namespace {

const VoxelGeometry* voxelsOf(const Zantic::MaterialDomain& domain) {
  const auto* voxels = dynamic_cast<const VoxelGeometry*>(&domain.model().model());
  ZCHECK_S(voxels != nullptr, "A voxel domain needs a voxel model");
  return voxels;
}

// Calls visit(cell) for every cell the voxel reaches, x outermost.
template <typename Visit>
void forVoxelCells(const Grid& grid, const VoxelGeometry& voxels, const IndexTriplet& voxel,
                   Visit&& visit) {
  IndexTriplet lo{}, hi{};
  if (!voxelCellRange(grid, voxels.voxelBounds(voxel), lo, hi)) return;
  for (short x = lo[0]; x <= hi[0]; ++x)
    for (short y = lo[1]; y <= hi[1]; ++y)
      for (short z = lo[2]; z <= hi[2]; ++z) visit(IndexTriplet{x, y, z});
}

} // namespace

Voxel::Voxel(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
             CellComplex& cell_complex)
    : Query(domain, query_interface, cell_complex), m_voxels(voxelsOf(domain)) {}

Voxel::~Voxel() = default;

void Voxel::setActiveCells() {
  m_voxel_cells.clear();
  const Grid& grid = m_cell_complex.grid();
  for (const IndexTriplet& voxel : m_voxels->voxels())
    forVoxelCells(grid, *m_voxels, voxel,
                  [&](const IndexTriplet& cell) { m_cell_complex.setActive(cell); });
}

void Voxel::useActiveCells() {}

void Voxel::finalizeCells() {
  m_voxel_cells.clear();
  const Grid& grid = m_cell_complex.grid();
  const double r = grid.m_cell_size / m_voxels->voxelSize();
  if (r < 1.0) ZLOG(0) << "Cell size is smaller than voxel size. Consider using lower resolution.";
  m_quadrature_order = r < 5.0 ? 3u : (r < 10.0 ? 2u : 1u);

  const bool with_tensors = m_voxels->hasTensors();
  const TensorBundle* source = with_tensors ? &m_voxels->tensors() : nullptr;
  const auto& list = m_voxels->voxels();
  for (std::size_t i = 0; i < list.size(); ++i)
    forVoxelCells(grid, *m_voxels, list[i], [&](const IndexTriplet& cell) {
      auto it = m_voxel_cells.find(cell);
      if (it == m_voxel_cells.end()) {
        it = m_voxel_cells.emplace(cell, VoxelGeometry(m_voxels->origin(), m_voxels->voxelSize()))
                 .first;
        if (with_tensors) it->second.setTensors(TensorBundle::make(source->rows(), source->cols()));
      }
      if (with_tensors)
        it->second.addVoxel(list[i], (*source)[i]);
      else
        it->second.addVoxel(list[i]);
    });
}

interval::Interval<3> Voxel::bounds() const { return m_voxels->bounds(); }

const VoxelGeometry* Voxel::cellVoxels(const IndexTriplet& triplet) const {
  const auto it = m_voxel_cells.find(triplet);
  return it == m_voxel_cells.end() ? nullptr : &it->second;
}

std::optional<interval::Interval<3>> Voxel::compactBounds(const IndexTriplet& triplet) const {
  const VoxelGeometry* cell = cellVoxels(triplet);
  if (!cell) return std::nullopt;
  return cell->bounds().intersect(m_cell_complex.grid().tripletToBounds(triplet));
}

std::optional<MomentVector> Voxel::momentVector(const IndexTriplet& triplet,
                                                const unsigned int& order) const {
  const VoxelGeometry* cell = cellVoxels(triplet);
  if (!cell) return std::nullopt;
  const interval::Interval<3> cell_box = m_cell_complex.grid().tripletToBounds(triplet);
  const interval::Interval<3> box = cell->bounds().intersect(cell_box);
  return ruleMoments(cell->quadratureWithinCell(cell_box, m_quadrature_order, false), box, order);
}

QuadratureRule Voxel::tensorRule(const IndexTriplet& triplet, const QuadratureRule&) const {
  const auto find_cell = m_voxel_cells.find(triplet);
  ZCHECK(find_cell != m_voxel_cells.end());
  VoxelGeometry copy = find_cell->second;
  const std::optional<interval::Interval<3>> maybe_compact_bounds = compactBounds(triplet);
  ZCHECK(maybe_compact_bounds.has_value());
  if (const auto& field = m_domain.tensor_field()) {
    projectFieldSerially(copy, *field);
  }
  QuadratureRule q = copy.quadratureWithinCell(m_cell_complex.grid().tripletToBounds(triplet),
                                               m_quadrature_order, copy.hasTensors());
  q.map(*maybe_compact_bounds, MomentFitter::moment_reference_bounds);
  return q;
}

} // namespace Zantic::material_domain
