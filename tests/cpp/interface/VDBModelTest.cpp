// Tests of the level-set model: spheres written as .vdb files of doubles and
// of floats, their volume and surface mesh, file round trips, the sharing of
// the level set between copies, and the refused files.
#include "interface/VDBModel.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "geometry/PolyMesh.h"
#include "utils/FatalError.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using Zantic::VDBModel;

// Tolerances below are written in terms of this radius and the voxel edge, so the two can be
// changed only together with the sampled points: 0.98 and 1.03, for instance, are distances from
// the centre chosen for a radius of exactly 1.
constexpr double kRadius = 1.0;
// A twentieth of the radius, which makes the sphere 40 voxels across. A bound such as 0.1 * kVoxel
// therefore means 0.005 in model units.
constexpr double kVoxel = 0.05;
// Comes to about 4.189 for the unit radius, so the one per cent tolerance used on volumes allows a
// deviation of about 0.042.
const double kSphereVolume = 4.0 / 3.0 * M_PI * kRadius * kRadius * kRadius;

// Gives each test a directory of its own that exists before the body starts and is deleted
// afterwards, so the files a test writes need no cleanup in the test and cannot be mistaken for
// those of another.
class VDBModelFiles : public testing::Test {
protected:
  void SetUp() override {
    // OpenVDB must have its grid types registered before it can read a grid back from a file.
    // Repeated calls are harmless, so running this before each test costs nothing.
    openvdb::initialize();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test processes that run at the same time apart, and the test name keeps
    // tests within one process apart.
    m_dir =
        fs::temp_directory_path() / ("vdbmodel_" + std::to_string(::getpid()) + "_" + info->name());
    // A run that died before TearDown may have left a directory under a reused process id; its
    // files would otherwise mix with the new ones.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  // Returns the full path so that a call can be nested directly in a model's constructor. The grid
  // list may be empty, which still produces a file and is how the case without grids is made.
  std::string writeGrids(const std::string& name, const openvdb::GridPtrVec& grids) const {
    const std::string p = path(name);
    openvdb::io::File file(p);
    file.write(grids);
    file.close();
    return p;
  }

  // Uses the sphere tool's default half width of three voxels, so the active band reaches 0.15 to
  // either side of the surface and the background value is 0.15.
  template <typename GridType>
  static typename GridType::Ptr sphere(const std::string& name,
                                       const openvdb::Vec3f& centre = {0, 0, 0}) {
    auto grid =
        openvdb::tools::createLevelSetSphere<GridType>(float(kRadius), centre, float(kVoxel));
    grid->setName(name);
    return grid;
  }

  fs::path m_dir;
};

TEST_F(VDBModelFiles, SpheresOfDoublesAndFloats) {
  for (const std::string& kind : {"double", "float"}) {
    SCOPED_TRACE(kind);
    openvdb::GridBase::Ptr grid;
    if (kind == "double")
      grid = sphere<openvdb::DoubleGrid>("sphere");
    else
      grid = sphere<openvdb::FloatGrid>("sphere");
    // Both rounds write the same file name. The second overwrites the first, whose model has gone
    // out of scope by then.
    const VDBModel model(writeGrids("sphere.vdb", {grid}));

    EXPECT_EQ(model.type(), Zantic::GeometryType::VDB);
    EXPECT_NEAR(model.volume(), kSphereVolume, 0.01 * kSphereVolume);
    EXPECT_GT(model.activeVoxelCount(), 0u);
    EXPECT_EQ(model.model().grid()->getGridClass(), openvdb::GRID_LEVEL_SET);
    // Widening floats to doubles must not resample: with equal transforms, one index coordinate
    // names the same point in the source grid and in the model's grid.
    EXPECT_EQ(model.model().grid()->transform(), grid->transform());
    // Signed distances near the surface; beyond the band the inside holds
    // minus the background (three voxels for the sphere tool's doubles, two
    // for widened floats), the outside the background.
    const double background = kind == "double" ? 3 * kVoxel : 2 * kVoxel;
    EXPECT_NEAR(model.model().grid()->background(), background, 1e-7);
    EXPECT_NEAR(model.model().ImplicitValue(vec3(0, 0, 0)), -background, 1e-7);
    EXPECT_NEAR(model.model().ImplicitValue(vec3(3, 0, 0)), background, 1e-7);
    // The point lies 0.02 inside the unit sphere, hence the negative sign; the next one lies 0.03
    // outside. Neither needs to fall on a voxel centre, so interpolation error is allowed for with
    // a tenth of a voxel, 0.005.
    EXPECT_NEAR(model.model().ImplicitValue(vec3(0.98, 0, 0)), -0.02, 0.1 * kVoxel);
    EXPECT_NEAR(model.model().ImplicitValue(vec3(0, 1.03, 0)), 0.03, 0.1 * kVoxel);
  }
}

TEST_F(VDBModelFiles, FloatValuesAreWidenedOntoTheSameVoxels) {
  const auto floats = sphere<openvdb::FloatGrid>("floats");
  const VDBModel model(writeGrids("floats.vdb", {floats}));
  // The band is already a clean signed distance, so tracking keeps the values
  // inside the narrower band of the widened grid.
  const auto accessor = model.model().grid()->getConstAccessor();
  size_t compared = 0;
  for (auto it = floats->cbeginValueOn(); it; ++it) {
    // The widened grid's band ends at two voxels, 0.1, while the source's reaches three. Stopping
    // at 1.5 voxels, 0.075, keeps the comparison away from voxels that are rightly inactive in the
    // model.
    if (std::abs(*it) > 1.5 * kVoxel) continue;
    ++compared;
    ASSERT_TRUE(accessor.isValueOn(it.getCoord())) << it.getCoord();
    ASSERT_NEAR(accessor.getValue(it.getCoord()), double(*it), 0.02 * kVoxel) << it.getCoord();
  }
  // Guards against a loop that skipped everything and so proved nothing. A shell 0.15 thick around
  // the unit sphere holds roughly 15,000 voxels of this size, far above the bound.
  EXPECT_GT(compared, 1000u);
}

TEST_F(VDBModelFiles, TessellateGivesTheSphereAsAMesh) {
  VDBModel model(writeGrids("sphere.vdb", {sphere<openvdb::DoubleGrid>("sphere")}));
  // Non-empty names are needed for the two emptiness checks below to show that the mesh does not
  // inherit them from the level set.
  model.instance_id = "ball";
  model.model_name = "ball";
  const Zantic::MeshModel mesh = model.tessellate();
  EXPECT_TRUE(mesh.instance_id.empty());
  EXPECT_TRUE(mesh.model_name.empty());
  ASSERT_GT(mesh.facetCount(), 1000u);
  // Every seventh vertex is a sample large enough to cover the surface. Each must lie within 0.01
  // of the unit radius.
  for (size_t i = 0; i < mesh.vertexCount(); i += 7) {
    const auto v = mesh.vertex(i);
    ASSERT_NEAR(std::hypot(v[0], v[1], v[2]), kRadius, 0.2 * kVoxel);
  }
  EXPECT_NEAR(mesh.model().getArea(), 4 * M_PI * kRadius * kRadius, 0.02 * 4 * M_PI);

  // Its PLY file reads back as the same mesh.
  mesh.writePLY(path("ball.ply"));
  const Zantic::MeshModel again(path("ball.ply"));
  EXPECT_EQ(again.vertexCount(), mesh.vertexCount());
  EXPECT_EQ(again.facetCount(), mesh.facetCount());
}

TEST_F(VDBModelFiles, WriteVDBRoundTripAndSharedCopies) {
  // The centre differs on each axis, so a swapped or lost translation would show in the bounds:
  // the surface spans 0 to 2 in x and 2 to 4 in z.
  const VDBModel model(
      writeGrids("sphere.vdb", {sphere<openvdb::DoubleGrid>("sphere", {1, 2, 3})}));

  const std::unique_ptr<Zantic::Model> copy = model.copy_unique();
  // A cast to a reference throws std::bad_cast if the copy lost its derived type, so no null check
  // is needed.
  const auto& copied = dynamic_cast<const VDBModel&>(*copy);
  // Comparing addresses, not values, is what proves that the copy shares the grid.
  EXPECT_EQ(copied.model().grid().get(), model.model().grid().get());

  // The file holds exactly the model's grid.
  copied.writeVDB(path("copy.vdb"));
  openvdb::io::File file(path("copy.vdb"));
  file.open();
  const auto grids = file.getGrids();
  file.close();
  ASSERT_EQ(grids->size(), 1u);
  // gridPtrCast yields null when the grid has another value type, so the check that follows must
  // stop the test before the pointer is used.
  const auto written = openvdb::gridPtrCast<openvdb::DoubleGrid>(grids->front());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->getName(), "sphere");
  EXPECT_EQ(written->activeVoxelCount(), model.activeVoxelCount());
  const auto theirs = written->getConstAccessor();
  // getValue answers for inactive voxels too, so this loop alone would miss extra active voxels in
  // the file. The equal active counts checked above close that gap.
  for (auto it = model.model().grid()->cbeginValueOn(); it; ++it)
    ASSERT_EQ(theirs.getValue(it.getCoord()), *it);

  // Read as a model it is prepared once more, which barely moves it.
  const VDBModel back(path("copy.vdb"));
  EXPECT_NEAR(back.volume(), model.volume(), 1e-4 * model.volume());
  const auto box = back.model().bounds();
  EXPECT_NEAR(box.min()[0], 0.0, 4 * kVoxel);
  EXPECT_NEAR(box.max()[2], 4.0, 4 * kVoxel);
}

TEST_F(VDBModelFiles, GridConstructorUsesTheGridAsItIs) {
  const auto grid = sphere<openvdb::DoubleGrid>("given");
  const auto active = grid->activeVoxelCount();
  const VDBModel model(grid);
  // The same address and an unchanged active count together show that this constructor neither
  // copies nor rebuilds the grid, unlike reading from a file.
  EXPECT_EQ(model.model().grid().get(), grid.get());
  EXPECT_EQ(model.activeVoxelCount(), active);
  EXPECT_NEAR(model.volume(), kSphereVolume, 0.01 * kSphereVolume);

  auto representation = std::make_shared<VDBRepresentation>(grid);
  const VDBModel shared(representation);
  EXPECT_EQ(&shared.model(), representation.get());
  EXPECT_TRUE(shared.instance_id.empty());
}

TEST_F(VDBModelFiles, TheFirstGridByNameIsUsedAndTheRestWarned) {
  // The grids are written in reverse name order, so taking the first one written would pick the
  // wrong sphere. The origin tells them apart: it is the centre of a_first but four units outside
  // b_second, where the value would be positive.
  const std::string p = writeGrids("two.vdb", {sphere<openvdb::DoubleGrid>("b_second", {5, 0, 0}),
                                               sphere<openvdb::DoubleGrid>("a_first")});
  // Capturing must start before the model is built, because the warning is issued during
  // construction.
  testing::internal::CaptureStderr();
  const VDBModel model(p);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(model.model().grid()->getName(), "a_first");
  EXPECT_LT(model.model().ImplicitValue(vec3(0, 0, 0)), 0.0);
  EXPECT_THAT(log, HasSubstr(p + " contained unused grids"));
}

TEST_F(VDBModelFiles, RefusedFilesAndOperations) {
  const auto ball = sphere<openvdb::DoubleGrid>("sphere");
  writeGrids("ball.vdb", {ball});
  // Both copies hold a readable grid, so their refusal can come only from the extension. The match
  // is case-sensitive, and of a double extension the last part counts.
  fs::copy_file(path("ball.vdb"), path("ball.VDB"));
  fs::copy_file(path("ball.vdb"), path("ball.vdb.bak"));

  auto ints = openvdb::Int32Grid::create(0);
  ints->tree().setValue(openvdb::Coord(1, 2, 3), 7);
  auto vectors = openvdb::Vec3SGrid::create();
  vectors->tree().setValue(openvdb::Coord(0, 0, 0), openvdb::Vec3s(1, 0, 0));

  struct Case {
    std::string file;
    std::string message;
  };
  // The three writeGrids calls run while this table is built, so the files exist before the loop
  // opens them.
  const std::vector<Case> cases = {
      {path("ball.VDB"), "Extension VDB not supported for VDB input"},
      {path("ball.vdb.bak"), "Extension bak not supported for VDB input"},
      {writeGrids("empty.vdb", {}), path("empty.vdb") + " did not contain any grids"},
      {writeGrids("ints.vdb", {ints}), "int32 grids are not supported"},
      {writeGrids("vectors.vdb", {vectors}), "vec3s grids are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_THAT(thrownText<Zantic::FatalError>([&] { VDBModel{c.file}; }), HasSubstr(c.message));
  }
  EXPECT_THROW(VDBModel{path("missing.vdb")}, Zantic::FileError);
  EXPECT_THROW(VDBModel{VDBModel::DoubleGridPtr()}, Zantic::FatalError);

  const VDBModel model(ball);
  std::ostringstream out;
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { model.writeOut(out); }),
              HasSubstr("writeOut not yet implemented for VDBModel"));
  // The parent directory does not exist, so the file cannot be created. The exception type is left
  // open here; what matters is that the message names the path.
  const std::string unwritable = path("no_such_dir/out.vdb");
  EXPECT_THAT(thrownText<std::exception>([&] { model.writeVDB(unwritable); }),
              HasSubstr(unwritable));
  // A level set carries no per-point tensors.
  EXPECT_THROW(model.tensor(0), Zantic::FatalError);
}

} // namespace
