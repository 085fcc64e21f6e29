// Inertial relief of the multi-point-constraint scenario on free bars: the
// stress of a bar accelerated by one end force falls linearly to zero at the
// loaded end's opposite, equal and opposite end forces give a uniform
// stress, the reduced loads are in equilibrium about the centroid, the
// solution has no rigid-body content, the report has five tables and no
// balance check; then the stabilisation choices, the skipped cases and a
// part without mass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "FatalText.h"
#include "bases/BasisCell.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/FatalError.h"

namespace {

using bcfixtures::on;
using Eigen::Vector3d;
using testing::HasSubstr;
using testing::Not;
using Zantic::MPCLinearElasticScenario;

constexpr double E = 2e11, nu = 0.3, rho = 7850.0;
constexpr double L = 1.0, W = 0.2;

std::shared_ptr<Zantic::VectorForceDescriptor> endForce(double x, const Vector3d& direction,
                                                        double magnitude) {
  auto f = on<Zantic::VectorForceDescriptor>(
      bcfixtures::rectangle({x, 0, 0}, {0, W, 0}, {0, 0, W}, x == 0.0 ? "x0" : "x1"));
  f->direction = {direction.x(), direction.y(), direction.z()};
  f->magnitude = magnitude;
  return f;
}

std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> freeBar(double h, int order) {
  auto d = queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = order;
  d->metadata.inertial_relief_on = true;
  return d;
}

std::vector<Zantic::MaterialDomain> bar(double density = rho) {
  auto steel = queryfixtures::steel();
  steel->density = density;
  return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "bar", steel)};
}

struct Solved {
  std::shared_ptr<MPCLinearElasticScenario> scenario;
  std::string log;
};

Solved solve(std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> d,
             const std::vector<Zantic::MaterialDomain>& assembly = bar()) {
  testing::internal::CaptureStderr();
  Solved s;
  try {
    s.scenario =
        std::make_shared<MPCLinearElasticScenario>(buildQueryInterface(std::move(d), assembly));
  } catch (...) {
    testing::internal::GetCapturedStderr();
    throw;
  }
  s.log = testing::internal::GetCapturedStderr();
  return s;
}

// sigma_xx at x from the coefficients of the cell holding it.
double sigmaXX(const MPCLinearElasticScenario& s, const Vector3d& x) {
  const BasisGrid& grid = s.basisGrid();
  std::vector<BasisFunction::LocalIndex> table;
  for (const auto& t : grid.localNodeTable())
    table.push_back({short(t[0]), short(t[1]), short(t[2])});
  for (std::size_t c = 0; c < grid.cellCount(); ++c) {
    const BasisCell& cell = grid.cell(c);
    const auto box = cell.bounds();
    if (((x.array() < box.min().array()) || (x.array() > box.max().array())).any()) continue;
    Eigen::Matrix<double, 4, Eigen::Dynamic> v(4, Eigen::Index(cell.size()));
    cell.evaluate(x, table, v);
    Eigen::Matrix3d G = Eigen::Matrix3d::Zero();
    for (std::size_t k = 0; k < cell.size(); ++k)
      G += s.solution().segment<3>(3 * Eigen::Index(cell.connectivity()[k])) *
           v.block<3, 1>(1, Eigen::Index(k)).transpose();
    const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
    return (lam + 2 * mu) * G(0, 0) + lam * (G(1, 1) + G(2, 2));
  }
  ADD_FAILURE() << "no cell holds " << x.transpose();
  return 0.0;
}

Vector3d node(const MPCLinearElasticScenario& s, Eigen::Index i) {
  const std::vector<double> p = s.basisGrid().pointData();
  return Vector3d(p[std::size_t(3 * i)], p[std::size_t(3 * i + 1)], p[std::size_t(3 * i + 2)]);
}

// Resultant force and moment about c of a nodal force vector.
std::pair<Vector3d, Vector3d> resultants(const MPCLinearElasticScenario& s,
                                         const Eigen::VectorXd& f, const Vector3d& c) {
  Vector3d F = Vector3d::Zero(), M = Vector3d::Zero();
  for (Eigen::Index i = 0; i < f.size() / 3; ++i) {
    F += f.segment<3>(3 * i);
    M += (node(s, i) - c).cross(Vector3d(f.segment<3>(3 * i)));
  }
  return {F, M};
}

const std::vector<std::string> kTables = {
    "Applied Load Matrix (No Pure Moments):", "Reaction Force Matrix (No Pure Moments):",
    "Inertial Forces Matrix (No Pure Moments):",
    "Inertial Relief Spring Force Matrix (No Pure Moments):",
    "Inertial Relief Residual (Applied \u2212 Inertial \u2212 Spring):"};

TEST(MPCInertialRelief, FreeBarUnderOneEndForce) {
  const double F = 1e4, A = W * W;
  auto d = freeBar(0.1, 2);
  d->boundary_conditions = {endForce(0.0, {-1, 0, 0}, F)};
  const Solved solved = solve(std::move(d));
  const MPCLinearElasticScenario& s = *solved.scenario;
  ASSERT_TRUE(s.inertialReliefApplied());

  // Mass and centroid of the bar; d'Alembert loads of a = F / m.
  const Eigen::VectorXd lumped = s.mass() * Eigen::VectorXd::Ones(s.mass().cols());
  const double mass = rho * L * A;
  EXPECT_NEAR(lumped.sum() / 3.0, mass, 1e-9 * mass);
  EXPECT_LT((s.reliefCentroid() - Vector3d(L / 2, W / 2, W / 2)).norm(), 1e-12);
  const auto [g, gm] = resultants(s, s.inertialForces(), s.reliefCentroid());
  EXPECT_LT((g - Vector3d(-F, 0, 0)).norm(), 1e-9 * F);
  EXPECT_LT(gm.norm(), 1e-9 * F * L);

  // The reduced load is in equilibrium about the centroid.
  const auto [f, m] = resultants(s, s.load(), s.reliefCentroid());
  EXPECT_LT(f.norm(), 1e-9 * F);
  EXPECT_LT(m.norm(), 1e-9 * F * L);

  // Pulled at x = 0 and dragged by its own inertia: sigma_xx = F / A (1 - x / L).
  for (double x : {0.15, 0.35, 0.5, 0.65, 0.85})
    for (const Vector3d& p : {Vector3d(x, 0.1, 0.1), Vector3d(x, 0.04, 0.17)}) {
      SCOPED_TRACE(testing::Message() << p.transpose());
      EXPECT_NEAR(sigmaXX(s, p), F / A * (1 - x / L), 0.02 * F / A);
    }

  // No rigid-body content is left: R^T M u = 0.
  const Eigen::VectorXd Mu = s.mass() * s.solution();
  const Eigen::VectorXd q = s.rigidBodyModes().transpose() * Mu;
  EXPECT_LT(q.norm(), 1e-10 * s.rigidBodyModes().norm() * Mu.norm());

  for (const std::string& title : kTables) EXPECT_THAT(solved.log, HasSubstr(title));
  EXPECT_THAT(solved.log, Not(HasSubstr("Global Load Balance Check")));
  EXPECT_THAT(solved.log, HasSubstr("Total applied force: [-10000      0      0]"));
  EXPECT_THAT(solved.log, HasSubstr("Inertial relief centroid: [0.5 0.1 0.1]"));
  EXPECT_THAT(solved.log, HasSubstr("Relative RB content after projection: "));
  EXPECT_THAT(solved.log, HasSubstr("Rigid body content BEFORE projection:"));
  // The inertial summary carries the whole d'Alembert force; the springs none of note.
  EXPECT_NEAR(s.inertialLoadMatrix()(0, 0), -F, 1e-9 * F);
  EXPECT_LT(s.springLoadMatrix().cwiseAbs().maxCoeff(), 1e-6 * F);
  EXPECT_LE(s.reliefForceRatio(), 1e-6);
}

// The free-body version of the bar in tension: no acceleration, sigma = F/A.
TEST(MPCInertialRelief, EqualAndOppositeEndForcesGiveUniformStress) {
  const double F = 1e4, A = W * W;
  auto d = freeBar(0.1, 2);
  d->boundary_conditions = {endForce(L, {1, 0, 0}, F), endForce(0.0, {-1, 0, 0}, F)};
  const Solved solved = solve(std::move(d));
  const MPCLinearElasticScenario& s = *solved.scenario;
  ASSERT_TRUE(s.inertialReliefApplied());
  EXPECT_LT(s.inertialForces().cwiseAbs().maxCoeff(), 1e-9 * F);
  for (double x : {0.15, 0.5, 0.85})
    EXPECT_NEAR(sigmaXX(s, Vector3d(x, 0.07, 0.12)), F / A, 0.01 * F / A);
}

// A transverse end force turns the bar as well: the d'Alembert loads carry
// the force and its moment about the centroid.
TEST(MPCInertialRelief, TransverseForceIsBalancedByTranslationAndRotation) {
  const double F = 100.0;
  auto d = freeBar(0.1, 1);
  d->boundary_conditions = {endForce(L, {0, 0, -1}, F)};
  const Solved solved = solve(std::move(d));
  const MPCLinearElasticScenario& s = *solved.scenario;
  const Vector3d moment = Vector3d(L / 2, 0, 0).cross(Vector3d(0, 0, -F));
  const auto [g, gm] = resultants(s, s.inertialForces(), s.reliefCentroid());
  EXPECT_LT((g - Vector3d(0, 0, -F)).norm(), 1e-9 * F);
  EXPECT_LT((gm - moment).norm(), 1e-9 * F * L);
  const auto [f, m] = resultants(s, s.load(), s.reliefCentroid());
  EXPECT_LT(f.norm(), 1e-9 * F);
  EXPECT_LT(m.norm(), 1e-9 * F * L);
  const Eigen::VectorXd q = s.rigidBodyModes().transpose() * (s.mass() * s.solution());
  EXPECT_LT(q.norm(), 1e-10 * s.rigidBodyModes().norm() * (s.mass() * s.solution()).norm());
}

// The single-precision rigid-body multigrid is swapped for the double one
// under relief; any other solver type comes from the factory.
TEST(MPCInertialRelief, RigidBodyMultigridRunsInDoublePrecision) {
  const double F = 1e4, A = W * W;
  for (auto type :
       {Zantic::SolverType::AMGCL_amg_rigid_body, Zantic::SolverType::MKL_PardisoLDLT}) {
    auto d = freeBar(0.1, 1);
    d->metadata.solver_override = type;
    d->boundary_conditions = {endForce(0.0, {-1, 0, 0}, F)};
    const Solved solved = solve(std::move(d));
    const bool multigrid = type == Zantic::SolverType::AMGCL_amg_rigid_body;
    EXPECT_EQ(solved.log.find("Inertial relief: using F64 preconditioner "
                              "(AMGCL_amg_rigid_body_f64) for numerical stability") !=
                  std::string::npos,
              multigrid);
    EXPECT_NEAR(sigmaXX(*solved.scenario, Vector3d(0.5, 0.1, 0.1)), F / A * 0.5, 0.03 * F / A);
  }
}

TEST(MPCInertialRelief, StabilisationEpsilon) {
  struct Case {
    const char* name;
    std::optional<double> epsilon, scale;
    double expectedScale; // of the largest diagonal coefficient; 0: absolute 1e-30
    double absolute;
  };
  const std::vector<Case> cases = {
      {"neither", std::nullopt, std::nullopt, 1e-12, 0.0},
      {"scale", std::nullopt, 1e-9, 1e-9, 0.0},
      {"epsilon wins", 1e-3, 1e-9, 0.0, 1e-3},
      {"zero epsilon", 0.0, std::nullopt, 0.0, 1e-30},
      {"negative epsilon", -5.0, std::nullopt, 0.0, 1e-30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = freeBar(0.25, 1);
    d->metadata.inertial_relief_epsilon = c.epsilon;
    d->metadata.inertial_relief_epsilon_scale = c.scale;
    d->boundary_conditions = {endForce(L, {1, 0, 0}, 1e4)};
    const Solved solved = solve(std::move(d));
    const MPCLinearElasticScenario& s = *solved.scenario;
    double largest = 0.0;
    for (Eigen::Index k = 0; k < s.stiffness().rows(); ++k)
      largest = std::max(largest, s.stiffness().coeff(k, k));
    const double expected = c.expectedScale > 0.0 ? c.expectedScale * largest : c.absolute;
    // K already holds eps M, which moves its diagonal by a few parts in 1e8.
    EXPECT_NEAR(s.reliefEpsilon(), expected, 1e-6 * expected);
  }
}

TEST(MPCInertialRelief, RestrainedPartSolvesWithoutRelief) {
  auto d = freeBar(0.25, 1);
  d->boundary_conditions = {on<Zantic::SlidingBoundaryDescriptor>(
                                bcfixtures::rectangle({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0")),
                            on<Zantic::SlidingBoundaryDescriptor>(
                                bcfixtures::rectangle({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0")),
                            on<Zantic::SlidingBoundaryDescriptor>(
                                bcfixtures::rectangle({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0")),
                            endForce(L, {1, 0, 0}, 1e4)};
  const Solved solved = solve(std::move(d));
  EXPECT_FALSE(solved.scenario->inertialReliefApplied());
  EXPECT_THAT(solved.log, HasSubstr("Inertial relief requested but fixed/sliding boundary "
                                    "conditions are present. Skipping inertial relief."));
  EXPECT_THAT(solved.log, HasSubstr("[Global Load Balance Check] Adequate."));
  EXPECT_THAT(solved.log, Not(HasSubstr("Rigid body content")));
  EXPECT_THAT(solved.log, Not(HasSubstr("Inertial Forces Matrix")));
  // Without a projection the projector is the identity.
  const Eigen::VectorXd v = Eigen::VectorXd::LinSpaced(solved.scenario->solution().size(), -1, 1);
  EXPECT_EQ(solved.scenario->applyProjector(v), v);
}

TEST(MPCInertialRelief, NoLoadsSkipTheQualityCheck) {
  const Solved solved = solve(freeBar(0.25, 1));
  const MPCLinearElasticScenario& s = *solved.scenario;
  EXPECT_TRUE(s.inertialReliefApplied());
  EXPECT_THAT(solved.log,
              HasSubstr("Inertial relief RHS norm is non-positive. Skipping quality check."));
  EXPECT_EQ(s.inertialLoadMatrix(), MPCLinearElasticScenario::LoadSummary::Zero());
  EXPECT_EQ(s.springLoadMatrix(), MPCLinearElasticScenario::LoadSummary::Zero());
  EXPECT_EQ(s.solution().cwiseAbs().maxCoeff(), 0.0);
  for (const std::string& title : kTables) EXPECT_THAT(solved.log, HasSubstr(title));
}

TEST(MPCInertialRelief, MasslessPartIsAnErrorNamingItsDomains) {
  auto d = freeBar(0.25, 1);
  d->boundary_conditions = {endForce(L, {1, 0, 0}, 1e4)};
  EXPECT_THAT([&] { solve(std::move(d), bar(0.0)); },
              testing::ThrowsMessage<Zantic::FatalError>(AllOf(
                  HasSubstr("Inertial relief needs a positive total mass"), HasSubstr("\"bar\""))));
}

} // namespace
