// Basis grid: node numbering over the active cells, the global matrix
// pattern, and the VTK grid of Lagrange hexahedra in both directions.
#include "bases/BasisGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkHigherOrderHexahedron.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "domain_integral/CellColouring.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/Interruption.h"
#include "utils/ProgressBar.h"

// Numbers the nodes of a hexahedral grid and carries that numbering into matrices and VTK. The
// local node table fixes the order of bases within a cell, and it is VTK's own order, so
// connectivity passes to and from VTK grids unchanged. One constructor merges the nodes of active
// cells through integer keys, the other takes points and cells from a VTK grid; both finish by
// building the colouring from the completed cells. initializeMatrix then derives the sparsity
// pattern from the cells' connectivity.
std::vector<IndexTriplet> setupHexConnectivity(int order) {
  const int p = std::max(order, 0);
  std::vector<IndexTriplet> table(static_cast<std::size_t>((p + 1) * (p + 1) * (p + 1)),
                                  IndexTriplet{0, 0, 0});
  const int degrees[3] = {p, p, p};
  for (int i = 0; i <= p; ++i)
    for (int j = 0; j <= p; ++j)
      for (int k = 0; k <= p; ++k) {
        // VTK numbers corners first, so the table is not in loop order: at order 1, (1, 1, 0) is
        // local node 2.
        const int b = vtkHigherOrderHexahedron::PointIndexFromIJK(i, j, k, degrees);
        table.at(static_cast<std::size_t>(b)) = {static_cast<short>(i), static_cast<short>(j),
                                                 static_cast<short>(k)};
      }
  return table;
}

BasisGrid::BasisGrid(const CellComplex& complex, int order)
    : m_basis_order(order), m_nodes(std::make_shared<std::vector<BasisFunction>>()) {
  ZCHECK_S(m_basis_order > 0, "Minimum order supported is linear for now");
  const int p = m_basis_order;
  m_local_nodes = setupHexConnectivity(p);
  const Grid& grid = complex.grid();
  const double h = grid.cellSize();
  const Eigen::Vector3d& origin = grid.origin();
  std::size_t const cellCount = complex.activeCellCount();
  // Without active cells the grid stays without nodes, cells and colouring.
  if (cellCount == 0) return;

  const int q = p + 1;
  std::size_t const perCell = static_cast<std::size_t>(q * q * q);
  // Each cell brings about p^3 nodes of its own once its neighbours are in.
  std::size_t const expected = cellCount * static_cast<std::size_t>(p * p * p) + perCell;
  // Maps a point of the lattice with spacing h / p to its node id. Integer keys let neighbouring
  // cells find their common nodes without comparing coordinates.
  std::unordered_map<IndexTriplet, std::uint32_t, IndexTripletHash> ids;
  // Only an estimate to avoid rehashing and reallocation: 1000 cells of order 2 give 1000 * 8 + 27
  // = 8027.
  ids.reserve(expected);
  m_nodes->reserve(expected);
  m_cells.reserve(cellCount);

  std::vector<std::uint32_t> offsetIds(perCell); // by local offset (a q + b) q + c
  for (std::size_t index = 0; index < cellCount; ++index) {
    Zantic::interruptionPoint();
    const IndexTriplet& t = complex.cells()[index];
    // Keys of a cell run from t * p to t * p + p and must fit a short. At order 2, index 16382
    // reaches 32766 and passes, while 16383 would reach 32768 and is refused.
    for (int a = 0; a < 3; ++a)
      ZCHECK_S(int(t[a]) * p >= std::numeric_limits<short>::min() &&
                   int(t[a]) * p + p <= std::numeric_limits<short>::max(),
               "Cell " << toString(t) << " gives node keys beyond 16 bits at order " << p);
    std::size_t o = 0;
    for (int a = 0; a <= p; ++a)
      for (int b = 0; b <= p; ++b)
        for (int c = 0; c <= p; ++c, ++o) {
          // Shared faces give equal keys: at order 2, cell 3 with a = 2 and cell 4 with a = 0 both
          // give 8.
          const IndexTriplet key = {static_cast<short>(t[0] * p + a),
                                    static_cast<short>(t[1] * p + b),
                                    static_cast<short>(t[2] * p + c)};
          // The proposed id is the current node count, so ids are dense and equal the position in
          // m_nodes. For a known key the proposal is ignored and the first id kept.
          const auto [it, inserted] =
              ids.try_emplace(key, static_cast<std::uint32_t>(m_nodes->size()));
          if (inserted) {
            ZCHECK_S(m_nodes->size() < std::numeric_limits<std::uint32_t>::max(),
                     "Too many basis nodes");
            BasisFunction node;
            node.m_id = it->second;
            for (int axis = 0; axis < 3; ++axis)
              node.m_position[axis] = origin[axis] + static_cast<double>(key[axis]) * (h / p);
            // The order is left at zero in the shared node; BasisCell::basis fills it in on its
            // copies.
            node.m_order = 0;
            node.m_cell_size = h;
            m_nodes->push_back(node);
          }
          offsetIds[o] = it->second;
        }
    std::vector<std::size_t> connectivity(perCell);
    for (std::size_t b = 0; b < perCell; ++b) {
      const IndexTriplet& l = m_local_nodes[b];
      // Reorders from lattice order to VTK's local order. At order 1, local node 2 is (1, 1, 0)
      // and reads offset (1 * 2 + 1) * 2 + 0 = 6.
      connectivity[b] = offsetIds[static_cast<std::size_t>((l[0] * q + l[1]) * q + l[2])];
    }
    // The cell's constructor reads its first node, so the nodes must be in m_nodes by now. Cells
    // share the vector itself, not its elements, so later growth does not disturb them.
    m_cells.emplace_back(m_nodes, std::move(connectivity), grid.tripletToBounds(t));
  }
  // Built last because it reads the finished cells of this grid.
  m_colouring = std::make_shared<const Zantic::domain_integral::CellColouring>(*this);
}

BasisGrid::BasisGrid(const vtkSmartPointer<vtkUnstructuredGrid>& grid)
    : m_nodes(std::make_shared<std::vector<BasisFunction>>()) {
  // A null grid counts as one without cells and ends in the same abort.
  const vtkIdType cellCount = grid ? grid->GetNumberOfCells() : 0;
  if (cellCount == 0) ZABORT("VTK grid has no cells to rebuild a basis grid from");

  double cb[6];
  grid->GetCellBounds(0, cb);
  // The x extent of the first cell serves as the size for every node, which presumes cubes of
  // equal size.
  const double h = std::abs(cb[1] - cb[0]);

  const vtkIdType pointCount = grid->GetNumberOfPoints();
  m_nodes->resize(static_cast<std::size_t>(pointCount));
  for (vtkIdType i = 0; i < pointCount; ++i) {
    BasisFunction& node = (*m_nodes)[static_cast<std::size_t>(i)];
    grid->GetPoint(i, node.m_position.data());
    // VTK's point ids are kept as node ids, so the cells' point lists can be used as connectivity
    // directly.
    node.m_id = static_cast<std::uint32_t>(i);
    node.m_order = 0;
    node.m_cell_size = h;
  }

  vtkNew<vtkIdList> point_ids;
  grid->GetCellPoints(0, point_ids);
  const vtkIdType basis_count = point_ids->GetNumberOfIds();
  if (basis_count == 8)
    m_basis_order = 1;
  else if (basis_count == 27)
    m_basis_order = 2;
  else
    ZABORT("VTK cell has unsupported number of bases: " << basis_count);
  m_local_nodes = setupHexConnectivity(m_basis_order);

  m_cells.reserve(static_cast<std::size_t>(cellCount));
  for (vtkIdType c = 0; c < cellCount; ++c) {
    std::vector<std::size_t> connectivity(static_cast<std::size_t>(basis_count));
    grid->GetCellPoints(c, point_ids);
    // One local node table serves the whole grid, so each cell must have as many points as the
    // first.
    ZCHECK(basis_count == point_ids->GetNumberOfIds());
    interval::Interval<3> bounds;
    for (vtkIdType b = 0; b < basis_count; ++b) {
      const vtkIdType id = point_ids->GetId(b);
      // The id indexes m_nodes just below, so it has to be checked first.
      if (id < 0 || id >= pointCount) {
        std::ostringstream os;
        os << "VTK cell " << c << " refers to point " << id << " of " << pointCount;
        throw std::out_of_range(os.str());
      }
      connectivity[static_cast<std::size_t>(b)] = static_cast<std::size_t>(id);
      bounds.enclose((*m_nodes)[static_cast<std::size_t>(id)].m_position);
    }
    m_cells.emplace_back(m_nodes, std::move(connectivity), bounds);
  }
  m_colouring = std::make_shared<const Zantic::domain_integral::CellColouring>(*this);
}

Eigen::VectorXi BasisGrid::getSparsity(int dofsPerNode) const {
  // A node shares cells with nodes up to p steps away on either side, so 2p + 1 per axis. Order 1
  // gives 3 * 27 = 81 entries per row, order 2 gives 3 * 125 = 375, an upper bound for up to three
  // components per node.
  const int w = 2 * m_basis_order + 1;
  return Eigen::VectorXi::Constant(static_cast<Eigen::Index>(m_nodes->size()) * dofsPerNode,
                                   3 * w * w * w);
}

// Builds the complete pattern with zero values in two passes over the nodes: the first counts row
// lengths, the second writes columns. Parallel assembly in BasisCell relies on it, since it may
// not insert entries.
BasisGrid::SparseMatrix BasisGrid::initializeMatrix(int dofsPerNode) const {
  Timer timer("Initializing matrix", true);
  ZCHECK_F(dofsPerNode > 0, "Degrees of freedom per node must be positive, received %d",
           dofsPerNode);
  const int d = dofsPerNode;
  std::int64_t const nodeCount = static_cast<std::int64_t>(m_nodes->size());
  // Tested in 64 bits before the row count is narrowed to int.
  ZCHECK_F(nodeCount * d <= std::numeric_limits<int>::max(),
           "%lld nodes of %d components exceed 32-bit indices", static_cast<long long>(nodeCount),
           d);
  const int rows = static_cast<int>(nodeCount * d);

  // Cells of each node, compressed: the cells of node n are
  // nodeCells[cellStart[n] .. cellStart[n + 1]).
  std::vector<std::int64_t> cellStart(static_cast<std::size_t>(nodeCount) + 1, 0);
  // Counts go one slot ahead so that the running sum below turns them into starts: nodes with 1
  // and 2 cells give 0, 1, 2 and then 0, 1, 3.
  for (const BasisCell& cell : m_cells)
    for (std::size_t id : cell.connectivity()) ++cellStart[id + 1];
  for (std::size_t n = 0; n < static_cast<std::size_t>(nodeCount); ++n)
    cellStart[n + 1] += cellStart[n];
  std::vector<std::uint32_t> nodeCells(static_cast<std::size_t>(cellStart.back()));
  {
    // A separate write position per node, so that cellStart keeps the starts.
    std::vector<std::int64_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (std::size_t c = 0; c < m_cells.size(); ++c)
      for (std::size_t id : m_cells[c].connectivity())
        nodeCells[static_cast<std::size_t>(fill[id]++)] = static_cast<std::uint32_t>(c);
  }

  // The sorted, distinct nodes sharing a cell with node n (n included).
  auto neighbours = [&](std::int64_t n, std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::int64_t e = cellStart[n]; e < cellStart[n + 1]; ++e)
      for (std::size_t id : m_cells[nodeCells[static_cast<std::size_t>(e)]].connectivity())
        out.push_back(static_cast<std::uint32_t>(id));
    // Cells around a node repeat their common nodes, hence the removal of duplicates. The sorted
    // order is what the binary search in findEntry needs.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };

  // Every row of node n holds d columns per neighbour.
  std::vector<std::int64_t> rowLength(static_cast<std::size_t>(nodeCount));
// Small grids are not worth waking the thread team.
#pragma omp parallel if (nodeCount > 4096)
  {
    std::vector<std::uint32_t> buffer;
#pragma omp for schedule(static)
    for (std::int64_t n = 0; n < nodeCount; ++n) {
      // A stop skips the remaining rows; the loop's end throws.
      if (Zantic::interruptionRequested()) continue;
      neighbours(n, buffer);
      rowLength[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(buffer.size()) * d;
    }
  }
  // An exception must not leave an OpenMP region, so a stop is raised here, before the zero
  // lengths of skipped rows are used.
  Zantic::interruptionPoint();
  std::int64_t nnz = 0;
  // The length is per row and a node has d rows: 8 neighbours with d = 3 give 24 columns per row
  // and 72 entries.
  for (std::int64_t len : rowLength) nnz += len * d;
  ZCHECK_F(nnz <= std::numeric_limits<int>::max(),
           "Matrix pattern of %lld entries exceeds 32-bit indices", static_cast<long long>(nnz));

  SparseMatrix K(rows, rows);
  K.resizeNonZeros(static_cast<Eigen::Index>(nnz));
  int* outer = K.outerIndexPtr();
  outer[0] = 0;
  for (std::int64_t n = 0; n < nodeCount; ++n)
    for (int a = 0; a < d; ++a) {
      std::int64_t const r = n * d + a;
      outer[r + 1] = outer[r] + static_cast<int>(rowLength[static_cast<std::size_t>(n)]);
    }
  int* inner = K.innerIndexPtr();
  // Resizing the storage does not clear the values, and assembly adds to them.
  std::fill(K.valuePtr(), K.valuePtr() + nnz, 0.0);
// Small grids are not worth waking the thread team.
#pragma omp parallel if (nodeCount > 4096)
  {
    std::vector<std::uint32_t> buffer;
#pragma omp for schedule(static)
    // Row starts are fixed by now, so each node writes its own stretch of the index array and no
    // locking is needed.
    for (std::int64_t n = 0; n < nodeCount; ++n) {
      if (Zantic::interruptionRequested()) continue;
      neighbours(n, buffer);
      for (int a = 0; a < d; ++a) {
        // Sorted neighbours with d consecutive columns each keep the row increasing: node 4 with d
        // = 3 gives 12, 13, 14.
        int* col = inner + outer[n * d + a];
        for (std::uint32_t m : buffer)
          for (int b = 0; b < d; ++b) *col++ = static_cast<int>(m) * d + b;
      }
    }
  }
  // Throws on a stop, so a partly written pattern is not returned.
  Zantic::interruptionPoint();
  ZLOG(1) << timer;
  return K;
}

vtkSmartPointer<vtkUnstructuredGrid> BasisGrid::toVTK() const {
  auto points = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which would round the node positions.
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(static_cast<vtkIdType>(m_nodes->size()));
  for (std::size_t i = 0; i < m_nodes->size(); ++i)
    points->SetPoint(static_cast<vtkIdType>(i), (*m_nodes)[i].m_position.data());

  auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
  // One offset more than cells, the last being the total: two cells of 8 nodes give 0, 8, 16.
  offsets->SetNumberOfValues(static_cast<vtkIdType>(m_cells.size()) + 1);
  std::size_t total = 0;
  for (const BasisCell& cell : m_cells) total += cell.size();
  auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
  connectivity->SetNumberOfValues(static_cast<vtkIdType>(total));
  vtkIdType at = 0;
  offsets->SetValue(0, 0);
  for (std::size_t c = 0; c < m_cells.size(); ++c) {
    for (std::size_t id : m_cells[c].connectivity())
      connectivity->SetValue(at++, static_cast<vtkIdType>(id));
    offsets->SetValue(static_cast<vtkIdType>(c) + 1, at);
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(offsets, connectivity);

  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(points);
  // Point i is node i and the local order is already VTK's, so the VTK constructor can read this
  // grid back.
  grid->SetCells(VTK_LAGRANGE_HEXAHEDRON, cells);
  return grid;
}

// Coordinates are laid out node by node, so node n starts at index 3n.
std::vector<double> BasisGrid::pointData() const {
  std::vector<double> xyz;
  xyz.reserve(3 * m_nodes->size());
  for (const BasisFunction& node : *m_nodes)
    for (int a = 0; a < 3; ++a) xyz.push_back(node.m_position[a]);
  return xyz;
}
