// Cell complex: dense activation order, lookups, fatal misuse, the cell mesh
// with shared nodes, and the voxel grid as VTK reads it back from a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <vtkCellData.h>
#include <vtkCellTypes.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "FatalText.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/vtkIO.h"

namespace {

using Box = interval::Interval<3>;
using Eigen::Vector3d;

// GoogleTest builds a fresh fixture for each test, so cells activated in one test never reach the
// next. The stderr verbosity is not part of the fixture and would outlive it, so SetUp stores the
// old level and TearDown puts it back.
class CellComplexTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off); // fatal paths are expected here
    // h = 1 over [0, 10]^3: origin = -0.5 + 0.05 c per axis, 12 nodes per axis.
    complex_.reset(1.0, Box(Vector3d::Zero(), Vector3d::Constant(10.0)));
  }
  // Runs after a failed ASSERT too, so later tests still get the old level.
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }

  int saved_ = 0;
  CellComplex complex_;
};

// A cell's index is the number of cells active before it: (3, 1, 4) gets 0, (0, 0, 0) gets 1, (10,
// 10, 10) gets 2 and (5, 9, 2) gets 3.
TEST_F(CellComplexTest, IndicesAreDenseInActivationOrder) {
  const std::vector<IndexTriplet> order = {{3, 1, 4}, {0, 0, 0}, {10, 10, 10}, {5, 9, 2}};
  for (const auto& t : order) complex_.setActive(t);
  complex_.setActive({0, 0, 0}); // already active: nothing changes
  // Asserted, because the loop passes each i to getIndexTriplet, which aborts on an index at or
  // beyond the count.
  ASSERT_EQ(complex_.activeCellCount(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(complex_.isActive(order[i]));
    EXPECT_EQ(complex_.getIndex(order[i]), i);
    EXPECT_EQ(complex_.getIndexTriplet(i), order[i]);
  }
  EXPECT_FALSE(complex_.isActive({1, 1, 1}));
  // A lookup by triplet answers an inactive cell with an empty optional, while a lookup by a bad
  // linear index is fatal.
  EXPECT_FALSE(complex_.getIndex({1, 1, 1}).has_value());

  // Index 2 is cell (10, 10, 10): lo = origin + 10 h.
  const Box b = complex_.cellBounds(2);
  const Vector3d lo = complex_.grid().origin() + Vector3d::Constant(10.0);
  EXPECT_TRUE(b.min().isApprox(lo, 1e-15));
  EXPECT_TRUE(b.max().isApprox(lo + Vector3d::Ones(), 1e-15));
}

TEST_F(CellComplexTest, ClearRestartsAtZeroAndKeepsTheGrid) {
  complex_.setActive({1, 2, 3});
  complex_.setActive({2, 2, 3});
  const Grid before = complex_.grid();
  complex_.clear();
  EXPECT_EQ(complex_.activeCellCount(), 0u);
  EXPECT_FALSE(complex_.isActive({1, 2, 3}));
  // This cell was active before clear. Had clear left its lookup entry behind, setUniqueActive
  // would abort here, and a kept cell list would give it an index other than 0.
  complex_.setUniqueActive({2, 2, 3});
  EXPECT_EQ(complex_.getIndex({2, 2, 3}), 0u);
  EXPECT_EQ(complex_.grid().nodeCounts(), before.nodeCounts());
  EXPECT_EQ(complex_.grid().origin(), before.origin());

  // reset lays a new grid and drops the cells; a bad size is refused.
  complex_.reset(2.0, Box(Vector3d::Zero(), Vector3d::Constant(10.0)));
  EXPECT_EQ(complex_.activeCellCount(), 0u);
  // Traced, 5.2 rounds up to 6 cells, which need 7 nodes per axis. With h = 1 the same sum is 11
  // cells and 12 nodes.
  EXPECT_EQ(complex_.grid().nodeCounts(), (IndexTriplet{7, 7, 7})); // ceil(10.4 / 2) + 1
  // One cell is made active first, so the zero count after the throw shows that a refused reset
  // drops the old cells as well.
  complex_.setActive({1, 1, 1});
  EXPECT_THROW(complex_.reset(0.0, Box(Vector3d::Zero(), Vector3d::Ones())), std::invalid_argument);
  EXPECT_EQ(complex_.activeCellCount(), 0u);
}

TEST_F(CellComplexTest, MisuseIsFatalWithItsText) {
  // Activation does not compare the triplet with the grid: -2 and 15 lie outside the 12 nodes per
  // axis and are accepted.
  complex_.setUniqueActive({0, -2, 15});
  EXPECT_EQ(fatalText([&] {
              complex_.setUniqueActive({0, -2, 15});
            }),
            "ABORT: CellComplex::setUniqueActive called multiple times for index: 0_-2_15");
  // The refused second activation must leave no extra entry in the cell list.
  EXPECT_EQ(complex_.activeCellCount(), 1u);

  // One cell is active, so 0 is the valid index and 1 is the first bad one. cellBounds fails below
  // with the same text.
  EXPECT_EQ(fatalText([&] { complex_.getIndexTriplet(1); }),
            "ABORT: CellComplex::getIndexToTriplet called with bad linear index: 1");
  EXPECT_EQ(fatalText([&] { complex_.cellBounds(7); }),
            "ABORT: CellComplex::getIndexToTriplet called with bad linear index: 7");
}

// The separator keeps triplets apart that would read alike if joined directly, such as (1, 23, 4)
// and (12, 3, 4). The last case takes the 16-bit limits.
TEST(CellComplexText, TripletTextJoinsWithUnderscores) {
  EXPECT_EQ(toString(IndexTriplet{0, -2, 15}), "0_-2_15");
  EXPECT_EQ(toString(IndexTriplet{3, -1, 12}), "3_-1_12");
  EXPECT_EQ(toString(IndexTriplet{-32768, 32767, 0}), "-32768_32767_0");
}

TEST_F(CellComplexTest, BuildMapRenumbersFromTheCellList) {
  complex_.setActive({4, 4, 4});
  complex_.setActive({5, 4, 4});
  CellComplex copy = complex_; // the complex is a copyable value
  // Rebuilding must keep list positions as indices, and the next activation must continue at 2.
  // The original's count stays 2, so the copy shares no cell list with it.
  copy.buildMap();
  EXPECT_EQ(copy.activeCellCount(), 2u);
  EXPECT_EQ(copy.getIndex({5, 4, 4}), 1u);
  copy.setActive({6, 4, 4});
  EXPECT_EQ(copy.getIndex({6, 4, 4}), 2u);
  EXPECT_EQ(complex_.activeCellCount(), 2u);
}

TEST_F(CellComplexTest, CellMeshSharesNodes) {
  struct Case {
    const char* what;
    std::vector<IndexTriplet> cells;
    std::size_t nodes;
  };
  // The expected count is 8 nodes per cell less the shared ones: two cells have 16, minus 4 for a
  // common face, 2 for an edge or 1 for a corner. The block has 3 nodes per axis, so 27.
  const Case cases[] = {
      {"empty", {}, 0},
      {"one cell", {{2, 2, 2}}, 8},
      {"face neighbours", {{2, 2, 2}, {3, 2, 2}}, 12},
      {"edge neighbours", {{2, 2, 2}, {3, 3, 2}}, 14},
      {"corner neighbours", {{2, 2, 2}, {3, 3, 3}}, 15},
      {"apart", {{2, 2, 2}, {5, 2, 2}}, 16},
      {"2x2x2 block",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
       27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    complex_.clear();
    for (const auto& t : c.cells) complex_.setUniqueActive(t);
    const CellMesh mesh = complex_.createCellMesh();
    EXPECT_EQ(mesh.nodes.size(), c.nodes);
    ASSERT_EQ(mesh.cells.size(), c.cells.size());
    // Each cell's eight nodes sit on the corners of its box in VTK order.
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      const Box b = complex_.cellBounds(i);
      // A node repeated within one cell would collapse in the set and leave fewer than eight.
      std::set<unsigned> distinct(mesh.cells[i].begin(), mesh.cells[i].end());
      EXPECT_EQ(distinct.size(), 8u);
      const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
      for (int k = 0; k < 8; ++k) {
        const Vector3d& x = mesh.nodes.at(mesh.cells[i][k]);
        for (int a = 0; a < 3; ++a)
          EXPECT_NEAR(x[a], corner[k][a] ? b.max()[a] : b.min()[a], 1e-12)
              << "cell " << i << " corner " << k;
      }
    }
  }
  // Node numbers follow first use: the first cell owns 0..7 in corner order.
  complex_.clear();
  complex_.setActive({2, 2, 2});
  // The second cell lies one step lower in x, so its corners 1, 2, 5 and 6 fall on the first
  // cell's 0, 3, 4 and 7. Its other four corners take the new numbers 8 to 11.
  complex_.setActive({1, 2, 2});
  const CellMesh mesh = complex_.createCellMesh();
  EXPECT_EQ(mesh.cells[0], (std::array<unsigned, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The left neighbour's right face is the first cell's left face (0, 3, 4, 7).
  EXPECT_EQ(mesh.cells[1], (std::array<unsigned, 8>{8, 0, 3, 9, 10, 4, 7, 11}));
}

// The far nodes of cell 32767 would need index 32768, one above the largest 16-bit value.
// Activating the cell is allowed; building its nodes is what throws.
TEST_F(CellComplexTest, CellMeshRefusesNodesBeyondTheIndexRange) {
  complex_.setActive({32767, 0, 0});
  EXPECT_THROW(complex_.createCellMesh(), std::invalid_argument);
}

TEST_F(CellComplexTest, VoxelGridReadsBackFromAFile) {
  const std::vector<IndexTriplet> cells = {{0, 0, 0}, {1, 0, 0}, {4, 7, 2}};
  for (const auto& t : cells) complex_.setActive(t);
  const vtkSmartPointer<vtkUnstructuredGrid> grid = complex_.toVTK();

  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  std::filesystem::path const dir =
      std::filesystem::temp_directory_path() / ("cellcomplex_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path const file = dir / "cells.vtu";
  vtk::writeGrid(grid, file.string());

  auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
  reader->SetFileName(file.string().c_str());
  reader->Update();
  // The reader owns this grid and the raw pointer holds no reference, so the reader must outlive
  // its use.
  vtkUnstructuredGrid* back = reader->GetOutput();
  ASSERT_NE(back, nullptr);

  // Eight points of its own per cell, one hexahedron per cell in index order.
  ASSERT_EQ(back->GetNumberOfCells(), 3);
  ASSERT_EQ(back->GetNumberOfPoints(), 24);
  // No per-cell data travels with the inspection grid.
  EXPECT_EQ(back->GetCellData()->GetNumberOfArrays(), 0);
  EXPECT_EQ(back->GetPointData()->GetNumberOfArrays(), 0);
  const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (vtkIdType c = 0; c < 3; ++c) {
    EXPECT_EQ(back->GetCellType(c), VTK_HEXAHEDRON);
    vtkIdType npts = 0;
    const vtkIdType* ids = nullptr;
    back->GetCellPoints(c, npts, ids);
    ASSERT_EQ(npts, 8);
    const Box b = complex_.cellBounds(static_cast<std::size_t>(c));
    for (int k = 0; k < 8; ++k) {
      // Points are not shared here, unlike in createCellMesh: cell 2 owns points 16 to 23 even
      // where a neighbour has a corner at the same place.
      EXPECT_EQ(ids[k], 8 * c + k);
      double x[3];
      back->GetPoint(ids[k], x);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(x[a], corner[k][a] ? b.max()[a] : b.min()[a], 1e-12);
    }
  }
  std::filesystem::remove_all(dir);

  complex_.clear();
  // An empty complex still yields a grid object, with nothing in it, and not a null pointer.
  const vtkSmartPointer<vtkUnstructuredGrid> none = complex_.toVTK();
  EXPECT_EQ(none->GetNumberOfCells(), 0);
  EXPECT_EQ(none->GetNumberOfPoints(), 0);
}

} // namespace
