// Classification of background-grid cells and nodes against a closed
// triangle mesh, its records for the cut-cell geometry, and its inspection
// files.
#include "geometry/MeshCellClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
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
#include "utils/vtkIO.h"

namespace {

using PMC = MeshCellClassifier::PMC;
using CellStatus = CellClassifier::CellStatus;

// Corner c of a cell sits at offset (c & 1, (c >> 2) & 1, (c >> 1) & 1).
constexpr short kCornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1},
                                       {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};
// Corners of the lower x, y and z faces.
constexpr int kLowerFace[3][4] = {{0, 2, 6, 4}, {0, 1, 3, 2}, {0, 4, 5, 1}};

// Facets within this fraction of h of a cell count as near it. A crossing
// test that grazes an edge detours by a small fraction of its length (well
// under a percent), so its paths between points of a cell and of a lower
// neighbour never reach a facet that neither cell knows.
constexpr double kNearMargin = 0.01;
// Distance, relative to h, within which a node counts as lying on the
// surface. Such a node's side is a matter of rounding: it counts as inside
// (it touches the material) and never decides a cell.
constexpr double kOnSurface = 1e-9;

PMC opposite(PMC value) { return value == PMC::Inside ? PMC::Outside : PMC::Inside; }

IndexTriplet cornerNode(IndexTriplet const& t, int c) {
  return {short(t[0] + kCornerOffset[c][0]), short(t[1] + kCornerOffset[c][1]), short(t[2] + kCornerOffset[c][2])};
}

double statusValue(CellStatus status) {
  switch (status) {
  case CellStatus::Inside:
    return 2.0;
  case CellStatus::Cut:
    return 1.0;
  case CellStatus::Outside:
    return 0.0;
  default:
    return -1.0;
  }
}

double pmcValue(PMC value) {
  switch (value) {
  case PMC::Inside:
    return 1.0;
  case PMC::Outside:
    return 0.0;
  default:
    return -1.0;
  }
}

// Hash of a point's exact coordinates, for welding vertices by position.
struct PositionHash {
  std::size_t operator()(vec3 const& p) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 3; ++i) {
      std::uint64_t bits;
      double const v = p[i] + 0.0; // one key for 0 and -0
      std::memcpy(&bits, &v, sizeof bits);
      h ^= bits + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

struct EdgeHash {
  std::size_t operator()(std::pair<std::size_t, std::size_t> const& e) const noexcept {
    std::uint64_t key = std::uint64_t(e.first) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t(e.second);
    key ^= key >> 31;
    key *= 0xBF58476D1CE4E5B9ULL;
    key ^= key >> 29;
    return static_cast<std::size_t>(key);
  }
};

} // namespace

MeshCellClassifier::MeshCellClassifier(PolyMesh const& mesh, Grid const& grid) : CellClassifier(mesh, grid) {}

MeshCellClassifier::~MeshCellClassifier() = default;

CellClassifier::Cell& MeshCellClassifier::getCell(IndexTriplet const& t) {
  return const_cast<Cell&>(static_cast<MeshCellClassifier const*>(this)->cell(t));
}

CellClassifier::Cell const& MeshCellClassifier::cell(IndexTriplet const& t) const {
  if (t[0] < 0 || t[1] < 0 || t[2] < 0) throw std::out_of_range("Cell indexing requires non-negative triplets");
  // Beyond the last cell along an axis a triplet would alias another cell.
  if (!m_grid->isValidCell(t)) throw std::out_of_range("Cell triplet outside the grid: " + toString(t));
  return m_cells.at(m_grid->cellIndex(t));
}

MeshCellClassifier::PMC MeshCellClassifier::nodePMC(IndexTriplet const& node) const {
  if (node[0] < 0 || node[1] < 0 || node[2] < 0)
    throw std::out_of_range("Node indexing requires non-negative triplets");
  for (int a = 0; a < 3; ++a)
    if (node[a] >= m_grid->m_n[a]) throw std::out_of_range("Node triplet outside the grid: " + toString(node));
  return m_nodal_pmc.at(m_grid->nodeIndex(node));
}

Eigen::Vector3d MeshCellClassifier::nodePosition(IndexTriplet const& t) const {
  return m_grid->tripletToBounds(t).min();
}

void MeshCellClassifier::setStrides() {
  Grid const& grid = *m_grid;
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
  Grid const& grid = *m_grid;
  setStrides();
  m_cells.assign(grid.cellCount(), Cell{});
  m_nodal_pmc.assign(grid.nodeCount(), PMC::Unknown);
  m_facet_lists.clear();
  m_contacts.clear();
  m_has_contacts.assign(grid.cellCount(), false);
  m_node_surface.assign(grid.nodeCount(), 0);

  std::vector<IndexTriplet> contacts;
  double const margin = kNearMargin * grid.m_cell_size;
  for (std::size_t f = 0; f < m_mesh->facetCount(); ++f) {
    contacts.clear();
    binFacet(f, &contacts, margin);
    for (IndexTriplet const& t : contacts) {
      std::size_t const index = grid.cellIndex(t);
      m_contacts[index].push_back(f);
      m_has_contacts[index] = true;
    }
  }
  classifyForVolumeMesh();
}

void MeshCellClassifier::reset(CellComplex& complex) {
  reset();
  for (std::size_t i = 0; i < m_cells.size(); ++i)
    if (m_cells[i].status == CellStatus::Inside || m_cells[i].status == CellStatus::Cut)
      complex.setActive(m_grid->cellTriplet(i));
}

void MeshCellClassifier::warnIfOpen() const {
  // Vertices are welded by position first: a closed surface stored as a
  // triangle soup is still closed.
  std::vector<vec3> const& vertices = m_mesh->vertices();
  std::unordered_map<vec3, std::size_t, PositionHash> welded;
  welded.reserve(vertices.size());
  std::vector<std::size_t> id(vertices.size());
  for (std::size_t v = 0; v < vertices.size(); ++v)
    id[v] = welded.emplace(vec3(vertices[v] + vec3::Zero()), welded.size()).first->second;

  std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, EdgeHash> uses;
  uses.reserve(3 * m_mesh->facetCount());
  for (PolyMesh::facet_struct const& facet : m_mesh->facets())
    for (int k = 0; k < 3; ++k) {
      std::size_t const a = id.at(facet.vertices[k]), b = id.at(facet.vertices[(k + 1) % 3]);
      if (a != b) ++uses[std::minmax(a, b)];
    }
  std::size_t boundary = 0;
  for (auto const& edge : uses)
    if (edge.second == 1) ++boundary;
  if (boundary > 0) {
    ZLOG(-1) << "MeshCellClassifier: the mesh is not closed: " << boundary
             << " boundary edges (edges of only one facet); cells near the openings may be misclassified";
  }
}

void MeshCellClassifier::classifyForVolumeMesh() {
  // Any order that visits a cell after its lower neighbours gives the same
  // classification; memory order keeps the neighbours' records in cache.
  Grid const& grid = *m_grid;
  setStrides();
  std::size_t index = 0;
  for (int z = 0; z < grid.m_n[2] - 1; ++z)
    for (int y = 0; y < grid.m_n[1] - 1; ++y)
      for (int x = 0; x < grid.m_n[0] - 1; ++x, ++index) {
        IndexTriplet const t{short(x), short(y), short(z)};
        classifyNodes(t);
        setStatusByNodalPMC(m_cells[index], t);
      }
  bool const any_unknown = std::find(m_nodal_pmc.begin(), m_nodal_pmc.end(), PMC::Unknown) != m_nodal_pmc.end();
  ZCHECK(!any_unknown);
}

void MeshCellClassifier::classifyNodes(IndexTriplet const& t) {
  std::size_t const index = cellNumber(t), base = nodeNumber(t);
  for (int a = 0; a < 3; ++a) {
    PMC value = PMC::Outside;
    if (t[a] > 0) {
      CellStatus const status = m_cells.at(index - m_cell_stride[a]).status;
      if (status == CellStatus::Inside)
        value = PMC::Inside;
      else if (status != CellStatus::Outside)
        continue; // a cut neighbour has written its nodes itself
    }
    // Only unknown nodes: a node on the surface keeps the value it was given.
    for (int c : kLowerFace[a]) {
      PMC& node = m_nodal_pmc.at(base + m_corner_offset[c]);
      if (node == PMC::Unknown) node = value;
    }
  }
}

bool MeshCellClassifier::hasNearFacets(std::size_t cell_index) const {
  return m_cells[cell_index].status == CellStatus::Cut || m_has_contacts[cell_index];
}

void MeshCellClassifier::nearFacets(std::size_t cell_index, std::vector<std::size_t>& out) const {
  Cell const& c = m_cells[cell_index];
  if (c.status == CellStatus::Cut) {
    std::vector<std::size_t> const& list = m_facet_lists.at(c.facet_list);
    out.insert(out.end(), list.begin(), list.end());
  }
  if (m_has_contacts[cell_index]) {
    std::vector<std::size_t> const& list = m_contacts.at(cell_index);
    out.insert(out.end(), list.begin(), list.end());
  }
}

bool MeshCellClassifier::onSurface(IndexTriplet const& node, std::vector<std::size_t> const& facets) {
  std::uint8_t& flag = m_node_surface.at(m_grid->nodeIndex(node));
  if (flag != 0) return flag == 2;
  // Every facet through a node is near each of the node's cells, so one
  // cell's list decides for all of them.
  Eigen::Vector3d const p = nodePosition(node);
  double const tol = kOnSurface * m_grid->m_cell_size + 16.0 * std::numeric_limits<double>::epsilon() * p.cwiseAbs().maxCoeff();
  ADVec3 x;
  for (int i = 0; i < 3; ++i) x[i] = ADScalar(p[i], Eigen::Vector3d::Zero());
  bool on = false;
  for (std::size_t f : facets) {
    interval::Interval<3> const box = m_mesh->facetBoundingBox(f);
    if ((p.array() < box.min().array() - tol).any() || (p.array() > box.max().array() + tol).any()) continue;
    if (m_mesh->distanceToFacet(x, f).value() <= tol) {
      on = true;
      break;
    }
  }
  flag = on ? 2 : 1;
  return on;
}

void MeshCellClassifier::setStatusByNodalPMC(Cell& cell, IndexTriplet const& t) {
  if (cell.status == CellStatus::Inside || cell.status == CellStatus::Outside) return;
  Grid const& grid = *m_grid;
  std::size_t const index = cellNumber(t), base = nodeNumber(t);
  std::size_t node[8];
  for (int c = 0; c < 8; ++c) node[c] = base + m_corner_offset[c];

  if (!hasNearFacets(index)) {
    // No surface on or near the closed cell: all corners share its side.
    PMC value = PMC::Unknown;
    for (int c = 0; c < 8 && value == PMC::Unknown; ++c)
      if (m_nodal_pmc[node[c]] == PMC::Inside) value = PMC::Inside;
    for (int c = 0; c < 8 && value == PMC::Unknown; ++c)
      if (m_nodal_pmc[node[c]] == PMC::Outside) value = PMC::Outside;
    if (value == PMC::Unknown) return;
    cell.status = value == PMC::Inside ? CellStatus::Inside : CellStatus::Outside;
    for (int c = 0; c < 8; ++c) m_nodal_pmc[node[c]] = value;
    return;
  }

  std::vector<std::size_t> local;
  nearFacets(index, local);
  bool surface[8];
  for (int c = 0; c < 8; ++c) surface[c] = onSurface(cornerNode(t, c), local);

  // A point off the surface whose side is known: a corner of the cell, or
  // else (when every known corner lies on the surface) a point of a lower
  // neighbour, whose near facets then join the crossing tests.
  bool have_source = false;
  Eigen::Vector3d source;
  PMC source_value = PMC::Unknown;
  for (int c = 0; c < 8 && !have_source; ++c)
    if (m_nodal_pmc[node[c]] != PMC::Unknown && !surface[c]) {
      have_source = true;
      source = nodePosition(cornerNode(t, c));
      source_value = m_nodal_pmc[node[c]];
    }
  for (int a = 0; a < 3 && !have_source; ++a) {
    if (t[a] == 0) continue;
    IndexTriplet n = t;
    --n[a];
    std::size_t const n_index = grid.cellIndex(n);
    for (int c : kLowerFace[a]) {
      IndexTriplet const nn = cornerNode(n, c);
      std::size_t const k = grid.nodeIndex(nn);
      if (m_nodal_pmc[k] != PMC::Unknown && m_node_surface[k] != 2) {
        have_source = true;
        source = nodePosition(nn);
        source_value = m_nodal_pmc[k];
        break;
      }
    }
    CellStatus const n_status = m_cells[n_index].status;
    if (!have_source && (n_status == CellStatus::Inside || n_status == CellStatus::Outside)) {
      // The open box of an uncut cell lies on one side of the surface.
      have_source = true;
      source = grid.tripletToBounds(n).centroid();
      source_value = n_status == CellStatus::Inside ? PMC::Inside : PMC::Outside;
    }
    if (have_source) {
      nearFacets(n_index, local);
      std::sort(local.begin(), local.end());
      local.erase(std::unique(local.begin(), local.end()), local.end());
    }
  }

  PolyMesh sub;
  bool sub_built = false;
  auto membership = [&](Eigen::Vector3d const& p) {
    if (!have_source) return m_mesh->PMC(p) ? PMC::Inside : PMC::Outside; // the whole mesh decides
    if (!sub_built) {
      sub = m_mesh->subMesh(local);
      sub_built = true;
    }
    return sub.samePMC(source, p) ? source_value : opposite(source_value);
  };

  for (int c = 0; c < 8; ++c) {
    PMC& value = m_nodal_pmc[node[c]];
    if (surface[c])
      value = PMC::Inside; // also over the outside given to the grid's boundary
    else if (value == PMC::Unknown)
      value = membership(nodePosition(cornerNode(t, c)));
  }
  if (cell.status == CellStatus::Cut) return;

  // Uncut with surface near or on its boundary: an off-surface corner, else
  // the centre, tells its side.
  PMC side = PMC::Unknown;
  for (int c = 0; c < 8 && side == PMC::Unknown; ++c)
    if (!surface[c]) side = m_nodal_pmc[node[c]];
  if (side == PMC::Unknown) side = membership(grid.tripletToBounds(t).centroid());
  cell.status = side == PMC::Inside ? CellStatus::Inside : CellStatus::Outside;
}

std::vector<CellInfo> MeshCellClassifier::cellInfo() const {
  Grid const& grid = *m_grid;
  std::size_t kept = 0;
  for (Cell const& c : m_cells)
    if (c.status == CellStatus::Inside || c.status == CellStatus::Cut) ++kept;
  std::vector<CellInfo> records;
  records.reserve(kept);
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    IndexTriplet const t = grid.cellTriplet(i);
    CellInfo info;
    info.triplet = t;
    for (int c = 0; c < 8; ++c) {
      IndexTriplet const n = cornerNode(t, c);
      PMC const value = m_nodal_pmc.at(grid.nodeIndex(n));
      if (value != PMC::Inside && value != PMC::Outside) ZABORT("Illegal PMC value found at " << nodePosition(n));
      info.corner_inside[c] = value == PMC::Inside;
    }
    switch (m_cells[i].status) {
    case CellStatus::Unknown:
      ZABORT("Unexpected Condition");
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
    case CellStatus::Outside:
      break;
    default:
      ZABORT("Cell type not found");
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
  std::unordered_map<std::size_t, std::vector<std::size_t>>().swap(m_contacts);
  std::vector<bool>().swap(m_has_contacts);
  std::vector<std::uint8_t>().swap(m_node_surface);
}

void MeshCellClassifier::writeVTK(std::string const& path) const {
  Grid const& grid = *m_grid;
  PolyMesh boxes;
  std::vector<double> cell_values;
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    interval::Interval<3> const b = grid.tripletToBounds(grid.cellTriplet(i));
    std::size_t const before = boxes.vertexCount();
    boxes.append(PolyMesh(b.min(), b.max()));
    cell_values.insert(cell_values.end(), boxes.vertexCount() - before, statusValue(m_cells[i].status));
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

void MeshCellClassifier::debugWriteSolutionGrid(std::string const& path) const {
  Grid const& grid = *m_grid;
  std::size_t const nx = std::size_t(grid.m_n[0]), ny = std::size_t(grid.m_n[1]);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(static_cast<vtkIdType>(m_nodal_pmc.size()));
  auto pmc = vtkSmartPointer<vtkDoubleArray>::New();
  pmc->SetName("PMC");
  pmc->SetNumberOfComponents(1);
  pmc->SetNumberOfTuples(static_cast<vtkIdType>(m_nodal_pmc.size()));
  for (std::size_t k = 0; k < m_nodal_pmc.size(); ++k) {
    Eigen::Vector3d const p = nodePosition({short(k % nx), short((k / nx) % ny), short(k / (nx * ny))});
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
    IndexTriplet const t = grid.cellTriplet(i);
    for (int c = 0; c < 8; ++c)
      ids[c] = static_cast<vtkIdType>(grid.nodeIndex({short(t[0] + kHexCorner[c][0]), short(t[1] + kHexCorner[c][1]),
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
