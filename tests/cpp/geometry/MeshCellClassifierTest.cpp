// Tests of MeshCellClassifier and PolyMesh::voxelize: node membership and cell
// status against brute force (ray parity over all facets, closed-form
// membership, facet-box tests over all facets and cells) on spheres, boxes
// and an octahedron, also with faces, edges and vertices on grid planes and
// nodes; the volume bracket; facet lists; records, voxels, activation, the
// open-mesh warning, index errors and the inspection files.
#include "geometry/MeshCellClassifier.h"
#include "FatalText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <omp.h>
#include <unistd.h>

#include <Eigen/Geometry>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "TestMeshes.h"
#include "geometry/Grid.h"
#include "geometry/PolyMesh.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"

namespace {

using Box = interval::Interval<3>;
using Status = CellClassifier::CellStatus;
using PMC = MeshCellClassifier::PMC;

// Membership by the parity of crossings of a ray in a fixed oblique direction
// (Moeller-Trumbore). 1 inside, 0 outside, -1 when p lies within 1e-9 of a
// facet. A ray that passes within 1e-9 of an edge or lies in a facet's plane
// is replaced by another direction.
int rayParity(const PolyMesh& mesh, const vec3& p) {
  // The directions are tried in turn until one gives a clear count. They are oblique so that
  // axis-aligned faces and edges seldom line up with a ray. If all five fail the result is -1, the
  // same as for a point on the surface, and callers skip both.
  const vec3 directions[] = {{0.5773, 0.3191, 0.7517},
                             {-0.2612, 0.8431, -0.4701},
                             {0.9123, -0.1402, 0.3847},
                             {-0.4417, -0.6213, 0.6472},
                             {0.1309, 0.2177, -0.9671}};
  // This is a distance in mesh units. It is divided by a facet's longest edge wherever it is
  // compared with barycentric weights, which have no unit.
  const double eps = 1e-9;
  for (const vec3& raw : directions) {
    const vec3 d = raw.normalized();
    int count = 0;
    bool clean = true;
    for (size_t f = 0; f < mesh.facetCount() && clean; ++f) {
      const auto& v = mesh.facet(f).vertices;
      const vec3 a = mesh.vertices()[v[0]], b = mesh.vertices()[v[1]], c = mesh.vertices()[v[2]];
      const vec3 e1 = b - a, e2 = c - a;
      const vec3 n = e1.cross(e2);
      // A facet without area has no normal, and the divisions below would yield NaN.
      if (n.norm() == 0.0) continue;
      const double dist = (p - a).dot(n) / n.norm();
      // p on the facet itself?
      const vec3 q = p - dist * n / n.norm();
      // This is the length of the cross product, twice the triangle's area. The weights and the
      // parallel test below use it consistently in that sense.
      const double area = n.norm();
      // The barycentric weights of q, the projection of p onto the plane, add up to 1, and one
      // turns negative once q leaves the triangle. Together with dist they tell whether p lies on
      // the facet itself or only in its plane.
      const double wa = (b - q).cross(c - q).dot(n) / (area * area);
      const double wb = (c - q).cross(a - q).dot(n) / (area * area);
      const double wc = 1.0 - wa - wb;
      const double size = std::max({e1.norm(), e2.norm(), (c - b).norm()});
      if (std::abs(dist) <= eps && std::min({wa, wb, wc}) >= -eps / size) return -1;

      const vec3 pv = d.cross(e2);
      // Up to sign this is the ray direction times the facet normal, so dividing by area leaves
      // the sine of the angle between ray and plane. The limit is therefore independent of facet
      // size.
      const double det = e1.dot(pv);
      if (std::abs(det) < 1e-12 * area) {
        // A parallel ray away from the plane cannot cross the facet, but one running within it has
        // no defined number of crossings.
        if (std::abs(dist) <= eps) clean = false; // ray in the facet's plane
        continue;
      }
      const vec3 tv = p - a;
      // u and w are the barycentric coordinates of the hit, and t is its distance from p, since d
      // has unit length.
      const double u = tv.dot(pv) / det;
      const vec3 qv = tv.cross(e1);
      const double w = d.dot(qv) / det;
      const double t = e2.dot(qv) / det;
      // Hits behind p are dropped before the edge test, so an edge behind the point does not spoil
      // the ray.
      if (t <= 0.0) continue;
      const double m = eps / size;
      // Only a hit clearly within the triangle counts. Near a shared edge rounding could count
      // both neighbours or neither and flip the parity, so such a hit discards the whole ray.
      if (u > m && w > m && u + w < 1.0 - m) {
        ++count;
      } else if (u > -m && w > -m && u + w < 1.0 + m) {
        clean = false; // too close to an edge or a corner
      }
    }
    // An odd number of crossings means that p is inside a closed surface.
    if (clean) return count % 2;
  }
  return -1;
}

// Closed-form membership: 1 inside, 0 outside, -1 within 1e-12 of the surface
// (`band` widens that for meshes that only approximate the shape).
using Membership = std::function<int(const vec3&)>;

// The corners are captured by value because the returned function outlives the arguments. Inside
// needs every axis clear of the faces by 1e-12, outside needs only one axis beyond them, and the
// remaining points lie on the surface.
Membership boxMembership(const vec3& lo, const vec3& hi) {
  return [lo, hi](const vec3& p) {
    const double e = 1e-12;
    if (((p.array() > lo.array() + e) && (p.array() < hi.array() - e)).all()) return 1;
    if (((p.array() < lo.array() - e) || (p.array() > hi.array() + e)).any()) return 0;
    return -1;
  };
}

// Vertices are added axis by axis, the negative one first, so axis a owns indices 2a and 2a + 1.
// The winding below relies on that numbering.
PolyMesh octahedron(const vec3& c, double r) {
  PolyMesh mesh;
  for (int a = 0; a < 3; ++a)
    for (double s : {-1.0, 1.0}) {
      vec3 v = c;
      v[a] += s * r;
      mesh.addVertex(v);
    }
  // Vertices 0/1 on -x/+x, 2/3 on -y/+y, 4/5 on -z/+z.
  for (size_t x : {0, 1})
    for (size_t y : {2, 3})
      for (size_t z : {4, 5}) {
        // Each mirrored axis turns the winding round.
        const int mirrored = (x == 0) + (y == 2) + (z == 4);
        // The facet +x, +y, +z has its normal along (1, 1, 1), which points outward. Mirroring one
        // axis would turn it inward, so y and z are swapped; mirroring two, as for -x, -y, +z,
        // cancels out and keeps the order.
        if (mirrored % 2 == 1)
          mesh.addFacet(x, z, y);
        else
          mesh.addFacet(x, y, z);
      }
  return mesh;
}

// Mesh and grid are factories, so each test builds its own, and the grid can be laid over the mesh
// just made.
struct Case {
  std::string name;
  std::function<PolyMesh()> mesh;
  std::function<Grid(const PolyMesh&)> grid;
  // Closed form where one exists; nodes it puts on the surface must be
  // inside, the classifier's rule for them.
  std::optional<Membership> exact;
  // Whether the case puts grid nodes on the surface.
  bool touchesNodes = false;
};

// The grid is laid with a margin around the bounds, which keeps the mesh inside it; reset() throws
// for a mesh that reaches beyond its grid.
Grid laidOver(const PolyMesh& mesh, double h) { return Grid(h, mesh.bounds()); }

// The cases go from general positions to contacts on grid planes, edges and nodes. The lambdas
// copy the corners because they run after this function has returned.
std::vector<Case> cases() {
  const vec3 boxLo(0.25, 0.5, 0.25), boxHi(1.0, 1.25, 1.5);
  const vec3 slabLo(0.5, 0.25, 0.25), slabHi(0.75, 1.5, 1.5);
  const vec3 cellLo(0.5, 0.5, 0.5), cellHi(0.75, 0.75, 0.75);
  const vec3 freeLo(0.2, 0.1, 0.3), freeHi(0.9, 0.7, 1.1);
  const vec3 roundLo(0.0, -0.1, 0.2), roundHi(0.5, 0.4, 0.6);
  // Nodes lie at 0, 0.25, up to 2. These are exact in binary, so boxes with corners at multiples
  // of 0.25 have their faces exactly on grid planes.
  auto quarterGrid = [](const PolyMesh&) { return Grid({9, 9, 9}, vec3::Zero(), 0.25); };
  return {
      {"sphere h 0.3", [] { return testmeshes::icosphere(3); },
       [](const PolyMesh& m) { return laidOver(m, 0.3); }, std::nullopt},
      {"offset sphere h 0.13",
       [] { return testmeshes::icosphere(3, 0.8, vec3(0.37, -0.21, 0.05)); },
       [](const PolyMesh& m) { return laidOver(m, 0.13); }, std::nullopt},
      {"sphere on a node-centred grid", [] { return testmeshes::icosphere(2); },
       [](const PolyMesh&) {
         // Node 4 lies at -1.5 + 4 * 0.375 = 0 exactly, so node planes pass through the coordinate
         // origin.
         return Grid({9, 9, 9}, vec3::Constant(-1.5), 0.375);
       },
       std::nullopt},
      {"free box h 0.1", [=] { return PolyMesh(freeLo, freeHi); },
       [](const PolyMesh& m) { return laidOver(m, 0.1); }, boxMembership(freeLo, freeHi)},
      {"box with faces on grid planes", [=] { return PolyMesh(boxLo, boxHi); }, quarterGrid,
       boxMembership(boxLo, boxHi), true},
      {"slab one cell thick", [=] { return PolyMesh(slabLo, slabHi); }, quarterGrid,
       boxMembership(slabLo, slabHi), true},
      {"box equal to one cell", [=] { return PolyMesh(cellLo, cellHi); }, quarterGrid,
       boxMembership(cellLo, cellHi), true},
      {"box on rounded grid planes", [=] { return PolyMesh(roundLo, roundHi); },
       [](const PolyMesh&) {
         // Neither 0.1 nor 0.3 is exact in binary, so -0.3 + 3 * 0.1 need not come out as exactly
         // 0. The faces match the grid planes only up to rounding, which the 1e-12 band of the
         // closed form absorbs.
         return Grid({12, 12, 12}, vec3::Constant(-0.3), 0.1);
       },
       boxMembership(roundLo, roundHi), true},
      {"octahedron with vertices and edges on nodes", [] { return octahedron(vec3::Zero(), 1.0); },
       [](const PolyMesh&) {
         // The vertices at -1 and 1 fall on nodes 2 and 10 of their axis.
         return Grid({13, 13, 13}, vec3::Constant(-1.5), 0.25);
       },
       Membership([](const vec3& p) {
         // The octahedron of radius 1 about the origin is the set where |x| + |y| + |z| is at most
         // 1.
         const double s = p.cwiseAbs().sum();
         return s < 1.0 - 1e-12 ? 1 : (s > 1.0 + 1e-12 ? 0 : -1);
       }),
       true},
      {"rotated cube h 0.15",
       [] {
         // The product applies from right to left: the cube is first rotated about the origin and
         // then shifted.
         Eigen::Affine3d m = Eigen::Translation3d(0.1, -0.2, 0.3) *
                             Eigen::AngleAxisd(0.7, vec3(1.0, 2.0, 0.5).normalized());
         return testmeshes::unitCube().transform(m.matrix());
       },
       [](const PolyMesh& m) {
         // The box is gathered from the transformed vertices, so the grid does not depend on the
         // bounds the mesh reports after transform().
         Box b;
         for (const vec3& v : m.vertices()) b.enclose(v);
         return Grid(0.15, b);
       },
       std::nullopt},
  };
}

// Bit 0 of c steps along x, bit 1 along z and bit 2 along y, so corner 2 is (0, 0, 1) and corner 4
// is (0, 1, 0). This has to match the order of CellInfo::corner_inside.
IndexTriplet cornerNode(const IndexTriplet& t, int c) {
  return {short(t[0] + (c & 1)), short(t[1] + ((c >> 2) & 1)), short(t[2] + ((c >> 1) & 1))};
}

// The verbosity is shared by the whole process and one test changes it. Restoring it in TearDown
// also covers a test that stops at a failed ASSERT.
class ClassifierTest : public ::testing::Test {
protected:
  void SetUp() override { saved_ = Zantic::logging::stderrVerbosity(); }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }
  int saved_ = 0;
};

// Each node is checked against two independent answers: ray parity where the ray gives a verdict,
// and the closed form where the case has one. The closed form also covers nodes on the surface,
// which parity has to skip.
TEST_F(ClassifierTest, NodesMatchRayParityAndClosedForms) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const PolyMesh mesh = c.mesh();
    const Grid grid = c.grid(mesh);
    MeshCellClassifier classifier(mesh, grid);
    classifier.reset();
    size_t checked = 0, onSurface = 0;
    for (short k = 0; k < grid.m_n[2]; ++k)
      for (short j = 0; j < grid.m_n[1]; ++j)
        for (short i = 0; i < grid.m_n[0]; ++i) {
          const IndexTriplet n{i, j, k};
          const vec3 p = classifier.nodePosition(n);
          const PMC got = classifier.nodePMC(n);
          ASSERT_NE(got, PMC::Unknown);
          const int parity = rayParity(mesh, p);
          if (parity >= 0) {
            ++checked;
            EXPECT_EQ(got, parity ? PMC::Inside : PMC::Outside) << "node " << toString(n);
          }
          if (c.exact) {
            const int e = (*c.exact)(p);
            if (e < 0) ++onSurface;
            // Both 1 and -1 expect Inside, so a node on the surface counts as inside.
            EXPECT_EQ(got, e == 0 ? PMC::Outside : PMC::Inside) << "node " << toString(n);
          }
        }
    // Parity skips undecided nodes, so without this a case could pass with hardly a node compared.
    EXPECT_GT(checked, grid.nodeCount() / 2);
    if (c.touchesNodes) EXPECT_GT(onSurface, 0u) << "the case should put nodes on the surface";
  }
}

TEST_F(ClassifierTest, CellsMatchBruteForceAndBracketTheVolume) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const PolyMesh mesh = c.mesh();
    const Grid grid = c.grid(mesh);
    MeshCellClassifier classifier(mesh, grid);
    classifier.reset();

    // Facets meeting each cell, by testing every facet against every cell
    // (a facet whose box lies within one cell also belongs to that cell).
    std::map<size_t, std::vector<size_t>> meets;
    // Facets form the outer loop, so each cell's list comes out in ascending order. The comparison
    // with the classifier's lists below depends on that order.
    for (size_t f = 0; f < mesh.facetCount(); ++f) {
      const Box fb = mesh.facetBoundingBox(f);
      const IndexTriplet lo = grid.positionToTriplet(fb.min()),
                         hi = grid.positionToTriplet(fb.max());
      for (size_t i = 0; i < grid.cellCount(); ++i) {
        const IndexTriplet t = grid.cellTriplet(i);
        if ((lo == hi && t == lo) || mesh.facetIntersectsBox(f, grid.tripletToBounds(t)))
          meets[i].push_back(f);
      }
    }

    size_t inside = 0, cut = 0;
    for (size_t i = 0; i < grid.cellCount(); ++i) {
      const IndexTriplet t = grid.cellTriplet(i);
      const CellClassifier::Cell& cell = classifier.cell(t);
      // Only cells with a facet have an entry in the map, so its presence alone means cut.
      const bool bruteCut = meets.count(i) > 0;
      EXPECT_EQ(cell.status == Status::Cut, bruteCut) << "cell " << toString(t);
      if (cell.status == Status::Cut) {
        ++cut;
        EXPECT_EQ(classifier.facetLists().at(cell.facet_list), meets[i]) << "cell " << toString(t);
        continue;
      }
      // No other status may remain after reset(). Stopping here keeps the checks below, which
      // assume one of the two, meaningful.
      ASSERT_TRUE(cell.status == Status::Inside || cell.status == Status::Outside);
      if (cell.status == Status::Inside) ++inside;
      // No facet meets an uncut cell, so the whole cell lies on one side of the surface and its
      // centre speaks for all of it.
      const vec3 centre = grid.tripletToBounds(t).centroid();
      const int parity = rayParity(mesh, centre);
      if (parity >= 0)
        EXPECT_EQ(cell.status, parity ? Status::Inside : Status::Outside) << "cell " << toString(t);
      if (c.exact) EXPECT_EQ(cell.status, (*c.exact)(centre) ? Status::Inside : Status::Outside);
    }
    // Each cut cell owns one list, and no list is left without a cell.
    EXPECT_EQ(classifier.facetLists().size(), cut);
    const double h3 = std::pow(grid.m_cell_size, 3);
    const double volume = mesh.getVolume();
    // Inside cells are disjoint parts of the solid, and together with the cut cells they cover it,
    // so their volumes bound the mesh volume from below and above. The factors only allow for
    // rounding.
    EXPECT_LE(inside * h3, volume * (1 + 1e-12));
    EXPECT_GE((inside + cut) * h3, volume * (1 - 1e-12));
  }
}

TEST_F(ClassifierTest, FacetListsAreNumberedInTheOrderCellsBecameCut) {
  // A cell first becomes cut by its lowest facet; among the cells one facet
  // cuts first, x is the outermost and z the innermost of the scan.
  const PolyMesh mesh = testmeshes::icosphere(2, 1.0, vec3(0.05, 0.02, -0.03));
  const Grid grid(0.3, mesh.bounds());
  MeshCellClassifier classifier(mesh, grid);
  classifier.reset();
  // The fields are lowest facet, x, y, z and list number. Sorting the tuples rebuilds the expected
  // numbering from the first four fields, and each list number must then equal its rank.
  std::vector<std::tuple<size_t, short, short, short, size_t>> order;
  for (size_t i = 0; i < grid.cellCount(); ++i) {
    const IndexTriplet t = grid.cellTriplet(i);
    const CellClassifier::Cell& cell = classifier.cell(t);
    if (cell.status != Status::Cut) continue;
    const auto& list = classifier.facetLists().at(cell.facet_list);
    // Only in a sorted list is front() the lowest facet, which the sort key needs.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    order.emplace_back(list.front(), t[0], t[1], t[2], cell.facet_list);
  }
  // A handful of cut cells would hardly test the order.
  ASSERT_GT(order.size(), 10u);
  std::sort(order.begin(), order.end());
  for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(std::get<4>(order[k]), k);
}

TEST_F(ClassifierTest, MeshInsideOneCellCutsOnlyThatCell) {
  const Grid grid({5, 5, 5}, vec3::Zero(), 1.0);
  // The box lies strictly within cell (2, 1, 3), which spans 2 to 3, 1 to 2 and 3 to 4. It touches
  // no cell face and encloses no node.
  PolyMesh mesh = PolyMesh(vec3(2.2, 1.3, 3.1), vec3(2.7, 1.9, 3.4));
  MeshCellClassifier classifier(mesh, grid);
  classifier.reset();
  for (size_t i = 0; i < grid.cellCount(); ++i) {
    const IndexTriplet t = grid.cellTriplet(i);
    const bool target = t == IndexTriplet{2, 1, 3};
    EXPECT_EQ(classifier.cell(t).status, target ? Status::Cut : Status::Outside) << toString(t);
  }
  ASSERT_EQ(classifier.facetLists().size(), 1u);
  EXPECT_EQ(classifier.facetLists()[0].size(), 12u); // all twelve facets share one list
  for (PMC v : classifier.nodalPMC()) EXPECT_EQ(v, PMC::Outside);

  const std::vector<CellInfo> info = classifier.cellInfo();
  // Outside cells get no record, so only the cut cell appears.
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].type, CellInfoType::Cut);
  EXPECT_EQ(info[0].triplet, (IndexTriplet{2, 1, 3}));
  EXPECT_EQ(info[0].facet_list, 0u);
  // A cut cell may have no corner inside, so the corner flags alone cannot tell that it is cut.
  for (bool corner : info[0].corner_inside) EXPECT_FALSE(corner);
}

TEST_F(ClassifierTest, RecordsVoxelsAndActivationFollowCellIndexOrder) {
  // A box over cells 1..3 along each axis, faces inside the cells: cell 2 is
  // the one inside cell, the shell of 26 around it is cut.
  const Grid grid({6, 6, 6}, vec3::Zero(), 1.0);
  const PolyMesh mesh(vec3(1.5, 1.4, 1.6), vec3(3.5, 3.7, 3.3));
  CellComplex complex;
  // The grid is set before the classifier is built on complex.grid(), and reset(complex) then also
  // activates the cells in the complex.
  complex.mutGrid() = grid;
  MeshCellClassifier classifier(mesh, complex.grid());
  classifier.reset(complex);

  // With z outermost and x innermost the list follows the cell index. Active cells, voxels and
  // records must all come in this order, so that record r describes expected[r].
  std::vector<IndexTriplet> expected;
  for (short k = 0; k < 5; ++k)
    for (short j = 0; j < 5; ++j)
      for (short i = 0; i < 5; ++i)
        if (i >= 1 && i <= 3 && j >= 1 && j <= 3 && k >= 1 && k <= 3) expected.push_back({i, j, k});
  EXPECT_EQ(complex.cells(), expected);
  EXPECT_EQ(classifier.toVoxels().voxels(), expected);

  const std::vector<CellInfo> info = classifier.cellInfo();
  ASSERT_EQ(info.size(), expected.size());
  for (size_t r = 0; r < info.size(); ++r) {
    const IndexTriplet& t = expected[r];
    EXPECT_EQ(info[r].triplet, t);
    const bool centre = t == IndexTriplet{2, 2, 2};
    EXPECT_EQ(info[r].type, centre ? CellInfoType::Inside : CellInfoType::Cut);
    // An inside cell has no facets; the largest size_t marks the absent list, so the value must
    // not be used as an index before checking the type.
    if (centre)
      EXPECT_EQ(info[r].facet_list, ~size_t(0));
    else
      EXPECT_EQ(info[r].facet_list, classifier.cell(t).facet_list);
    for (int c = 0; c < 8; ++c) {
      // Nodes 2 and 3 along each axis are inside the box; the others not.
      const IndexTriplet n = cornerNode(t, c);
      const bool in = n[0] >= 2 && n[0] <= 3 && n[1] >= 2 && n[1] <= 3 && n[2] >= 2 && n[2] <= 3;
      EXPECT_EQ(info[r].corner_inside[c], in) << toString(t) << " corner " << c;
    }
  }
  // The voxels take over the grid's origin and cell size, so the same triplet names the same box
  // in both.
  const VoxelGeometry voxels = classifier.toVoxels();
  EXPECT_EQ(voxels.origin(), grid.m_origin);
  EXPECT_EQ(voxels.voxelSize(), grid.m_cell_size);

  // After clearing, toVoxels() can still be called and returns no voxels.
  classifier.clearAndDeallocate();
  EXPECT_TRUE(classifier.cells().empty());
  EXPECT_TRUE(classifier.nodalPMC().empty());
  EXPECT_TRUE(classifier.facetLists().empty());
  EXPECT_TRUE(classifier.toVoxels().voxels().empty());
}

TEST_F(ClassifierTest, OpenMeshesWarnWithTheirBoundaryEdgeCount) {
  struct OpenCase {
    std::string name;
    std::vector<size_t> dropped; // facets of the unit cube left out
    bool soup;                   // every facet with vertices of its own
    size_t boundary;
  };
  // A missing triangle leaves three edges with a single facet. With both triangles of a face gone
  // their shared diagonal disappears too, leaving four, and two open faces give 2 * 4 = 8.
  const std::vector<OpenCase> table = {{"closed", {}, false, 0},
                                       {"closed soup", {}, true, 0},
                                       {"one triangle off", {0}, false, 3},
                                       {"one face off", {0, 1}, false, 4},
                                       {"two opposite faces off as a soup", {0, 1, 2, 3}, true, 8}};
  const auto vertices = testmeshes::unitCubeVertices();
  const auto triangles = testmeshes::unitCubeTriangles();
  for (const OpenCase& oc : table) {
    SCOPED_TRACE(oc.name);
    PolyMesh mesh;
    if (!oc.soup)
      for (const vec3& v : vertices) mesh.addVertex(v);
    for (size_t f = 0; f < triangles.size(); ++f) {
      if (std::count(oc.dropped.begin(), oc.dropped.end(), f)) continue;
      // Facets of a soup share positions but no vertex indices. Edges therefore have to be matched
      // by position: by index, the closed soup would show 12 * 3 = 36 boundary edges.
      if (oc.soup) {
        const size_t a = mesh.addVertex(vertices[triangles[f][0]]);
        const size_t b = mesh.addVertex(vertices[triangles[f][1]]);
        const size_t c = mesh.addVertex(vertices[triangles[f][2]]);
        mesh.addFacet(a, b, c);
      } else {
        mesh.addFacet(triangles[f][0], triangles[f][1], triangles[f][2]);
      }
    }
    const Grid grid(0.3, Box(vec3::Zero(), vec3::Ones()));
    MeshCellClassifier classifier(mesh, grid);
    // The level has to let warnings through to stderr, or there would be nothing to capture.
    Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
    testing::internal::CaptureStderr();
    classifier.reset(); // goes on despite the openings
    const std::string log = testing::internal::GetCapturedStderr();
    if (oc.boundary == 0) {
      EXPECT_EQ(log.find("not closed"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("not closed: " + std::to_string(oc.boundary) + " boundary edges"),
                std::string::npos)
          << log;
    }
    // Even an open mesh leaves no node undecided.
    for (PMC v : classifier.nodalPMC()) EXPECT_NE(v, PMC::Unknown);
  }
}

TEST_F(ClassifierTest, TripletsOutsideTheGridAreRefused) {
  // 4 x 5 x 6 nodes make 3 x 4 x 5 cells, so the valid cell triplets end at (2, 3, 4) and the node
  // triplets at (3, 4, 5).
  const Grid grid({4, 5, 6}, vec3::Zero(), 1.0);
  const PolyMesh cube(vec3(1.2, 1.2, 1.2), vec3(1.8, 1.8, 1.8));
  MeshCellClassifier classifier(cube, grid);
  classifier.reset();
  struct Bad {
    IndexTriplet t;
    std::string text;
  };
  for (const Bad& b :
       std::vector<Bad>{{{-1, 0, 0}, "Cell indexing requires non-negative triplets"},
                        {{0, 0, -3}, "Cell indexing requires non-negative triplets"},
                        {{3, 0, 0}, "outside the grid"}, // would alias cell (0, 1, 0)
                        {{0, 0, 5}, "outside the grid"}}) {
    SCOPED_TRACE(toString(b.t));
    const std::string what = thrownText<std::out_of_range>([&] { classifier.getCell(b.t); });
    EXPECT_NE(what.find(b.text), std::string::npos) << what;
  }
  EXPECT_THROW(classifier.nodePMC({0, -1, 0}), std::out_of_range);
  EXPECT_THROW(classifier.nodePMC({4, 0, 0}), std::out_of_range);
  // The last node is valid although no cell has that triplet, so nodes and cells need separate
  // range checks.
  EXPECT_EQ(classifier.nodePMC({3, 4, 5}), PMC::Outside);

  // A mesh reaching beyond the grid cannot be binned.
  const PolyMesh big(vec3(0.5, 0.5, 0.5), vec3(3.5, 2.5, 2.5));
  MeshCellClassifier beyond(big, grid);
  EXPECT_THROW(beyond.reset(), std::out_of_range);
}

// The classifier sees changes made to the caller's grid after construction, so that grid must
// outlive it. Results follow the new layout only after another reset().
TEST_F(ClassifierTest, ResetFollowsAChangedGrid) {
  const PolyMesh sphere = testmeshes::icosphere(2);
  Grid grid(0.5, sphere.bounds());
  MeshCellClassifier classifier(sphere, grid);
  classifier.reset();
  const size_t coarse = classifier.toVoxels().voxels().size();
  // setBounds() keeps the current cell size and derives node counts and origin from it, so the
  // size has to be changed first.
  grid.m_cell_size = 0.25;
  grid.setBounds(sphere.bounds());
  classifier.reset();
  EXPECT_EQ(classifier.cells().size(), grid.cellCount());
  EXPECT_EQ(classifier.nodalPMC().size(), grid.nodeCount());
  EXPECT_GT(classifier.toVoxels().voxels().size(), coarse);
}

TEST_F(ClassifierTest, InspectionFilesHoldEveryCellAndNode) {
  const Grid grid({4, 3, 3}, vec3::Zero(), 1.0);
  // The 3 x 2 x 2 cells all meet the surface of this box, so each of the twelve must be written as
  // cut.
  const PolyMesh mesh(vec3(0.5, 0.5, 0.5), vec3(2.5, 1.5, 1.5));
  MeshCellClassifier classifier(mesh, grid);
  classifier.reset();
  // The process id keeps test processes running at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("classifier_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string base = (dir / "grid").string();
  classifier.debugWriteSolutionGrid(base);
  classifier.writeVTK((dir / "boxes").string());

  auto read = [](const std::string& path) {
    auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    // The smart pointer takes its own reference to the output, which keeps the data alive after
    // the local reader is gone.
    return vtkSmartPointer<vtkUnstructuredGrid>(reader->GetOutput());
  };
  auto cells = read(base + "_cells.vtu");
  ASSERT_EQ(cells->GetNumberOfCells(), 12);
  ASSERT_EQ(cells->GetNumberOfPoints(), 36);
  vtkDataArray* classification = cells->GetCellData()->GetArray("cell_classification");
  ASSERT_NE(classification, nullptr);
  for (vtkIdType i = 0; i < 12; ++i) {
    EXPECT_EQ(cells->GetCellType(i), VTK_LAGRANGE_HEXAHEDRON);
    EXPECT_EQ(classification->GetTuple1(i), 1.0); // every cell is cut
  }
  // Cell 0's corners in hexahedron order: (0,0,0), (1,0,0), (1,1,0), (0,1,0), ...
  vtkIdType npts = 0;
  const vtkIdType* pts = nullptr;
  cells->GetCellPoints(0, npts, pts);
  ASSERT_EQ(npts, 8);
  // Points are numbered with x fastest over 4 x 3 x 3 nodes. Corner 2 is node (1, 1, 0), 1 + 4 =
  // 5, and corner 4 is node (0, 0, 1), 4 * 3 = 12.
  EXPECT_EQ(pts[2], 1 + 4);
  EXPECT_EQ(pts[4], 12);

  auto nodes = read(base + "_nodes.vtu");
  vtkDataArray* pmc = nodes->GetPointData()->GetArray("PMC");
  ASSERT_NE(pmc, nullptr);
  // Node (1, 1, 1) has the number 1 + 4 + 12 = 17 and its neighbour along x has 18; these two hold
  // 1.0 for inside.
  ASSERT_EQ(pmc->GetNumberOfTuples(), 36);
  // Nodes (1, 1, 1) and (2, 1, 1) are inside the box, all others outside.
  for (vtkIdType k = 0; k < 36; ++k)
    EXPECT_EQ(pmc->GetTuple1(k), (k == 17 || k == 18) ? 1.0 : 0.0) << k;

  auto boxes = read((dir / "boxes").string() + "_cells.vtu");
  // Here each cell is written with eight points of its own, 96 in all, while the file above shares
  // the 36 grid nodes between cells.
  EXPECT_EQ(boxes->GetNumberOfPoints(), 12 * 8);
  auto boxNodes = read((dir / "boxes").string() + "_nodes.vtu");
  EXPECT_EQ(boxNodes->GetNumberOfPoints(), 36);
  std::filesystem::remove_all(dir);
}

// Binning and the sweep run in parallel; the classification, the facet
// lists with their numbering and the node values must not depend on the
// number of threads.
TEST_F(ClassifierTest, SameClassificationOnAnyNumberOfThreads) {
  const int saved = omp_get_max_threads();
  std::vector<Case> table = cases();
  // At h = 0.02 the grid has about 100 cells along each axis, roughly a million in all, so the
  // threads have real work to divide.
  table.push_back({"fine sphere",
                   [] { return testmeshes::icosphere(4, 1.0, vec3(0.01, 0.02, 0.03)); },
                   [](const PolyMesh& m) { return laidOver(m, 0.02); }, std::nullopt});
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const PolyMesh mesh = c.mesh();
    const Grid grid = c.grid(mesh);
    MeshCellClassifier one(mesh, grid), eight(mesh, grid);
    // The thread count is a setting outside the classifiers, so it has to be set right before each
    // reset().
    omp_set_num_threads(1);
    one.reset();
    omp_set_num_threads(8);
    eight.reset();
    // The old count is restored before the assertions, because a failed ASSERT leaves the test at
    // once and later tests would keep eight threads.
    omp_set_num_threads(saved);
    ASSERT_EQ(one.cells().size(), eight.cells().size());
    for (size_t i = 0; i < one.cells().size(); ++i) {
      ASSERT_EQ(one.cells()[i].status, eight.cells()[i].status) << i;
      // List numbers must match as well as contents, so numbering cells in the order threads
      // happen to finish would fail here.
      ASSERT_EQ(one.cells()[i].facet_list, eight.cells()[i].facet_list) << i;
    }
    EXPECT_EQ(one.facetLists(), eight.facetLists());
    EXPECT_EQ(one.nodalPMC(), eight.nodalPMC());
  }
}

TEST(PolyMeshVoxelizeTest, UnitCubeVoxelsCoverItAndEachMeetsIt) {
  const PolyMesh cube = testmeshes::unitCube();
  for (double h : {0.5, 0.3, 0.125, 0.07}) {
    SCOPED_TRACE(h);
    const VoxelGeometry voxels = cube.voxelize(h);
    // This repeats the grid voxelize() is expected to lay, so origins and triplets can be compared
    // directly.
    const Grid grid(h, cube.bounds());
    EXPECT_EQ(voxels.origin(), grid.m_origin);
    EXPECT_EQ(voxels.voxelSize(), h);
    // Exactly the cells whose boxes overlap the open cube, in index order.
    std::vector<IndexTriplet> expected;
    for (size_t i = 0; i < grid.cellCount(); ++i) {
      const Box b = grid.tripletToBounds(grid.cellTriplet(i));
      // Both comparisons are strict, so a cell that merely touches the cube is not expected.
      if ((b.min().array() < 1.0).all() && (b.max().array() > 0.0).all())
        expected.push_back(grid.cellTriplet(i));
    }
    EXPECT_EQ(voxels.voxels(), expected);
    // Voxels do not overlap, so their parts within the cube add up to its volume of 1 only if they
    // leave no gap.
    double covered = 0.0;
    for (const IndexTriplet& t : voxels.voxels())
      covered += voxels.voxelBounds(t).intersect(Box(vec3::Zero(), vec3::Ones())).measure();
    EXPECT_NEAR(covered, 1.0, 1e-12);
  }
}

TEST(PolyMeshVoxelizeTest, RefusesANonPositiveCellSize) {
  const PolyMesh cube = testmeshes::unitCube();
  // Zero is refused as well as negative sizes, with the message Grid gives for a bad cell size.
  for (double h : {0.0, -0.1}) {
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { cube.voxelize(h); }),
              "cell_size must be positive.");
  }
}

} // namespace
