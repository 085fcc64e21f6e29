// The voxel domain query.
#include "queries/material_domain/Voxel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/CellSampling.h"

namespace Zantic::material_domain {

namespace {

// Answers domain queries for a voxel model in two separate ways. Point queries use a hash set of
// filled voxels that prepareSurfaceQueries builds. Cell queries use a map from each cell to the
// voxels reaching into it, which finalizeCells builds and setActiveCells empties. A voxel crossing
// a cell border is listed in every cell it reaches, and quadrature is restricted to the cell box
// so that the cells do not count its volume twice.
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
  // A voxel that reaches no cell gets no visit. Otherwise both ends of the range are included.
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

// Must run before contains and surfaceOffset, which would find every voxel empty without the set.
// A filled set is kept, so repeated calls cost nothing.
void Voxel::prepareSurfaceQueries() {
  if (!m_voxel_set.empty()) return;
  m_voxel_set.reserve(m_voxels->voxels().size());
  m_voxel_set.insert(m_voxels->voxels().begin(), m_voxels->voxels().end());
}

bool Voxel::voxelOf(const vec3& p, std::array<long, 3>& index) const {
  // Measures p in voxels from the origin. With origin 0 and size 2, x = -1 gives -0.5, and floor
  // turns that into voxel -1, where a plain cast would give 0.
  const vec3 q = (p - m_voxels->origin()) / m_voxels->voxelSize();
  for (int a = 0; a < 3; ++a) {
    // The limit keeps the index within the range of short, to which callers cast it. Writing the
    // test in negated form also rejects NaN.
    if (!(std::abs(q[a]) < 32767.0)) return false;
    index[a] = static_cast<long>(std::floor(q[a]));
  }
  return true;
}

// A point too far away to have a voxel index is reported as outside, not as unknown.
std::optional<bool> Voxel::contains(const vec3& p) const {
  std::array<long, 3> v{};
  if (!voxelOf(p, v)) return false;
  const auto s = [](long i) { return static_cast<short>(i); };
  return m_voxel_set.count(IndexTriplet{s(v[0]), s(v[1]), s(v[2])}) > 0;
}

std::vector<vec3> Voxel::interiorSamples(double, std::size_t budget) const {
  const auto& list = m_voxels->voxels();
  // Rounds the division up so that the budget is not exceeded: 10 voxels with a budget of 4 give
  // stride 3 and the voxels 0, 3, 6 and 9. Rounding down would give stride 2 and five points.
  const std::size_t stride =
      std::max<std::size_t>(1, (list.size() + budget - 1) / std::max<std::size_t>(budget, 1));
  std::vector<vec3> points;
  points.reserve(list.size() / stride + 1);
  for (std::size_t v = 0; v < list.size(); v += stride)
    points.push_back(m_voxels->centroid(list[v]));
  return points;
}

// Searches the filled voxels around p for the nearest exposed face and returns p minus the closest
// point on it. A point beyond the index range gets an infinite offset.
std::optional<vec3> Voxel::surfaceOffset(const vec3& p, double limit) const {
  const double size = m_voxels->voxelSize();
  std::array<long, 3> centre{};
  if (!voxelOf(p, centre)) return vec3::Constant(std::numeric_limits<double>::infinity());
  // Searches one voxel further than the limit needs, but at most 4, which bounds the work to 9 * 9
  // * 9 voxels. With size 1, a limit of 0.5 gives a reach of 2 and a limit of 2.5 gives 4.
  const long reach = std::clamp(static_cast<long>(std::ceil(limit / size)) + 1, 1L, 4L);
  const auto filled = [&](long i, long j, long k) {
    // Neighbours of a voxel near the limit can leave the range of short, and the casts below would
    // then name a different voxel.
    if (std::max({std::abs(i), std::abs(j), std::abs(k)}) > 32767) return false;
    return m_voxel_set.count(IndexTriplet{static_cast<short>(i), static_cast<short>(j),
                                          static_cast<short>(k)}) > 0;
  };
  // Nothing found within the searched voxels means at least their reach.
  double best = static_cast<double>(reach) * size;
  // This value is returned when no face is nearer. Its components each equal the reach, so its
  // length is no less than that.
  vec3 offset = vec3::Constant(best);
  for (long i = centre[0] - reach; i <= centre[0] + reach; ++i)
    for (long j = centre[1] - reach; j <= centre[1] + reach; ++j)
      for (long k = centre[2] - reach; k <= centre[2] + reach; ++k) {
        if (!filled(i, j, k)) continue;
        const std::array<long, 3> v{i, j, k};
        for (int a = 0; a < 3; ++a)
          for (int side = 0; side < 2; ++side) {
            std::array<long, 3> n = v;
            n[a] += side ? 1 : -1;
            // A face between two filled voxels is inside the solid, so only faces with an empty
            // neighbour count as surface.
            if (filled(n[0], n[1], n[2])) continue;
            vec3 lo = m_voxels->origin() + size * vec3(double(i), double(j), double(k));
            vec3 hi = lo + vec3::Constant(size);
            // Flattens the voxel's box along axis a to the face itself. With origin 0 and size 1,
            // voxel 2 gives the plane at 2 for side 0 and at 3 for side 1.
            lo[a] = hi[a] = lo[a] + (side ? size : 0.0);
            // Clamping p to the flattened box gives the nearest point of that face.
            const vec3 closest = p.cwiseMax(lo).cwiseMin(hi);
            const double d = (p - closest).norm();
            if (d < best) {
              best = d;
              offset = p - closest;
            }
          }
      }
  return offset;
}

void Voxel::setActiveCells() {
  // The lists per cell are dropped here, so cell queries return nothing until finalizeCells builds
  // them again.
  m_voxel_cells.clear();
  const Grid& grid = m_cell_complex.grid();
  for (const IndexTriplet& voxel : m_voxels->voxels())
    forVoxelCells(grid, *m_voxels, voxel,
                  [&](const IndexTriplet& cell) { m_cell_complex.setActive(cell); });
}

// Nothing to prepare, since finalizeCells goes through the voxels itself and does not look at the
// active cells.
void Voxel::useActiveCells() {}

void Voxel::finalizeCells() {
  m_voxel_cells.clear();
  const Grid& grid = m_cell_complex.grid();
  // Cell size measured in voxels. Larger cells hold more voxels and need fewer points in each: a
  // cell of 8 with voxels of 2 gives r = 4 and order 3, r = 5 gives order 2, and r = 10 gives
  // order 1.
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
        // The empty bundle sets the tensor shape before the first voxel is added with its tensor.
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
  // Voxels can stick out of the cell, so their common box is cut to it. Voxels spanning 8 to 12 in
  // a cell from 0 to 10 leave 8 to 10.
  return cell->bounds().intersect(m_cell_complex.grid().tripletToBounds(triplet));
}

std::optional<MomentVector> Voxel::momentVector(const IndexTriplet& triplet,
                                                const unsigned int& order) const {
  const VoxelGeometry* cell = cellVoxels(triplet);
  if (!cell) return std::nullopt;
  const interval::Interval<3> cell_box = m_cell_complex.grid().tripletToBounds(triplet);
  // The same box as compactBounds returns, so that moments and tensor points refer to the same
  // frame.
  const interval::Interval<3> box = cell->bounds().intersect(cell_box);
  return ruleMoments(cell->quadratureWithinCell(cell_box, m_quadrature_order, false), box, order);
}

QuadratureRule Voxel::tensorRule(const IndexTriplet& triplet, const QuadratureRule&) const {
  const auto find_cell = m_voxel_cells.find(triplet);
  ZCHECK(find_cell != m_voxel_cells.end());
  // The field is projected onto a copy, because this method is const and the stored voxels must
  // stay as they are for later calls.
  VoxelGeometry copy = find_cell->second;
  const std::optional<interval::Interval<3>> maybe_compact_bounds = compactBounds(triplet);
  ZCHECK(maybe_compact_bounds.has_value());
  if (const auto& field = m_domain.tensor_field()) {
    projectFieldSerially(copy, *field);
  }
  // hasTensors is asked of the copy after the projection, so tensors that came from the field are
  // included.
  QuadratureRule q = copy.quadratureWithinCell(m_cell_complex.grid().tripletToBounds(triplet),
                                               m_quadrature_order, copy.hasTensors());
  // The points move from the compact box to the fitter's reference box, after the rule has been
  // built in model coordinates.
  q.map(*maybe_compact_bounds, MomentFitter::moment_reference_bounds);
  return q;
}

} // namespace Zantic::material_domain
