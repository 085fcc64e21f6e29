// Classification of background-grid cells and nodes against a closed
// triangle mesh, its records for the cut-cell geometry, and its inspection
// files.
#include "geometry/MeshCellClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/AutoDiffTypes.h"
#include "geometry/PointSet.h"
#include "geometry/PolyMesh.h"
#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/vtkIO.h"

namespace {

using PMC = MeshCellClassifier::PMC;
using CellStatus = CellClassifier::CellStatus;

// Corner c of a cell sits at offset (c & 1, (c >> 2) & 1, (c >> 1) & 1).
constexpr short kCornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1},
                                       {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};

// Facets within this fraction of h of a cell count as near it. A crossing
// test that grazes an edge detours by a small fraction of its length (well
// under a percent), so its paths between points of a cell and of a lower
// neighbour never reach a facet that neither cell knows.
constexpr double kNearMargin = 0.01;
// Distance, relative to h, within which a node counts as lying on the
// surface. Such a node's side is a matter of rounding: it counts as inside
// (it touches the material) and never decides a cell.
constexpr double kOnSurface = 1e-9;
// Facets binned per parallel work item.
constexpr std::int64_t kFacetChunk = 1024;

PMC opposite(PMC value) { return value == PMC::Inside ? PMC::Outside : PMC::Inside; }

IndexTriplet cornerNode(const IndexTriplet& t, int c) {
  return {short(t[0] + kCornerOffset[c][0]), short(t[1] + kCornerOffset[c][1]),
          short(t[2] + kCornerOffset[c][2])};
}

double statusValue(CellStatus status) {
  switch (status) {
  case CellStatus::Inside: return 2.0;
  case CellStatus::Cut: return 1.0;
  case CellStatus::Outside: return 0.0;
  default: return -1.0;
  }
}

double pmcValue(PMC value) {
  switch (value) {
  case PMC::Inside: return 1.0;
  case PMC::Outside: return 0.0;
  default: return -1.0;
  }
}

// Hash of a point's exact coordinates, for welding vertices by position.
struct PositionHash {
  std::size_t operator()(const vec3& p) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 3; ++i) {
      std::uint64_t bits;
      const double v = p[i] + 0.0; // one key for 0 and -0
      std::memcpy(&bits, &v, sizeof bits);
      h ^= bits + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

} // namespace

MeshCellClassifier::MeshCellClassifier(const PolyMesh& mesh, const Grid& grid)
    : CellClassifier(mesh, grid) {}

MeshCellClassifier::~MeshCellClassifier() = default;

CellClassifier::Cell& MeshCellClassifier::getCell(const IndexTriplet& t) {
  return const_cast<Cell&>(static_cast<const MeshCellClassifier*>(this)->cell(t));
}

const CellClassifier::Cell& MeshCellClassifier::cell(const IndexTriplet& t) const {
  if (t[0] < 0 || t[1] < 0 || t[2] < 0)
    throw std::out_of_range("Cell indexing requires non-negative triplets");
  // Beyond the last cell along an axis a triplet would alias another cell.
  if (!m_grid->isValidCell(t))
    throw std::out_of_range("Cell triplet outside the grid: " + toString(t));
  return m_cells.at(m_grid->cellIndex(t));
}

MeshCellClassifier::PMC MeshCellClassifier::nodePMC(const IndexTriplet& node) const {
  if (node[0] < 0 || node[1] < 0 || node[2] < 0)
    throw std::out_of_range("Node indexing requires non-negative triplets");
  for (int a = 0; a < 3; ++a)
    if (node[a] >= m_grid->m_n[a])
      throw std::out_of_range("Node triplet outside the grid: " + toString(node));
  return m_nodal_pmc.at(m_grid->nodeIndex(node));
}

Eigen::Vector3d MeshCellClassifier::nodePosition(const IndexTriplet& t) const {
  return m_grid->tripletToBounds(t).min();
}

void MeshCellClassifier::setStrides() {
  const Grid& grid = *m_grid;
  std::size_t const nx = std::size_t(grid.m_n[0]), ny = std::size_t(grid.m_n[1]);
  m_cell_stride[1] = nx - 1;
  m_cell_stride[2] = (nx - 1) * (std::size_t(grid.m_n[1]) - 1);
  m_node_stride[1] = nx;
  m_node_stride[2] = nx * ny;
  for (int c = 0; c < 8; ++c)
    m_corner_offset[c] = kCornerOffset[c][0] + m_node_stride[1] * kCornerOffset[c][1] +
                         m_node_stride[2] * kCornerOffset[c][2];
}

void MeshCellClassifier::reset() {
  warnIfOpen();
  const Grid& grid = *m_grid;
  setStrides();
  m_cells.assign(grid.cellCount(), Cell{});
  m_nodal_pmc.assign(grid.nodeCount(), PMC::Unknown);
  m_facet_lists.clear();
  m_contacts.clear();
  m_has_contacts.assign(grid.cellCount(), 0);
  m_node_surface.assign(grid.nodeCount(), 0);

  // The cells of each facet are found in parallel, chunk by chunk, then
  // entered in facet order, so that the lists and their numbering are those
  // of binning one facet after the other.
  const double margin = kNearMargin * grid.m_cell_size;
  std::int64_t const facets = static_cast<std::int64_t>(m_mesh->facetCount());
  std::int64_t const chunks = (facets + kFacetChunk - 1) / kFacetChunk;
  struct Found {
    std::vector<std::size_t> cut_end; // per facet: end of its cut cells
    std::vector<IndexTriplet> cut;
    std::vector<std::pair<std::size_t, std::size_t>> contacts; // (cell, facet)
    std::vector<char> valid;
  };
  std::vector<Found> found(static_cast<std::size_t>(chunks));
  Zantic::OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    std::vector<IndexTriplet> near;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t c = 0; c < chunks; ++c) {
      catcher.run([&] {
        Found& out = found[c];
        std::int64_t const end = std::min(facets, (c + 1) * kFacetChunk);
        for (std::int64_t f = c * kFacetChunk; f < end; ++f) {
          near.clear();
          out.valid.push_back(facetCells(std::size_t(f), margin, out.cut, &near));
          out.cut_end.push_back(out.cut.size());
          for (IndexTriplet const& t : near)
            out.contacts.emplace_back(grid.cellIndex(t), std::size_t(f));
        }
      });
    }
  }
  catcher.rethrow();
  std::size_t contact_count = 0;
  for (std::int64_t c = 0; c < chunks; ++c) {
    Found& in = found[c];
    std::size_t from = 0;
    ZCHECK_DBG_S(in.valid.size() == in.cut_end.size(),
                 in.valid.size() << " validity flags for " << in.cut_end.size() << " facets");
    for (std::size_t k = 0; k < in.cut_end.size(); ++k) {
      std::size_t const f = std::size_t(c * kFacetChunk) + k;
      if (!in.valid[k]) checkRange(f);
      for (std::size_t i = from; i < in.cut_end[k]; ++i) markCut(in.cut[i], f);
      from = in.cut_end[k];
    }
    contact_count += in.contacts.size();
    std::vector<IndexTriplet>().swap(in.cut);
  }
  m_contacts.reserve(contact_count);
  for (Found& in : found)
    m_contacts.insert(m_contacts.end(), in.contacts.begin(), in.contacts.end());
  found.clear();
  // By cell, then facet: each cell's contacts in facet order.
  std::sort(m_contacts.begin(), m_contacts.end());
  for (const auto& c : m_contacts) {
    ZCHECK_DBG_S(c.first < m_has_contacts.size(),
                 "contact cell " << c.first << " of " << m_has_contacts.size());
    m_has_contacts[c.first] = 1;
  }
  classifyForVolumeMesh();
}

void MeshCellClassifier::reset(CellComplex& complex) {
  reset();
  for (std::size_t i = 0; i < m_cells.size(); ++i)
    if (m_cells[i].status == CellStatus::Inside || m_cells[i].status == CellStatus::Cut)
      complex.setActive(m_grid->cellTriplet(i));
}

namespace {

// Edges used by exactly one facet, with vertices given by `id`: the edges
// are grouped by their lower vertex, and each group is small.
std::size_t boundaryEdges(const std::vector<PolyMesh::facet_struct>& facets,
                          const std::vector<std::size_t>& id, std::size_t vertex_count) {
  std::vector<std::size_t> start(vertex_count + 1, 0);
  auto edge = [&](const PolyMesh::facet_struct& facet, int k) {
    return std::minmax(id.at(facet.vertices[k]), id.at(facet.vertices[(k + 1) % 3]));
  };
  for (const PolyMesh::facet_struct& facet : facets)
    for (int k = 0; k < 3; ++k) {
      const auto e = edge(facet, k);
      if (e.first != e.second) ++start[e.first + 1];
    }
  for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
  std::vector<std::size_t> upper(start.back());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (const PolyMesh::facet_struct& facet : facets)
    for (int k = 0; k < 3; ++k) {
      const auto e = edge(facet, k);
      if (e.first != e.second) upper[fill[e.first]++] = e.second;
    }
  std::size_t boundary = 0;
  for (std::size_t v = 0; v < vertex_count; ++v) {
    const auto first = upper.begin() + start[v], last = upper.begin() + start[v + 1];
    std::sort(first, last);
    for (auto it = first; it != last;) {
      auto next = it;
      while (next != last && *next == *it) ++next;
      if (next - it == 1) ++boundary;
      it = next;
    }
  }
  return boundary;
}

} // namespace

void MeshCellClassifier::warnIfOpen() const {
  const std::vector<vec3>& vertices = m_mesh->vertices();
  std::vector<std::size_t> id(vertices.size());
  for (std::size_t v = 0; v < id.size(); ++v) id[v] = v;
  std::size_t boundary = boundaryEdges(m_mesh->facets(), id, vertices.size());
  if (boundary == 0) return;
  // Vertices are welded by position: a closed surface stored as a triangle
  // soup is still closed.
  std::unordered_map<vec3, std::size_t, PositionHash> welded;
  welded.reserve(vertices.size());
  for (std::size_t v = 0; v < vertices.size(); ++v)
    id[v] = welded.emplace(vec3(vertices[v] + vec3::Zero()), welded.size()).first->second;
  boundary = boundaryEdges(m_mesh->facets(), id, welded.size());
  if (boundary > 0) {
    ZLOG(-1) << "MeshCellClassifier: the mesh is not closed: " << boundary
             << " boundary edges (edges of only one facet); cells near the openings may be "
                "misclassified";
  }
}

void MeshCellClassifier::classifyForVolumeMesh() {
  // The result is that of a serial sweep, cell after cell (each after its
  // three lower neighbours): every node off the surface takes its side, every
  // node on it counts as inside, cut cells stay cut and the others take the
  // side of their interior. It is reached in three parallel passes that do
  // not depend on each other's order, so it is the same on any number of
  // threads: which nodes lie on the surface; the side of every node, by the
  // parity of crossings along its grid line in x, from a point below the
  // grid (outside) and node after node; the status of every cell.
  const Grid& grid = *m_grid;
  setStrides();
  std::int64_t const nx = grid.m_n[0], ny = grid.m_n[1], nz = grid.m_n[2];
  std::int64_t const cx = nx - 1, cy = ny - 1;
  auto cellAt = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
    return std::size_t(i) + m_cell_stride[1] * std::size_t(j) + m_cell_stride[2] * std::size_t(k);
  };
  std::int64_t const cells = static_cast<std::int64_t>(m_cells.size());
  // Per cell: whether facets cut it or come near it.
  std::vector<char> near(m_cells.size());
#pragma omp parallel for schedule(static)
  for (std::int64_t c = 0; c < cells; ++c) near[c] = hasNearFacets(std::size_t(c));
  auto nearCell = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
    if (i < 0 || j < 0 || k < 0 || i >= cx || j >= cy || k >= nz - 1) return false;
    return near[cellAt(i, j, k)] != 0;
  };
  Zantic::OmpExceptionCatcher catcher;

  // Nodes on the surface: each node asks the first of its cells that has
  // facets near it.
#pragma omp parallel
  {
    std::vector<std::size_t> local;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < nz; ++k) {
      catcher.run([&] {
        for (std::int64_t j = 0; j < ny; ++j)
          for (std::int64_t i = 0; i < nx; ++i) {
            // Most nodes have no such cell: the cell below them and its
            // neighbours answer for them at once.
            bool any = false;
            for (std::int64_t ck = std::max<std::int64_t>(k - 1, 0);
                 ck <= std::min(k, nz - 2) && !any; ++ck)
              for (std::int64_t cj = std::max<std::int64_t>(j - 1, 0);
                   cj <= std::min(j, cy - 1) && !any; ++cj) {
                std::size_t const row = cellAt(0, cj, ck);
                if ((i > 0 && near[row + i - 1]) || (i < cx && near[row + i])) any = true;
              }
            if (!any) continue;
            for (int c = 0; c < 8; ++c) {
              std::int64_t const ci = i - (c & 1), cj = j - ((c >> 2) & 1), ck = k - ((c >> 1) & 1);
              if (!nearCell(ci, cj, ck)) continue;
              local.clear();
              nearFacets(cellAt(ci, cj, ck), local);
              onSurface({short(i), short(j), short(k)}, local);
              break;
            }
          }
      });
    }
  }
  catcher.rethrow();

  // Sides along the x lines.
#pragma omp parallel
  {
    std::vector<std::size_t> local;
#pragma omp for schedule(dynamic, 4)
    for (std::int64_t line = 0; line < ny * nz; ++line) {
      catcher.run([&] {
        std::int64_t const j = line % ny, k = line / ny;
        Eigen::Vector3d from = nodePosition({0, short(j), short(k)});
        from.x() -= grid.m_cell_size;
        PMC from_value = PMC::Outside;
        std::int64_t from_node = -1;
        for (std::int64_t i = 0; i < nx; ++i) {
          std::size_t const index = nodeNumber({short(i), short(j), short(k)});
          ZCHECK_DBG_S(index < m_nodal_pmc.size(),
                       "node " << index << " of " << m_nodal_pmc.size());
          if (m_node_surface[index] == 2) {
            m_nodal_pmc[index] = PMC::Inside;
            continue;
          }
          // The facets of the cells around the edges passed since the last
          // node off the surface.
          local.clear();
          for (std::int64_t e = std::max<std::int64_t>(from_node, 0); e < i; ++e)
            for (int c = 0; c < 4; ++c) {
              std::int64_t const cj = j - (c & 1), ck = k - (c >> 1);
              if (cj >= 0 && ck >= 0 && cj < cy && ck < nz - 1 && near[cellAt(e, cj, ck)])
                nearFacets(cellAt(e, cj, ck), local);
            }
          Eigen::Vector3d const to = nodePosition({short(i), short(j), short(k)});
          PMC value = from_value;
          if (!local.empty()) {
            std::sort(local.begin(), local.end());
            local.erase(std::unique(local.begin(), local.end()), local.end());
            if (!m_mesh->samePMC(from, to, local)) value = opposite(from_value);
          }
          m_nodal_pmc[index] = value;
          from = to;
          from_value = value;
          from_node = i;
        }
      });
    }
  }
  catcher.rethrow();
  const bool any_unknown =
      std::find(m_nodal_pmc.begin(), m_nodal_pmc.end(), PMC::Unknown) != m_nodal_pmc.end();
  ZCHECK(!any_unknown);

  // Cells: an uncut cell takes the side of a corner off the surface, or, when
  // every corner lies on it, of its centre.
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t k = 0; k < nz - 1; ++k) {
    catcher.run([&] {
      for (std::int64_t j = 0; j < cy; ++j)
        for (std::int64_t i = 0; i < cx; ++i) {
          Cell& cell = m_cells[cellAt(i, j, k)];
          if (cell.status == CellStatus::Cut) continue;
          IndexTriplet const t{short(i), short(j), short(k)};
          std::size_t const base = nodeNumber(t);
          ZCHECK_DBG_S(base + m_corner_offset[7] < m_nodal_pmc.size(),
                       "corner node " << base + m_corner_offset[7] << " of " << m_nodal_pmc.size());
          PMC side = PMC::Unknown;
          for (int c = 0; c < 8 && side == PMC::Unknown; ++c)
            if (m_node_surface[base + m_corner_offset[c]] != 2)
              side = m_nodal_pmc[base + m_corner_offset[c]];
          if (side == PMC::Unknown)
            side = m_mesh->PMC(grid.tripletToBounds(t).centroid()) ? PMC::Inside : PMC::Outside;
          cell.status = side == PMC::Inside ? CellStatus::Inside : CellStatus::Outside;
        }
    });
  }
  catcher.rethrow();
}

bool MeshCellClassifier::hasNearFacets(std::size_t cell_index) const {
  return m_cells[cell_index].status == CellStatus::Cut || m_has_contacts[cell_index];
}

void MeshCellClassifier::nearFacets(std::size_t cell_index, std::vector<std::size_t>& out) const {
  const Cell& c = m_cells[cell_index];
  if (c.status == CellStatus::Cut) {
    const std::vector<std::size_t>& list = m_facet_lists.at(c.facet_list);
    out.insert(out.end(), list.begin(), list.end());
  }
  if (m_has_contacts[cell_index]) {
    auto it = std::lower_bound(m_contacts.begin(), m_contacts.end(),
                               std::make_pair(cell_index, std::size_t(0)));
    for (; it != m_contacts.end() && it->first == cell_index; ++it) out.push_back(it->second);
  }
}

bool MeshCellClassifier::onSurface(const IndexTriplet& node,
                                   const std::vector<std::size_t>& facets) {
  std::uint8_t& flag = m_node_surface.at(m_grid->nodeIndex(node));
  if (flag != 0) return flag == 2;
  // Every facet through a node is near each of the node's cells, so one
  // cell's list decides for all of them.
  Eigen::Vector3d const p = nodePosition(node);
  const double tol = kOnSurface * m_grid->m_cell_size +
                     16.0 * std::numeric_limits<double>::epsilon() * p.cwiseAbs().maxCoeff();
  ADVec3 x;
  for (int i = 0; i < 3; ++i) x[i] = ADScalar(p[i], Eigen::Vector3d::Zero());
  bool on = false;
  for (std::size_t f : facets) {
    const interval::Interval<3> box = m_mesh->facetBoundingBox(f);
    if ((p.array() < box.min().array() - tol).any() || (p.array() > box.max().array() + tol).any())
      continue;
    if (m_mesh->distanceToFacet(x, f).value() <= tol) {
      on = true;
      break;
    }
  }
  flag = on ? 2 : 1;
  return on;
}

std::vector<CellInfo> MeshCellClassifier::cellInfo() const {
  const Grid& grid = *m_grid;
  std::size_t kept = 0;
  for (const Cell& c : m_cells)
    if (c.status == CellStatus::Inside || c.status == CellStatus::Cut) ++kept;
  std::vector<CellInfo> records;
  records.reserve(kept);
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    const IndexTriplet t = grid.cellTriplet(i);
    CellInfo info;
    info.triplet = t;
    for (int c = 0; c < 8; ++c) {
      const IndexTriplet n = cornerNode(t, c);
      PMC const value = m_nodal_pmc.at(grid.nodeIndex(n));
      if (value != PMC::Inside && value != PMC::Outside)
        ZABORT("Illegal PMC value found at " << nodePosition(n));
      info.corner_inside[c] = value == PMC::Inside;
    }
    switch (m_cells[i].status) {
    case CellStatus::Unknown: ZABORT("Unexpected Condition");
    case CellStatus::Inside:
      info.type = CellInfoType::Inside;
      info.facet_list = ~std::size_t(0);
      records.push_back(info);
      break;
    case CellStatus::Cut:
      info.type = CellInfoType::Cut;
      info.facet_list = m_cells[i].facet_list;
      records.push_back(info);
      break;
    case CellStatus::Outside: break;
    default: ZABORT("Cell type not found");
    }
  }
  return records;
}

VoxelGeometry MeshCellClassifier::toVoxels() const {
  VoxelGeometry voxels(m_grid->m_origin, m_grid->m_cell_size);
  for (std::size_t i = 0; i < m_cells.size(); ++i)
    if (m_cells[i].status == CellStatus::Inside || m_cells[i].status == CellStatus::Cut)
      voxels.addVoxel(m_grid->cellTriplet(i));
  return voxels;
}

void MeshCellClassifier::clearAndDeallocate() {
  std::vector<Cell>().swap(m_cells);
  std::vector<PMC>().swap(m_nodal_pmc);
  std::vector<std::vector<std::size_t>>().swap(m_facet_lists);
  std::vector<std::pair<std::size_t, std::size_t>>().swap(m_contacts);
  std::vector<char>().swap(m_has_contacts);
  std::vector<std::uint8_t>().swap(m_node_surface);
}

void MeshCellClassifier::writeVTK(const std::string& path) const {
  const Grid& grid = *m_grid;
  PolyMesh boxes;
  std::vector<double> cell_values;
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    const interval::Interval<3> b = grid.tripletToBounds(grid.cellTriplet(i));
    std::size_t const before = boxes.vertexCount();
    boxes.append(PolyMesh(b.min(), b.max()));
    cell_values.insert(cell_values.end(), boxes.vertexCount() - before,
                       statusValue(m_cells[i].status));
  }
  boxes.setTensors(TensorBundle::make(cell_values));
  vtk::writeGrid(boxes.toVTK(), path + "_cells");

  PointSet nodes;
  std::vector<double> node_values;
  node_values.reserve(m_nodal_pmc.size());
  for (std::size_t k = 0; k < m_nodal_pmc.size(); ++k) {
    std::size_t const nx = std::size_t(grid.m_n[0]), ny = std::size_t(grid.m_n[1]);
    nodes.addVertex(nodePosition({short(k % nx), short((k / nx) % ny), short(k / (nx * ny))}));
    node_values.push_back(pmcValue(m_nodal_pmc[k]));
  }
  nodes.setTensors(TensorBundle::make(node_values));
  vtk::writeGrid(nodes.toVTK(), path + "_nodes");
}

void MeshCellClassifier::debugWriteSolutionGrid(const std::string& path) const {
  const Grid& grid = *m_grid;
  std::size_t const nx = std::size_t(grid.m_n[0]), ny = std::size_t(grid.m_n[1]);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(static_cast<vtkIdType>(m_nodal_pmc.size()));
  auto pmc = vtkSmartPointer<vtkDoubleArray>::New();
  pmc->SetName("PMC");
  pmc->SetNumberOfComponents(1);
  pmc->SetNumberOfTuples(static_cast<vtkIdType>(m_nodal_pmc.size()));
  for (std::size_t k = 0; k < m_nodal_pmc.size(); ++k) {
    Eigen::Vector3d const p =
        nodePosition({short(k % nx), short((k / nx) % ny), short(k / (nx * ny))});
    points->SetPoint(static_cast<vtkIdType>(k), p.data());
    pmc->SetValue(static_cast<vtkIdType>(k), pmcValue(m_nodal_pmc[k]));
  }

  // Node order of a VTK hexahedron.
  constexpr short kHexCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  auto cells = vtkSmartPointer<vtkUnstructuredGrid>::New();
  cells->SetPoints(points);
  cells->Allocate(static_cast<vtkIdType>(m_cells.size()));
  auto classification = vtkSmartPointer<vtkDoubleArray>::New();
  classification->SetName("cell_classification");
  classification->SetNumberOfComponents(1);
  classification->SetNumberOfTuples(static_cast<vtkIdType>(m_cells.size()));
  vtkIdType ids[8];
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    const IndexTriplet t = grid.cellTriplet(i);
    for (int c = 0; c < 8; ++c)
      ids[c] = static_cast<vtkIdType>(
          grid.nodeIndex({short(t[0] + kHexCorner[c][0]), short(t[1] + kHexCorner[c][1]),
                          short(t[2] + kHexCorner[c][2])}));
    cells->InsertNextCell(VTK_LAGRANGE_HEXAHEDRON, 8, ids);
    classification->SetValue(static_cast<vtkIdType>(i), statusValue(m_cells[i].status));
  }
  cells->GetCellData()->AddArray(classification);
  vtk::writeGrid(cells, path + "_cells");

  auto nodes = vtkSmartPointer<vtkUnstructuredGrid>::New();
  nodes->SetPoints(points);
  nodes->GetPointData()->AddArray(pmc);
  vtk::writeGrid(nodes, path + "_nodes");
}
