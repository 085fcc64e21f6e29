// Tests of BoundaryContact through the query interface: a boundary on the
// part's surface passes, one a fifth of a cell off or touching only at a
// corner is refused by name, for each kind of part that measures its
// surface (mesh, level set, voxels); and the same answer at any thread count.
#include "queries/BoundaryContact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <omp.h>
#include <openvdb/openvdb.h>

#include "FatalText.h"
#include "geometry/PolyMesh.h"
#include "geometry/VDBRepresentation.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "interface/VDBModel.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"

namespace {

using testing::HasSubstr;
using namespace queryfixtures;

// The square [y0, y1] x [z0, z1] in the plane x.
std::shared_ptr<Zantic::MeshModel> square(double x, double y0, double y1, double z0, double z1,
                                          const std::string& id) {
  PolyMesh mesh(std::vector<vec3>{{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  model->instance_id = id;
  return model;
}

std::unique_ptr<Zantic::LinearElasticScenarioDescriptor>
heldAt(const std::shared_ptr<Zantic::MeshModel>& boundary) {
  auto d = elastic(0.25, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = boundary;
  d->boundary_conditions = {fixed};
  return d;
}

// The unit cube [0, 1]^3 as each kind of part.
Zantic::MaterialDomain cubeAs(const std::string& kind) {
  if (kind == "mesh") return domain(box({0, 0, 0}, {1, 1, 1}), "cube");
  if (kind == "voxels") {
    Zantic::VoxelModel voxels(std::array<double, 3>{0.0, 0.0, 0.0}, 0.125);
    for (short i = 0; i < 8; ++i)
      for (short j = 0; j < 8; ++j)
        for (short k = 0; k < 8; ++k) voxels.addScalarVoxel({i, j, k}, 1.0);
    voxels.instance_id = "cube";
    return Zantic::MaterialDomain(voxels, steel());
  }
  openvdb::initialize();
  Zantic::VDBModel level_set(std::make_shared<VDBRepresentation>(box({0, 0, 0}, {1, 1, 1})));
  level_set.instance_id = "cube";
  return Zantic::MaterialDomain(level_set, steel());
}

class BoundaryContactKinds : public testing::TestWithParam<const char*> {};

TEST_P(BoundaryContactKinds, OnTheSurfacePassesOffItOrAtACornerIsRefused) {
  const std::string kind = GetParam();
  // The whole face, and a part of it: both on the surface.
  EXPECT_NO_THROW(
      QueryInterface(heldAt(square(0.0, 0, 1, 0, 1, "face")), {cubeAs(kind)}, true, false))
      << kind;
  EXPECT_NO_THROW(
      QueryInterface(heldAt(square(1.0, 0.2, 0.6, 0.3, 0.9, "patch")), {cubeAs(kind)}, true, false))
      << kind;
  // Two fifths of a cell inside the part: within its cells, but not on it.
  const std::string off = fatalText([&] {
    QueryInterface(heldAt(square(0.1, 0.3, 0.7, 0.3, 0.7, "off")), {cubeAs(kind)}, true, false);
  });
  EXPECT_THAT(off, HasSubstr("boundary condition 0 (fixed, instance_id \"off\") does not lie on "
                             "the part's surface: none of its area lies within 0.025 (0.1 of "
                             "the cell size 0.25) of it"))
      << kind;
  const std::string corner = fatalText([&] {
    QueryInterface(heldAt(square(0.0, -0.5, 0.0, -0.5, 0.0, "corner")), {cubeAs(kind)}, true,
                   false);
  });
  EXPECT_THAT(corner, HasSubstr("boundary condition 0 (fixed, instance_id \"corner\") touches "
                                "the part only at points or along edges"))
      << kind;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoundaryContactKinds, testing::Values("mesh", "voxels", "vdb"));

TEST(BoundaryContact, SumsAreTheSameAtAnyThreadCount) {
  // A boundary half on the cube's face, half beyond it in its plane.
  QueryInterface qi(heldAt(square(0.0, 0, 1, 0, 1, "face")), {cubeAs("mesh")}, true, false);
  const auto& queries = qi.domainQueries();
  const PolyMesh half = square(0.0, 0.5, 1.5, 0.0, 1.0, "half")->model();
  const int threads = omp_get_max_threads();
  BoundaryContact one, many;
  omp_set_num_threads(1);
  one = BoundaryContact::measure(half, queries, 0.025, 0.0625);
  omp_set_num_threads(std::max(threads, 3));
  many = BoundaryContact::measure(half, queries, 0.025, 0.0625);
  omp_set_num_threads(threads);
  // The half on the face and a band of the tolerance beyond its edge.
  EXPECT_NEAR(one.on_area, 0.5 + 0.025, 0.005);
  EXPECT_EQ(one.off_area, 0.0); // beside the cube in its plane, not off it
  EXPECT_EQ(one.on_area, many.on_area);
  EXPECT_EQ(one.area, many.area);
}

} // namespace
