// Tests of the level-set representation: a sphere mesh in metres and in
// millimetres turned into a level set (volume, signed distance, inside test,
// surface mesh, occupied background cells), an exact linear field on a
// hand-made grid, .vdb files written and read back (double, float, tiles,
// several grids, files of OpenVDB's own Python module and vdb_print), and the
// errors.
#include "geometry/VDBRepresentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "geometry/Grid.h"
#include "geometry/PolyMesh.h"
#include "utils/FatalError.h"

#include "FatalText.h"
#include "geometry/TestMeshes.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The arc cosine of -1 is pi to double precision; the ball volumes and areas below are worked out
// from it.
const double kPi = std::acos(-1.0);

// GoogleTest redirects the whole process's stderr between the two calls and allows one capture at
// a time, so f must not start another. It must also return normally, because the second call is
// what ends the redirection and hands back the text.
std::string capturedStderr(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A fresh directory per test for the files it writes.
class VdbFiles : public testing::Test {
protected:
  // OpenVDB's grid types have to be registered before a file can be read back, and repeated calls
  // to initialize do no harm. The process id and test name keep test processes running side by
  // side out of each other's files. Clearing the directory first removes what an earlier process
  // with the same id may have left.
  void SetUp() override {
    openvdb::initialize();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("vdb_repr_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  // Writes through OpenVDB itself and not through writeVDB, so a test can store grids of other
  // value types and classes, several grids, or none. That lets the reader be tested apart from the
  // writer.
  static void writeGrids(const std::string& file, const openvdb::GridPtrVec& grids) {
    openvdb::io::File out(file);
    out.write(grids);
    out.close();
  }

  fs::path m_dir;
};

// Output of a shell command, or nothing when it could not be started.
std::string runCommand(const std::string& command, int& status) {
  std::string output;
  // The appended redirection puts error messages into the same text as normal output, so a failed
  // assertion on the status can print the reason.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    // Callers compare the status with 0 only, so -1 makes a command that could not be started look
    // like one that failed.
    status = -1;
    return output;
  }
  // fgets takes at most 511 characters at a time and keeps the newline, so a longer line arrives
  // in pieces that the appending joins again.
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the command to end and returns a wait status, not the plain exit code: on
  // Linux an exit code of 1 arrives as 256. Only the comparison with 0 is meaningful without
  // decoding it.
  status = ::pclose(pipe);
  return output;
}

// ------------------------------------------------------ sphere level sets

struct SphereCase {
  // Used as the suffix of the test names, so it must be unique among the cases and made of
  // letters, digits or underscores.
  const char* units;
  double radius;
};

// An icosphere of 5120 facets (its facets lie within 7e-4 r of the sphere)
// centred off the origin, and its level set.
class SphereLevelSet : public testing::TestWithParam<SphereCase> {
protected:
  // Offsets and tolerances in the tests are multiples of r or h, so the same checks serve both
  // units. With a bounding box of side about 2r the diagonal is 2 sqrt(3) r, which makes h about
  // 0.069 r: 0.0035 for the radius 0.05 and 3.5 for the radius 50. The centre is scaled by r for
  // the same reason.
  void SetUp() override {
    r = GetParam().radius;
    centre = vec3(0.3, -0.2, 0.1) * r;
    mesh = std::make_unique<PolyMesh>(testmeshes::icosphere(4, r, centre));
    h = mesh->bounds().diagonalSize() / 50.0;
    levelSet = std::make_unique<VDBRepresentation>(*mesh);
  }

  // Directions spread over the sphere, none along a grid axis.
  static std::vector<vec3> directions() {
    // The heights z are the midpoints of 40 equal steps, from -0.92625 to 0.92625, so the poles
    // are left out. Scaling the horizontal part by sqrt(1 - z^2) gives unit vectors, which the
    // distance test relies on when it multiplies them by a radius.
    std::vector<vec3> d;
    for (int i = 0; i < 40; ++i) {
      const double z = -0.95 + 1.9 * (i + 0.5) / 40.0;
      const double phi = 2.399963 * i; // golden angle
      const double s = std::sqrt(1.0 - z * z);
      d.emplace_back(s * std::cos(phi), s * std::sin(phi), z);
    }
    return d;
  }

  double r = 0.0, h = 0.0;
  vec3 centre;
  std::unique_ptr<PolyMesh> mesh;
  std::unique_ptr<VDBRepresentation> levelSet;
};

INSTANTIATE_TEST_SUITE_P(Units, SphereLevelSet,
                         testing::Values(SphereCase{"metres", 0.05},
                                         SphereCase{"millimetres", 50.0}),
                         [](const testing::TestParamInfo<SphereCase>& info) {
                           return std::string(info.param.units);
                         });

TEST_P(SphereLevelSet, VoxelSizeAndBandFollowTheMeshNotItsUnits) {
  const auto& grid = *levelSet->grid();
  EXPECT_NEAR(grid.voxelSize()[0], h, 1e-9 * h);
  // Three voxels on either side: the band reaches about 3 h past the surface,
  // whatever the length unit.
  EXPECT_NEAR(grid.background(), 3.0 * h, 1e-6 * h);
  // The bounds run between voxel centres, which need not coincide with the edge of the band.
  // Either side can therefore be off by about one voxel, hence the tolerance of 1.01 h.
  const interval::Interval<3> box = levelSet->bounds();
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(box.max()[a] - centre[a], r + 3.0 * h, 1.01 * h) << a;
    EXPECT_NEAR(centre[a] - box.min()[a], r + 3.0 * h, 1.01 * h) << a;
  }
}

TEST_P(SphereLevelSet, VolumeIsThatOfTheBall) {
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  EXPECT_NEAR(levelSet->getVolume(), ball, 0.02 * ball);
}

TEST_P(SphereLevelSet, ValueIsTheSignedDistanceNearTheSurface) {
  for (const vec3& d : directions())
    for (double offset : {-2.0, -1.0, -0.3, 0.0, 0.4, 1.2, 2.0}) {
      // Offsets stay within 2 h of the surface because the band ends at 3 h, beyond which the
      // value no longer follows the distance. The ideal sphere can stand in for the faceted mesh:
      // its facets are off by 7e-4 r, about 0.01 h, a tenth of the tolerance.
      const vec3 p = centre + (r + offset * h) * d;
      const double value = levelSet->ImplicitValue(p);
      EXPECT_NEAR(value, (p - centre).norm() - r, 0.1 * h) << "offset " << offset;
      // The value may be wrong by 0.1 h, so its sign is only certain clear of the surface. At
      // offset 0 either answer is acceptable and is not checked.
      if (std::abs(offset) >= 0.3) EXPECT_EQ(levelSet->PMC(p, 0.0), offset < 0.0) << offset;
    }
}

TEST_P(SphereLevelSet, InsideAndOutsideBeyondTheBandTakeTheBackground) {
  // The centre lies about 14 voxels deep and the far point more than 12 radii away, both well past
  // the three-voxel band. There the sign still tells inside from outside, but the magnitude is the
  // background and not the distance.
  const double background = levelSet->grid()->background();
  EXPECT_TRUE(levelSet->PMC(centre, 0.0));
  EXPECT_DOUBLE_EQ(levelSet->ImplicitValue(centre), -background);
  const vec3 far = centre + vec3(10.0, -7.0, 3.0) * r;
  EXPECT_FALSE(levelSet->PMC(far, 0.0));
  EXPECT_DOUBLE_EQ(levelSet->ImplicitValue(far), background);
  // The iso value shifts the inside test.
  EXPECT_TRUE(levelSet->PMC(far, 2.0 * background));
}

TEST_P(SphereLevelSet, TessellationIsTheSphereFacingOutward) {
  const PolyMesh surface = levelSet->tessellate(0.0);
  // Stops here on an empty surface, for which the loop over the vertices would pass without
  // checking anything.
  ASSERT_GT(surface.facetCount(), 100u);
  for (const vec3& v : surface.vertices()) EXPECT_NEAR((v - centre).norm(), r, 0.1 * h);
  EXPECT_NEAR(surface.getArea(), 4.0 * kPi * r * r, 0.02 * 4.0 * kPi * r * r);
  // A positive divergence-theorem volume means the facets face outward.
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  EXPECT_NEAR(surface.getVolume(), ball, 0.02 * ball);
}

TEST_P(SphereLevelSet, NonEmptyCellsAreTheCellsTheBallMeets) {
  // A cell is about 3.6 voxels wide, so many cells deep in the ball hold no voxel of the narrow
  // band. They have to be found from the inside values, not from the active voxels alone.
  const double cell = r / 4.0;
  const interval::Interval<3> ball(centre - vec3::Constant(r), centre + vec3::Constant(r));
  const Grid grid(cell, ball);
  const IndexTripletSet cells = levelSet->nonEmptyCells(grid);

  size_t inside = 0;
  for (std::size_t m = 0; m < grid.cellCount(); ++m) {
    const IndexTriplet t = grid.cellTriplet(m);
    const interval::Interval<3> box = grid.tripletToBounds(t);
    const double nearest = box.distance(centre);
    // Nearest lattice point (quarter-cell steps) to the centre.
    double nearestLattice = std::numeric_limits<double>::max();
    // The 125 points include the corners and the points on the faces. Their spacing of a quarter
    // cell is about 0.9 h, so a cell that the ball enters only by a corner or an edge is caught as
    // well as one whose centre is solid.
    for (int a = 0; a <= 4; ++a)
      for (int b = 0; b <= 4; ++b)
        for (int c = 0; c <= 4; ++c)
          nearestLattice =
              std::min(nearestLattice, (box.min() + cell / 4.0 * vec3(a, b, c) - centre).norm());
    const bool found = cells.count(t) > 0;
    // Cells are judged only where the answer is clear. A cell whose centre or a lattice point is
    // at least 0.2 h deep must be listed, and one that starts more than 2.5 h outside must not.
    // For cells in between, which may be touched by the band alone, either result is accepted.
    if ((box.centroid() - centre).norm() < r - 0.2 * h) {
      EXPECT_TRUE(found) << "centre inside: " << t[0] << " " << t[1] << " " << t[2];
      ++inside;
    }
    if (nearestLattice < r - 0.2 * h)
      EXPECT_TRUE(found) << "lattice point inside: " << t[0] << " " << t[1] << " " << t[2];
    if (nearest > r + 2.5 * h)
      EXPECT_FALSE(found) << "far outside: " << t[0] << " " << t[1] << " " << t[2];
  }
  // Guards against a loop that checked hardly anything: the ball has the volume of about 268
  // cells, since 4/3 pi times 4^3 is 268.
  EXPECT_GT(inside, 100u);
  for (const IndexTriplet& t : cells) EXPECT_TRUE(grid.isValidCell(t));
}

TEST_P(SphereLevelSet, NonEmptyCellsStayInsideAGridCoveringHalfTheBall) {
  // The band reaches well past this grid on every side but one.
  interval::Interval<3> half(
      vec3(centre.x(), centre.y() - 0.5 * r, centre.z() - 0.5 * r),
      vec3(centre.x() + 0.5 * r, centre.y() + 0.5 * r, centre.z() + 0.5 * r));
  // The farthest corner of this box is sqrt(3)/2 r, about 0.87 r, from the centre. All of it is
  // solid, so the result must be the full set of cells: cells beyond the grid would make it too
  // large or invalid, and missing ones too small.
  const Grid grid(r / 8.0, half);
  const IndexTripletSet cells = levelSet->nonEmptyCells(grid);
  ASSERT_FALSE(cells.empty());
  for (const IndexTriplet& t : cells)
    EXPECT_TRUE(grid.isValidCell(t)) << t[0] << " " << t[1] << " " << t[2];
  // The box lies inside the ball, so each of its cells holds solid.
  EXPECT_EQ(cells.size(), grid.cellCount());
}

// ------------------------------------------------- an exact linear field

// Voxels of index -2 ... 5 on each axis hold L(q) = 0.25 (i - 1) + 0.5 j -
// 0.125 k, on voxels of 0.5 shifted by (1, -2, 0.25). Trilinear
// interpolation reproduces a linear field exactly.
class LinearField : public testing::Test {
protected:
  // The stored values run from -2.375 at index (-2, -2, 5) to 3.75 at index (5, 5, -2), so the
  // background 5 cannot be mistaken for one of them. The translation is applied after the scaling
  // and is therefore in world units, which is what world() assumes. Negative indices put voxels
  // into several leaf nodes, so interpolation also has to work across leaf borders.
  void SetUp() override {
    openvdb::initialize();
    grid = openvdb::DoubleGrid::create(5.0);
    openvdb::math::Transform::Ptr xf = openvdb::math::Transform::createLinearTransform(0.5);
    xf->postTranslate(openvdb::Vec3d(1.0, -2.0, 0.25));
    grid->setTransform(xf);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    for (int i = -2; i <= 5; ++i)
      for (int j = -2; j <= 5; ++j)
        for (int k = -2; k <= 5; ++k)
          grid->tree().setValueOn(openvdb::Coord(i, j, k), L(vec3(i, j, k)));
    levelSet = std::make_unique<VDBRepresentation>(grid);
  }
  // L takes an index position and world() turns the same index position into the point to ask for,
  // so a test states both the query and the expected value in index coordinates.
  static double L(const vec3& q) { return 0.25 * (q.x() - 1.0) + 0.5 * q.y() - 0.125 * q.z(); }
  static vec3 world(const vec3& q) { return vec3(1.0, -2.0, 0.25) + 0.5 * q; }

  openvdb::DoubleGrid::Ptr grid;
  std::unique_ptr<VDBRepresentation> levelSet;
};

TEST_F(LinearField, InterpolatesTheFieldExactly) {
  // Every coordinate lies between -2 and 5, so the eight voxels around a point are all set. Beyond
  // that range the background 5 would be mixed in and the result would no longer be linear.
  const std::vector<vec3> indexPoints = {{0.0, 0.0, 0.0},   {1.0, 0.0, 0.0},   {3.0, -1.0, 4.0},
                                         {0.25, 0.5, 0.75}, {-1.9, 4.99, 2.5}, {4.5, -1.25, -2.0},
                                         {2.125, 3.0, 0.6}};
  for (const vec3& q : indexPoints)
    EXPECT_NEAR(levelSet->ImplicitValue(world(q)), L(q), 1e-12) << q.transpose();
}

TEST_F(LinearField, ZeroIsNotInside) {
  // Index (1, 0, 0) holds exactly 0.
  const vec3 p = world(vec3(1.0, 0.0, 0.0));
  // The inside test is a strict comparison of the value with the iso value: 0 < 0 fails while 0 <
  // 1e-9 holds. The index origin has L = -0.25 and so counts as inside.
  EXPECT_EQ(levelSet->ImplicitValue(p), 0.0);
  EXPECT_FALSE(levelSet->PMC(p, 0.0));
  EXPECT_TRUE(levelSet->PMC(p, 1e-9));
  EXPECT_TRUE(levelSet->PMC(world(vec3(0.0, 0.0, 0.0)), 0.0));
}

TEST_F(LinearField, FarFromTheVoxelsTheValueIsTheBackground) {
  // The point has x index (100 - 1) / 0.5 = 198, far from the last set voxel at 5. A background
  // above zero is what makes such places count as outside.
  EXPECT_EQ(levelSet->ImplicitValue(vec3(100.0, 0.0, 0.0)), 5.0);
  EXPECT_FALSE(levelSet->PMC(vec3(-50.0, 20.0, 3.0), 0.0));
}

TEST_F(LinearField, BoundsSpanTheActiveVoxelCentres) {
  // The span is measured between voxel centres and not between the outer faces of the voxels. In x
  // it runs from 1 + 0.5 * (-2) = 0 to 1 + 0.5 * 5 = 3.5; half a voxel more on either side would
  // be wrong here.
  const interval::Interval<3> box = levelSet->bounds();
  EXPECT_TRUE(box.min().isApprox(world(vec3(-2, -2, -2)), 1e-14)) << box.min().transpose();
  EXPECT_TRUE(box.max().isApprox(world(vec3(5, 5, 5)), 1e-14)) << box.max().transpose();
  EXPECT_EQ(levelSet->activeVoxelCount(), 512u);
}

TEST_F(LinearField, IndexBoxOfAWorldBox) {
  struct Case {
    vec3 lo, hi;
    openvdb::Coord first, last;
  };
  const std::vector<Case> cases = {
      // index (0.2, 0.1, 0.1) ... (1.8, 1.6, 0.5)
      {world(vec3(0.2, 0.1, 0.1)), world(vec3(1.8, 1.6, 0.5)), {0, 0, 0}, {2, 2, 1}},
      // negative index positions round away from the box
      {world(vec3(-1.5, -0.25, -3.75)), world(vec3(-0.5, 0.75, -0.25)), {-2, -1, -4}, {0, 1, 0}},
  };
  // Lower ends are rounded down and upper ends up, so the index box encloses the world box.
  // Cutting off the fraction would turn -3.75 into -3 and lose a layer of voxels. No position in
  // the table is a whole number, so round-off in the change of coordinates cannot tip the result.
  for (const Case& c : cases) {
    const openvdb::CoordBBox box = levelSet->boxInIndexSpace(interval::Interval<3>(c.lo, c.hi));
    EXPECT_EQ(box.min(), c.first);
    EXPECT_EQ(box.max(), c.last);
  }
}

TEST_F(LinearField, SharesTheGridItWasGiven) {
  // The pointers themselves are compared: neither construction from a grid nor copying the
  // representation duplicates the voxels. A change made through one holder's grid, such as a new
  // name, is seen by the others.
  EXPECT_EQ(levelSet->grid(), grid);
  const VDBRepresentation copy(*levelSet);
  EXPECT_EQ(copy.grid(), grid);
  EXPECT_NEAR(copy.ImplicitValue(world(vec3(2.5, 1.5, 0.5))), L(vec3(2.5, 1.5, 0.5)), 1e-12);
}

// ------------------------------------------------ empty and solid grids

TEST(VDBRepresentationEmpty, AMeshWithoutFacetsGivesAnEmptyLevelSet) {
  // One mesh has no vertices at all; the other has a box of diagonal sqrt(3) but no facet to make
  // a surface from. Both must end as a level set that answers queries as pure outside instead of
  // failing.
  const PolyMesh pointsOnly(std::vector<vec3>{{0, 0, 0}, {1, 1, 1}});
  const std::vector<PolyMesh> meshes = {PolyMesh(), pointsOnly};
  for (const PolyMesh& mesh : meshes) {
    const VDBRepresentation empty(mesh);
    EXPECT_EQ(empty.activeVoxelCount(), 0u);
    EXPECT_TRUE(empty.bounds().isEmpty());
    EXPECT_EQ(empty.getVolume(), 0.0);
    EXPECT_EQ(empty.tessellate(0.0).facetCount(), 0u);
    EXPECT_FALSE(empty.PMC(vec3(0.5, 0.5, 0.5), 0.0));
    const Grid grid(0.25, interval::Interval<3>(vec3(0, 0, 0), vec3(1, 1, 1)));
    EXPECT_TRUE(empty.nonEmptyCells(grid).empty());
  }
}

TEST(VDBRepresentationSolid, ACellGridInsideAnActiveTileIsFull) {
  openvdb::initialize();
  // One active tile of 128^3 voxels of 0.01 at the origin, inside the solid.
  auto grid = openvdb::DoubleGrid::create(0.03);
  grid->setTransform(openvdb::math::Transform::createLinearTransform(0.01));
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  // The tile is a single stored value that stands for the indices 0 to 127, or 0 to 1.28 in world
  // units. Code that looked only at the tile's own coordinate would mark the region near the
  // origin, which lies outside the cell grid starting at 0.2, and would find no cells at all.
  grid->tree().addTile(2, openvdb::Coord(0, 0, 0), -0.03, true);
  const VDBRepresentation solid(grid);
  const Grid cells(0.1, interval::Interval<3>(vec3(0.2, 0.2, 0.2), vec3(1.0, 1.0, 1.0)));
  EXPECT_EQ(solid.nonEmptyCells(cells).size(), cells.cellCount());
  // The tile's far corner is solid too, not only its first voxel.
  EXPECT_TRUE(solid.PMC(vec3(1.2, 1.2, 1.2), 0.0));
}

// --------------------------------------------------------------- failures

TEST(VDBRepresentationFailures, ProjectionPointsAreFatal) {
  openvdb::initialize();
  // An empty grid is enough, because these calls are expected to fail whatever the level set
  // holds.
  const VDBRepresentation levelSet(openvdb::DoubleGrid::create(1.0));
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
  };
  // The messages are searched for letter by letter, so the strings must be spelled just as they
  // are raised. projectField is expected to fail with the message of projectionPoints. It is
  // called on a copy because levelSet is const here.
  const std::vector<Case> cases = {
      {"projectionPoints", [&] { levelSet.projectionPoints(); },
       "projectionPoints no implemented for VDBRepresentation"},
      {"projectionPoint", [&] { levelSet.projectionPoint(0); },
       "projectionPoint not implmented for VDBRepresentation"},
      {"tensorCapacity", [&] { levelSet.tensorCapacity(); },
       "tensorCapacity not implmented for VDBRepresentation"},
      {"projectField",
       [&] {
         VDBRepresentation copy(levelSet);
         copy.projectField([](const vec3&) { return Eigen::MatrixXd::Zero(1, 1); });
       },
       "projectionPoints no implemented for VDBRepresentation"},
  };
  for (const Case& c : cases) EXPECT_THAT(fatalText(c.call), HasSubstr(c.text)) << c.name;
}

TEST(VDBRepresentationFailures, VolumeOfAGridThatIsNotALevelSet) {
  openvdb::initialize();
  // No grid class is set, so OpenVDB does not take the grid for a level set. The volume is refused
  // with an exception instead of a number being returned for data that has no signed distance.
  auto fog = openvdb::DoubleGrid::create(0.0);
  fog->tree().setValueOn(openvdb::Coord(0, 0, 0), 1.0);
  const VDBRepresentation levelSet(fog);
  EXPECT_THROW(levelSet.getVolume(), openvdb::RuntimeError);
}

// ---------------------------------------------------------------- files

TEST_F(VdbFiles, WrittenDoubleGridReadsBackUnchanged) {
  const VDBRepresentation levelSet(testmeshes::icosphere(3, 2.0));
  // The representation is const but hands out its shared grid, so the name set here is the one
  // writeVDB stores.
  levelSet.grid()->setName("part");
  const std::string file = path("part.vdb");
  levelSet.writeVDB(file);

  // As stored: OpenVDB's own reader sees the same grid.
  openvdb::io::File in(file);
  in.open();
  // The cast gives a null pointer when the stored grid is not one of doubles, so the assertion
  // below also checks the value type.
  auto stored = openvdb::gridPtrCast<openvdb::DoubleGrid>(in.readGrid("part"));
  in.close();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(stored->voxelSize(), levelSet.grid()->voxelSize());
  EXPECT_EQ(stored->activeVoxelCount(), levelSet.activeVoxelCount());
  auto acc = stored->getConstAccessor();
  // Stored values must match bit for bit, since doubles are written as doubles. The loop shows
  // that no active voxel was lost or changed, and the equal counts above show that none was added.
  // ASSERT ends the test at the first mismatch instead of reporting thousands.
  for (auto it = levelSet.grid()->cbeginValueOn(); it; ++it) {
    ASSERT_TRUE(acc.isValueOn(it.getCoord()));
    ASSERT_EQ(acc.getValue(it.getCoord()), *it);
  }

  // Prepared as a level set: renormalising a distance field changes little.
  const VDBRepresentation reread(VDBRepresentation::readVDB(file));
  EXPECT_EQ(reread.grid()->getName(), "part");
  EXPECT_NEAR(reread.getVolume(), levelSet.getVolume(), 0.005 * levelSet.getVolume());
  const double h = levelSet.grid()->voxelSize()[0];
  // The first two points are about 1.93 and 2.11 from the centre of the sphere of radius 2, just
  // inside and just outside its surface. The third is the centre itself, beyond the band, where
  // the background must survive the reading too.
  for (const vec3& p : {vec3(1.9, 0.1, 0.3), vec3(0.0, -2.1, 0.2), vec3(0.0, 0.0, 0.0)})
    EXPECT_NEAR(reread.ImplicitValue(p), levelSet.ImplicitValue(p), 0.1 * h) << p.transpose();
}

// A float sphere of radius 0.5 about c on voxels of 0.05 is read as doubles.
void expectFloatSphere(const VDBRepresentation& levelSet, const vec3& c) {
  // The voxel size may have passed through a float, where 0.05 is not quite the double 0.05, so it
  // is compared with a tolerance. The surface has an area of about 1257 voxel faces and the band
  // is six voxels thick, roughly 7500 active voxels, so the lower limit of 1000 leaves ample room.
  const double radius = 0.5, voxel = 0.05;
  EXPECT_NEAR(levelSet.grid()->voxelSize()[0], voxel, 1e-7);
  EXPECT_EQ(levelSet.grid()->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_GT(levelSet.activeVoxelCount(), 1000u);
  const double ball = 4.0 / 3.0 * kPi * std::pow(radius, 3);
  EXPECT_NEAR(levelSet.getVolume(), ball, 0.02 * ball);
  EXPECT_TRUE(levelSet.PMC(c, 0.0));
  EXPECT_LT(levelSet.ImplicitValue(c), 0.0);
  EXPECT_GT(levelSet.ImplicitValue(c + vec3(3.0, 0.0, 0.0)), 0.0);
  // The third direction also has length 1, as 0.36 + 0.2304 + 0.4096 = 1. The offsets stay within
  // the band of 3 * 0.05 = 0.15, so the expected value is the offset itself.
  for (const vec3& d : {vec3(1, 0, 0), vec3(0, -1, 0), vec3(0.6, 0.48, 0.64)})
    for (double offset : {-0.04, 0.0, 0.03}) {
      const vec3 p = c + (radius + offset) * d;
      EXPECT_NEAR(levelSet.ImplicitValue(p), offset, 0.1 * voxel) << p.transpose();
    }
}

TEST_F(VdbFiles, FloatLevelSetIsWidenedToDoubles) {
  const vec3 c(0.1, 0.2, 0.3);
  auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
      0.5f, openvdb::Vec3f(0.1f, 0.2f, 0.3f), 0.05f, 3.0f);
  sphere->setName("ball");
  const std::string file = path("ball.vdb");
  writeGrids(file, {sphere});
  const VDBRepresentation levelSet(VDBRepresentation::readVDB(file));
  EXPECT_EQ(levelSet.grid()->getName(), "ball");
  expectFloatSphere(levelSet, c);
}

TEST_F(VdbFiles, FileOfOpenVdbsPythonModuleIsRead) {
  const char* python = "/usr/bin/python3.11";
  int status = 0;
  // The import doubles as the probe: a missing interpreter and a missing module both give a
  // nonzero status, and either skips the test.
  runCommand(std::string(python) + " -c 'import pyopenvdb'", status);
  if (status != 0) GTEST_SKIP() << "pyopenvdb is not installed";
  const std::string file = path("python_ball.vdb");
  const std::string script =
      "import sys, pyopenvdb as vdb\n"
      "g = vdb.createLevelSetSphere(radius=0.5, center=(-0.2, 0.4, 0.1), voxelSize=0.05)\n"
      "g.name = 'ball'\n"
      "vdb.write(sys.argv[1], grids=[g])\n";
  const std::string scriptPath = path("write_ball.py");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // script before Python opens it.
  std::ofstream(scriptPath) << script;
  const std::string output =
      runCommand(std::string(python) + " " + scriptPath + " " + file, status);
  ASSERT_EQ(status, 0) << output;
  const VDBRepresentation levelSet(VDBRepresentation::readVDB(file));
  expectFloatSphere(levelSet, vec3(-0.2, 0.4, 0.1));
}

TEST_F(VdbFiles, EveryVoxelOfAnActiveFloatTileIsKept) {
  // A float sphere of radius 1 on voxels of 0.05 with one active tile of
  // 8^3 voxels deep inside it.
  auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f),
                                                                       0.05f, 3.0f);
  const openvdb::CoordBBox tile(openvdb::Coord(0, 0, 0), openvdb::Coord(7, 7, 7));
  // Level 1 puts one active value in the place of a whole leaf node. Its farthest voxel centre is
  // 0.35 sqrt(3), about 0.61, from the centre of the unit sphere, so the tile lies clear of the
  // 0.15 wide band. The count below makes sure that it really is a tile before it goes into the
  // file.
  grid->tree().addTile(1, tile.min(), -0.5f, true);
  ASSERT_EQ(grid->tree().activeTileCount(), 1u);
  const std::string file = path("tile.vdb");
  writeGrids(file, {grid});

  const VDBRepresentation levelSet(VDBRepresentation::readVDB(file));
  // The coordinates are visited one by one because a reader that kept only the tile's first voxel
  // would still pass a check at the origin. The volume is measured at the end to show that active
  // voxels deep inside do not disturb the surface.
  for (auto ijk = tile.begin(); ijk; ++ijk)
    ASSERT_TRUE(levelSet.grid()->tree().isValueOn(*ijk)) << *ijk;
  for (const vec3& q : {vec3(0, 0, 0), vec3(3.5, 3.5, 3.5), vec3(6, 1, 7), vec3(7, 7, 7)})
    EXPECT_LT(levelSet.ImplicitValue(0.05 * q), 0.0) << q.transpose();
  const double ball = 4.0 / 3.0 * kPi;
  EXPECT_NEAR(levelSet.getVolume(), ball, 0.02 * ball);
}

TEST_F(VdbFiles, FirstGridByNameIsReadAndTheRestReported) {
  auto b =
      openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3f(0.0f), 0.1);
  b->setName("b");
  auto a =
      openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(0.5, openvdb::Vec3f(0.0f), 0.1);
  a->setName("a");
  const std::string file = path("two.vdb");
  // The grid b is handed over first, yet a is expected, so the choice follows the names and not
  // the order of writing. The captured text shows that the other grid is not dropped silently.
  writeGrids(file, {b, a});
  VDBRepresentation::DoubleGridPtr grid;
  const std::string err = capturedStderr([&] { grid = VDBRepresentation::readVDB(file); });
  EXPECT_THAT(err, HasSubstr(file + " contained unused grids"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getName(), "a");
}

TEST_F(VdbFiles, UnreadableFilesAreRejected) {
  const std::string noGrids = path("empty.vdb");
  writeGrids(noGrids, {});
  auto ints = openvdb::Int32Grid::create(0);
  ints->tree().setValueOn(openvdb::Coord(0, 0, 0), 3);
  const std::string intFile = path("ints.vdb");
  writeGrids(intFile, {ints});
  auto vectors = openvdb::Vec3SGrid::create();
  vectors->tree().setValueOn(openvdb::Coord(0, 0, 0), openvdb::Vec3s(1.0f));
  const std::string vectorFile = path("vectors.vdb");
  writeGrids(vectorFile, {vectors});
  // A density grid, and a level set whose every value lies outside.
  auto fog = openvdb::DoubleGrid::create(0.0);
  fog->tree().setValueOn(openvdb::Coord(0, 0, 0), 1.0);
  fog->setGridClass(openvdb::GRID_FOG_VOLUME);
  fog->setName("density");
  const std::string fogFile = path("fog.vdb");
  writeGrids(fogFile, {fog});
  // The class is right but both the background 0.3 and the only voxel 0.1 are positive. Accepting
  // the class alone would give a shape without any interior.
  auto outside = openvdb::DoubleGrid::create(0.3);
  outside->tree().setValueOn(openvdb::Coord(0, 0, 0), 0.1);
  outside->setGridClass(openvdb::GRID_LEVEL_SET);
  outside->setName("outside");
  const std::string outsideFile = path("outside.vdb");
  writeGrids(outsideFile, {outside});

  struct Case {
    std::string file;
    std::string text;
  };
  // The files of the first two cases do not exist, so the extension has to be checked before the
  // file is opened. The check is case-sensitive and looks at what follows the last dot.
  const std::vector<Case> cases = {
      {path("ball.VDB"), "ABORT: Extension VDB not supported for VDB input"},
      {path("ball.vdb.bak"), "ABORT: Extension bak not supported for VDB input"},
      {noGrids, "ABORT: " + noGrids + " did not contain any grids"},
      {intFile, "ABORT: Cannot read VDB file " + intFile + ": int32 grids are not supported"},
      {vectorFile, "ABORT: Cannot read VDB file " + vectorFile + ": vec3s grids are not supported"},
      {fogFile, "ABORT: Cannot read VDB file " + fogFile +
                    ": its grid \"density\" is a fog volume (densities, zero outside), not a "
                    "level set: it has no interior"},
      {outsideFile, "ABORT: Cannot read VDB file " + outsideFile +
                        ": its grid \"outside\" has no interior: no value is below zero"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(fatalText([&] { VDBRepresentation::readVDB(c.file); }), HasSubstr(c.text))
        << c.file;

  // A file that cannot be opened is reported by an exception carrying the system's error number,
  // unlike the fatal errors above. ADD_FAILURE is needed because a call that threw nothing would
  // otherwise pass.
  try {
    VDBRepresentation::readVDB(path("missing.vdb"));
    ADD_FAILURE() << "no exception";
  } catch (const Zantic::FileError& e) {
    EXPECT_EQ(e.errorNumber(), ENOENT);
    EXPECT_THAT(e.what(), HasSubstr(path("missing.vdb")));
  }
}

TEST_F(VdbFiles, WritingToAMissingDirectoryFails) {
  // The directories no/such/dir are not created on the way; writing has to fail with an exception,
  // so that the caller learns that nothing was saved.
  const VDBRepresentation levelSet(openvdb::DoubleGrid::create(1.0));
  EXPECT_THROW(levelSet.writeVDB(path("no/such/dir/out.vdb")), Zantic::FileError);
}

TEST_F(VdbFiles, VdbPrintListsOurFile) {
  int status = 0;
  runCommand("vdb_print -version", status);
  if (status != 0) GTEST_SKIP() << "vdb_print is not installed";
  // A 3 x 4 x 12 box: diagonal 13, voxels of 0.26.
  const VDBRepresentation levelSet(PolyMesh(vec3(0, 0, 0), vec3(3, 4, 12)));
  levelSet.grid()->setName("brick");
  const std::string file = path("brick.vdb");
  levelSet.writeVDB(file);

  const std::string listing = runCommand("vdb_print -m " + file, status);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_THAT(listing, testing::ContainsRegex("brick +double"));
  EXPECT_THAT(listing, HasSubstr("class: level set"));
  std::smatch match;
  // The group takes digits, points, signs and exponents, so it matches the first component of the
  // voxel size however it is printed. The comparison below allows only a few units in the last
  // place, so the size must reach the file and the listing without being shortened to a visibly
  // different number.
  ASSERT_TRUE(std::regex_search(listing, match, std::regex("voxel size: ([0-9.eE+-]+)")))
      << listing;
  EXPECT_DOUBLE_EQ(std::stod(match[1]), 0.26);
}

} // namespace
