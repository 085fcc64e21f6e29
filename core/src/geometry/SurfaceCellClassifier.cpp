// Classification of background-grid cells against an open triangle surface.
#include "geometry/SurfaceCellClassifier.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "geometry/PolyMesh.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"

namespace {

using CellStatus = CellClassifier::CellStatus;

// Widening of the scanned cell range, as in the facet binning of the base.
constexpr double kRangeGuard = 1e-9;

struct GridPlane {
  int axis;
  int node; // node index of the plane along the axis
};

// The grid plane that facet f lies in, if it lies in one. Left to the strict
// box test, such a facet would fall between the cells on its two sides (it
// only touches either box). "In the plane" is exact, with the plane's
// coordinate as the cell bounds have it: a facet a hair off the plane lies in
// one cell's half-open box, and clipping (PolyMesh::trimToBox) gives it to
// that cell alone, so binning must send it there too.
std::optional<GridPlane> gridPlaneOf(const PolyMesh& mesh, const Grid& grid, std::size_t f) {
  const auto& corners = mesh.facet(f).vertices;
  for (int a = 0; a < 3; ++a) {
    const double x = mesh.vertices()[corners[0]][a];
    if (mesh.vertices()[corners[1]][a] != x || mesh.vertices()[corners[2]][a] != x) continue;
    const double k = std::round((x - grid.m_origin[a]) / grid.m_cell_size);
    if (!(std::abs(k) < double(Grid::maxNodeCount) + 1.0)) continue;
    for (double node : {k - 1.0, k, k + 1.0})
      if (grid.nodeCoordinate(a, node) == x) return GridPlane{a, int(node)};
  }
  return std::nullopt;
}

[[noreturn]] void facetBeyondGrid(std::size_t f) {
  std::ostringstream text;
  text << "Facet " << f << " reaches beyond the grid";
  throw std::out_of_range(text.str());
}

} // namespace

SurfaceCellClassifier::SurfaceCellClassifier(const Grid& grid, const PolyMesh& surface)
    : CellClassifier(surface, grid) {}

SurfaceCellClassifier::SurfaceCellClassifier(const SurfaceCellClassifier& other)
    : CellClassifier(*other.m_mesh, *other.m_grid), m_cells(other.m_cells) {
  m_facet_lists = other.m_facet_lists;
}

SurfaceCellClassifier::SurfaceCellClassifier(SurfaceCellClassifier&& other) noexcept
    : CellClassifier(*other.m_mesh, *other.m_grid), m_cells(std::move(other.m_cells)) {
  m_facet_lists = std::move(other.m_facet_lists);
}

SurfaceCellClassifier& SurfaceCellClassifier::operator=(const SurfaceCellClassifier& other) {
  if (this != &other) {
    m_mesh = other.m_mesh;
    m_grid = other.m_grid;
    m_cells = other.m_cells;
    m_facet_lists = other.m_facet_lists;
  }
  return *this;
}

SurfaceCellClassifier& SurfaceCellClassifier::operator=(SurfaceCellClassifier&& other) noexcept {
  if (this != &other) {
    m_mesh = other.m_mesh;
    m_grid = other.m_grid;
    m_cells = std::move(other.m_cells);
    m_facet_lists = std::move(other.m_facet_lists);
  }
  return *this;
}

SurfaceCellClassifier::~SurfaceCellClassifier() = default;

CellClassifier::Cell& SurfaceCellClassifier::getCell(const IndexTriplet& t) { return m_cells[t]; }

void SurfaceCellClassifier::addPlanarTriangle(std::size_t facet, int axis, int plane) {
  const Grid& grid = *m_grid;
  const interval::Interval<3> box = m_mesh->facetBoundingBox(facet);
  Eigen::Vector3d const grow = Eigen::Vector3d::Constant(kRangeGuard * grid.m_cell_size);
  const IndexTriplet lo = grid.positionToTriplet(box.min());
  const IndexTriplet hi = grid.positionToTriplet(box.max());
  const IndexTriplet wlo = grid.positionToTriplet(box.min() - grow);
  const IndexTriplet whi = grid.positionToTriplet(box.max() + grow);

  int from[3], to[3];
  bool single = true;
  for (int a = 0; a < 3; ++a) {
    if (a == axis) {
      from[a] = to[a] = plane;
      continue;
    }
    single = single && lo[a] == hi[a];
    from[a] = std::max<int>(std::min(wlo[a], lo[a]), 0);
    to[a] = std::min<int>(std::max(whi[a], hi[a]), grid.m_n[a] - 2);
  }
  if (single) {
    IndexTriplet t = lo;
    t[axis] = short(plane);
    markCut(t, facet);
    return;
  }

  // The facet sits mid-height in a slab of thickness h around its plane, so
  // the strict box test reduces to the overlap of the facet with the cell's
  // lower face, touching excluded.
  const double level = box.centroid()[axis];
  for (int x = from[0]; x <= to[0]; ++x)
    for (int y = from[1]; y <= to[1]; ++y)
      for (int z = from[2]; z <= to[2]; ++z) {
        const IndexTriplet t{short(x), short(y), short(z)};
        const interval::Interval<3> cell = grid.tripletToBounds(t);
        Eigen::Vector3d lower = cell.min(), upper = cell.max();
        lower[axis] = level - 0.5 * grid.m_cell_size;
        upper[axis] = level + 0.5 * grid.m_cell_size;
        if (m_mesh->facetIntersectsBox(facet, interval::Interval<3>(lower, upper)))
          markCut(t, facet);
      }
}

void SurfaceCellClassifier::reset() {
  const Grid& grid = *m_grid;
  std::size_t const facets = m_mesh->facetCount();

  // Checked before anything is cleared, so a failed reset leaves the last
  // classification in place.
  std::vector<std::optional<GridPlane>> planes(facets);
  for (std::size_t f = 0; f < facets; ++f) {
    const interval::Interval<3> box = m_mesh->facetBoundingBox(f);
    if (!grid.isValidCell(grid.positionToTriplet(box.min())) ||
        !grid.isValidCell(grid.positionToTriplet(box.max())))
      facetBeyondGrid(f);
    planes[f] = gridPlaneOf(*m_mesh, grid, f);
    // The plane through the grid's last nodes bounds no cell from below.
    if (planes[f] && (planes[f]->node < 0 || planes[f]->node > grid.m_n[planes[f]->axis] - 2))
      facetBeyondGrid(f);
  }

  m_cells.clear();
  m_cells.reserve(grid.cellCount());
  for (short x = 0; x < grid.n_x() - 1; ++x)
    for (short y = 0; y < grid.n_y() - 1; ++y)
      for (short z = 0; z < grid.n_z() - 1; ++z) m_cells.try_emplace(IndexTriplet{x, y, z});
  std::vector<std::vector<std::size_t>>().swap(m_facet_lists);

  for (std::size_t f = 0; f < facets; ++f) {
    if (planes[f])
      addPlanarTriangle(f, planes[f]->axis, planes[f]->node);
    else
      addTriangle(f);
  }
  classifyForSurfaceMesh();
}

void SurfaceCellClassifier::reset(CellComplex& complex) {
  reset();
  for (const auto& [triplet, cell] : m_cells)
    if (cell.status == CellStatus::Inside || cell.status == CellStatus::Cut)
      complex.setActive(triplet);
}

void SurfaceCellClassifier::classifyForSurfaceMesh() {
  for (auto& entry : m_cells) {
    Cell& cell = entry.second;
    switch (cell.status) {
    case CellStatus::Unknown: cell.status = CellStatus::Outside; break;
    case CellStatus::Cut: break;
    case CellStatus::Inside:
    case CellStatus::Outside: ZABORT("Unexpected condition");
    default: ZABORT("Cell type not found");
    }
  }
}

std::vector<CellInfo> SurfaceCellClassifier::cellInfo() const {
  std::vector<CellInfo> records;
  records.reserve(m_cells.size());
  for (const auto& [triplet, cell] : m_cells) {
    switch (cell.status) {
    case CellStatus::Cut: {
      CellInfo info;
      info.type = CellInfoType::Cut;
      info.triplet = triplet;
      info.facet_list = cell.facet_list;
      info.corner_inside.fill(false);
      records.push_back(info);
      break;
    }
    case CellStatus::Inside:
    case CellStatus::Outside: break;
    case CellStatus::Unknown: ZABORT("Unexpected Condition");
    default: ZABORT("Cell type not found");
    }
  }
  return records;
}

void SurfaceCellClassifier::clearAndDeallocate() {
  m_cells.clear();
  std::vector<std::vector<std::size_t>>().swap(m_facet_lists);
}
