// The simulator base's debugging files: the result grids under the version
// tag, and the restraint and load surfaces as PLY files read back and
// compared with the descriptor's boundaries; the refusals before solve and
// for a boundary condition of no known type.
#include "Simulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "FatalText.h"
#include "QuietLog.h"
#include "ScratchDirTest.h"
#include "StressSimulator.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "queries/QueryFixtures.h"

namespace {

using Eigen::Vector3d;
using testing::HasSubstr;

// A quad on the plane x = const, as two triangles.
std::shared_ptr<Zantic::MeshModel> face(double x, double z0, double z1) {
  PolyMesh mesh({{x, 0, z0}, {x, 0.1, z0}, {x, 0.1, z1}, {x, 0, z1}});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  return std::make_shared<Zantic::MeshModel>(mesh);
}

// Vertices and facets of a mesh, in order.
struct Geometry {
  std::vector<Vector3d> vertices;
  std::vector<std::array<size_t, 3>> facets;
};

Geometry geometryOf(const PolyMesh& mesh) {
  Geometry g{mesh.vertices(), {}};
  for (const auto& f : mesh.facets()) g.facets.push_back(f.vertices);
  return g;
}

// The meshes one after the other, facet indices renumbered.
Geometry concatenated(const std::vector<const Zantic::MeshModel*>& models) {
  Geometry g;
  for (const auto* model : models) {
    const size_t offset = g.vertices.size();
    const Geometry part = geometryOf(model->model());
    g.vertices.insert(g.vertices.end(), part.vertices.begin(), part.vertices.end());
    for (auto f : part.facets) g.facets.push_back({f[0] + offset, f[1] + offset, f[2] + offset});
  }
  return g;
}

void expectSameGeometry(const Geometry& read, const Geometry& expected) {
  ASSERT_EQ(read.vertices.size(), expected.vertices.size());
  for (size_t i = 0; i < read.vertices.size(); ++i)
    EXPECT_LT((read.vertices[i] - expected.vertices[i]).norm(), 1e-12) << "vertex " << i;
  EXPECT_EQ(read.facets, expected.facets);
}

struct SimulatorDebugData : ScratchDirTest {
  SimulatorDebugData() : ScratchDirTest("zantic_debug_data_") {}

  Zantic::LinearElasticScenarioDescriptor d;
  std::vector<Zantic::MaterialDomain> assembly;
  std::shared_ptr<Zantic::FixedBoundaryDescriptor> root, lower;
  std::shared_ptr<Zantic::PressureForceDescriptor> pressure;

  // A bar 1 x 0.1 x 0.1 held at two patches of its root face and pressed at
  // its tip.
  void SetUp() override {
    ScratchDirTest::SetUp();
    d.materials["steel"] = queryfixtures::steel();
    root = std::make_shared<Zantic::FixedBoundaryDescriptor>();
    root->boundary = face(0.0, 0.05, 0.1);
    lower = std::make_shared<Zantic::FixedBoundaryDescriptor>();
    lower->boundary = face(0.0, 0.0, 0.05);
    pressure = std::make_shared<Zantic::PressureForceDescriptor>();
    pressure->boundary = face(1.0, 0.0, 0.1);
    pressure->magnitude = 1e5;
    d.boundary_conditions = {root, lower, pressure};
    d.metadata.cell_size = 0.1;
    d.metadata.basis_order = 1;
    assembly = {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1)), "bar")};
  }
};

TEST_F(SimulatorDebugData, WritesTheResultsAndTheRestraintAndLoadSurfaces) {
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  // The implicit pressure has no surface to show and is left out.
  auto implicit = std::make_shared<Zantic::ImplicitSurfacePressureDescriptor>();
  d.boundary_conditions.push_back(implicit);
  sim.writeDebugData(m_dir.string());

  EXPECT_TRUE(std::filesystem::is_regular_file(path("debug_zantic_mesh_2_0_4.vtu")));
  const PolyMesh restraints(path("debug_restraint_surfaces_2_0_4.ply"));
  const PolyMesh loads(path("debug_load_surfaces_2_0_4.ply"));
  expectSameGeometry(geometryOf(restraints),
                     concatenated({root->boundary.get(), lower->boundary.get()}));
  expectSameGeometry(geometryOf(loads), concatenated({pressure->boundary.get()}));
}

TEST_F(SimulatorDebugData, AnEmptySetOfSurfacesIsWrittenToo) {
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  d.boundary_conditions = {root};
  sim.writeDebugData(m_dir.string());
  EXPECT_EQ(PolyMesh(path("debug_restraint_surfaces_2_0_4.ply")).facetCount(), 2u);
  const PolyMesh loads(path("debug_load_surfaces_2_0_4.ply"));
  EXPECT_EQ(loads.vertexCount(), 0u);
  EXPECT_EQ(loads.facetCount(), 0u);
}

TEST_F(SimulatorDebugData, Refusals) {
  QuietLog quiet;
  Zantic::StressSimulator sim(assembly, d);
  EXPECT_THAT(fatalText([&] { sim.writeDebugData(m_dir.string()); }),
              HasSubstr("solve() must be called before writeDebugData"));
  EXPECT_FALSE(std::filesystem::exists(path("debug_load_surfaces_2_0_4.ply")));

  sim.solve();
  struct Stranger : Zantic::FixedBoundaryDescriptor {
    Zantic::BoundaryConditionType type() const override {
      return static_cast<Zantic::BoundaryConditionType>(15);
    }
  };
  d.boundary_conditions.push_back(std::make_shared<Stranger>());
  EXPECT_EQ(fatalText([&] { sim.writeDebugData(m_dir.string()); }),
            "ABORT: Unknown Boundary Condition Type");
}

} // namespace
