// Restraints in conflict: overlapping surfaces with different values are
// refused naming both; equal values, surfaces meeting only at an edge and
// restraints of different load cases are not.
#include "queries/RestraintConflicts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FatalText.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

namespace {

using ::testing::HasSubstr;
using Zantic::PhysicsType;

// Passed as the cell size to each check. It is also the gap between the two surfaces of the "faces
// a cell apart" case, so changing it moves that case as well.
constexpr double kCell = 0.05;

// The rectangle x = x0, y in [0, 0.1], z in [z0, z1], facing -x.
std::shared_ptr<Zantic::MeshModel> face(const std::string& id, double x0 = 0.0, double z0 = 0.0,
                                        double z1 = 0.1) {
  PolyMesh mesh;
  mesh.addVertex({x0, 0.0, z0});
  mesh.addVertex({x0, 0.1, z0});
  mesh.addVertex({x0, 0.1, z1});
  mesh.addVertex({x0, 0.0, z1});
  // The winding sets the side: for facet 0, 2, 1 the edge vectors (0, 0.1, z1 - z0) and (0, 0.1,
  // 0) have a cross product along -x. The sliding cases need this normal along x, because it
  // decides which displacement component u.n refers to.
  mesh.addFacet(0, 2, 1);
  mesh.addFacet(0, 3, 2);
  auto model = std::make_shared<Zantic::MeshModel>(std::move(mesh));
  // The refusal text quotes this id, so the fragments expected in the table must repeat it
  // exactly.
  model->instance_id = id;
  return model;
}

// The face y = 0, x in [0, 1], z in [0, 0.1]: it meets face() at its edge x = 0.
std::shared_ptr<Zantic::MeshModel> side(const std::string& id) {
  PolyMesh mesh;
  mesh.addVertex({0.0, 0.0, 0.0});
  mesh.addVertex({1.0, 0.0, 0.0});
  mesh.addVertex({1.0, 0.0, 0.1});
  mesh.addVertex({0.0, 0.0, 0.1});
  // Wound to face -y. With the default face() it shares only the segment x = 0, y = 0, z in [0,
  // 0.1], which has no area.
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(std::move(mesh));
  model->instance_id = id;
  return model;
}

// Without a value the restraint stands for full fixity, which the elasticity message prints as u =
// 0. The thermal cases pass a temperature instead.
std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>
fixed(std::shared_ptr<Zantic::MeshModel> surface, std::optional<double> value = std::nullopt) {
  auto c = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  c->boundary = std::move(surface);
  c->value = value;
  return c;
}

// A component left at nullopt is not prescribed, which differs from prescribing 0.0. That is why
// u_x on one surface and u_y on another can share a face without conflict.
std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>
vector(std::shared_ptr<Zantic::MeshModel> surface, std::optional<double> x,
       std::optional<double> y = std::nullopt, std::optional<double> z = std::nullopt) {
  auto c = std::make_shared<Zantic::FixedVectorDescriptor>();
  c->boundary = std::move(surface);
  c->x_value = x;
  c->y_value = y;
  c->z_value = z;
  return c;
}

// Carries no value of its own; the message prints it as u.n = 0. On face() that concerns u_x
// alone, so a prescribed u_x of 0.001 contradicts it while a prescribed u_y does not.
std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>
sliding(std::shared_ptr<Zantic::MeshModel> surface) {
  auto c = std::make_shared<Zantic::SlidingBoundaryDescriptor>();
  c->boundary = std::move(surface);
  return c;
}

// Changes the descriptor in place and returns the same pointer, replacing its list of load cases
// with the single id. Each table row builds its own descriptors, so no other case is affected.
std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>
inCase(std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor> c, int id) {
  c->load_case_ids = std::vector<int>{id};
  return c;
}

TEST(RestraintConflicts, OverlapWithDifferentValuesIsRefusedNamingBoth) {
  struct Case {
    std::string label;
    PhysicsType physics;
    Zantic::BoundaryConditionList conditions;
    std::vector<std::string> named; // empty: accepted
  };
  // The first overlap is the whole face, 0.1 x 0.1 = 0.01. The strips share z from 0.04 to 0.06,
  // and the patch is 0.005 tall, a tenth of a cell, so an overlap much thinner than the cell must
  // still be found. The load case row uses the same values as the first row, so only the ids keep
  // it from being refused.
  const std::vector<Case> cases = {
      {"fixed and u_x on one face",
       PhysicsType::LinearElasticity,
       {fixed(face("root")), vector(face("pull"), 1e-3)},
       {"boundary condition 0 (fixed, instance_id \"root\") (u = 0) and boundary condition 1 "
        "(fixed_vector, instance_id \"pull\") (u_x = 0.001) overlap on about 0.01 of surface"}},
      {"+u_x and -u_x",
       PhysicsType::LinearElasticity,
       {vector(face("a"), 1e-3), vector(face("b"), -1e-3)},
       {"(u_x = 0.001) and", "(u_x = -0.001) overlap"}},
      {"temperatures on half-overlapping strips",
       PhysicsType::StaticThermal,
       {fixed(face("low", 0.0, 0.0, 0.06), 100.0), fixed(face("high", 0.0, 0.04, 0.1), 0.0)},
       {"(value 100) and", "(value 0) overlap"}},
      {"a small patch inside a large face",
       PhysicsType::StaticThermal,
       {fixed(face("big"), 10.0), fixed(face("patch", 0.0, 0.04, 0.045), 20.0)},
       {"instance_id \"big\") (value 10) and", "instance_id \"patch\") (value 20)"}},
      {"sliding against a normal displacement",
       PhysicsType::LinearElasticity,
       {sliding(face("slide")), vector(face("push"), 1e-3, 0.0, 0.0)},
       {"(sliding, instance_id \"slide\") (u.n = 0)"}},
      {"equal values", PhysicsType::LinearElasticity, {fixed(face("a")), fixed(face("b"))}, {}},
      {"equal temperatures",
       PhysicsType::StaticThermal,
       {fixed(face("a"), 100.0), fixed(face("b"), 100.0)},
       {}},
      {"different components",
       PhysicsType::LinearElasticity,
       {vector(face("a"), 1e-3), vector(face("b"), std::nullopt, 2e-3)},
       {}},
      {"sliding against a tangential displacement",
       PhysicsType::LinearElasticity,
       {sliding(face("slide")), vector(face("shift"), std::nullopt, 1e-3)},
       {}},
      {"faces meeting at an edge",
       PhysicsType::LinearElasticity,
       {fixed(face("root")), vector(side("side"), 1e-3)},
       {}},
      {"faces a cell apart",
       PhysicsType::StaticThermal,
       {fixed(face("a"), 100.0), fixed(face("b", kCell), 0.0)},
       {}},
      {"different load cases",
       PhysicsType::LinearElasticity,
       {inCase(fixed(face("a")), 0), inCase(vector(face("b"), 1e-3), 1)},
       {}},
  };
  for (const auto& c : cases) {
    // Accepted cases have no message to inspect, so they skip the text checks below.
    if (c.named.empty()) {
      EXPECT_NO_THROW(Zantic::checkRestraintConflicts(c.conditions, c.physics, kCell)) << c.label;
      continue;
    }
    const std::string text = thrownText<std::invalid_argument>(
        [&] { Zantic::checkRestraintConflicts(c.conditions, c.physics, kCell); });
    EXPECT_THAT(text, HasSubstr("Restraints prescribe different values on the same surface: "))
        << c.label;
    // Fragments are matched one by one, so a row can pin both restraints without fixing the text
    // between them. The label tells which row failed, since the loop carries on after a mismatch.
    for (const auto& part : c.named) EXPECT_THAT(text, HasSubstr(part)) << c.label;
  }
}

} // namespace
