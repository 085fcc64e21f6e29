// The level-set design: volumes, areas and point areas against closed forms,
// smoothing and advection against the volumes they must keep or reach, the
// boundary's triangles and PLY form by hand, fixed regions, and the refusal of
// unsupported geometry kinds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "generative/FunctionalRepresentation.h"
#include "geometry/VoxelGeometry.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/VDBModel.h"
#include "materials/MaterialDomain.h"
#include "ply/PlyDocument.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

/// Axis-aligned box [lo, hi]^3 as a closed, outward-facing triangle mesh.
Zantic::MeshModel boxMesh(const std::array<double, 3>& lo, const std::array<double, 3>& hi) {
  Zantic::MeshModel mesh;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        mesh.addVertex({i ? hi[0] : lo[0], j ? hi[1] : lo[1], k ? hi[2] : lo[2]});
  const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (const auto& f : faces) mesh.addFacet(f[0], f[1], f[2]);
  return mesh;
}

/// A flat square in the plane z = height covering [lo, hi]^2.
Zantic::MeshModel square(double lo, double hi, double height) {
  Zantic::MeshModel mesh;
  mesh.addVertex({lo, lo, height});
  mesh.addVertex({hi, lo, height});
  mesh.addVertex({hi, hi, height});
  mesh.addVertex({lo, hi, height});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  return mesh;
}

std::unique_ptr<FRep> sphere(double radius, double voxel, float centre_x = 0.0f) {
  openvdb::initialize();
  auto grid = openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(
      radius, openvdb::Vec3f(centre_x, 0.0f, 0.0f), static_cast<float>(voxel), 6.0f);
  return std::make_unique<FRep>(grid);
}

/// A design whose boundary is set by hand, on a grid of voxel size 1.
std::unique_ptr<FRep> handBoundary(const std::vector<FRep::Point>& points,
                                   const std::vector<FRep::Quad>& quads) {
  auto design = std::make_unique<FRep>(Zantic::MeshModel(), 1.0, 6.0f);
  design->m_points = points;
  design->m_quads = quads;
  design->calculatePointAreas();
  return design;
}

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(FunctionalRepresentationTest, CubeVolumeAreaAndPointAreas) {
  const auto design = FRep::fromModel(boxMesh({0, 0, 0}, {10, 10, 10}), 0.5, 6.0f);
  EXPECT_EQ(design->m_geometry_type, Zantic::GeometryType::Mesh);
  EXPECT_DOUBLE_EQ(design->voxelSize(), 0.5);
  EXPECT_NEAR(design->calculateVolume(), 1000.0, 10.0);
  EXPECT_EQ(design->m_area, 0.0);

  design->extractBoundary(0.0);
  EXPECT_NEAR(design->m_area, 600.0, 6.0);
  ASSERT_EQ(design->m_point_areas.size(), design->m_points.size());
  EXPECT_NEAR(sum(design->m_point_areas), design->m_area, 1e-9 * design->m_area);
  // The boundary lies on the cube's faces.
  for (const auto& p : design->m_points) {
    const double outside =
        std::max({std::abs(p[0] - 5.0), std::abs(p[1] - 5.0), std::abs(p[2] - 5.0)});
    EXPECT_NEAR(outside, 5.0, 0.3);
  }
}

TEST(FunctionalRepresentationTest, SphereVolumeSmoothingAndUniformGrowth) {
  const double r = 5.0;
  auto design = sphere(r, 0.5);
  EXPECT_EQ(design->m_geometry_type, Zantic::GeometryType::VDB);
  const double exact = 4.0 / 3.0 * kPi * r * r * r; // 523.6
  const double v0 = design->calculateVolume();
  EXPECT_NEAR(v0, exact, 0.01 * exact);

  design->extractBoundary(0.0);
  EXPECT_NEAR(design->m_area, 4.0 * kPi * r * r, 0.01 * 4.0 * kPi * r * r);
  design->smooth();
  EXPECT_NEAR(design->calculateVolume(), v0, 0.01 * v0);

  // A uniform outward speed v for unit time grows the radius by v.
  design = sphere(r, 0.5);
  design->extractBoundary(0.0);
  // The velocity field reaches one voxel beyond the boundary points, so a
  // step of one voxel inwards is the most the field carries.
  for (const double v : {1.0, 0.5, -0.5}) {
    auto grown = sphere(r, 0.5);
    grown->extractBoundary(0.0);
    grown->m_velocities.assign(grown->m_points.size(), v);
    auto velocity = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
    velocity->setTransform(grown->m_grid->transform().copy());
    grown->advectLevelSetParallel(velocity, 1.0);
    const double expected = 4.0 / 3.0 * kPi * std::pow(r + v, 3);
    EXPECT_NEAR(grown->calculateVolume(), expected, 0.03 * expected) << "v = " << v;
    EXPECT_GT(velocity->activeVoxelCount(), 0u);
  }
}

TEST(FunctionalRepresentationTest, AdvectionWithoutOrWithZeroVelocitiesKeepsTheSurface) {
  auto design = sphere(4.0, 0.5);
  const double v0 = design->calculateVolume();
  auto velocity = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
  velocity->setTransform(design->m_grid->transform().copy());
  design->advectLevelSetParallel(velocity, 1.0);
  EXPECT_EQ(velocity->activeVoxelCount(), 0u);
  EXPECT_NEAR(design->calculateVolume(), v0, 1e-3 * v0);

  design->extractBoundary(0.0);
  design->m_velocities.assign(design->m_points.size(), 0.0);
  auto zero = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
  zero->setTransform(design->m_grid->transform().copy());
  design->advectLevelSetParallel(zero, 1.0);
  EXPECT_NEAR(design->calculateVolume(), v0, 1e-3 * v0);

  // Velocities that belong to another boundary are refused, not read past the points.
  design->m_velocities.assign(design->m_points.size() + 5, 1.0);
  auto other = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
  other->setTransform(design->m_grid->transform().copy());
  EXPECT_THAT(
      thrownText<std::invalid_argument>([&] { design->advectLevelSetParallel(other, 1.0); }),
      ::testing::HasSubstr("do not match the boundary points"));
}

TEST(FunctionalRepresentationTest, OnePointSpreadsItsSpeedAlongTheNormals) {
  auto design = sphere(4.0, 0.5);
  // A point on the +x pole: its 27 voxels lie where the normal is close to +x.
  design->m_points = {{4.0f, 0.0f, 0.0f}};
  design->m_velocities = {0.3};
  auto velocity = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
  velocity->setTransform(design->m_grid->transform().copy());
  design->advectLevelSetParallel(velocity, 0.0);
  ASSERT_EQ(velocity->activeVoxelCount(), 27u);
  for (auto it = velocity->cbeginValueOn(); it; ++it) {
    EXPECT_NEAR(it->length(), 0.3, 1e-9);
    const openvdb::Vec3d world = velocity->indexToWorld(it.getCoord());
    EXPECT_GT(it->dot(world.unitSafe()), 0.3 * 0.95);
  }
}

TEST(FunctionalRepresentationTest, SmoothingWithoutABoundaryIsRefused) {
  auto design = sphere(3.0, 0.5);
  EXPECT_THAT(thrownText<std::runtime_error>([&] { design->smooth(); }),
              ::testing::HasSubstr("boundary area is zero"));
}

TEST(FunctionalRepresentationTest, QuadAreasAndTheirTriangles) {
  // Two unit squares sharing the edge 1-2, then a quad with two coincident
  // corners and one collapsed to a line.
  const std::vector<FRep::Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}};
  const std::vector<FRep::Quad> quads = {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 6, 5}, {6, 7, 7, 6}};
  auto design = handBoundary(points, quads);

  const std::vector<double> expected = {0.25, 0.5, 0.5, 0.25, 0.25, 0.25, 0.0, 0.0};
  ASSERT_EQ(design->m_point_areas.size(), expected.size());
  // The third quad: triangle (4, 6, 6) is degenerate, (6, 5, 4) has area 0.5.
  std::vector<double> with_third = expected;
  for (const auto c : quads[2]) with_third[c] += 0.25 * 0.5;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(design->m_point_areas[i], with_third[i]) << "point " << i;
  EXPECT_DOUBLE_EQ(design->m_area, 2.5);
  EXPECT_DOUBLE_EQ(design->calculateQuadArea(0, 1, 2, 3), 1.0);
  EXPECT_TRUE(design->isDegenTriangle(4, 6, 6));
  EXPECT_FALSE(design->isDegenTriangle(0, 1, 2));

  const Zantic::MeshModel mesh = design->toMeshModel();
  EXPECT_EQ(mesh.vertexCount(), points.size());
  const std::vector<std::array<size_t, 3>> triangles = {
      {0, 3, 2}, {2, 1, 0}, {1, 2, 5}, {5, 4, 1}, {4, 5, 6}};
  ASSERT_EQ(mesh.facetCount(), triangles.size());
  for (std::size_t f = 0; f < triangles.size(); ++f) EXPECT_EQ(mesh.facet(f), triangles[f]);
}

class FunctionalRepresentationFiles : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("zantic_frep_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(FunctionalRepresentationFiles, PlyWithQuadsAndWithTriangles) {
  const std::vector<FRep::Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  auto design = handBoundary(points, {{0, 1, 2, 3}, {1, 4, 4, 1}});

  const std::string triangles_path = (m_dir / "tri.ply").string();
  design->writePLY(triangles_path, false);
  const auto tri = ply::PlyDocument::read(triangles_path);
  EXPECT_EQ(tri.getVertexPositions().size(), points.size());
  const std::vector<std::vector<std::size_t>> tri_faces = {{0, 3, 2}, {2, 1, 0}};
  EXPECT_EQ(tri.getFaceIndices(), tri_faces);
  EXPECT_EQ(design->m_quads.size(), 2u); // the triangle form keeps the quads

  const std::string quads_path = (m_dir / "quad.ply").string();
  design->writePLY(quads_path, true);
  const auto quad = ply::PlyDocument::read(quads_path);
  const std::vector<std::vector<std::size_t>> quad_faces = {{0, 3, 2, 1}};
  EXPECT_EQ(quad.getFaceIndices(), quad_faces);
  EXPECT_EQ(design->m_quads.size(), 1u); // the collapsed quad is gone for good
  EXPECT_EQ(quad.getVertexPositions()[2], (std::array<double, 3>{1.0, 1.0, 0.0}));

  EXPECT_THROW(design->writePLY((m_dir / "missing" / "x.ply").string(), false), std::runtime_error);
}

TEST(FunctionalRepresentationTest, SamplingCsgAndSharedModels) {
  auto design = sphere(3.0, 0.5);
  EXPECT_TRUE(design->sampleFieldValues({}).empty());
  // On a voxel centre the sample is the voxel's value; at the centre it is -r.
  const auto values = design->sampleFieldValues({{0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}});
  const auto accessor = design->m_grid->getConstAccessor();
  EXPECT_DOUBLE_EQ(values[1], accessor.getValue(openvdb::Coord(6, 0, 0)));
  EXPECT_NEAR(values[1], 0.0, 0.05);
  EXPECT_LT(values[0], 0.0);

  auto other = sphere(3.0, 0.5, 4.0f);
  const auto other_grid = other->deepCopy();
  const auto before = other_grid->activeVoxelCount();
  const double single = design->calculateVolume();
  design->csgUnion(other_grid);
  EXPECT_EQ(other_grid->activeVoxelCount(), before);
  // Two spheres of radius 3 whose centres are 4 apart: twice the volume minus
  // the lens of two caps of height 1.
  const double lens = 2.0 * kPi * 1.0 * 1.0 * (3.0 * 3.0 - 1.0) / 3.0;
  EXPECT_NEAR(design->calculateVolume(), 2.0 * single - lens, 0.02 * single);
  design->csgIntersection(other_grid);
  EXPECT_NEAR(design->calculateVolume(), single, 0.02 * single);

  // A level-set design's model shares the grid, so later changes show through.
  auto shared = sphere(3.0, 0.5);
  const auto model = shared->toModel();
  ASSERT_EQ(model->type(), Zantic::GeometryType::VDB);
  const double v_before = model->volume();
  shared->extractBoundary(0.0);
  shared->m_velocities.assign(shared->m_points.size(), 1.0);
  auto velocity = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
  velocity->setTransform(shared->m_grid->transform().copy());
  shared->advectLevelSetParallel(velocity, 1.0);
  EXPECT_GT(dynamic_cast<const Zantic::VDBModel&>(*model).model().grid()->activeVoxelCount(), 0u);
  EXPECT_GT(shared->calculateVolume(), 1.5 * v_before);
  EXPECT_EQ(dynamic_cast<const Zantic::VDBModel&>(*model).model().grid(), shared->m_grid);

  // A mesh design's model is the boundary's triangle mesh.
  auto cube = FRep::fromModel(boxMesh({0, 0, 0}, {4, 4, 4}), 0.5, 6.0f);
  cube->extractBoundary(0.0);
  const auto mesh_model = cube->toModel();
  ASSERT_EQ(mesh_model->type(), Zantic::GeometryType::Mesh);
  EXPECT_EQ(dynamic_cast<const Zantic::MeshModel&>(*mesh_model).vertexCount(),
            cube->m_points.size());
  EXPECT_NEAR(mesh_model->volume(), 64.0, 1.0);
}

TEST(FunctionalRepresentationTest, FixedRegionsAroundConditionSurfaces) {
  const double h = 0.5;
  auto design = FRep::fromModel(boxMesh({0, 0, 0}, {10, 10, 10}), h, 6.0f);
  const auto make_fixed = [&] {
    auto grid = openvdb::createLevelSet<openvdb::DoubleGrid>(h, 6.0);
    return grid;
  };
  // The bottom face as a support: a layer about t h thick inside the design.
  auto support = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  support->boundary = std::make_shared<Zantic::MeshModel>(square(0.0, 10.0, 0.0));
  const double t = 4.0;
  auto fixed = make_fixed();
  design->attachFixedSurfaces(fixed, {}, {support}, t, true);
  const double layer = FRep(fixed).calculateVolume();
  EXPECT_NEAR(layer, 10.0 * 10.0 * t * h, 0.25 * 10.0 * 10.0 * t * h);
  EXPECT_NEAR(design->calculateVolume(), 1000.0, 10.0); // the design is unchanged

  // A surface well outside the design adds nothing.
  auto far = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  far->boundary = std::make_shared<Zantic::MeshModel>(square(0.0, 10.0, -10.0));
  auto none = make_fixed();
  design->attachFixedSurfaces(none, {}, {far}, t, true);
  EXPECT_NEAR(FRep(none).calculateVolume(), 0.0, 1e-6);

  // A neighbouring part counts only with the interface flag.
  auto steel = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  steel->youngs_modulus = 1.0;
  steel->poisson_ratio = 0.3;
  QuietLog quiet;
  const std::vector<Zantic::MaterialDomain> neighbours = {
      Zantic::MaterialDomain(boxMesh({0, 0, 10}, {10, 10, 14}), steel)};
  auto without = make_fixed();
  design->attachFixedSurfaces(without, neighbours, {}, t, false);
  EXPECT_NEAR(FRep(without).calculateVolume(), 0.0, 1e-6);
  auto with = make_fixed();
  design->attachFixedSurfaces(with, neighbours, {}, t, true);
  EXPECT_NEAR(FRep(with).calculateVolume(), 10.0 * 10.0 * t * h, 0.25 * 10.0 * 10.0 * t * h);
}

TEST(FunctionalRepresentationTest, UnsupportedGeometryKindsAreRefused) {
  QuietLog quiet;
  Zantic::VoxelModel voxels({0.0, 0.0, 0.0}, 1.0);
  voxels.addScalarVoxel({0, 0, 0}, 1.0);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { FRep::fromModel(voxels, 0.5, 6.0f); }),
            "Geometry type not supported.");
  Zantic::LineModel line;
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { FRep::fromModel(line, 0.5, 6.0f); }),
            "Geometry type not supported.");
}

} // namespace
