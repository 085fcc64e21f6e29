// Queries of the multi-point-constraint scenario on a bar in uniaxial
// tension: load resultants, the reaction per restraint boundary (balancing
// the applied force, each boundary once, names recorded once), and the
// probing path giving the same uniaxial stress as the native one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vtkFieldData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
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

} // namespace
