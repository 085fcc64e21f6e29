// Compliance and design sensitivities of the multi-point-constraint linear
// elastic scenario: the compliance of a bar in tension against F^2 L / (E A)
// and f^T u, the compliance sensitivity of a penalised voxel cantilever
// against central differences of re-solved compliances, the adjoint part of
// the maximum-stress sensitivity against central differences of the stress
// norm, and the refusals (rebuilt scenario, unstressed part, quadratic basis).
#include "FatalText.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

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
#include "utils/VectorArray.h"

namespace {

using bcfixtures::on;
using bcfixtures::rectangle;
using Eigen::Vector3d;
using Zantic::MPCLinearElasticScenario;

constexpr double E = 2e11;

std::shared_ptr<Zantic::VectorForceDescriptor> force(std::shared_ptr<Zantic::MeshModel> boundary,
                                                     const Vector3d& direction, double magnitude) {
  auto f = on<Zantic::VectorForceDescriptor>(std::move(boundary));
  f->direction = {direction.x(), direction.y(), direction.z()};
  f->magnitude = magnitude;
  return f;
}

std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> descriptor(double h, int order) {
  auto d = queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = order;
  d->metadata.solver_override = Zantic::SolverType::Eigen_SparseLU;
  return d;
}

std::shared_ptr<Zantic::PenalizedMaterialDescriptor> penalized(double p) {
  auto m = std::make_shared<Zantic::PenalizedMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = E;
  m->poisson_ratio = 0.3;
  m->penalty = p;
  return m;
}

// A bar [0, 1] x [0, 0.2]^2 pulled along x by F on x = 1, sliding on the
// three symmetry planes: uniaxial stress, compliance F^2 L / (E A).
std::shared_ptr<QueryInterface> tensionBarQuery(double F) {
  const double L = 1.0, W = 0.2;
  auto d = descriptor(0.1, 1);
  d->boundary_conditions = {
      on<Zantic::SlidingBoundaryDescriptor>(rectangle({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0")),
      on<Zantic::SlidingBoundaryDescriptor>(rectangle({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0")),
      on<Zantic::SlidingBoundaryDescriptor>(rectangle({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0")),
      force(rectangle({L, 0, 0}, {0, W, 0}, {0, 0, W}, "end"), {1, 0, 0}, F)};
  const std::vector<Zantic::MaterialDomain> assembly = {
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "bar")};
  return buildQueryInterface(std::move(d), assembly);
}

std::shared_ptr<MPCLinearElasticScenario> tensionBar(double F) {
  return std::make_shared<MPCLinearElasticScenario>(tensionBarQuery(F));
}

// A voxel cantilever 0.8 x 0.2 x 0.2 of penalised steel (voxels of 0.1, all
// of density 1 unless `changed` says otherwise), x = 0 fixed, 1000 N in -z
// on x = 0.8.
struct VoxelCantilever {
  static constexpr short nx = 8, ny = 2, nz = 2;
  static constexpr double s = 0.1;
  double base = 1.0; // density of every voxel but the changed one
  Zantic::VoxelModel model(std::size_t changed = 0, double rho = 1.0) const {
    Zantic::VoxelModel m({0.0, 0.0, 0.0}, s);
    std::size_t i = 0;
    for (short x = 0; x < nx; ++x)
      for (short y = 0; y < ny; ++y)
        for (short z = 0; z < nz; ++z, ++i) m.addScalarVoxel({x, y, z}, i == changed ? rho : base);
    m.instance_id = "voxels";
    return m;
  }
  std::shared_ptr<MPCLinearElasticScenario> solve(std::size_t changed = 0) const {
    return solve(changed, base);
  }
  std::shared_ptr<MPCLinearElasticScenario> solve(std::size_t changed, double rho) const {
    const double L = nx * s, W = ny * s;
    auto d = descriptor(0.1, 1);
    d->boundary_conditions = {
        on<Zantic::FixedBoundaryDescriptor>(rectangle({0, 0, 0}, {0, W, 0}, {0, 0, W}, "root")),
        force(rectangle({L, 0, 0}, {0, W, 0}, {0, 0, W}, "tip"), {0, 0, -1}, 1000.0)};
    return std::make_shared<MPCLinearElasticScenario>(buildQueryInterface(
        std::move(d), {Zantic::MaterialDomain(model(changed, rho), penalized(3.0))}));
  }
  Zantic::MaterialDomain design() const {
    return Zantic::MaterialDomain(model(0, base), penalized(3.0));
  }
};

TEST(MPCLinearElasticCompliance, BarInTensionIsFTimesTheEndDisplacement) {
  const double F = 4e4; // 1 MPa over 0.04 m^2
  const auto s = tensionBar(F);
  const double closed = F * F * 1.0 / (E * 0.04);
  EXPECT_NEAR(s->compliance(), closed, 5e-3 * closed);
  // u^T K u is f^T u at the solution, without a factor one half.
  EXPECT_NEAR(s->compliance(), s->load().dot(s->solution()), 1e-8 * closed);

  Zantic::QueryResult result(
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.2, 0.2)), "bar"));
  const Zantic::VectorArray answer =
      s->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::Compliance), result);
  ASSERT_EQ(answer.n_tuples(), 1u);
  EXPECT_DOUBLE_EQ(answer.get(0, 0), s->compliance());
}

TEST(MPCLinearElasticCompliance, ARebuiltScenarioRefusesComplianceAndSensitivities) {
  const auto solved = tensionBar(4e4);
  const MPCLinearElasticScenario rebuilt(tensionBarQuery(4e4), solved->grids());
  const Zantic::MaterialDomain design = solved->queryInterface().assembly().front();
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { rebuilt.compliance(); }, [&] { rebuilt.complianceSensitivity(design); },
           [&] { rebuilt.maxStressSensitivity(design); }})
    EXPECT_THAT(fatalText(call), testing::HasSubstr("rebuilt from stored result grids"));
}

TEST(MPCLinearElasticCompliance, VoxelSensitivityMatchesCentralDifferences) {
  // Full and partial density: below 1 the cells' stiffness is rho^p E0.
  for (double density : {1.0, 0.6}) {
    SCOPED_TRACE(testing::Message() << "density " << density);
    VoxelCantilever beam;
    beam.base = density;
    const auto base = beam.solve();
    const Eigen::VectorXd dc = base->complianceSensitivity(beam.design());
    ASSERT_EQ(dc.size(), beam.nx * beam.ny * beam.nz);
    const double delta = 1e-2 * density;
    // Voxels off the root (voxel i sits at x index i / 4): the restraint
    // penalty scales with the stiffness of its cells, so a root voxel's
    // difference would also measure the change of the penalty.
    for (std::size_t i : {5u, 13u, 18u, 31u}) {
      SCOPED_TRACE(testing::Message() << "voxel " << i);
      const double up = beam.solve(i, density + delta)->compliance();
      const double down = beam.solve(i, density - delta)->compliance();
      const double fd = (up - down) / (2 * delta);
      EXPECT_LT(dc[Eigen::Index(i)], 0.0); // more material, less compliance
      EXPECT_NEAR(dc[Eigen::Index(i)], fd, 0.02 * std::abs(fd));
    }
    // The stiffness term with v = u is never positive.
    EXPECT_LE(dc.maxCoeff(), 0.0);
  }
}

TEST(MPCLinearElasticCompliance, FacetsOutsideTheCellsHaveNoSensitivity) {
  const auto s = tensionBar(4e4);
  PolyMesh far({Vector3d(5, 5, 5), Vector3d(6, 5, 5), Vector3d(5, 6, 5)});
  far.addFacet(0, 1, 2);
  const Eigen::VectorXd dc = s->complianceSensitivity(
      Zantic::MaterialDomain(Zantic::MeshModel(far), queryfixtures::steel()));
  ASSERT_EQ(dc.size(), 1);
  EXPECT_EQ(dc[0], 0.0);
}

TEST(MPCLinearElasticStressSensitivity, AdjointPartIsTheDerivativeOfTheStressNormThroughU) {
  const VoxelCantilever beam;
  const auto base = beam.solve();
  testing::internal::CaptureStderr();
  Zantic::SolutionStats stats;
  const auto [explicitPart, adjointPart] = base->maxStressSensitivityParts(beam.design(), &stats);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::HasSubstr("p_norm_of_stress:        "));
  EXPECT_LT(stats.error, 1e-8);
  ASSERT_EQ(adjointPart.size(), beam.nx * beam.ny * beam.nz);
  ASSERT_EQ(explicitPart.size(), adjointPart.size());
  // The stress norm of the perturbed designs' displacements, measured with
  // the base design's materials: the change that reaches J through u alone.
  const double delta = 1e-2;
  for (std::size_t i : {5u, 13u, 18u, 31u}) {
    SCOPED_TRACE(testing::Message() << "voxel " << i);
    const double up = base->stressNorm(beam.solve(i, 1.0 + delta)->solution());
    const double down = base->stressNorm(beam.solve(i, 1.0 - delta)->solution());
    const double fd = (up - down) / (2 * delta);
    EXPECT_NEAR(adjointPart[Eigen::Index(i)], fd, 0.05 * std::abs(fd));
  }
  const Eigen::VectorXd total = base->maxStressSensitivity(beam.design());
  EXPECT_TRUE(total.isApprox(explicitPart + adjointPart, 1e-12));
}

TEST(MPCLinearElasticStressSensitivity, AnAdjointSolveShortOfItsToleranceIsWarnedAndReturned) {
  const VoxelCantilever beam;
  auto d = descriptor(0.1, 1);
  d->metadata.solver_override = Zantic::SolverType::AMGCL_cg;
  d->metadata.tolerance = 1e-12;
  // As many iterations as unknowns: far short of 1e-12, yet the static solve
  // stays within the residual that is still accepted as a solution.
  d->metadata.max_iterations_multiplier = 1.0;
  d->boundary_conditions = {
      on<Zantic::FixedBoundaryDescriptor>(rectangle({0, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "root")),
      force(rectangle({0.8, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "tip"), {0, 0, -1}, 1000.0)};
  const auto s = std::make_shared<MPCLinearElasticScenario>(
      buildQueryInterface(std::move(d), {Zantic::MaterialDomain(beam.model(), penalized(3.0))}));
  Zantic::SolutionStats stats;
  testing::internal::CaptureStderr();
  const Eigen::VectorXd values = s->maxStressSensitivity(beam.design(), &stats);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GT(stats.error, 1e-6);
  EXPECT_THAT(log, testing::HasSubstr("Adjoint solve did not converge"));
  EXPECT_EQ(values.size(), beam.nx * beam.ny * beam.nz);
  EXPECT_TRUE(values.allFinite());
}

TEST(MPCLinearElasticStressSensitivity, RefusesAnUnstressedPartAndAQuadraticBasis) {
  const VoxelCantilever beam;
  {
    // No load: u = 0, the aggregate is zero and its 12-norm has no derivative.
    auto d = descriptor(0.1, 1);
    d->boundary_conditions = {on<Zantic::FixedBoundaryDescriptor>(
        rectangle({0, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "root"))};
    const auto s = std::make_shared<MPCLinearElasticScenario>(
        buildQueryInterface(std::move(d), {Zantic::MaterialDomain(beam.model(), penalized(3.0))}));
    EXPECT_THAT(fatalText([&] { s->maxStressSensitivity(beam.design()); }),
                testing::HasSubstr("stress aggregate is 0"));
  }
  {
    auto d = descriptor(0.2, 2);
    d->boundary_conditions = {
        on<Zantic::FixedBoundaryDescriptor>(rectangle({0, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "root")),
        force(rectangle({0.8, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}, "tip"), {0, 0, -1}, 1000.0)};
    const auto s = std::make_shared<MPCLinearElasticScenario>(
        buildQueryInterface(std::move(d), {Zantic::MaterialDomain(beam.model(), penalized(3.0))}));
    EXPECT_EQ(fatalText([&] { s->maxStressSensitivity(beam.design()); }),
              "ABORT: Stress minimization not implemented for quadratic shape fxns.");
  }
}

} // namespace
