// Basis grid: the local node table against VTK and by hand, node sharing and
// numbering, the matrix pattern against a brute-force list of node pairs, the
// VTK grid of Lagrange hexahedra written, read back by VTK and rebuilt, and
// its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/vtkIO.h"

namespace {

using Eigen::Vector3d;
using Box = interval::Interval<3>;
using Cells = std::vector<IndexTriplet>;

// The cells of an n x n x n block at the grid's first cell.
Cells block(short n) {
  // The first index runs fastest, from (0, 0, 0) to (n - 1, n - 1, n - 1), n^3 cells in all.
  Cells cells;
  for (short k = 0; k < n; ++k)
    for (short j = 0; j < n; ++j)
      for (short i = 0; i < n; ++i) cells.push_back({i, j, k});
  return cells;
}

// The complex is a member, not a local of gridOf(), because the tests read its origin, cell size
// and cell bounds again to compute where nodes should be.
class BasisGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before the next line overwrites it, so that TearDown puts back the caller's level.
    saved_ = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off); // fatal paths are expected here
    complex_.reset(0.5, Box(Vector3d(-1.0, 0.0, 1.0), Vector3d(8.0, 9.0, 10.0)));
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }

  // Clearing first lets one test build many grids in turn from the same complex without cells left
  // from the case before. The tests count on cell i of the grid being the i-th triplet of the
  // list.
  BasisGrid gridOf(const Cells& cells, int order) {
    complex_.clear();
    for (const auto& t : cells) complex_.setActive(t);
    return BasisGrid(complex_, order);
  }

  int saved_ = 0;
  CellComplex complex_;
};

// VTK 9 point order: corners, the mid-edges of the lower and upper faces,
// the vertical edges at corners 0, 1, 2, 3, the face centres of x = 0, x = 1,
// y = 0, y = 1, z = 0, z = 1, and the centre.
TEST(HexConnectivity, OrderTwoTableByHand) {
  // Offsets count half cells: 0 and 2 are the two ends of an axis and 1 its middle.
  const IndexTriplet expected[27] = {
      {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2},
      {0, 2, 2}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 0, 2}, {2, 1, 2},
      {1, 2, 2}, {0, 1, 2}, {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {0, 1, 1},
      {2, 1, 1}, {1, 0, 1}, {1, 2, 1}, {1, 1, 0}, {1, 1, 2}, {1, 1, 1}};
  const std::vector<IndexTriplet> table = setupHexConnectivity(2);
  ASSERT_EQ(table.size(), 27u);
  for (int b = 0; b < 27; ++b) EXPECT_EQ(table[b], expected[b]) << b;

  // Order 1: the corners of the VTK hexahedron.
  const IndexTriplet corners[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const std::vector<IndexTriplet> linear = setupHexConnectivity(1);
  ASSERT_EQ(linear.size(), 8u);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(linear[b], corners[b]) << b;

  // One or more rows from each group: corners, a horizontal edge, a vertical edge, a face centre
  // and the centre. The rows hold coordinates in the unit cube, so entry 8, (1, 0, 0), is (0.5, 0,
  // 0) there.
  for (int b : {0, 1, 8, 16, 20, 26})
    EXPECT_EQ(Vector3d(Zantic::fields::element_nodes.row(b)),
              Vector3d(expected[b][0], expected[b][1], expected[b][2]) / 2.0);
}

TEST_F(BasisGridTest, SharesNodesBetweenNeighbours) {
  struct Case {
    const char* what;
    Cells cells;
    std::size_t linear, quadratic; // node counts, by hand
  };
  // Shared nodes count once. A common face has 4 nodes at order 1 and 9 at order 2, giving 2 * 8 -
  // 4 = 12 and 2 * 27 - 9 = 45. A common edge removes 2 or 3, a common corner 1. The L has 8 nodes
  // per layer in 2 layers, or 21 in 3. The full block has 3^3 and 5^3.
  const Case cases[] = {
      {"one cell", {{1, 1, 1}}, 8, 27},
      {"face neighbours", {{1, 1, 1}, {2, 1, 1}}, 12, 45},
      {"L of three", {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, 16, 63},
      {"edge neighbours", {{1, 1, 1}, {2, 2, 1}}, 14, 51},
      {"corner neighbours", {{1, 1, 1}, {2, 2, 2}}, 15, 53},
      {"apart", {{1, 1, 1}, {3, 1, 1}}, 16, 54},
      {"2x2x2 block",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
       27,
       125},
  };
  for (const Case& c : cases) {
    for (int order : {1, 2}) {
      const BasisGrid grid = gridOf(c.cells, order);
      EXPECT_EQ(grid.nodeCount(), order == 1 ? c.linear : c.quadratic)
          << c.what << ", order " << order;
      ASSERT_EQ(grid.cellCount(), c.cells.size());
      // Every node of a cell sits where the local node table puts it.
      const double h = complex_.grid().cellSize();
      for (std::size_t i = 0; i < grid.cellCount(); ++i) {
        const BasisCell& cell = grid.cell(i);
        const Box box = complex_.grid().tripletToBounds(c.cells[i]);
        EXPECT_EQ(cell.bounds().min(), box.min());
        for (std::size_t b = 0; b < cell.size(); ++b) {
          const IndexTriplet& l = grid.localNodeTable()[b];
          // Nodes are h / order apart, so local offset `order` falls on the far side of the cell
          // for both orders.
          const Vector3d expected = box.min() + Vector3d(l[0], l[1], l[2]) * (h / order);
          EXPECT_NEAR((grid.nodes()[cell.connectivity()[b]].m_position - expected).norm(), 0.0,
                      1e-14);
        }
      }
    }
  }
}

TEST_F(BasisGridTest, NumbersNodesAtFirstAppearance) {
  const BasisGrid grid = gridOf({{0, 0, 0}}, 1);
  // Ids are handed out with the last axis running fastest, while connectivity lists nodes in VTK
  // corner order. Corner 1 has offset (1, 0, 0) and so id 4, corner 2 has (1, 1, 0) and id 6,
  // corner 4 has (0, 0, 1) and id 1.
  const std::vector<std::size_t> expected = {0, 4, 6, 2, 1, 5, 7, 3};
  EXPECT_EQ(grid.connectivity(0), expected);
  const double h = complex_.grid().cellSize();
  const Vector3d o = complex_.grid().origin();
  const std::vector<double> xyz = grid.pointData();
  ASSERT_EQ(xyz.size(), 24u);
  for (int n = 0; n < 8; ++n) {
    // id = 4 a + 2 b + c for local offset (a, b, c)
    const Vector3d expectedPosition = o + h * Vector3d((n >> 2) & 1, (n >> 1) & 1, n & 1);
    for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(xyz[3 * n + a], expectedPosition[a]);
    EXPECT_EQ(grid.nodes()[n].m_id, std::uint32_t(n));
    // The grid's own node records keep order 0; the order is set on the bases that each cell
    // holds.
    EXPECT_EQ(grid.nodes()[n].m_order, 0);
    EXPECT_EQ(grid.nodes()[n].m_cell_size, h);
  }
  // An index equal to the cell count raises an exception that can be caught, not a fatal check.
  EXPECT_THROW(grid.cell(1), std::out_of_range);

  // The second cell brings only the nodes it does not share, in the same order.
  const BasisGrid two = gridOf({{0, 0, 0}, {1, 0, 0}}, 1);
  // The low-x face of the second cell is the high-x face of the first, so ids 4 to 7 are used
  // again and its four new nodes become 8 to 11. Corner 1, offset (1, 0, 0), is the first new one.
  const std::vector<std::size_t> second = {4, 8, 10, 6, 5, 9, 11, 7};
  EXPECT_EQ(two.connectivity(1), second);
}

TEST_F(BasisGridTest, PatternHoldsExactlyTheNodePairsSharingACell) {
  struct Case {
    const char* what;
    Cells cells;
    int order, dofs;
    long nonZeros; // by hand where given, else -1
  };
  // One cell couples all its unknowns: (8 * 3)^2 = 576. Two face neighbours store 64 pairs each,
  // less the 4 * 4 = 16 pairs of the common face that would count twice. Corner neighbours of
  // order 2 share a single node, so one pair is taken off 2 * 27^2, and d = 2 turns each pair into
  // a block of 4 entries.
  const Case cases[] = {
      {"one cell, d = 3", {{1, 1, 1}}, 1, 3, 576},
      {"one cell, d = 1", {{1, 1, 1}}, 1, 1, 64},
      {"face neighbours, d = 1", {{1, 1, 1}, {2, 1, 1}}, 1, 1, 2 * 64 - 16},
      {"L of three, order 2, d = 3", {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, 2, 3, -1},
      {"corner neighbours, order 2, d = 2", {{1, 1, 1}, {2, 2, 2}}, 2, 2, 4 * (2 * 729 - 1)},
      {"empty", {}, 1, 3, 0},
      // n^3 blocks: per axis 3n + 1 (order 1) or 8n + 1 (order 2) node pairs share a cell
      {"16^3 block, d = 1", block(16), 1, 1, 49L * 49 * 49},
      {"3^3 block, order 2, d = 2", block(3), 2, 2, 4L * 25 * 25 * 25},
  };
  for (const Case& c : cases) {
    const BasisGrid grid = gridOf(c.cells, c.order);
    const int d = c.dofs;
    BasisGrid::SparseMatrix const K = grid.initializeMatrix(d);
    // Compressed storage has no spare room in its rows, so a later insertion would have to move
    // entries; assembly should find each of its places already there.
    EXPECT_TRUE(K.isCompressed()) << c.what;
    ASSERT_EQ(K.rows(), static_cast<Eigen::Index>(grid.nodeCount()) * d);
    ASSERT_EQ(K.cols(), K.rows());

    // A set drops pairs met again in a neighbouring cell. Comparing its size with nonZeros()
    // further down therefore also catches an entry stored twice, which comparing the two sets
    // alone would miss.
    std::set<std::pair<int, int>> expected;
    for (const BasisCell& cell : grid.cells())
      for (std::size_t i : cell.connectivity())
        for (std::size_t j : cell.connectivity())
          for (int a = 0; a < d; ++a)
            for (int b = 0; b < d; ++b) expected.emplace(int(i) * d + a, int(j) * d + b);

    std::set<std::pair<int, int>> stored;
    for (int r = 0; r < K.outerSize(); ++r)
      for (BasisGrid::SparseMatrix::InnerIterator it(K, r); it; ++it) {
        // The pattern is made of stored zeros, which the iterator visits like other entries; a
        // matrix pruned of zeros would come out empty here.
        EXPECT_EQ(it.value(), 0.0);
        stored.emplace(int(it.row()), int(it.col()));
      }
    EXPECT_EQ(stored, expected) << c.what;
    EXPECT_EQ(static_cast<long>(K.nonZeros()), static_cast<long>(expected.size()))
        << c.what; // no duplicates
    if (c.nonZeros >= 0) EXPECT_EQ(K.nonZeros(), c.nonZeros) << c.what;

    Eigen::VectorXi const sparsity = grid.getSparsity(d);
    ASSERT_EQ(sparsity.size(), K.rows());
    // These are bounds per row, not counts of the actual cells: a node has at most 3^3 = 27
    // neighbours at order 1 and 5^3 = 125 at order 2, itself included, times three components.
    // They stay the same for d = 1 and for a single cell. The guard is needed because maxCoeff()
    // must not be called on an empty vector.
    if (sparsity.size() > 0) EXPECT_EQ(sparsity.maxCoeff(), c.order == 1 ? 81 : 375);
  }
}

TEST_F(BasisGridTest, VtkGridIsReadBackAsLagrangeHexahedra) {
  std::filesystem::path const dir =
      std::filesystem::temp_directory_path() / ("basis_grid_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (int order : {1, 2}) {
    // The first three cells share nodes and the fourth touches none of them, so the file holds
    // both shared and separate nodes.
    const BasisGrid grid = gridOf({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {3, 4, 2}}, order);
    std::string const file = (dir / ("grid" + std::to_string(order) + ".vtu")).string();
    vtk::writeGrid(grid.toVTK(), file);

    vtkNew<vtkXMLUnstructuredGridReader> reader;
    reader->SetFileName(file.c_str());
    reader->Update();
    const vtkSmartPointer<vtkUnstructuredGrid> read = reader->GetOutput();
    ASSERT_EQ(read->GetNumberOfCells(), static_cast<vtkIdType>(grid.cellCount()));
    ASSERT_EQ(read->GetNumberOfPoints(), static_cast<vtkIdType>(grid.nodeCount()));
    for (vtkIdType c = 0; c < read->GetNumberOfCells(); ++c)
      EXPECT_EQ(read->GetCellType(c), VTK_LAGRANGE_HEXAHEDRON);

    // The VTK grid is the only input, so order, cell bounds and cell size must all be recovered
    // from its points and cells.
    const BasisGrid rebuilt(read);
    EXPECT_EQ(rebuilt.order(), order);
    ASSERT_EQ(rebuilt.nodeCount(), grid.nodeCount());
    ASSERT_EQ(rebuilt.cellCount(), grid.cellCount());
    // Coordinates and connectivity must survive the file exactly. The bounds below are derived
    // anew from the points and get a small tolerance.
    EXPECT_EQ(rebuilt.pointData(), grid.pointData());
    for (std::size_t i = 0; i < grid.cellCount(); ++i) {
      EXPECT_EQ(rebuilt.connectivity(i), grid.connectivity(i));
      EXPECT_NEAR((rebuilt.cell(i).bounds().min() - grid.cell(i).bounds().min()).norm(), 0.0,
                  1e-14);
      EXPECT_NEAR((rebuilt.cell(i).bounds().max() - grid.cell(i).bounds().max()).norm(), 0.0,
                  1e-14);
      EXPECT_EQ(rebuilt.cell(i).order(), order);
      EXPECT_NEAR(rebuilt.cell(i).bases()[0].m_cell_size, 0.5, 1e-14);
    }
  }
  std::filesystem::remove_all(dir);

  // A grid without cells is valid: it yields a matrix with no rows and an empty VTK grid instead
  // of a failure.
  const BasisGrid empty = gridOf({}, 2);
  EXPECT_EQ(empty.nodeCount(), 0u);
  EXPECT_EQ(empty.cellCount(), 0u);
  EXPECT_EQ(empty.initializeMatrix(3).rows(), 0);
  const vtkSmartPointer<vtkUnstructuredGrid> none = empty.toVTK();
  EXPECT_EQ(none->GetNumberOfCells(), 0);
  EXPECT_EQ(none->GetNumberOfPoints(), 0);
}

// A grid of `points` points with one cell per id list.
vtkSmartPointer<vtkUnstructuredGrid> vtkCells(int points,
                                              const std::vector<std::vector<vtkIdType>>& cells) {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  vtkNew<vtkPoints> pts;
  // The points are distinct but do not form hexahedra. That is enough, because the failures below
  // depend on the number of points and their ids.
  for (int i = 0; i < points; ++i) pts->InsertNextPoint(0.1 * i, 0.2 * (i % 3), 0.3 * (i % 2));
  grid->SetPoints(pts);
  for (const auto& ids : cells)
    grid->InsertNextCell(VTK_LAGRANGE_HEXAHEDRON, vtkIdType(ids.size()), ids.data());
  return grid;
}

// Consecutive ids starting at `from`: iota(8, 3) is 3 to 10.
std::vector<vtkIdType> iota(vtkIdType n, vtkIdType from = 0) {
  std::vector<vtkIdType> ids(static_cast<std::size_t>(n));
  for (vtkIdType i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = from + i;
  return ids;
}

TEST_F(BasisGridTest, Failures) {
  EXPECT_EQ(fatalText([&] {
              gridOf({{1, 1, 1}}, 0);
            }),
            "CHECK FAILED:  m_basis_order > 0  Minimum order supported is linear for now");
  // Order 3 passes the check for a minimum and is stopped by the same check that refuses a cell of
  // 64 bases.
  EXPECT_EQ(fatalText([&] {
              gridOf({{1, 1, 1}}, 3);
            }),
            "CHECK FAILED:  b.m_order < 3  Maximum order supported is quadratic for now");
  // Keys of 16 bits: cell 16383 at order 2 would need node key 32768.
  EXPECT_NE(fatalText([&] { gridOf({{16383, 0, 0}}, 2); }), "");
  // At order 2 cell t uses keys 2t to 2t + 2, here 32764 to 32766, which still fit below the limit
  // of 32767. This is the last cell index that works.
  EXPECT_EQ(gridOf({{16382, 0, 0}}, 2).nodeCount(), 27u);

  // 20 is neither 8 nor 27, so no supported order matches it.
  EXPECT_EQ(fatalText([&] { BasisGrid{vtkCells(20, {iota(20)})}; }),
            "ABORT: VTK cell has unsupported number of bases: 20");
  EXPECT_EQ(fatalText([&] {
              // The two cells differ in their number of points, and one grid holds cells of a
              // single order, so the mix is refused although each count is valid by itself.
              BasisGrid{vtkCells(27, {iota(8), iota(27)})};
            }),
            "CHECK FAILED:  basis_count == point_ids->GetNumberOfIds()  ");
  // Points without any cell are refused, unlike the empty grid built from a complex: there is no
  // cell from which to take the order.
  EXPECT_NE(fatalText([&] { BasisGrid{vtkCells(8, {})}; }), "");
  // The second cell uses ids 3 to 10, but ten points have ids 0 to 9. The bad id surfaces as an
  // exception, not as a fatal check.
  EXPECT_THROW(BasisGrid{vtkCells(10, {iota(8), iota(8, 3)})}, std::out_of_range);
}

} // namespace
