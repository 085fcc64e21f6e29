// Queries of the multi-point-constraint scenario on a bar in uniaxial
// tension: load resultants, the reaction per restraint boundary (balancing
// the applied force, each boundary once, names recorded once), and the
// probing path giving the same uniaxial stress as the native one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <vtkFieldData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/PartFixtures.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace {

using Eigen::Vector3d;

using bcfixtures::on;

std::shared_ptr<Zantic::MeshModel> face(const Vector3d& corner, const Vector3d& a,
                                        const Vector3d& b, const std::string& id) {
  return bcfixtures::rectangle(corner, a, b, id);
}

constexpr double L = 1.0, W = 0.2, p = 1e6;

std::shared_ptr<Zantic::MPCLinearElasticScenario> bar(bool native) {
  auto d = queryfixtures::elastic(0.1, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.use_native_sampling = native;
  auto pull = on<Zantic::VectorForceDescriptor>(face({L, 0, 0}, {0, W, 0}, {0, 0, W}, "end"));
  pull->direction = {1, 0, 0};
  pull->magnitude = p * W * W;
  d->boundary_conditions = {
      on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0")),
      on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0")),
      on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0")), pull};
  auto qi = buildQueryInterface(
      std::move(d), {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "bar")});
  return std::make_shared<Zantic::MPCLinearElasticScenario>(qi);
}

Zantic::QueryResult points(const std::vector<Vector3d>& xs) {
  Zantic::MeshModel model;
  for (const Vector3d& x : xs) model.addVertex({x.x(), x.y(), x.z()});
  return Zantic::QueryResult(Zantic::MaterialDomain(model, queryfixtures::steel()));
}

TEST(MPCLinearElasticSampling, LoadResultantsAndReactionsPerBoundary) {
  const auto s = bar(true);
  Zantic::QueryResult result = points({{0.5, 0.1, 0.1}});
  const auto applied =
      s->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::TotalAppliedForce), result);
  ASSERT_EQ(applied.n_tuples(), 1u);
  EXPECT_NEAR(applied.get(0, 0), p * W * W, 1e-6 * p * W * W);
  EXPECT_EQ(s->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::TotalAppliedMoment), result)
                .n_tuples(),
            3u);

  const Zantic::GlobalQuery perBoundary(Zantic::GlobalQueryType::ReactionForce);
  const auto first = s->sample(perBoundary, result);
  const auto second = s->sample(perBoundary, result);
  EXPECT_EQ(first.raw_data(), second.raw_data());
  ASSERT_EQ(first.dimension(), 3u);
  // The x reactions of all boundaries balance the pull; a shared edge cell
  // never counts its reaction twice.
  double rx = 0.0;
  for (std::size_t i = 0; i < first.n_tuples(); ++i) rx += first.get(i, 0);
  EXPECT_NEAR(rx, -p * W * W, 0.01 * p * W * W);
  vtkFieldData* data = s->grids().front()->GetFieldData();
  int named = 0;
  for (int a = 0; a < data->GetNumberOfArrays(); ++a)
    named += data->GetAbstractArray(a)->GetName() == std::string("boundary_id");
  EXPECT_EQ(named, 1);
  auto* ids = vtkStringArray::SafeDownCast(data->GetAbstractArray("boundary_id"));
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(std::size_t(ids->GetNumberOfValues()), first.n_tuples());
  EXPECT_EQ(ids->GetValue(0), "x0");
}

TEST(MPCLinearElasticSampling, ProbingAndNativeSamplingAgreeOnUniaxialStress) {
  for (bool native : {true, false}) {
    SCOPED_TRACE(testing::Message() << "native " << native);
    const auto s = bar(native);
    Zantic::QueryResult result = points({{0.5, 0.1, 0.1}, {0.25, 0.05, 0.15}});
    const auto stress = s->sample(Zantic::FieldQuery(Zantic::FieldType::Stress, false), result);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(stress.get(i, 0), p, 0.01 * p);
    const auto vm = s->sample(Zantic::FieldQuery(Zantic::FieldType::VonMisesStress, false), result);
    EXPECT_NEAR(vm.get(0, 0), p, 0.01 * p);
  }
}

// One octant of the hollow sphere a <= r <= b: the inner and outer patches
// from the subdivided octant triangle pushed onto the spheres, and the three
// quarter annuli in the coordinate planes.
struct SphereOctant {
  PolyMesh mesh;
  std::shared_ptr<Zantic::MeshModel> inner;
};

SphereOctant sphereOctant(double a, double b, int n) {
  auto onSphere = [n](int i, int j, double r) {
    const Vector3d q(double(n - i - j), double(i), double(j));
    return Vector3d(r * q / q.norm());
  };
  partfixtures::MeshBuilder all, inner;
  for (int pass = 0; pass < 2; ++pass) {
    const double r = pass == 0 ? a : b;
    const double out = pass == 0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; i + j < n; ++j) {
        const Vector3d p = onSphere(i, j, r), q = onSphere(i + 1, j, r), s = onSphere(i, j + 1, r);
        all.triangle(p, q, s, out * p);
        if (pass == 0) inner.triangle(p, q, s, out * p);
        if (i + j + 1 < n) {
          const Vector3d t = onSphere(i + 1, j + 1, r);
          all.triangle(q, t, s, out * t);
          if (pass == 0) inner.triangle(q, t, s, out * t);
        }
      }
  }
  // The octant's edges: j = 0 lies in z = 0, i = 0 in y = 0, i + j = n in x = 0.
  for (int k = 0; k < n; ++k) {
    all.quad(onSphere(k, 0, a), onSphere(k + 1, 0, a), onSphere(k + 1, 0, b), onSphere(k, 0, b),
             {0, 0, -1});
    all.quad(onSphere(0, k, a), onSphere(0, k + 1, a), onSphere(0, k + 1, b), onSphere(0, k, b),
             {0, -1, 0});
    all.quad(onSphere(k, n - k, a), onSphere(k + 1, n - k - 1, a), onSphere(k + 1, n - k - 1, b),
             onSphere(k, n - k, b), {-1, 0, 0});
  }
  return {all.mesh(), partfixtures::model(inner, "inside")};
}

// Lamé's thick sphere under internal pressure, sampled natively on both
// surfaces: the radial and hoop stresses along directions through cut cells
// of every kind, the body diagonal among them. Cut cells holding a sliver of
// material (fractions down to 0.005 here) once made the system near-singular
// and put outliers of -7 % (hoop) and -31 % (radial) on the outer surface;
// with quadratic bases at six cells through the wall every point is now
// within 2 %.
TEST(MPCLinearElasticSampling, HollowSphereSurfaceStressFollowsLame) {
  constexpr double a = 0.5, b = 1.0, pin = 1e6;
  constexpr double h = 0.08;
  const SphereOctant octant = sphereOctant(a, b, 48);
  auto d = queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.use_native_sampling = true;
  d->metadata.basis_order = 2;
  auto pressure = on<Zantic::PressureForceDescriptor>(octant.inner);
  pressure->magnitude = pin;
  d->boundary_conditions = {
      on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, 2 * b, 0}, {0, 0, 2 * b}, "x0")),
      on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, 0, 2 * b}, {2 * b, 0, 0}, "y0")),
      on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {2 * b, 0, 0}, {0, 2 * b, 0}, "z0")),
      pressure};
  auto qi = buildQueryInterface(std::move(d), {queryfixtures::domain(octant.mesh, "shell")});
  const auto s = std::make_shared<Zantic::MPCLinearElasticScenario>(qi);

  const double A = pin * a * a * a / (b * b * b - a * a * a), B = A * b * b * b;
  const std::vector<Vector3d> directions = {
      Vector3d(1, 1, 1).normalized(), Vector3d(1, 0.3, 0.2).normalized(),
      Vector3d(0.2, 1, 0.5).normalized(), Vector3d(0.4, 0.4, 1).normalized(),
      Vector3d(1, 1, 0.1).normalized()};
  std::vector<Vector3d> xs;
  for (const double r : {a, b})
    for (const Vector3d& n : directions) xs.push_back(r * n);
  double worst = 0.0;
  Zantic::QueryResult result = points(xs);
  const auto stress = s->sample(Zantic::FieldQuery(Zantic::FieldType::Stress, false), result);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    const double r = xs[k].norm();
    const Vector3d n = xs[k] / r;
    const double rr = A - B / (r * r * r), tt = A + B / (2 * r * r * r);
    Eigen::Matrix3d S;
    S << stress.get(k, 0), stress.get(k, 5), stress.get(k, 4), stress.get(k, 5), stress.get(k, 1),
        stress.get(k, 3), stress.get(k, 4), stress.get(k, 3), stress.get(k, 2);
    // Hoop stress: the mean of the tangential diagonal, trace less radial.
    const double radial = n.dot(S * n), hoop = 0.5 * (S.trace() - radial);
    const double eHoop = (hoop - tt) / tt, eRadial = (radial - rr) / tt;
    std::printf("h %.3f r %.2f n (%.2f %.2f %.2f) hoop %+.4f%% radial %+.4f%% (of hoop)\n", h, r,
                n.x(), n.y(), n.z(), 100 * eHoop, 100 * eRadial);
    worst = std::max({worst, std::abs(eHoop), std::abs(eRadial)});
  }
  EXPECT_LT(worst, 0.025);
}

} // namespace
