// Remote loads as facet vector loads: the 6x6 solution against the dense
// saddle-point system it replaces, resultant force and moment, uniform and
// linearly varying tractions on a flat plate (the beam formula P/A + M c/I),
// and the surfaces that cannot carry a remote load.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "FatalText.h"
#include "boundary_conditions/RemoteLoadConverter.h"
#include "geometry/PolyMesh.h"
#include "interface/Models.h"
#include "utils/FatalError.h"

namespace {

using namespace Zantic;
using Eigen::Vector3d;

Eigen::Matrix3d crossMatrix(const Vector3d& r) {
  Eigen::Matrix3d m;
  m << 0, -r.z(), r.y(), r.z(), 0, -r.x(), -r.y(), r.x(), 0;
  return m;
}

// The full (3n + 6)-square system: facet blocks I / a_i, the two constraint
// block rows and their transposes, solved by LU with partial pivoting.
std::vector<Vector3d> denseFacetForces(const std::vector<Vector3d>& arms,
                                       const std::vector<double>& areas, const Vector3d& force,
                                       const Vector3d& moment) {
  const int n = static_cast<int>(arms.size());
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(3 * n + 6, 3 * n + 6);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(3 * n + 6);
  for (int i = 0; i < n; ++i) {
    k.block<3, 3>(3 * i, 3 * i) = Eigen::Matrix3d::Identity() / areas[i];
    k.block<3, 3>(3 * n, 3 * i) = Eigen::Matrix3d::Identity();
    k.block<3, 3>(3 * n + 3, 3 * i) = crossMatrix(arms[i]);
    k.block<3, 3>(3 * i, 3 * n) = Eigen::Matrix3d::Identity();
    k.block<3, 3>(3 * i, 3 * n + 3) = crossMatrix(arms[i]).transpose();
  }
  b.segment<3>(3 * n) = force;
  b.segment<3>(3 * n + 3) = moment;
  const Eigen::VectorXd x = k.partialPivLu().solve(b);
  std::vector<Vector3d> forces(n);
  for (int i = 0; i < n; ++i) forces[i] = x.segment<3>(3 * i);
  return forces;
}

struct RandomSurface {
  std::vector<Vector3d> arms;
  std::vector<double> areas;
};

RandomSurface randomSurface(int n, unsigned seed, double length = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0), area(0.1, 2.0);
  RandomSurface s;
  for (int i = 0; i < n; ++i) {
    s.arms.emplace_back(length * coordinate(rng), length * coordinate(rng),
                        length * coordinate(rng));
    s.areas.push_back(length * length * area(rng));
  }
  return s;
}

TEST(RemoteLoadFacetForces, AgreeWithTheDenseSaddlePointSystem) {
  const Vector3d force(3, -1, 7), moment(-2, 5, 0.5);
  for (int n : {3, 7, 25}) {
    SCOPED_TRACE(n);
    const RandomSurface s = randomSurface(n, 17u + n);
    const auto forces = remote_load::facetForces(s.arms, s.areas, force, moment);
    ASSERT_TRUE(forces);
    const std::vector<Vector3d> dense = denseFacetForces(s.arms, s.areas, force, moment);
    double largest = 0.0;
    for (const Vector3d& f : dense) largest = std::max(largest, f.norm());
    for (int i = 0; i < n; ++i)
      EXPECT_LT(((*forces)[i] - dense[i]).norm(), 1e-10 * largest) << "facet " << i;
  }
}

TEST(RemoteLoadFacetForces, MeetTheResultantsAtAnyScale) {
  // A surface of millimetre size in metres must not look degenerate.
  for (double length : {1e-3, 1.0, 1e3}) {
    SCOPED_TRACE(length);
    const RandomSurface s = randomSurface(400, 5u, length);
    const Vector3d force(10, 20, -30), moment = Vector3d(1, -4, 2) * length;
    const auto forces = remote_load::facetForces(s.arms, s.areas, force, moment);
    ASSERT_TRUE(forces);
    Vector3d sum = Vector3d::Zero(), torque = Vector3d::Zero();
    for (std::size_t i = 0; i < s.arms.size(); ++i) {
      sum += (*forces)[i];
      torque += s.arms[i].cross((*forces)[i]);
    }
    EXPECT_LT((sum - force).norm(), 1e-9 * force.norm());
    EXPECT_LT((torque - moment).norm(), 1e-9 * moment.norm());
  }
}

TEST(RemoteLoadFacetForces, DependentConstraintsHaveNoSolution) {
  const Vector3d e(1, 2, -1), origin(0.3, -0.2, 0.1);
  struct Case {
    std::string name;
    std::vector<Vector3d> arms;
  };
  const std::vector<Case> cases = {
      {"no facets", {}},
      {"one facet", {Vector3d(0.5, 0, 0)}},
      {"coincident centroids", {origin, origin, origin}},
      {"collinear centroids", {origin, origin + 0.5 * e, origin - 2.0 * e, origin + 3.0 * e}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> areas(c.arms.size(), 1.0);
    EXPECT_FALSE(remote_load::facetForces(c.arms, areas, Vector3d(0, 0, 1), Vector3d(1, 0, 0)));
  }
}

Vector3d toVector(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

// A square of side 2 centred at the origin in the plane z = 0.
std::shared_ptr<MeshModel> square() {
  auto mesh = std::make_shared<MeshModel>();
  mesh->addVertex({-1, -1, 0});
  mesh->addVertex({1, -1, 0});
  mesh->addVertex({1, 1, 0});
  mesh->addVertex({-1, 1, 0});
  mesh->addFacet(0, 1, 2);
  mesh->addFacet(0, 2, 3);
  return mesh;
}

std::shared_ptr<FlexibleRemoteLoadDescriptor> loadOn(std::shared_ptr<MeshModel> surface,
                                                     std::array<double, 3> point) {
  auto load = std::make_shared<FlexibleRemoteLoadDescriptor>();
  load->boundary = std::move(surface);
  load->direction = {0, 0, 1};
  load->force = 100;
  load->remote_point = point;
  return load;
}

struct FacetLoad {
  Vector3d centroid, force;
  double area;
};

std::vector<FacetLoad> facetLoads(const std::vector<VectorForceDescriptor>& loads) {
  std::vector<FacetLoad> out;
  for (const VectorForceDescriptor& load : loads) {
    const PolyMesh& mesh = load.boundary->model();
    out.push_back(
        {mesh.facetCentroid(0), load.magnitude * toVector(load.direction), mesh.facetArea(0)});
  }
  return out;
}

TEST(RemoteLoadConversion, ForceAtTheCentroidOfAPlateGivesUniformTraction) {
  const auto loads = convertRemoteLoadToVectorLoads(loadOn(square(), {0, 0, 0}));
  ASSERT_GT(loads.size(), 2u);
  const double area = 4.0;
  for (const FacetLoad& f : facetLoads(loads))
    EXPECT_LT((f.force / f.area - Vector3d(0, 0, 100 / area)).norm(), 1e-9);
}

// The same square tiled by 10 x 10 cells, each a fan of four triangles about
// its centre: fine enough to need no refinement and mirror-symmetric in x
// and y, so that bending about y does not couple into bending about x.
std::shared_ptr<MeshModel> symmetricPlate() {
  auto mesh = std::make_shared<MeshModel>();
  const int cells = 10;
  const double h = 2.0 / cells;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      const double x = -1 + i * h, y = -1 + j * h;
      const std::size_t a = mesh->addVertex({x, y, 0}), b = mesh->addVertex({x + h, y, 0}),
                        c = mesh->addVertex({x + h, y + h, 0}), d = mesh->addVertex({x, y + h, 0}),
                        m = mesh->addVertex({x + h / 2, y + h / 2, 0});
      mesh->addFacet(m, a, b);
      mesh->addFacet(m, b, c);
      mesh->addFacet(m, c, d);
      mesh->addFacet(m, d, a);
    }
  return mesh;
}

TEST(RemoteLoadConversion, OffsetForceFollowsTheBeamFormula) {
  // P along z at (d, 0, 0): moment M = P d about -y, traction P/A + M x / I.
  const double d = 0.3, force = 100, area = 4.0;
  const auto facets =
      facetLoads(convertRemoteLoadToVectorLoads(loadOn(symmetricPlate(), {d, 0, 0})));
  ASSERT_EQ(facets.size(), 400u);
  double inertia = 0.0; // over the facet centroids, as the facet loads see it
  for (const FacetLoad& f : facets) inertia += f.area * f.centroid.x() * f.centroid.x();
  // Close to the plate's own second moment s^4 / 12.
  EXPECT_NEAR(inertia, 16.0 / 12.0, 0.01 * 16.0 / 12.0);
  double extreme = 0.0;
  for (const FacetLoad& f : facets) {
    const double expected = force / area + force * d * f.centroid.x() / inertia;
    EXPECT_NEAR(f.force.z() / f.area, expected, 1e-9 * force);
    EXPECT_NEAR(f.force.x(), 0.0, 1e-9);
    EXPECT_NEAR(f.force.y(), 0.0, 1e-9);
    extreme = std::max(extreme, f.force.z() / f.area);
  }
  // The extreme fibre (c = 1) of the continuous plate, to the tiling.
  EXPECT_NEAR(extreme, force / area + force * d * 1.0 / (16.0 / 12.0), 0.05 * force / area);
}

TEST(RemoteLoadConversion, FacetLoadsHaveTheResultantForceAndMomentOfACurvedSurface) {
  // An open tent over the unit square with its apex at (0.5, 0.5, 1).
  auto tent = std::make_shared<MeshModel>();
  for (const auto& p : std::vector<std::array<double, 3>>{
           {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}})
    tent->addVertex(p);
  tent->addFacet(0, 1, 4);
  tent->addFacet(1, 2, 4);
  tent->addFacet(2, 3, 4);
  tent->addFacet(3, 0, 4);
  // The four faces are congruent, so the area-weighted centroid is the mean
  // of their centroids: (0.5, 0.5, 1/3).
  const Vector3d centroid(0.5, 0.5, 1.0 / 3.0);

  auto load = loadOn(tent, {1, 2, 3});
  load->direction = {1, 1, 0}; // normalised before use
  load->force = 20;
  load->axis = {0, 0, 2};
  load->moment = 5;
  load->units = UnitSystemType::FootPoundSecond;
  load->load_case_id = 3;
  load->load_case_ids = std::vector<int>{1, 2};
  const std::size_t source_facets = tent->facetCount();

  const auto loads = convertRemoteLoadToVectorLoads(load);
  const Vector3d force = 20 * Vector3d(1, 1, 0).normalized();
  const Vector3d moment = (Vector3d(1, 2, 3) - centroid).cross(force) + Vector3d(0, 0, 5);
  Vector3d sum = Vector3d::Zero(), torque = Vector3d::Zero();
  for (const FacetLoad& f : facetLoads(loads)) {
    sum += f.force;
    torque += (f.centroid - centroid).cross(f.force);
  }
  EXPECT_LT((sum - force).norm(), 1e-9 * force.norm());
  EXPECT_LT((torque - moment).norm(), 1e-9 * moment.norm());

  // Each load owns a one-facet surface and keeps the source's units and load
  // cases; the source surface is left as it was.
  for (const VectorForceDescriptor& l : loads) {
    EXPECT_EQ(l.boundary->vertexCount(), 3u);
    EXPECT_EQ(l.boundary->facetCount(), 1u);
    EXPECT_NE(l.boundary, load->boundary);
    EXPECT_EQ(l.units, UnitSystemType::FootPoundSecond);
    EXPECT_EQ(l.load_case_id, 3);
    EXPECT_EQ(l.load_case_ids, (std::vector<int>{1, 2}));
    EXPECT_NEAR(toVector(l.direction).norm(), 1.0, 1e-12);
  }
  for (std::size_t i = 1; i < loads.size(); ++i)
    EXPECT_NE(loads[i].boundary, loads[i - 1].boundary);
  EXPECT_EQ(tent->facetCount(), source_facets);
}

TEST(RemoteLoadConversion, NoForceAndNoMomentGiveZeroLoads) {
  auto load = loadOn(square(), {0, 0, 0});
  load->direction = {0, 0, 0};
  for (const VectorForceDescriptor& l : convertRemoteLoadToVectorLoads(load)) {
    EXPECT_EQ(l.magnitude, 0.0);
    EXPECT_EQ(l.direction, (std::array<double, 3>{0, 0, 0}));
  }
}

TEST(RemoteLoadConversion, SurfacesThatCannotCarryTheLoadAreErrorsNamingIt) {
  // Small triangles centred on the z axis, stacked along it: their
  // centroids are collinear and too small to be refined.
  auto stack = std::make_shared<MeshModel>();
  for (int level = 0; level <= 10; ++level) {
    const double z = level, r = 0.05;
    const std::size_t a = stack->addVertex({r, 0, z});
    const std::size_t b = stack->addVertex({-r / 2, r * std::sqrt(3.0) / 2, z});
    const std::size_t c = stack->addVertex({-r / 2, -r * std::sqrt(3.0) / 2, z});
    stack->addFacet(a, b, c);
  }
  auto with_sliver = square();
  with_sliver->addVertex({3, -1, 0}); // on the line through vertices 0 and 1
  with_sliver->addFacet(0, 1, 4);

  struct Case {
    std::string name;
    std::shared_ptr<AbstractBoundaryConditionDescriptor> condition;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no facets", loadOn(std::make_shared<MeshModel>(), {0, 0, 0}), "no facets"},
      {"no surface", loadOn(nullptr, {0, 0, 0}), "no facets"},
      {"zero-area facet", loadOn(with_sliver, {0, 0, 0}), "zero area"},
      {"collinear centroids", loadOn(stack, {0, 0, 0}), "one straight line"},
      {"not a remote load", std::make_shared<PressureForceDescriptor>(),
       "not a flexible remote load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message =
        fatalText([&] { convertRemoteLoadToVectorLoads(c.condition, "boundary_conditions[4]"); });
    EXPECT_NE(message.find("boundary_conditions[4]"), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

} // namespace
