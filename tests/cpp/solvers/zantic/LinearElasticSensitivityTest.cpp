// Compliance and design sensitivities of the solution-structure linear
// elastic scenario: its compliance is half f^T u and half the
// multi-point-constraint scenario's on the same cantilever, its compliance
// sensitivity of a penalised voxel cantilever matches central differences,
// the adjoint part of its maximum-stress sensitivity matches central
// differences of the stress norm, and the refusals (rebuilt scenario,
// unstressed part).
#include "FatalText.h"
#include "solvers/zantic/LinearElasticScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/VectorArray.h"

namespace {

using bcfixtures::on;
using bcfixtures::rectangle;
using Eigen::Vector3d;
using Zantic::LinearElasticScenario;

std::shared_ptr<Zantic::VectorForceDescriptor> force(std::shared_ptr<Zantic::MeshModel> boundary,
                                                     const Vector3d& direction, double magnitude) {
  auto f = on<Zantic::VectorForceDescriptor>(std::move(boundary));
  f->direction = {direction.x(), direction.y(), direction.z()};
  f->magnitude = magnitude;
  return f;
}

std::shared_ptr<Zantic::PenalizedMaterialDescriptor> penalized(double p) {
  // One modulus and Poisson's ratio for all voxels; between the models of these tests only a
  // voxel's density differs.
  auto m = std::make_shared<Zantic::PenalizedMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = 2e11;
  m->poisson_ratio = 0.3;
  m->penalty = p;
  return m;
}

// A cantilever 0.8 x 0.2 x 0.2 fixed on x = 0 with `load` N in -z on x = 0.8.
std::unique_ptr<Zantic::LinearElasticScenarioDescriptor>
cantilever(Zantic::IntegratorType type, double load = 1000.0, int order = 1) {
  auto d = queryfixtures::elastic(0.1, std::nullopt, type);
  d->metadata.basis_order = order;
  // A direct solver keeps iteration error out of the finite differences. A relative error of 1e-6
  // in one compliance would be divided by 2 * delta = 0.02 and grow to 5e-5.
  d->metadata.solver_override = Zantic::SolverType::Eigen_SparseLU;
  d->boundary_conditions = {
      on<Zantic::FixedBoundaryDescriptor>(rectangle({0, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "root"))};
  // A load of exactly 0 leaves the force condition out altogether, which gives the unstressed part
  // used by the refusal test.
  if (load != 0.0)
    d->boundary_conditions.push_back(
        force(rectangle({0.8, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "tip"), {0, 0, -1}, load));
  return d;
}

// The same cantilever as penalised voxels of 0.1, all of density 1 except
// voxel `changed`.
Zantic::VoxelModel voxels(std::size_t changed = 0, double rho = 1.0) {
  Zantic::VoxelModel m({0.0, 0.0, 0.0}, 0.1);
  std::size_t i = 0;
  // Voxels are numbered with z fastest, i = 4x + 2y + z, so voxel 13 is (3, 0, 1) and voxel 31 is
  // (7, 1, 1). The sensitivity vectors are read with the same index, so this loop order must stay.
  // The 8 x 2 x 2 voxels of 0.1 fill the 0.8 x 0.2 x 0.2 beam.
  for (short x = 0; x < 8; ++x)
    for (short y = 0; y < 2; ++y)
      for (short z = 0; z < 2; ++z, ++i) m.addScalarVoxel({x, y, z}, i == changed ? rho : 1.0);
  m.instance_id = "voxels";
  return m;
}

// Each call builds and solves a new scenario, so every central difference below costs two full
// solves. The default arguments give the uniform design.
std::shared_ptr<LinearElasticScenario> solveVoxels(std::size_t changed = 0, double rho = 1.0,
                                                   double load = 1000.0) {
  return std::make_shared<LinearElasticScenario>(
      buildQueryInterface(cantilever(Zantic::IntegratorType::ZanticLinearElasticity, load),
                          {Zantic::MaterialDomain(voxels(changed, rho), penalized(3.0))}));
}

// The unperturbed design, equal to what solveVoxels() solves by default. The sensitivities are
// taken at this point, so the two must be kept the same.
Zantic::MaterialDomain design() { return Zantic::MaterialDomain(voxels(), penalized(3.0)); }

TEST(LinearElasticCompliance, IsHalfTheLoadWorkAndHalfThePenaltyScenarios) {
  const std::vector<Zantic::MaterialDomain> assembly = {
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(0.8, 0.2, 0.2)), "beam")};
  const LinearElasticScenario s(buildQueryInterface(
      cantilever(Zantic::IntegratorType::ZanticLinearElasticity, 1000.0, 2), assembly));
  const Zantic::MPCLinearElasticScenario mpc(buildQueryInterface(
      cantilever(Zantic::IntegratorType::MPCLinearElasticity, 1000.0, 2), assembly));
  const double c = s.compliance();
  EXPECT_NEAR(c, 0.5 * s.load().dot(s.solution()), 1e-8 * c);
  // The factor 0.5 joins two conventions: the penalty scenario reports f^T u, this one half of it.
  // The 3 percent leaves room for the different ways of holding the root.
  EXPECT_NEAR(c, 0.5 * mpc.compliance(), 0.03 * c);
  // Half of P times Timoshenko's tip deflection P L^3 / (3 E I) + P L / (k G A).
  const double E = 2e11, G = E / 2.6, I = std::pow(0.2, 4) / 12, A = 0.04, L = 0.8;
  // Bending gives 512 / 8e7 = 6.4e-6 m and shear 800 / 2.564e9 = 3.1e-7 m, together 6.71e-6 m.
  // Half the load times this is a compliance of about 3.36e-3 J.
  const double tip = 1000.0 * L * L * L / (3 * E * I) + 1000.0 * L / (5.0 / 6.0 * G * A);
  EXPECT_NEAR(c, 0.5 * 1000.0 * tip, 0.05 * c);

  Zantic::QueryResult result(assembly);
  // The same number must come out of the general query route, as a single tuple.
  const Zantic::VectorArray answer =
      s.sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::Compliance), result);
  ASSERT_EQ(answer.n_tuples(), 1u);
  EXPECT_DOUBLE_EQ(answer.get(0, 0), c);
}

TEST(LinearElasticCompliance, VoxelSensitivityMatchesCentralDifferences) {
  const auto base = solveVoxels();
  const Eigen::VectorXd dc = base->complianceSensitivity(design());
  ASSERT_EQ(dc.size(), 32);
  // The error of a central difference falls with delta squared while round-off grows with 1 /
  // delta; 1e-2 lies between the two. The upper model has density 1.01, slightly above full
  // material.
  const double delta = 1e-2;
  for (std::size_t i : {0u, 5u, 13u, 18u, 31u}) {
    SCOPED_TRACE(testing::Message() << "voxel " << i);
    const double fd =
        (solveVoxels(i, 1 + delta)->compliance() - solveVoxels(i, 1 - delta)->compliance()) /
        (2 * delta);
    // Under a fixed load, more material makes the beam stiffer, so the compliance must fall with
    // each density.
    EXPECT_LT(dc[Eigen::Index(i)], 0.0);
    EXPECT_NEAR(dc[Eigen::Index(i)], fd, 0.02 * std::abs(fd));
  }
}

TEST(LinearElasticStressSensitivity, AdjointPartIsTheDerivativeOfTheStressNormThroughU) {
  const auto base = solveVoxels();
  Zantic::SolutionStats stats;
  const auto [explicitPart, adjointPart] = base->maxStressSensitivityParts(design(), &stats);
  // The adjoint solve reports through stats. Its error must be small, or the comparison below
  // would measure the solver and not the derivative.
  EXPECT_LT(stats.error, 1e-8);
  ASSERT_EQ(adjointPart.size(), 32);
  const double delta = 1e-2;
  for (std::size_t i : {0u, 5u, 13u, 31u}) {
    SCOPED_TRACE(testing::Message() << "voxel " << i);
    // Both norms are taken by the base scenario, so the densities in the stress law stay at 1 and
    // only the displacement changes. That isolates the adjoint part; calling stressNorm on the
    // perturbed scenarios would mix in the explicit part. The solution vectors fit because the
    // voxel geometry, and so the grid, is the same.
    const double fd = (base->stressNorm(solveVoxels(i, 1 + delta)->solution()) -
                       base->stressNorm(solveVoxels(i, 1 - delta)->solution())) /
                      (2 * delta);
    EXPECT_NEAR(adjointPart[Eigen::Index(i)], fd, 0.05 * std::abs(fd));
    // The explicit part is a stress (the 12-norm of the von Mises stress at
    // the voxel's points), never negative.
    EXPECT_GE(explicitPart[Eigen::Index(i)], 0.0);
  }
  // The public result must be the plain sum of the two parts.
  EXPECT_TRUE(base->maxStressSensitivity(design()).isApprox(explicitPart + adjointPart, 1e-12));
}

TEST(LinearElasticStressSensitivity, RefusesAnUnstressedPartAndARebuiltScenario) {
  // No load means zero displacement and zero stress, and a norm has no derivative at zero, so a
  // message is expected in place of numbers.
  const auto unloaded = solveVoxels(0, 1.0, 0.0);
  EXPECT_THAT(fatalText([&] { unloaded->maxStressSensitivity(design()); }),
              testing::HasSubstr("stress aggregate is 0"));
  const auto solved = solveVoxels();
  // The same problem as the solved one, but built from its result grids without a solve.
  const LinearElasticScenario rebuilt(
      buildQueryInterface(cantilever(Zantic::IntegratorType::ZanticLinearElasticity),
                          {Zantic::MaterialDomain(voxels(), penalized(3.0))}),
      solved->grids());
  // The calls run one at a time, so each of the three entry points has to refuse by itself.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { rebuilt.compliance(); }, [&] { rebuilt.complianceSensitivity(design()); },
           [&] { rebuilt.maxStressSensitivity(design()); }})
    EXPECT_THAT(fatalText(call), testing::HasSubstr("rebuilt from stored result grids"));
}

} // namespace
