// The cell walk of poly-line edges: which cells an edge visits (touching a
// cell is not visiting it), the step budget, and the cell sets built from
// the walks, which add up to the whole line and do not depend on the thread
// count.
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include "FatalText.h"
#include "geometry/Grid.h"
#include "geometry/PolyLine.h"
#include "queries/material_domain/LineCellWalk.h"

using Zantic::material_domain::LineCellWalk;

namespace {

// Ten unit cells per axis from the origin.
Grid unitGrid() { return Grid(IndexTriplet{11, 11, 11}, Eigen::Vector3d::Zero(), 1.0); }

PolyLine singleEdge(const vec3& a, const vec3& b, double area = 0.01) {
  PolyLine line;
  line.addVertex(a);
  line.addVertex(b);
  line.addEdge(0, 1, area);
  return line;
}

std::vector<IndexTriplet> visited(const PolyLine& line, const Grid& grid, std::size_t edge = 0) {
  std::vector<IndexTriplet> cells;
  LineCellWalk(line, grid).walk(edge, [&](const IndexTriplet& t) { cells.push_back(t); });
  return cells;
}

struct WalkCase {
  std::string name;
  vec3 a, b;
  std::vector<IndexTriplet> cells;
};

} // namespace

TEST(LineCellWalk, VisitsExactlyTheCellsHoldingAPieceInWalkOrder) {
  const std::vector<WalkCase> cases = {
      {"inside one cell", {0.2, 0.2, 0.2}, {0.7, 0.6, 0.5}, {{0, 0, 0}}},
      {"along x", {0.5, 0.5, 0.5}, {3.5, 0.5, 0.5}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
      {"backwards along x", {3.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}}},
      // through the cell edge at x = y = 1: straight into the diagonal neighbour
      {"through a cell edge", {0.5, 0.5, 0.5}, {1.5, 1.5, 0.5}, {{0, 0, 0}, {1, 1, 0}}},
      {"through a cell corner", {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}, {{0, 0, 0}, {1, 1, 1}}},
      // lying in the grid plane y = 2: the cells above it only
      {"in a grid plane", {0.5, 2.0, 0.5}, {2.5, 2.0, 0.5}, {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}},
      {"along a grid line", {1.0, 1.0, 0.5}, {1.0, 1.0, 2.5}, {{1, 1, 0}, {1, 1, 1}, {1, 1, 2}}},
      // an end point on a face reaches no further
      {"ending on a face", {0.5, 0.5, 0.5}, {2.0, 0.5, 0.5}, {{0, 0, 0}, {1, 0, 0}}},
      {"starting on a face, moving down", {2.0, 0.5, 0.5}, {0.5, 0.5, 0.5}, {{1, 0, 0}, {0, 0, 0}}},
      {"ending on a face, moving down", {2.5, 0.5, 0.5}, {1.0, 0.5, 0.5}, {{2, 0, 0}, {1, 0, 0}}},
      {"between two faces", {1.0, 0.5, 0.5}, {2.0, 0.5, 0.5}, {{1, 0, 0}}},
      {"of no length", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {}},
      {"of no length on a face", {1.0, 0.5, 0.5}, {1.0, 0.5, 0.5}, {}},
  };
  const Grid grid = unitGrid();
  for (const WalkCase& c : cases) EXPECT_EQ(visited(singleEdge(c.a, c.b), grid), c.cells) << c.name;
}

TEST(LineCellWalk, AnEdgeOfNoCrossSectionVisitsNothing) {
  EXPECT_TRUE(visited(singleEdge({0.5, 0.5, 0.5}, {3.5, 0.5, 0.5}, 0.0), unitGrid()).empty());
}

TEST(LineCellWalk, BudgetGrowsWithTheEdgeLengthInCells) {
  const Grid grid = unitGrid();
  EXPECT_EQ(LineCellWalk(singleEdge({0.5, 0.5, 0.5}, {0.6, 0.5, 0.5}), grid).stepBudget(0), 9u);
  EXPECT_EQ(LineCellWalk(singleEdge({0.5, 0.5, 0.5}, {4.5, 0.5, 0.5}), grid).stepBudget(0), 18u);
}

TEST(LineCellWalk, AWalkThatRunsOutOfStepsIsAnErrorNamingTheEdge) {
  PolyLine line = singleEdge({0.5, 0.5, 0.5}, {0.6, 0.5, 0.5});
  line.addVertex({0.5, 0.5, 0.5});
  line.addVertex({5.5, 0.5, 0.5});
  line.addEdge(2, 3, 0.01);
  // The walk keeps a reference to its grid: the grid must outlive it.
  const Grid grid = unitGrid();
  const LineCellWalk walk(line, grid);
  std::string const text = fatalText([&] { walk.walk(1, 3, [](IndexTriplet const&) {}); });
  EXPECT_THAT(
      text, ::testing::HasSubstr("Cell walk of edge 1 did not reach its end cell within 3 steps"));
}

TEST(LineCellWalk, AWalkLeavingTheGridIsAnErrorNamingTheEdge) {
  const PolyLine line = singleEdge({0.5, 0.5, 0.5}, {12.5, 0.5, 0.5});
  std::string const text = fatalText([&] { LineCellWalk(line, unitGrid()).cells(); });
  EXPECT_THAT(text, ::testing::HasSubstr("Cell walk of edge 0 left the grid at cell 10_0_0"));
}

namespace {

// Random edges, some of them snapped to grid planes, lines and nodes, so
// that walks cross faces, edges and corners exactly.
PolyLine randomLines(std::size_t edges, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(0.3, 9.4);
  std::uniform_int_distribution<int> snap(0, 3);
  PolyLine line;
  for (std::size_t i = 0; i < edges; ++i) {
    vec3 a(coord(rng), coord(rng), coord(rng));
    vec3 b = a + vec3(coord(rng) - 5.0, coord(rng) - 5.0, coord(rng) - 5.0) * 0.4;
    b = b.cwiseMax(0.3).cwiseMin(9.4);
    for (int k = 0; k < 3; ++k)
      if (snap(rng) == 0) {
        a[k] = std::round(a[k]);
        b[k] = a[k];
      }
    line.addVertex(a);
    line.addVertex(b);
    line.addEdge(static_cast<unsigned>(2 * i), static_cast<unsigned>(2 * i + 1), 1e-4);
  }
  return line;
}

} // namespace

TEST(LineCellWalk, CellSetIsTheSameAtOneAndEightThreads) {
  const PolyLine lines = randomLines(25000, 7);
  const Grid grid = unitGrid();
  const LineCellWalk walk(lines, grid);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<IndexTriplet> one = walk.cells();
  omp_set_num_threads(8);
  const std::vector<IndexTriplet> eight = walk.cells();
  omp_set_num_threads(threads);
  EXPECT_EQ(one, eight);
  EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));

  // The same cells as the per-cell edge lists, every list ascending.
  LineCellWalk::EdgeLists const lists = walk.edgeLists();
  ASSERT_EQ(lists.size(), one.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(lists[i].first, one[i]);
    EXPECT_TRUE(std::is_sorted(lists[i].second.begin(), lists[i].second.end()));
    EXPECT_EQ(std::adjacent_find(lists[i].second.begin(), lists[i].second.end()),
              lists[i].second.end());
  }
}

TEST(LineCellWalk, ClippedPiecesOfTheVisitedCellsAddUpToTheLine) {
  // Edges lying in grid planes, along grid lines and through nodes: each
  // piece must be counted once, by exactly one cell.
  PolyLine lines = randomLines(400, 11);
  auto add = [&](const vec3& a, const vec3& b) {
    auto const i = static_cast<unsigned>(lines.addVertex(a));
    auto const j = static_cast<unsigned>(lines.addVertex(b));
    lines.addEdge(i, j, 0.02);
  };
  add({0.5, 2.0, 3.0}, {7.5, 2.0, 3.0});
  add({1.0, 1.0, 1.0}, {6.0, 6.0, 6.0});
  add({4.0, 4.0, 0.5}, {4.0, 4.0, 8.0});
  add({8.0, 0.5, 5.0}, {1.0, 7.5, 5.0});

  const Grid grid = unitGrid();
  double line_volume = 0.0;
  for (const auto& e : lines.edges())
    line_volume +=
        (lines.vertices()[e.vertices[1]] - lines.vertices()[e.vertices[0]]).norm() * e.area;

  double cell_volume = 0.0;
  for (const auto& [triplet, ids] : LineCellWalk(lines, grid).edgeLists()) {
    const PolyLine pieces = lines.trimSubSetToBox(grid.tripletToBounds(triplet), ids);
    const double v = pieces.quadrature(2, false).getVolume();
    EXPECT_GT(v, 0.0) << "a visited cell without material";
    cell_volume += v;
  }
  EXPECT_NEAR(cell_volume, line_volume, 1e-12 * line_volume);
}
