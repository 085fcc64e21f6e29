// Tests of cutting triangle meshes: by a plane, to a box (directly and
// through the hierarchy), sub-meshes of chosen facets and dropping unused
// vertices, with the tensors that follow the vertices.
#include "FatalText.h"
#include "geometry/PolyMesh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geometry/HalfOpenBox.h"
#include "geometry/TensorBundle.h"
#include "utils/FatalError.h"

#include "geometry/TestMeshes.h"

namespace {

using Box = interval::Interval<3>;
using testing::HasSubstr;

using testmeshes::affine;
using testmeshes::area;
using testmeshes::triangle;

void giveAffineTensors(PolyMesh& mesh) {
  mesh.setTensors(TensorBundle::make(TensorField(affine), mesh.vertices()));
}

void expectAffineTensors(const PolyMesh& mesh) {
  ASSERT_EQ(mesh.tensors().size(), mesh.vertexCount());
  for (size_t v = 0; v < mesh.vertexCount(); ++v)
    EXPECT_TRUE(mesh.tensors().getTensor(v).isApprox(affine(mesh.vertices()[v]), 1e-12))
        << "vertex " << v;
}

// How many facets use each undirected edge.
std::map<std::pair<size_t, size_t>, int> edgeUses(const PolyMesh& mesh) {
  std::map<std::pair<size_t, size_t>, int> uses;
  for (const auto& f : mesh.facets())
    for (int k = 0; k < 3; ++k) ++uses[std::minmax(f.vertices[k], f.vertices[(k + 1) % 3])];
  return uses;
}

// Triangles as positions, each started at its smallest corner (keeping the
// corner cycle), then sorted: comparable whatever the vertex numbering.
std::vector<std::array<vec3, 3>> triangles(const PolyMesh& mesh) {
  auto less = [](const vec3& p, const vec3& q) {
    return std::lexicographical_compare(p.data(), p.data() + 3, q.data(), q.data() + 3);
  };
  std::vector<std::array<vec3, 3>> out;
  for (const auto& f : mesh.facets()) {
    std::array<vec3, 3> t;
    for (int k = 0; k < 3; ++k) t[k] = mesh.vertices()[f.vertices[k]];
    const int first = static_cast<int>(std::min_element(t.begin(), t.end(), less) - t.begin());
    std::rotate(t.begin(), t.begin() + first, t.end());
    out.push_back(t);
  }
  std::sort(out.begin(), out.end(), [&](const auto& s, const auto& t) {
    for (int k = 0; k < 3; ++k) {
      if (less(s[k], t[k])) return true;
      if (less(t[k], s[k])) return false;
    }
    return false;
  });
  return out;
}

Box box(const vec3& lo, const vec3& hi) { return Box(lo, hi); }

// ------------------------------------------------------------ trimToPlane

struct PlaneCase {
  const char* name;
  vec3 point, normal;
  bool keepInPlane;
  size_t facets, vertices;
  double area;
};

// The triangle (0,0,0), (1,0,0), (0,1,0) of area 1/2.
const PlaneCase kPlaneCases[] = {
    {"corner b alone", {0.5, 0, 0}, {1, 0, 0}, false, 1, 3, 0.125},
    {"corners a and c", {0.5, 0, 0}, {-2, 0, 0}, false, 2, 4, 0.375},
    {"corner a alone, oblique", {0.25, 0.25, 0}, {-1, -1, 0}, false, 1, 3, 0.125},
    {"corners b and c, oblique", {0.25, 0.25, 0}, {1, 1, 5}, false, 2, 4, 0.375},
    // The plane through a and c: both count as outside, yet the whole
    // triangle remains, on copies of a and c.
    {"plane through two corners", {0, 0, 0}, {1, 0, 0}, false, 1, 3, 0.5},
    // Through corner c and across ab: the cut vertex made at c is c's copy.
    {"plane through one corner", {0, 1, 0}, {1, 0.5, 0}, false, 1, 3, 0.25},
    {"plane through one corner, other side", {0, 1, 0}, {-1, -0.5, 0}, false, 1, 3, 0.25},
    {"all inside", {0, 0, -1}, {0, 0, 1}, false, 1, 3, 0.5},
    {"all outside", {0, 0, 1}, {0, 0, 1}, false, 0, 0, 0.0},
    {"lying in the plane", {0, 0, 0}, {0, 0, 1}, false, 0, 0, 0.0},
    {"lying in the plane, kept", {0, 0, 0}, {0, 0, -3}, true, 1, 3, 0.5},
    {"crossing the plane, keep has no effect", {0.5, 0, 0}, {1, 0, 0}, true, 1, 3, 0.125},
};

class TrimToPlaneTriangleTest : public testing::TestWithParam<PlaneCase> {};

TEST_P(TrimToPlaneTriangleTest, PiecesAreasAndOrientation) {
  const PlaneCase& c = GetParam();
  PolyMesh mesh = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  giveAffineTensors(mesh);
  const PolyMesh piece = mesh.trimToPlane(c.point, c.normal, c.keepInPlane);

  EXPECT_EQ(piece.facetCount(), c.facets);
  EXPECT_EQ(piece.vertexCount(), c.vertices);
  EXPECT_NEAR(area(piece), c.area, 1e-15);
  for (size_t f = 0; f < piece.facetCount(); ++f)
    EXPECT_TRUE(piece.facet(f).normal.isApprox(vec3::UnitZ(), 1e-12)) << "facet " << f;
  // Every vertex is on the kept side or in the plane.
  for (const vec3& v : piece.vertices()) EXPECT_GE((v - c.point).dot(c.normal), -1e-15);
  expectAffineTensors(piece);
  EXPECT_FALSE(piece.hasBVH());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimToPlaneTriangleTest, testing::ValuesIn(kPlaneCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); },
                               '_');
                           return name;
                         });

TEST(TrimToPlane, NeighboursShareTheCutVertexOfTheirEdge) {
  // Two triangles over the square [0,1]^2, sharing the diagonal (1,0)-(0,1);
  // the plane x = 0.75 crosses that diagonal.
  PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(1, 3, 2);
  const PolyMesh piece = mesh.trimToPlane({0.75, 0, 0}, {1, 0, 0});
  // Kept corners (1,0) and (1,1), and three cut points: on y = 0, y = 1 and
  // the diagonal, the last one made once for both facets.
  EXPECT_EQ(piece.vertexCount(), 5u);
  EXPECT_NEAR(area(piece), 0.25, 1e-15);
  std::vector<size_t> onDiagonal;
  for (size_t v = 0; v < piece.vertexCount(); ++v)
    if (piece.vertices()[v].isApprox(vec3(0.75, 0.25, 0), 1e-15)) onDiagonal.push_back(v);
  ASSERT_EQ(onDiagonal.size(), 1u);
  size_t users = 0;
  for (const auto& f : piece.facets())
    users += std::count(f.vertices.begin(), f.vertices.end(), onDiagonal[0]);
  EXPECT_GE(users, 2u);
  EXPECT_EQ(edgeUses(piece)[std::minmax(size_t{0}, onDiagonal[0])], 2)
      << "the kept corner (1,0) and the diagonal point bound both source facets' pieces";
}

TEST(TrimToPlane, AllInsideKeepsVerticesAndFacetsInOrderWithUnusedVertices) {
  PolyMesh mesh = testmeshes::unitCube();
  mesh.addVertex({0.5, 0.5, 0.5}); // used by no facet
  giveAffineTensors(mesh);
  const PolyMesh piece = mesh.trimToPlane({0, 0, -1}, {0, 0, 1});
  ASSERT_EQ(piece.vertexCount(), mesh.vertexCount());
  EXPECT_EQ(piece.vertices(), mesh.vertices());
  ASSERT_EQ(piece.facetCount(), mesh.facetCount());
  for (size_t f = 0; f < mesh.facetCount(); ++f)
    EXPECT_EQ(piece.facet(f).vertices, mesh.facet(f).vertices);
  expectAffineTensors(piece);
}

TEST(TrimToPlane, NothingInsideGivesEmptyMeshWithTheTensorShape) {
  PolyMesh mesh = testmeshes::unitCube();
  giveAffineTensors(mesh);
  const PolyMesh piece = mesh.trimToPlane({0, 0, 2}, {0, 0, 1});
  EXPECT_EQ(piece.vertexCount(), 0u);
  EXPECT_EQ(piece.facetCount(), 0u);
  EXPECT_EQ(piece.tensors().size(), 0u);
  EXPECT_EQ(piece.tensors().rows(), 3);
  EXPECT_EQ(piece.tensors().cols(), 1);
}

struct ClosedCutCase {
  const char* name;
  vec3 point, normal;
};

// Planes missing every vertex, and planes through vertices and edges of the
// sphere (z = 0 and x = 0 pass through vertices of the icosphere).
const ClosedCutCase kClosedCuts[] = {
    {"oblique", {0.1, -0.05, 0.123}, {0.3, -0.7, 1.1}},
    {"through vertices z", {0, 0, 0}, {0, 0, 1}},
    {"through vertices x", {0, 0, 0}, {-1, 0, 0}},
    {"axis aligned off vertices", {0, 0, 0.31}, {0, 0, 1}},
};

class TrimToPlaneClosedMeshTest : public testing::TestWithParam<ClosedCutCase> {};

// A closed mesh cut by a plane stays closed away from the cut: every edge has
// two facets except those of the cut, which run in the plane, have one facet
// each and close up into loops (two cut edges at every cut vertex).
TEST_P(TrimToPlaneClosedMeshTest, CutIsWatertightAndAreasAddUp) {
  const ClosedCutCase& c = GetParam();
  PolyMesh sphere = testmeshes::icosphere(2);
  giveAffineTensors(sphere);
  const PolyMesh piece = sphere.trimToPlane(c.point, c.normal);
  const PolyMesh rest = sphere.trimToPlane(c.point, -c.normal);
  ASSERT_GT(piece.facetCount(), 0u);

  std::map<size_t, int> cutDegree;
  size_t cutEdges = 0;
  for (const auto& [edge, uses] : edgeUses(piece)) {
    ASSERT_LE(uses, 2);
    if (uses == 2) continue;
    ++cutEdges;
    for (size_t v : {edge.first, edge.second}) {
      EXPECT_NEAR((piece.vertices()[v] - c.point).dot(c.normal.normalized()), 0.0, 1e-14);
      ++cutDegree[v];
    }
  }
  EXPECT_GT(cutEdges, 0u);
  for (const auto& [v, degree] : cutDegree) EXPECT_EQ(degree, 2) << "vertex " << v;
  for (size_t f = 0; f < piece.facetCount(); ++f) EXPECT_GT(piece.facetArea(f), 0.0);

  EXPECT_NEAR(area(piece) + area(rest), area(sphere), 1e-12);
  expectAffineTensors(piece);
  expectAffineTensors(rest);
}

INSTANTIATE_TEST_SUITE_P(Planes, TrimToPlaneClosedMeshTest, testing::ValuesIn(kClosedCuts),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(TrimToPlane, VertexCountIsKeptVerticesPlusCrossedEdges) {
  const PolyMesh sphere = testmeshes::icosphere(2);
  const vec3 o(0.1, -0.05, 0.123), n(0.3, -0.7, 1.1);
  size_t inside = 0;
  for (const vec3& v : sphere.vertices()) inside += (v - o).dot(n) > 0.0 ? 1 : 0;
  size_t crossed = 0;
  for (const auto& [edge, uses] : edgeUses(sphere)) {
    const bool p = (sphere.vertices()[edge.first] - o).dot(n) > 0.0;
    const bool q = (sphere.vertices()[edge.second] - o).dot(n) > 0.0;
    crossed += p != q ? 1 : 0;
  }
  EXPECT_EQ(sphere.trimToPlane(o, n).vertexCount(), inside + crossed);
}

// -------------------------------------------------------------- trimToBox

TEST(TrimToBox, BoxHoldingTheMeshStrictlyReturnsItUnchanged) {
  PolyMesh sphere = testmeshes::icosphere(1);
  giveAffineTensors(sphere);
  sphere.generateBVH();
  const PolyMesh piece = sphere.trimToBox(box({-2, -2, -2}, {2, 2, 2}));
  EXPECT_EQ(piece.vertices(), sphere.vertices());
  ASSERT_EQ(piece.facetCount(), sphere.facetCount());
  for (size_t f = 0; f < sphere.facetCount(); ++f)
    EXPECT_EQ(piece.facet(f).vertices, sphere.facet(f).vertices);
  expectAffineTensors(piece);
  EXPECT_FALSE(piece.hasBVH());
}

struct MissCase {
  const char* name;
  Box where;
};

const MissCase kMisses[] = {
    {"far on all axes", box({5, 5, 5}, {6, 6, 6})},
    {"disjoint in x only", box({1.5, -2, -2}, {3, 2, 2})},
    {"touching a corner only", box({1, 1, 1}, {2, 2, 2})},
};

class TrimToBoxMissTest : public testing::TestWithParam<MissCase> {};

TEST_P(TrimToBoxMissTest, EmptyWithTheSourceTensorShape) {
  PolyMesh cube = testmeshes::unitCube();
  cube.setTensors(TensorBundle::make(cube.vertexCount(), 3, 3));
  cube.generateBVH();
  for (const PolyMesh& piece :
       {cube.trimToBox(GetParam().where), cube.trimToBoxBVH(GetParam().where)}) {
    EXPECT_EQ(piece.vertexCount(), 0u);
    EXPECT_EQ(piece.facetCount(), 0u);
    EXPECT_EQ(piece.tensors().size(), 0u);
    EXPECT_EQ(piece.tensors().rows(), 3);
    EXPECT_EQ(piece.tensors().cols(), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, TrimToBoxMissTest, testing::ValuesIn(kMisses),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(TrimToBox, PiecesStayInTheClosedBoxAndCarryInterpolatedTensors) {
  PolyMesh sphere = testmeshes::icosphere(2, 1.0, {0.1, 0.05, -0.07});
  giveAffineTensors(sphere);
  const Box cell = box({-0.3, 0.2, -1.5}, {0.45, 1.5, 0.1});
  const PolyMesh piece = sphere.trimToBox(cell);
  ASSERT_GT(piece.facetCount(), 0u);
  for (const vec3& v : piece.vertices()) EXPECT_TRUE(cell.contains(v)) << v.transpose();
  expectAffineTensors(piece);
}

// Breaks of a partition: uneven, and off every vertex of the sphere.
std::vector<double> breaks(double lo, double hi, const std::array<double, 3>& inner) {
  return {lo, inner[0], inner[1], inner[2], hi};
}

TEST(TrimToBox, AreasOverAPartitionOfUnalignedBoxesAddUpToTheTotal) {
  const PolyMesh sphere = testmeshes::icosphere(2, 1.0, {0.1, 0.05, -0.07});
  const std::array<std::vector<double>, 3> axes = {breaks(-1.2, 1.3, {-0.61, 0.137, 0.52}),
                                                   breaks(-1.1, 1.2, {-0.43, -0.02, 0.71}),
                                                   breaks(-1.3, 1.1, {-0.77, -0.11, 0.29})};
  double sum = 0.0;
  size_t nonEmpty = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        const Box cell = box({axes[0][i], axes[1][j], axes[2][k]},
                             {axes[0][i + 1], axes[1][j + 1], axes[2][k + 1]});
        const double a = area(sphere.trimToBox(cell));
        sum += a;
        nonEmpty += a > 0.0 ? 1 : 0;
      }
  EXPECT_GT(nonEmpty, 40u);
  EXPECT_NEAR(sum, area(sphere), 1e-12);
}

// Box meshes whose faces lie in planes of the unit grid, so that whole facets
// lie in faces shared by two cells. Each face piece must land in exactly one
// cell: the one whose lower face holds it.
struct GridMeshCase {
  const char* name;
  vec3 lo, hi;
  int passes; // of refineWithTolerance(0), which puts vertices on grid lines
};

const GridMeshCase kGridMeshes[] = {
    {"box 3x2x2", {0, 0, 0}, {3, 2, 2}, 0},
    {"box 4x2x2 refined", {0, 0, 0}, {4, 2, 2}, 1},
    {"box 2x2x2 off origin refined twice", {-1, 1, -2}, {1, 3, 0}, 2},
};

class TrimToBoxGridTest : public testing::TestWithParam<GridMeshCase> {};

TEST_P(TrimToBoxGridTest, UnitCellsClipEveryFaceExactlyOnce) {
  const GridMeshCase& c = GetParam();
  PolyMesh mesh(c.lo, c.hi);
  for (int p = 0; p < c.passes; ++p) mesh.refineWithTolerance(0.0);
  mesh.generateBVH();
  const vec3 d = c.hi - c.lo;
  const double total = 2.0 * (d.x() * d.y() + d.y() * d.z() + d.z() * d.x());

  double sum = 0.0, sumBVH = 0.0;
  for (int i = -2; i <= 5; ++i)
    for (int j = -3; j <= 4; ++j)
      for (int k = -3; k <= 3; ++k) {
        const Box cell = box(vec3(i, j, k), vec3(i + 1, j + 1, k + 1));
        sum += area(mesh.trimToBox(cell));
        sumBVH += area(mesh.trimToBoxBVH(cell));
      }
  EXPECT_NEAR(sum, total, 1e-12);
  EXPECT_NEAR(sumBVH, total, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Meshes, TrimToBoxGridTest, testing::ValuesIn(kGridMeshes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(TrimToBox, CellsOwnTheFacesInTheirLowerPlanesOnly) {
  // The box mesh [0,3] x [0,2] x [0,2]; each cell's share worked out by hand.
  const PolyMesh mesh(vec3(0, 0, 0), vec3(3, 2, 2));
  struct Cell {
    vec3 lo;
    double area;
  };
  const Cell cells[] = {
      {{0, 0, 0}, 3.0},  // lower faces x = 0, y = 0, z = 0
      {{2, 0, 0}, 2.0},  // y = 0 and z = 0; x = 3 is its upper face
      {{3, 0, 0}, 1.0},  // x = 3 as its lower face
      {{-1, 0, 0}, 0.0}, // x = 0 is its upper face
      {{1, 1, 1}, 0.0},  // y = 2 and z = 2 are its upper faces
      {{1, 2, 1}, 1.0},  // y = 2 as its lower face
      {{1, 1, 2}, 1.0},  // z = 2 as its lower face
      {{1, 2, 2}, 0.0},  // only the edge y = 2, z = 2
  };
  for (const Cell& cell : cells) {
    const Box b = box(cell.lo, cell.lo + vec3::Ones());
    EXPECT_NEAR(area(mesh.trimToBox(b)), cell.area, 1e-15) << cell.lo.transpose();
  }
}

TEST(HalfOpenBox, LowerFacesBelongUpperFacesDoNot) {
  const Box b = box({0, 0, 0}, {1, 2, 3});
  EXPECT_TRUE(half_open_box::ownsFace(false));
  EXPECT_FALSE(half_open_box::ownsFace(true));
  EXPECT_TRUE(half_open_box::contains(b, {0, 0, 0}));
  EXPECT_TRUE(half_open_box::contains(b, {0.5, 1, 1.5}));
  EXPECT_FALSE(half_open_box::contains(b, {1, 1, 1}));
  EXPECT_FALSE(half_open_box::contains(b, {0.5, 2, 1}));
  EXPECT_FALSE(half_open_box::contains(b, {0.5, 1, -1e-300}));
}

// ----------------------------------------------------------- trimToBoxBVH

TEST(TrimToBoxBVH, GivesTheSameTrianglesAsTrimToBox) {
  PolyMesh sphere = testmeshes::icosphere(2, 1.0, {0.1, 0.05, -0.07});
  giveAffineTensors(sphere);
  sphere.generateBVH();
  const Box boxes[] = {
      box({-0.3, 0.2, -1.5}, {0.45, 1.5, 0.1}),   // crossing part of the surface
      box({-0.2, -0.2, -0.2}, {0.2, 0.2, 0.2}),   // inside the sphere: nothing
      box({-2, -2, -2}, {2, 2, 2}),               // all of it
      box({0.9, -0.3, -0.3}, {1.5, 0.3, 0.3}),    // a cap
      box({0.1, 0.05, -0.07}, {1.1, 1.05, 0.93}), // corner at the centre
  };
  for (const Box& b : boxes) {
    const PolyMesh direct = sphere.trimToBox(b);
    const PolyMesh viaBVH = sphere.trimToBoxBVH(b);
    EXPECT_EQ(triangles(direct), triangles(viaBVH)) << b.min().transpose();
    expectAffineTensors(viaBVH);
    EXPECT_FALSE(viaBVH.hasBVH());
  }
}

TEST(TrimToBoxBVH, NeedsTheHierarchyUnlessTheBoxMissesTheMesh) {
  const PolyMesh cube = testmeshes::unitCube();
  EXPECT_EQ(cube.trimToBoxBVH(box({5, 5, 5}, {6, 6, 6})).vertexCount(), 0u);
  EXPECT_THAT(fatalText([&] {
                cube.trimToBoxBVH(box({0.2, 0.2, 0.2}, {2, 2, 2}));
              }),
              HasSubstr("PolyMesh did not have bvh"));
}

// ---------------------------------------------------------------- subMesh

TEST(SubMesh, NumbersVerticesByFirstUseAndRepeatsFacets) {
  PolyMesh cube = testmeshes::unitCube();
  giveAffineTensors(cube);
  // Facets 2 = (4, 5, 6) and 0 = (0, 2, 1), then 2 again.
  const PolyMesh sub = cube.subMesh({2, 0, 2});
  const std::vector<vec3> expected = {cube.vertices()[4], cube.vertices()[5], cube.vertices()[6],
                                      cube.vertices()[0], cube.vertices()[2], cube.vertices()[1]};
  EXPECT_EQ(sub.vertices(), expected);
  ASSERT_EQ(sub.facetCount(), 3u);
  EXPECT_EQ(sub.facet(0).vertices, (std::array<size_t, 3>{{0, 1, 2}}));
  EXPECT_EQ(sub.facet(1).vertices, (std::array<size_t, 3>{{3, 4, 5}}));
  EXPECT_EQ(sub.facet(2).vertices, (std::array<size_t, 3>{{0, 1, 2}}));
  EXPECT_EQ(sub.facet(1).normal, cube.facet(0).normal);
  expectAffineTensors(sub);
  EXPECT_TRUE(sub.bounds().min().isApprox(vec3(0, 0, 0)));
  EXPECT_TRUE(sub.bounds().max().isApprox(vec3(1, 1, 1)));
}

TEST(SubMesh, EmptyListGivesEmptyMeshAndBadIndexThrows) {
  PolyMesh cube = testmeshes::unitCube();
  giveAffineTensors(cube);
  const PolyMesh none = cube.subMesh({});
  EXPECT_EQ(none.vertexCount(), 0u);
  EXPECT_EQ(none.facetCount(), 0u);
  EXPECT_EQ(none.tensors().size(), 0u);
  EXPECT_THROW(cube.subMesh({0, 12}), std::out_of_range);
}

// ------------------------------------------------------ cullOrphanVertices

TEST(CullOrphanVertices, DropsUnusedVerticesWithTheirTensors) {
  PolyMesh mesh(std::vector<vec3>{{9, 9, 9}, {0, 0, 0}, {5, 5, 5}, {1, 0, 0}, {0, 1, 0}});
  mesh.addFacet(4, 1, 3);
  giveAffineTensors(mesh);
  const vec3 normal = mesh.facet(0).normal;
  mesh.cullOrphanVertices();
  EXPECT_EQ(mesh.vertices(), (std::vector<vec3>{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(mesh.facet(0).vertices, (std::array<size_t, 3>{{0, 1, 2}}));
  EXPECT_EQ(mesh.facet(0).normal, normal);
  expectAffineTensors(mesh);
  // The box still reaches the dropped vertices.
  EXPECT_TRUE(mesh.bounds().max().isApprox(vec3(9, 9, 9)));
}

TEST(CullOrphanVertices, WithoutFacetsEverythingGoesButTheBox) {
  PolyMesh mesh(std::vector<vec3>{{1, 2, 3}, {-1, 0, 4}});
  mesh.cullOrphanVertices();
  EXPECT_EQ(mesh.vertexCount(), 0u);
  EXPECT_TRUE(mesh.bounds().min().isApprox(vec3(-1, 0, 3)));
  EXPECT_TRUE(mesh.bounds().max().isApprox(vec3(1, 2, 4)));
}

} // namespace
