// The solution-structure linear elastic scenario against closed forms and a
// second method: the steel cantilever of beam theory and of the
// multi-point-constraint scenario, uniaxial stress held by sliding planes,
// a prescribed end displacement, a load update against a fresh solve, the
// result grid, the rebuild from stored grids and the factory routes.
#include "solvers/zantic/LinearElasticScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <stdexcept>

#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "bases/BasisCell.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "boundary_conditions/SolutionStructure.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/FatalError.h"

namespace {

using bcfixtures::on;
using Eigen::Vector3d;
using Zantic::LinearElasticScenario;

// The closed forms and sigmaXX use these values, so they have to equal the material the fixtures
// give the solids. If the two drift apart, correct gradients turn into wrong stresses.
constexpr double E = 2e11, nu = 0.3;

std::shared_ptr<Zantic::MeshModel> face(const Vector3d& corner, const Vector3d& a,
                                        const Vector3d& b, const std::string& id) {
  return bcfixtures::rectangle(corner, a, b, id);
}

std::shared_ptr<Zantic::VectorForceDescriptor> force(std::shared_ptr<Zantic::MeshModel> boundary,
                                                     const Vector3d& direction, double magnitude) {
  // The magnitude is the total force over the face, not a pressure: the bar test passes p W^2 =
  // 1e6 * 0.04 = 4e4 N to get a stress of 1e6 Pa.
  auto f = on<Zantic::VectorForceDescriptor>(std::move(boundary));
  f->direction = {direction.x(), direction.y(), direction.z()};
  f->magnitude = magnitude;
  return f;
}

std::unique_ptr<Zantic::LinearElasticScenarioDescriptor>
elastic(double h, int order,
        Zantic::IntegratorType type = Zantic::IntegratorType::ZanticLinearElasticity) {
  auto d = queryfixtures::elastic(h, std::nullopt, type);
  d->metadata.basis_order = order;
  return d;
}

struct PointValue {
  Vector3d u;
  Eigen::Matrix<double, 3, 3, Eigen::RowMajor> G; // G(a, b) = d u_a / d x_b
};

// Displacement and gradient at x from the coefficients of the cell holding
// it, with the solution structure applied when given.
PointValue evaluate(const BasisGrid& grid, const Eigen::VectorXd& coefficients, const Vector3d& x,
                    const VectorSolutionStructure* structure) {
  // The grid's local node table is narrowed to the index type that cell evaluation takes. It does
  // not depend on the cell, so it is built once, before the search.
  std::vector<BasisFunction::LocalIndex> table;
  for (const auto& t : grid.localNodeTable())
    table.push_back({short(t[0]), short(t[1]), short(t[2])});
  // Linear search in which the first cell holding x wins. On a face shared by two cells the
  // gradient is therefore the one-sided value of the cell with the lower index.
  for (std::size_t c = 0; c < grid.cellCount(); ++c) {
    const BasisCell& cell = grid.cell(c);
    const auto box = cell.bounds();
    // The 1e-12 slack keeps points on the outer faces, such as x = 1 or y = 0.1, from being lost
    // to rounding in the cell bounds.
    if (((x.array() < box.min().array() - 1e-12) || (x.array() > box.max().array() + 1e-12)).any())
      continue;
    Eigen::Matrix<double, 4, Eigen::Dynamic> v(4, Eigen::Index(cell.size()));
    // Each column of v belongs to one basis function of the cell: row 0 holds its value at x, rows
    // 1 to 3 its gradient.
    cell.evaluate(x, table, v);
    PointValue p{Vector3d::Zero(), Eigen::Matrix3d::Zero()};
    for (std::size_t k = 0; k < cell.size(); ++k) {
      // Coefficients are stored as three consecutive displacement components per node, so node 7
      // reads entries 21, 22 and 23.
      const Vector3d uk = coefficients.segment<3>(3 * Eigen::Index(cell.connectivity()[k]));
      p.u += v(0, Eigen::Index(k)) * uk;
      // The outer product adds uk_a * dN_k/dx_b to entry (a, b), which is the layout PointValue
      // promises.
      p.G += uk * v.block<3, 1>(1, Eigen::Index(k)).transpose();
    }
    // For the solution-structure scenario the plain basis sum is not yet the displacement. The
    // structure changes u and G in place through raw pointers, so the row-major storage of G is
    // part of the contract and must not be changed alone.
    if (structure != nullptr) {
      const auto omega = structure->sampleOmega({x});
      structure->modifyField(*omega.front(), p.u.data(), p.G.data(), 3);
    }
    return p;
  }
  // ADD_FAILURE is used because the fatal macros need a void function. It marks the test as failed
  // but lets it run on, so the value returned here means nothing.
  ADD_FAILURE() << "no cell holds " << x.transpose();
  return {};
}

PointValue evaluate(const LinearElasticScenario& s, const Vector3d& x) {
  return evaluate(s.basisGrid(), s.solution(), x, &s.queryInterface().solutionStructure());
}

// No structure is passed: in this scenario the basis sum itself is the displacement, and its
// supports are met through the solve.
PointValue evaluate(const Zantic::MPCLinearElasticScenario& s, const Vector3d& x) {
  return evaluate(s.basisGrid(), s.solution(), x, nullptr);
}

// Hooke's law with the Lame constants, here lam = 1.154e11 and mu = 7.692e10. A uniaxial strain
// state G = (5e-6, -1.5e-6, -1.5e-6) gives 1.346e6 - 0.346e6 = 1e6 Pa.
double sigmaXX(const PointValue& v) {
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  return (lam + 2 * mu) * v.G(0, 0) + lam * (v.G(1, 1) + v.G(2, 2));
}

// Steel cantilever 1 x 0.1 x 0.1 m, x = 0 fixed, 1000 N in -z over x = 1.
struct Cantilever {
  std::unique_ptr<Zantic::LinearElasticScenarioDescriptor>
  descriptor(double h, int order,
             Zantic::IntegratorType type = Zantic::IntegratorType::ZanticLinearElasticity) const {
    auto d = elastic(h, order, type);
    // The assignment replaces the whole condition list. The root and tip rectangles must lie on
    // the end faces of the box that assembly() returns.
    d->boundary_conditions = {
        on<Zantic::FixedBoundaryDescriptor>(face({0, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "root")),
        force(face({1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "tip"), {0, 0, -1}, 1000.0)};
    return d;
  }
  std::vector<Zantic::MaterialDomain> assembly() const {
    return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1)), "beam")};
  }
};

template <typename S>
double meanTipDeflection(const S& s) {
  // The mean over a 5 x 5 set of points on the tip face evens out local variation under the load.
  // The evaluate overload follows from the type of S, so both scenarios are measured at the same
  // points.
  double sum = 0.0;
  int count = 0;
  for (double y : {0.0, 0.025, 0.05, 0.075, 0.1})
    for (double z : {0.0, 0.025, 0.05, 0.075, 0.1}) {
      sum += evaluate(s, Vector3d(1.0, y, z)).u.z();
      ++count;
    }
  return sum / count;
}

TEST(LinearElasticScenario, SteelCantileverMatchesBeamTheoryAndThePenaltyScenario) {
  const Cantilever beam;
  // The cast also tests the factory route: the integrator type in the descriptor has to select
  // this scenario class, or the pointer is null and the test stops before using it.
  const auto s = std::dynamic_pointer_cast<LinearElasticScenario>(
      buildScenario(beam.descriptor(0.05, 2), beam.assembly()));
  ASSERT_NE(s, nullptr);
  const auto mpc = std::dynamic_pointer_cast<Zantic::MPCLinearElasticScenario>(buildScenario(
      beam.descriptor(0.05, 2, Zantic::IntegratorType::MPCLinearElasticity), beam.assembly()));
  ASSERT_NE(mpc, nullptr);
  // Euler-Bernoulli with the Timoshenko shear term: P L^3 / 3EI + P L / kGA.
  const double tip = meanTipDeflection(*s);
  EXPECT_NEAR(tip, -2.0021e-4, 0.02 * 2.0021e-4);
  EXPECT_NEAR(tip, meanTipDeflection(*mpc), 0.02 * 2.0021e-4);
  // Bending stress M c / I at mid-span on the top face.
  EXPECT_NEAR(sigmaXX(evaluate(*s, Vector3d(0.5, 0.05, 0.1))), 3.0e6, 0.03 * 3.0e6);
  // The root is held exactly by the basis, not approximately by a penalty.
  for (const Vector3d& x : {Vector3d(0, 0.05, 0.05), Vector3d(0, 0.01, 0.09)})
    EXPECT_LT(evaluate(*s, x).u.norm(), 1e-14);
}

// A bar [0, L] x [0, W] x [0, W] along x, sliding on y = 0 and z = 0.
struct Bar {
  double L = 1.0, W = 0.2;
  // Any letter other than x, y or z gives the loaded end at x = L; the tests pass 'e'. The edges
  // are ordered so that their cross product points along the positive axis on all four faces.
  std::shared_ptr<Zantic::MeshModel> plane(char which) const {
    if (which == 'x') return face({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0");
    if (which == 'y') return face({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0");
    if (which == 'z') return face({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0");
    return face({L, 0, 0}, {0, W, 0}, {0, 0, W}, "end");
  }
  std::vector<Zantic::MaterialDomain> assembly() const {
    return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "bar")};
  }
};

// A plane held in one displacement component (0, 1, 2 for x, y, z) at `value`.
std::shared_ptr<Zantic::FixedVectorDescriptor> held(std::shared_ptr<Zantic::MeshModel> b,
                                                    int component, double value) {
  // Only the chosen component is written. The bar test relies on the other two staying free, so
  // that the sides can contract.
  auto f = on<Zantic::FixedVectorDescriptor>(std::move(b));
  (component == 0 ? f->x_value : component == 1 ? f->y_value : f->z_value) = value;
  return f;
}

// Uniaxial stress p on a bar held in the normal component on x = 0, y = 0
// and z = 0: by an end force, or by a prescribed end displacement p L / E
// (the load equivalent of a non-zero prescribed value).
TEST(LinearElasticScenario, BarUnderUniaxialStress) {
  const Bar bar;
  // With p = 1e6 the axial strain is p / E = 5e-6, the end moves 5e-6 m and the lateral strain is
  // -1.5e-6. Both cases must reach this same state.
  const double p = 1e6;
  struct Case {
    const char* name;
    bool prescribed;
  };
  for (const Case& c : {Case{"end force", false}, Case{"end displacement", true}}) {
    SCOPED_TRACE(c.name);
    auto d = elastic(0.1, 1);
    // Three sliding planes stop all rigid translation and rotation without hindering the lateral
    // contraction, so the stress stays uniaxial.
    d->boundary_conditions = {held(bar.plane('x'), 0, 0.0), held(bar.plane('y'), 1, 0.0),
                              held(bar.plane('z'), 2, 0.0)};
    if (c.prescribed)
      d->boundary_conditions.push_back(held(bar.plane('e'), 0, p * bar.L / E));
    else
      d->boundary_conditions.push_back(force(bar.plane('e'), {1, 0, 0}, p * bar.W * bar.W));
    const LinearElasticScenario s(buildQueryInterface(std::move(d), bar.assembly()));
    // Zero prescribed values leave the structure homogeneous; only the end displacement case adds
    // a non-zero one.
    EXPECT_EQ(s.queryInterface().solutionStructure().isHomogeneous(), !c.prescribed);
    EXPECT_LT(s.solutionStats().error, 1e-6);
    for (const Vector3d& x :
         {Vector3d(0.5, 0.1, 0.1), Vector3d(0.25, 0.05, 0.15), Vector3d(0.85, 0.18, 0.02)}) {
      const PointValue v = evaluate(s, x);
      EXPECT_NEAR(sigmaXX(v), p, 0.02 * p);
      EXPECT_NEAR(v.G(1, 1), -nu * p / E, 0.03 * nu * p / E);
      // The tolerance is 2 percent of the end displacement, 1e-7 m, at each point. Scaling it with
      // the local value would make it tighter towards the held end.
      EXPECT_NEAR(v.u.x(), p * x.x() / E, 0.02 * p * bar.L / E);
    }
  }
}

// The update must give what a fresh solve with the new loads gives, also
// with a body load and a non-zero prescribed value in the load vector.
TEST(LinearElasticScenario, LoadUpdateEqualsAFreshSolve) {
  const Cantilever beam;
  // A new descriptor is made for each scenario, because building the query interface takes
  // ownership of it.
  auto descriptor = [&](double magnitude) {
    auto d = beam.descriptor(0.05, 1);
    // The root is lifted by 1e-5 in z instead of being held at zero, so the prescribed value
    // contributes to the load vector and the update has to keep that part.
    auto lift = on<Zantic::FixedVectorDescriptor>(face({0, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "r"));
    lift->x_value = 0.0;
    lift->y_value = 0.0;
    lift->z_value = 1e-5;
    // The order matters: the restraint comes first and the force second, and the checks on the
    // updated conditions below count on it.
    d->boundary_conditions = {
        lift, force(face({1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "tip"), {0, 1, -1}, magnitude)};
    auto gravity = std::make_shared<Zantic::BodyLoadDescriptor>();
    gravity->direction = {0.0, 0.0, -1.0};
    gravity->magnitude = 9.81;
    // The body load is not handed to the update, so agreement with the fresh solve shows that it
    // is still in the load vector.
    d->internal_conditions = {gravity};
    return d;
  };
  LinearElasticScenario updated(buildQueryInterface(descriptor(1000.0), beam.assembly()));
  // This has to be a copy; a reference could follow the update and make the comparison below
  // meaningless.
  const Eigen::VectorXd first = updated.solution();
  const auto newLoad = force(face({1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "tip"), {0, 1, -1}, 2500.0);
  updated.updateLoadConditions({newLoad});
  const LinearElasticScenario fresh(buildQueryInterface(descriptor(2500.0), beam.assembly()));
  EXPECT_LT(fresh.solutionStats().error, 1e-6);
  EXPECT_LT(updated.solutionStats().error, 1e-6);
  const double scale = fresh.solution().cwiseAbs().maxCoeff();
  // Guards the next check: the new load must move the solution by more than a tenth of its scale,
  // so an update that did nothing could not pass.
  EXPECT_GT((first - fresh.solution()).cwiseAbs().maxCoeff(), 0.1 * scale);
  // Looser than the load comparison, because the solutions also carry the error of two separate
  // solves.
  EXPECT_LT((updated.solution() - fresh.solution()).cwiseAbs().maxCoeff(), 1e-6 * scale);
  EXPECT_LT((updated.load() - fresh.load()).cwiseAbs().maxCoeff(),
            1e-9 * fresh.load().cwiseAbs().maxCoeff());
  // The restraint stayed, the old load went.
  const auto& conditions = updated.queryInterface().boundaryConditions();
  ASSERT_EQ(conditions.size(), 2u);
  // Pointer equality: the list must hold the very descriptor that was passed in.
  EXPECT_EQ(conditions[1], newLoad);
  EXPECT_EQ(updated.grids().size(), 1u);
}

TEST(LinearElasticScenario, ResultsDoNotDependOnTheThreadCount) {
  const Cantilever beam;
  const int before = omp_get_max_threads();
  // The thread count is set before construction because the constructor does the solving. The old
  // count is put back afterwards so that later tests in the same process keep theirs.
  omp_set_num_threads(1);
  const LinearElasticScenario one(buildQueryInterface(beam.descriptor(0.05, 1), beam.assembly()));
  omp_set_num_threads(4);
  const LinearElasticScenario four(buildQueryInterface(beam.descriptor(0.05, 1), beam.assembly()));
  omp_set_num_threads(before);
  ASSERT_EQ(one.solution().size(), four.solution().size());
  const double scale = one.solution().cwiseAbs().maxCoeff();
  // Compared with a relative tolerance, as a different split of the work can change the order of
  // floating-point sums and so their last digits.
  EXPECT_LT((one.solution() - four.solution()).cwiseAbs().maxCoeff(), 1e-9 * scale);
}

TEST(LinearElasticScenario, ResultGridAndQueryableFields) {
  const Cantilever beam;
  const LinearElasticScenario s(buildQueryInterface(beam.descriptor(0.1, 1), beam.assembly()));
  ASSERT_EQ(s.grids().size(), 1u);
  auto* data = s.grids().front()->GetPointData();
  ASSERT_NE(data->GetArray("displacement"), nullptr);
  EXPECT_EQ(data->GetArray("displacement")->GetNumberOfComponents(), 3);
  EXPECT_EQ(data->GetArray("displacement")->GetNumberOfTuples(),
            vtkIdType(s.basisGrid().nodeCount()));
  // Nine components per node: the 3 x 3 displacement gradient.
  ASSERT_NE(data->GetArray("displacement_derivatives"), nullptr);
  EXPECT_EQ(data->GetArray("displacement_derivatives")->GetNumberOfComponents(), 9);
  using F = Zantic::FieldType;
  // Vector equality also fixes the order of the fields, so a new or moved field needs a change
  // here.
  EXPECT_EQ(s.queryableFields(),
            (std::vector<F>{F::Displacement, F::Strain, F::Stress, F::TopologicalSensitivity,
                            F::StrainEnergyDensity, F::VonMisesStress}));
  EXPECT_EQ(s.stiffness().rows(), 3 * Eigen::Index(s.basisGrid().nodeCount()));
}

TEST(LinearElasticScenario, StoredGridsSampleLikeTheSolvedScenarioAndRefuseUpdates) {
  const Cantilever beam;
  const auto solved = std::dynamic_pointer_cast<LinearElasticScenario>(
      buildScenario(beam.descriptor(0.1, 1), beam.assembly()));
  ASSERT_NE(solved, nullptr);
  // Built from the grids of the solved scenario, with the same descriptor and assembly, so that
  // sampling has to agree.
  const auto cached =
      std::dynamic_pointer_cast<LinearElasticScenario>(buildScenarioWithCachedSolution(
          beam.descriptor(0.1, 1), beam.assembly(), solved->grids(), {}));
  ASSERT_NE(cached, nullptr);
  Zantic::QueryResult a(beam.assembly()), b(beam.assembly());
  const Zantic::FieldQuery query(Zantic::FieldType::Displacement, false);
  const Zantic::VectorArray fromSolved = solved->sample(query, a);
  const Zantic::VectorArray fromCached = cached->sample(query, b);
  ASSERT_EQ(fromSolved.n_tuples(), fromCached.n_tuples());
  // Without this, two empty results would count as equal.
  ASSERT_GT(fromSolved.n_tuples(), 0u);
  // Exact equality, with no tolerance: going through stored grids may not alter a single bit of
  // the sampled values.
  EXPECT_EQ(fromSolved.raw_data(), fromCached.raw_data());

  // Capturing must start before the call. The refusal is a message on stderr and not an exception,
  // and the two conditions must survive although an empty list was passed.
  testing::internal::CaptureStderr();
  cached->updateLoadConditions({});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("updateLoadConditions is not supported when using cached "
                                 "solutions"));
  EXPECT_EQ(cached->queryInterface().boundaryConditions().size(), 2u);

  // With no stored grid there is nothing to rebuild from, and the constructor must throw.
  EXPECT_THROW(LinearElasticScenario(buildQueryInterface(beam.descriptor(0.1, 1), beam.assembly()),
                                     Scenario::Grids{}),
               std::out_of_range);
}

} // namespace
