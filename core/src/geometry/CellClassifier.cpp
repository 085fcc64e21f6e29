// Binning of facets into the background-grid cells they cut.
#include "geometry/CellClassifier.h"

#include <algorithm>

#include "geometry/PolyMesh.h"
#include "interface/Logging.h"

namespace {
// Widening of the scanned range, relative to h: far above the rounding of
// cell boxes, far below anything a facet could meet beyond it.
constexpr double kRangeGuard = 1e-9;
} // namespace

CellClassifier::CellClassifier(const PolyMesh& mesh, const Grid& grid)
    : m_mesh(&mesh), m_grid(&grid) {}

CellClassifier::~CellClassifier() = default;

void CellClassifier::addTriangle(std::size_t facet) { binFacet(facet, nullptr, 0.0); }

void CellClassifier::markCut(const IndexTriplet& t, std::size_t facet) {
  Cell& cell = getCell(t);
  switch (cell.status) {
  case CellStatus::Cut: m_facet_lists[cell.facet_list].push_back(facet); break;
  case CellStatus::Unknown:
  case CellStatus::Inside:
  case CellStatus::Outside:
    cell.status = CellStatus::Cut;
    cell.facet_list = m_facet_lists.size();
    m_facet_lists.push_back({facet});
    break;
  default: ZABORT("Cell type not found");
  }
}

std::pair<IndexTriplet, IndexTriplet> CellClassifier::facetRange(std::size_t facet) const {
  const interval::Interval<3> box = m_mesh->facetBoundingBox(facet);
  return {m_grid->positionToTriplet(box.min()), m_grid->positionToTriplet(box.max())};
}

void CellClassifier::binFacet(std::size_t facet, std::vector<IndexTriplet>* contacts,
                              double margin) {
  std::vector<IndexTriplet> cut;
  if (!facetCells(facet, margin, cut, contacts)) checkRange(facet);
  for (const IndexTriplet& t : cut) markCut(t, facet);
}

bool CellClassifier::facetCells(std::size_t facet, double margin, std::vector<IndexTriplet>& cut,
                                std::vector<IndexTriplet>* contacts) const {
  const interval::Interval<3> box = m_mesh->facetBoundingBox(facet);
  const IndexTriplet lo = m_grid->positionToTriplet(box.min());
  const IndexTriplet hi = m_grid->positionToTriplet(box.max());
  const bool valid = m_grid->isValidCell(lo) && m_grid->isValidCell(hi);
  const bool single = lo == hi;

  // Cells are scanned a little beyond the facet's box range: a cell's box
  // (lower corner plus h) can reach by rounding over a point that
  // positionToTriplet gives to the next cell, and contacts lie up to
  // `margin` beyond. Cells within the range keep the order x outermost,
  // z innermost.
  const double guard = std::max(margin, kRangeGuard * m_grid->m_cell_size);
  Eigen::Vector3d const grow = Eigen::Vector3d::Constant(guard);
  const IndexTriplet wlo = m_grid->positionToTriplet(box.min() - grow);
  const IndexTriplet whi = m_grid->positionToTriplet(box.max() + grow);
  int from[3], to[3];
  for (int a = 0; a < 3; ++a) {
    from[a] = std::max<int>(std::min(wlo[a], lo[a]), 0);
    to[a] = std::min<int>(std::max(whi[a], hi[a]), m_grid->m_n[a] - 2);
  }
  Eigen::Vector3d const near = Eigen::Vector3d::Constant(margin);
  for (int x = from[0]; x <= to[0]; ++x)
    for (int y = from[1]; y <= to[1]; ++y)
      for (int z = from[2]; z <= to[2]; ++z) {
        const IndexTriplet t{short(x), short(y), short(z)};
        const interval::Interval<3> cell = m_grid->tripletToBounds(t);
        if ((single && t == lo) || m_mesh->facetIntersectsBox(facet, cell)) {
          cut.push_back(t);
        } else if (contacts &&
                   m_mesh->facetIntersectsBox(
                       facet, interval::Interval<3>(cell.min() - near, cell.max() + near))) {
          contacts->push_back(t);
        }
      }
  return valid;
}

void CellClassifier::checkRange(std::size_t facet) {
  // A facet outside the grid has no cells to go to: getCell refuses them
  // (or, for a classifier that keeps cells beyond the grid, takes them).
  const auto [lo, hi] = facetRange(facet);
  if (!m_grid->isValidCell(lo)) getCell(lo);
  if (!m_grid->isValidCell(hi)) getCell(hi);
}
