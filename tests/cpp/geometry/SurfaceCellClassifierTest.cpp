// Tests of SurfaceCellClassifier: the cut cells and their facet lists against
// brute force (every facet clipped to every cell box, a cell cut where the
// clipped piece has area) on flat, tilted and cylindrical surfaces and on
// squares lying in grid planes (owned by the cells above the plane); the
// records, activation, reclassification on a new grid, copies, the empty
// classifier and the fatal and range errors.
#include "geometry/SurfaceCellClassifier.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "geometry/Grid.h"
#include "geometry/PolyMesh.h"
#include "queries/CellComplex.h"
#include "utils/FatalError.h"

namespace {

using Box = interval::Interval<3>;
using Status = CellClassifier::CellStatus;
using FacetLists = std::map<IndexTriplet, std::vector<std::size_t>>;

PolyMesh meshOf(const std::vector<vec3>& vertices,
                const std::vector<std::array<std::size_t, 3>>& triangles) {
  PolyMesh mesh(vertices);
  for (const auto& t : triangles) mesh.addFacet(t[0], t[1], t[2]);
  return mesh;
}

// Two triangles over the corners a, a + u, a + u + v, a + v.
PolyMesh square(const vec3& a, const vec3& u, const vec3& v) {
  return meshOf({a, a + u, a + u + v, a + v}, {{{0, 1, 2}}, {{0, 2, 3}}});
}

// Open cylinder around the axis through `base` along z: `segments` around,
// `rings` along, no caps.
PolyMesh cylinder(const vec3& base, double radius, double height, int segments, int rings) {
  std::vector<vec3> vertices;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double phi = 2.0 * M_PI * s / segments;
      vertices.push_back(base +
                         vec3(radius * std::cos(phi), radius * std::sin(phi), height * r / rings));
    }
  std::vector<std::array<std::size_t, 3>> triangles;
  auto id = [&](int r, int s) { return std::size_t(r * segments + (s % segments)); };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      triangles.push_back({{id(r, s), id(r, s + 1), id(r + 1, s + 1)}});
      triangles.push_back({{id(r, s), id(r + 1, s + 1), id(r + 1, s)}});
    }
  return meshOf(vertices, triangles);
}

// Area of the part of triangle abc inside the closed box, by clipping the
// triangle against the box's planes (Sutherland-Hodgman); the planes across
// `skip_axis` (when 0..2) are left out.
double clippedArea(const vec3& a, const vec3& b, const vec3& c, const Box& box,
                   int skip_axis = -1) {
  std::vector<vec3> polygon{a, b, c};
  for (int axis = 0; axis < 3; ++axis) {
    if (axis == skip_axis) continue;
    for (int side = 0; side < 2; ++side) {
      // Keep sign * (p[axis] - bound) >= 0.
      const double bound = side == 0 ? box.min()[axis] : box.max()[axis];
      const double sign = side == 0 ? 1.0 : -1.0;
      std::vector<vec3> out;
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const vec3& p = polygon[i];
        const vec3& q = polygon[(i + 1) % polygon.size()];
        const double dp = sign * (p[axis] - bound), dq = sign * (q[axis] - bound);
        if (dp >= 0) out.push_back(p);
        if ((dp >= 0) != (dq >= 0)) out.push_back(p + (q - p) * (dp / (dp - dq)));
      }
      polygon.swap(out);
      if (polygon.empty()) return 0.0;
    }
  }
  vec3 sum = vec3::Zero();
  for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
    sum += (polygon[i] - polygon[0]).cross(polygon[i + 1] - polygon[0]);
  return 0.5 * sum.norm();
}

// Facet lists by brute force over all cells: a facet in general position
// goes to every cell box that holds a piece of it of positive area; a facet
// lying in a grid plane goes only to the cells whose lower face holds such a
// piece.
FacetLists referenceLists(const PolyMesh& mesh, const Grid& grid) {
  FacetLists lists;
  const double h = grid.cellSize();
  const double min_area = 1e-9 * h * h;
  for (std::size_t f = 0; f < mesh.facetCount(); ++f) {
    const auto& v = mesh.facet(f).vertices;
    const vec3 a = mesh.vertices()[v[0]], b = mesh.vertices()[v[1]], c = mesh.vertices()[v[2]];
    int plane_axis = -1;
    long plane_node = 0;
    for (int axis = 0; axis < 3 && plane_axis < 0; ++axis) {
      const double s[3] = {(a[axis] - grid.origin()[axis]) / h, (b[axis] - grid.origin()[axis]) / h,
                           (c[axis] - grid.origin()[axis]) / h};
      const long k = std::lround(s[0]);
      if (std::abs(s[0] - k) < 1e-12 && std::abs(s[1] - k) < 1e-12 && std::abs(s[2] - k) < 1e-12) {
        plane_axis = axis;
        plane_node = k;
      }
    }
    for (short x = 0; x < grid.n_x() - 1; ++x)
      for (short y = 0; y < grid.n_y() - 1; ++y)
        for (short z = 0; z < grid.n_z() - 1; ++z) {
          const IndexTriplet t{x, y, z};
          bool met;
          if (plane_axis >= 0)
            met = t[plane_axis] == plane_node &&
                  clippedArea(a, b, c, grid.tripletToBounds(t), plane_axis) > min_area;
          else
            met = clippedArea(a, b, c, grid.tripletToBounds(t)) > min_area;
          if (met) lists[t].push_back(f);
        }
  }
  return lists;
}

// The classifier's cut cells with their facet lists, sorted, from its
// records; also checks that every other cell of the grid is Outside.
FacetLists classifierLists(const SurfaceCellClassifier& classifier) {
  FacetLists lists;
  for (const CellInfo& info : classifier.cellInfo()) {
    EXPECT_EQ(info.type, CellInfoType::Cut);
    for (bool corner : info.corner_inside) EXPECT_FALSE(corner);
    EXPECT_TRUE(lists.find(info.triplet) == lists.end()) << "two records for one cell";
    std::vector<std::size_t> facets = classifier.facetLists().at(info.facet_list);
    std::sort(facets.begin(), facets.end());
    lists[info.triplet] = facets;
  }
  const Grid& grid = classifier.grid();
  EXPECT_EQ(classifier.cells().size(), grid.cellCount());
  for (const auto& [t, cell] : classifier.cells()) {
    EXPECT_TRUE(grid.isValidCell(t));
    EXPECT_EQ(cell.status, lists.count(t) ? Status::Cut : Status::Outside);
  }
  return lists;
}

struct SurfaceCase {
  std::string name;
  std::function<PolyMesh()> surface;
  std::function<Grid(const PolyMesh&)> grid;
  // Cut cell count known by hand, or -1.
  int cut_cells;
};

// A grid of node counts n from origin o with cell size h; with dyadic values
// every node position is exact.
std::function<Grid(const PolyMesh&)> fixedGrid(IndexTriplet n, vec3 o, double h) {
  return [=](const PolyMesh&) { return Grid(n, o, h); };
}
std::function<Grid(const PolyMesh&)> laidGrid(double h) {
  return [=](const PolyMesh& mesh) { return Grid(h, mesh.bounds()); };
}

// Position of grid node `node` along `axis`, as the grid computes it.
double gridPlane(const Grid& grid, int axis, short node) {
  IndexTriplet t{0, 0, 0};
  t[axis] = node;
  return grid.tripletToBounds(t).min()[axis];
}

const Grid kOddGrid({12, 12, 12}, vec3(0.1, 0.2, 0.3), 0.3);

std::vector<SurfaceCase> surfaceCases() {
  return {
      // x and y in cells 0..2, z in cell 0.
      {"FlatSquare",
       [] {
         return square({0.1, 0.15, 0.3}, {1.3, 0, 0}, {0, 1.25, 0});
       },
       fixedGrid({4, 4, 3}, vec3::Zero(), 0.5), 9},
      {"TiltedSquare",
       [] {
         Eigen::Matrix3d const r = (Eigen::AngleAxisd(0.4, vec3(1, 2, 0.5).normalized()) *
                                    Eigen::AngleAxisd(0.3, vec3::UnitZ()))
                                       .toRotationMatrix();
         return square({0.05, -0.1, 0.2}, r * vec3(1.7, 0, 0), r * vec3(0, 1.3, 0));
       },
       laidGrid(0.23), -1},
      {"Cylinder",
       [] {
         return cylinder({0.1, 0.05, -0.6}, 0.7, 1.4, 16, 4);
       },
       laidGrid(0.17), -1},
      // In the plane z = 0.5, edges on grid lines: the 2 x 2 cells above it.
      {"SquareInGridPlaneAlignedEdges",
       [] {
         return square({0.5, 0.5, 0.5}, {1, 0, 0}, {0, 1, 0});
       },
       fixedGrid({5, 5, 4}, vec3::Zero(), 0.5), 4},
      // In a plane x = node 4 of a grid whose node positions are rounded.
      {"SquareInGridPlaneRounded",
       [] {
         double const x = gridPlane(kOddGrid, 0, 4);
         return square({x, 0.57, 0.61}, {0, 1.9, 0.2}, {0, -0.3, 1.7});
       },
       [](const PolyMesh&) { return kOddGrid; }, -1},
      // One face in the grid plane z = 1, one rising from it: an open fold.
      {"FoldWithFaceInGridPlane",
       [] {
         return meshOf({{0.3, 0.2, 1.0},
                        {1.6, 0.2, 1.0},
                        {1.6, 1.7, 1.0},
                        {0.3, 1.7, 1.0},
                        {1.6, 0.2, 2.3},
                        {1.6, 1.7, 2.3}},
                       {{{0, 1, 2}}, {{0, 2, 3}}, {{1, 4, 5}}, {{1, 5, 2}}});
       },
       fixedGrid({6, 6, 7}, vec3(-0.25, -0.25, -0.5), 0.5), -1},
  };
}

void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

class SurfaceCells : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceCells, CutCellsAreExactlyTheCellsTheFacetsMeet) {
  const SurfaceCase& c = GetParam();
  const PolyMesh surface = c.surface();
  const Grid grid = c.grid(surface);
  SurfaceCellClassifier classifier(grid, surface);
  classifier.reset();

  const FacetLists expected = referenceLists(surface, grid);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(classifierLists(classifier), expected);
  EXPECT_EQ(classifier.facetLists().size(), expected.size());
  if (c.cut_cells >= 0) EXPECT_EQ(int(expected.size()), c.cut_cells);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SurfaceCells, ::testing::ValuesIn(surfaceCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SurfaceCellClassifier, GridPlaneFacetsGoToTheCellsAbove) {
  // Hand-known: the square z = 0.5 over [0.5, 1.5]^2 cuts the four cells with
  // z index 1 and x, y in 1..2; the diagonal from (0.5, 0.5) to (1.5, 1.5)
  // splits it, so (2, 1) holds only the lower triangle and (1, 2) only the
  // upper one.
  const PolyMesh surface = square({0.5, 0.5, 0.5}, {1, 0, 0}, {0, 1, 0});
  const Grid grid({5, 5, 4}, vec3::Zero(), 0.5);
  SurfaceCellClassifier classifier(grid, surface);
  classifier.reset();
  const FacetLists expected{
      {{1, 1, 1}, {0, 1}}, {{2, 2, 1}, {0, 1}}, {{2, 1, 1}, {0}}, {{1, 2, 1}, {1}}};
  EXPECT_EQ(classifierLists(classifier), expected);
}

// A square in a grid plane or a hair (1e-10 h) off it: the cells it is
// binned to clip it (half-open boxes) to its whole area, each piece once,
// and it goes to the cells above the plane only when it lies exactly in it.
TEST(SurfaceCellClassifier, BinningAndClippingOwnAGridPlaneSquareAlike) {
  const Grid grid({8, 8, 8}, vec3(0.1234567, -0.37, 0.0501), 0.1 / 3.0);
  const double h = grid.cellSize();
  const double plane = grid.nodeCoordinate(2, 3);
  const vec3 corner(grid.nodeCoordinate(0, 1) + 0.3 * h, grid.nodeCoordinate(1, 2), plane);
  for (double offset : {0.0, -1e-10 * h, 1e-10 * h}) {
    vec3 a = corner;
    a.z() = plane + offset;
    const PolyMesh surface = square(a, vec3(3.4 * h, 0, 0), vec3(0, 2.0 * h, 0));
    SurfaceCellClassifier classifier(grid, surface);
    classifier.reset();
    double area = 0.0;
    for (const CellInfo& info : classifier.cellInfo()) {
      const PolyMesh piece = surface.subMesh(classifier.facetLists().at(info.facet_list))
                                 .trimToBox(grid.tripletToBounds(info.triplet));
      if (piece.facetCount() > 0) area += piece.getArea();
      EXPECT_EQ(info.triplet[2], offset < 0.0 ? 2 : 3) << offset;
    }
    EXPECT_NEAR(area, 3.4 * 2.0 * h * h, 1e-12 * h * h) << offset;
  }
}

TEST(SurfaceCellClassifier, EmptySurfaceLeavesEveryCellOutside) {
  const PolyMesh surface;
  CellComplex complex;
  complex.reset(0.5, Box(vec3::Zero(), vec3(1.0, 1.5, 2.0)));
  SurfaceCellClassifier classifier(complex.grid(), surface);
  classifier.reset(complex);
  EXPECT_EQ(classifier.cells().size(), complex.grid().cellCount());
  for (const auto& entry : classifier.cells()) EXPECT_EQ(entry.second.status, Status::Outside);
  EXPECT_EQ(complex.activeCellCount(), 0u);
  EXPECT_TRUE(classifier.cellInfo().empty());
  EXPECT_TRUE(classifier.facetLists().empty());
}

TEST(SurfaceCellClassifier, TriangleInsideOneCell) {
  const PolyMesh surface =
      meshOf({{0.6, 0.6, 0.6}, {0.9, 0.65, 0.7}, {0.7, 0.9, 0.8}}, {{{0, 1, 2}}});
  const Grid grid({4, 4, 4}, vec3::Zero(), 0.5);
  SurfaceCellClassifier classifier(grid, surface);
  classifier.reset();
  const std::vector<CellInfo> records = classifier.cellInfo();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, CellInfoType::Cut);
  EXPECT_EQ(records[0].triplet, (IndexTriplet{1, 1, 1}));
  EXPECT_EQ(records[0].corner_inside, (std::array<bool, 8>{}));
  EXPECT_EQ(classifier.facetLists().at(records[0].facet_list), std::vector<std::size_t>{0});
  EXPECT_EQ(classifierLists(classifier).size(), 1u); // and all other cells Outside
}

TEST(SurfaceCellClassifier, ActivatesExactlyTheCutCellsAndReclassifiesOnANewGrid) {
  const PolyMesh surface = cylinder({0.1, 0.05, -0.6}, 0.7, 1.4, 12, 3);
  CellComplex complex;
  SurfaceCellClassifier classifier(complex.grid(), surface);
  for (double h : {0.31, 0.19}) {
    complex.reset(h, surface.bounds());
    classifier.reset(complex);
    const FacetLists expected = referenceLists(surface, complex.grid());
    EXPECT_EQ(classifierLists(classifier), expected) << "h = " << h;
    ASSERT_EQ(complex.activeCellCount(), expected.size());
    for (const auto& entry : expected) EXPECT_TRUE(complex.isActive(entry.first));

    // Classifying again without a complex gives the same cells.
    classifier.reset();
    EXPECT_EQ(classifierLists(classifier), expected);
  }
}

TEST(SurfaceCellClassifier, CopiesAndMovesKeepTheClassification) {
  const PolyMesh surface = square({0.1, 0.1, 0.3}, {1.3, 0, 0}, {0, 1.3, 0});
  const Grid grid({4, 4, 3}, vec3::Zero(), 0.5);
  std::vector<SurfaceCellClassifier> classifiers;
  classifiers.emplace_back(grid, surface);
  classifiers.front().reset();
  const FacetLists expected = classifierLists(classifiers.front());
  for (int i = 0; i < 5; ++i) classifiers.push_back(classifiers.front()); // regrows: moves
  for (const SurfaceCellClassifier& c : classifiers) {
    EXPECT_EQ(&c.grid(), &grid);
    EXPECT_EQ(&c.mesh(), &surface);
    EXPECT_EQ(classifierLists(c), expected);
  }
}

TEST(SurfaceCellClassifier, ClearAndDeallocateEmptiesTheClassifier) {
  const PolyMesh surface = square({0.1, 0.1, 0.3}, {1.3, 0, 0}, {0, 1.3, 0});
  const Grid grid({4, 4, 3}, vec3::Zero(), 0.5);
  SurfaceCellClassifier classifier(grid, surface);
  classifier.reset();
  ASSERT_FALSE(classifier.cellInfo().empty());
  classifier.clearAndDeallocate();
  EXPECT_TRUE(classifier.cellInfo().empty());
  EXPECT_TRUE(classifier.cells().empty());
  EXPECT_TRUE(classifier.facetLists().empty());
  EXPECT_EQ(classifier.facetLists().capacity(), 0u);
}

TEST(SurfaceCellClassifier, GetCellInsertsUnknownCellsAlsoOutsideTheGrid) {
  const PolyMesh surface;
  const Grid grid({3, 3, 3}, vec3::Zero(), 1.0);
  SurfaceCellClassifier classifier(grid, surface);
  classifier.reset();
  for (const IndexTriplet t : {IndexTriplet{5, 0, 0}, IndexTriplet{-1, 0, 0}}) {
    std::size_t const before = classifier.cells().size();
    EXPECT_EQ(classifier.getCell(t).status, Status::Unknown);
    EXPECT_EQ(classifier.cells().size(), before + 1);
  }
  EXPECT_EQ(classifier.getCell({1, 1, 1}).status, Status::Outside);
  EXPECT_EQ(classifier.cells().size(), 8u + 2u);
}

// A status that classification or the records must not meet.
struct BadStatusCase {
  std::string name;
  Status status;
  bool records; // cellInfo instead of classifyForSurfaceMesh
  std::string message;
};

void PrintTo(const BadStatusCase& c, std::ostream* os) { *os << c.name; }

class BadStatus : public ::testing::TestWithParam<BadStatusCase> {};

TEST_P(BadStatus, IsFatal) {
  const BadStatusCase& c = GetParam();
  const PolyMesh surface;
  const Grid grid({3, 3, 3}, vec3::Zero(), 1.0);
  SurfaceCellClassifier classifier(grid, surface);
  // The records are read after a classification (every other cell Outside);
  // classification meets one bad cell among Unknown ones.
  if (c.records)
    classifier.reset();
  else
    classifier.getCell({0, 0, 0});
  classifier.getCell({1, 0, 1}).status = c.status;
  if (!c.records) classifier.getCell({1, 1, 1});
  EXPECT_THAT(fatalText([&] {
                if (c.records)
                  classifier.cellInfo();
                else
                  classifier.classifyForSurfaceMesh();
              }),
              ::testing::HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    SurfaceCellClassifier, BadStatus,
    ::testing::Values(
        BadStatusCase{"ClassifyInside", Status::Inside, false, "Unexpected condition"},
        BadStatusCase{"ClassifyOutside", Status::Outside, false, "Unexpected condition"},
        BadStatusCase{"ClassifyInvalid", Status(7), false, "Cell type not found"},
        BadStatusCase{"RecordsUnknown", Status::Unknown, true, "Unexpected Condition"},
        BadStatusCase{"RecordsInvalid", Status(7), true, "Cell type not found"}),
    [](const auto& info) { return info.param.name; });

TEST(SurfaceCellClassifier, FacetsBeyondTheGridAreRangeErrors) {
  const Grid grid({4, 4, 4}, vec3::Zero(), 0.5); // nodes 0 .. 1.5
  const PolyMesh inside = square({0.1, 0.1, 0.3}, {1.3, 0, 0}, {0, 1.3, 0});
  const std::vector<PolyMesh> beyond = {
      square({0.1, 0.1, 0.3}, {1.6, 0, 0}, {0, 1.3, 0}),  // past the last node along x
      square({-0.2, 0.1, 0.3}, {1.0, 0, 0}, {0, 1.0, 0}), // below the origin
      square({0.1, 0.1, 1.5}, {1.0, 0, 0}, {0, 1.0, 0}),  // in the plane of the last nodes
  };
  for (const PolyMesh& surface : beyond) {
    SurfaceCellClassifier classifier(grid, surface);
    EXPECT_THROW(classifier.reset(), std::out_of_range);
  }
  // A failed reset, here after the grid shrank under the surface, keeps the
  // earlier classification.
  Grid shrinking({4, 4, 4}, vec3::Zero(), 0.5);
  SurfaceCellClassifier classifier(shrinking, inside);
  classifier.reset();
  const FacetLists before = classifierLists(classifier);
  shrinking = Grid({3, 3, 3}, vec3::Zero(), 0.5);
  EXPECT_THROW(classifier.reset(), std::out_of_range);
  shrinking = grid;
  EXPECT_EQ(classifierLists(classifier), before);
}

} // namespace
