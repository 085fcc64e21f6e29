// The multi-point-constraint linear elastic scenario against closed forms: a
// bar in uniaxial tension held on three symmetry planes (stress, end
// displacement, lateral strain, reactions and the balance report), the
// steel cantilever of beam theory, thread-count independence, and the same
// problem read from a scenario file.
#include "solvers/zantic/MPCLinearElasticScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <omp.h>

#include <filesystem>
#include <fstream>

#include "bases/BasisCell.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/MatrixOutput.h"
#include "utils/FatalError.h"

namespace {

using Eigen::Vector3d;
using Zantic::MPCLinearElasticScenario;

using bcfixtures::on;

std::shared_ptr<Zantic::MeshModel> face(const Vector3d& corner, const Vector3d& a,
                                        const Vector3d& b, const std::string& id) {
  return bcfixtures::rectangle(corner, a, b, id);
}

std::shared_ptr<Zantic::VectorForceDescriptor> force(std::shared_ptr<Zantic::MeshModel> boundary,
                                                     const Vector3d& direction, double magnitude) {
  auto f = on<Zantic::VectorForceDescriptor>(std::move(boundary));
  f->direction = {direction.x(), direction.y(), direction.z()};
  f->magnitude = magnitude;
  return f;
}

std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> elasticMPC(double cell_size, int order) {
  auto d =
      queryfixtures::elastic(cell_size, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = order;
  return d;
}

// Displacement and gradient of the solution at x, from the active cell that
// holds it (or touches it, for points on the part's faces).
struct PointValue {
  Vector3d u;
  Eigen::Matrix3d G; // G(a, b) = d u_a / d x_b
};

PointValue evaluate(const MPCLinearElasticScenario& s, const Vector3d& x) {
  const BasisGrid& grid = s.basisGrid();
  std::vector<BasisFunction::LocalIndex> table;
  for (const auto& t : grid.localNodeTable())
    table.push_back({short(t[0]), short(t[1]), short(t[2])});
  for (std::size_t c = 0; c < grid.cellCount(); ++c) {
    const BasisCell& cell = grid.cell(c);
    const auto box = cell.bounds();
    if (((x.array() < box.min().array() - 1e-12) || (x.array() > box.max().array() + 1e-12)).any())
      continue;
    Eigen::Matrix<double, 4, Eigen::Dynamic> v(4, Eigen::Index(cell.size()));
    cell.evaluate(x, table, v);
    PointValue p{Vector3d::Zero(), Eigen::Matrix3d::Zero()};
    for (std::size_t k = 0; k < cell.size(); ++k) {
      const Vector3d uk = s.solution().segment<3>(3 * Eigen::Index(cell.connectivity()[k]));
      p.u += v(0, Eigen::Index(k)) * uk;
      p.G += uk * v.block<3, 1>(1, Eigen::Index(k)).transpose();
    }
    return p;
  }
  ADD_FAILURE() << "no cell holds " << x.transpose();
  return {};
}

constexpr double E = 2e11, nu = 0.3;

// A bar [0, L] x [0, W] x [0, W] pulled along x by a total force pA on x = L,
// held by sliding on x = 0, y = 0 and z = 0: uniaxial stress p everywhere.
struct Bar {
  double L = 1.0, W = 0.2, p = 1e6;
  std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> descriptor(double h, int order) const {
    auto d = elasticMPC(h, order);
    d->boundary_conditions = {
        on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0")),
        on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0")),
        on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0")),
        force(face({L, 0, 0}, {0, W, 0}, {0, 0, W}, "end"), {1, 0, 0}, p * W * W)};
    return d;
  }
  std::vector<Zantic::MaterialDomain> assembly() const {
    return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "bar")};
  }
};

std::shared_ptr<MPCLinearElasticScenario> solveBar(const Bar& bar, double h, int order) {
  auto qi = buildQueryInterface(bar.descriptor(h, order), bar.assembly());
  return std::make_shared<MPCLinearElasticScenario>(qi);
}

TEST(MPCLinearElasticScenario, BarInTensionMatchesUniaxialStress) {
  const Bar bar;
  for (int order : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    testing::internal::CaptureStderr();
    const auto s = solveBar(bar, 0.1, order);
    const std::string log = testing::internal::GetCapturedStderr();
    const double strain = bar.p / E;
    for (const Vector3d& x :
         {Vector3d(0.5, 0.1, 0.1), Vector3d(0.25, 0.05, 0.15), Vector3d(0.9, 0.18, 0.02)}) {
      const PointValue v = evaluate(*s, x);
      const Eigen::Matrix<double, 6, 1> eps =
          (Eigen::Matrix<double, 6, 1>() << v.G(0, 0), v.G(1, 1), v.G(2, 2), v.G(1, 2) + v.G(2, 1),
           v.G(0, 2) + v.G(2, 0), v.G(0, 1) + v.G(1, 0))
              .finished();
      const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
      const double sxx = (lam + 2 * mu) * eps[0] + lam * (eps[1] + eps[2]);
      EXPECT_NEAR(sxx, bar.p, 5e-3 * bar.p);
      EXPECT_NEAR(eps[1], -nu * strain, 5e-3 * nu * strain);
      EXPECT_NEAR(eps[2], -nu * strain, 5e-3 * nu * strain);
    }
    EXPECT_NEAR(evaluate(*s, Vector3d(bar.L, 0.1, 0.1)).u.x(), bar.p * bar.L / E,
                5e-3 * bar.p * bar.L / E);
    const double pA = bar.p * bar.W * bar.W;
    EXPECT_NEAR(s->reactionForceTotals()[0], -pA, 5e-3 * pA);
    EXPECT_NEAR(s->appliedLoadTotals()[0], pA, 1e-9 * pA);
    EXPECT_THAT(log, testing::HasSubstr("[Global Load Balance Check] Adequate."));
    EXPECT_THAT(log, testing::HasSubstr("Applied Load Matrix (No Pure Moments):"));
  }
}

// Three symmetry planes make an eighth of a bar behave as the whole bar: its
// linear field lies in every basis, so the answer is exact to rounding at any
// cell size, also where the far faces cut the cells (h = 0.07), and the
// symmetry planes carry the whole reaction without giving way.
TEST(MPCLinearElasticScenario, SymmetryPlanesGiveTheFullBarAtAnyCellSize) {
  const Bar bar;
  const double strain = bar.p / E, scale = strain * bar.L;
  for (int order : {1, 2})
    for (double h : {0.1, 0.07}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", h " << h);
      const auto s = solveBar(bar, h, order);
      for (const Vector3d& x :
           {Vector3d(0, 0, 0), Vector3d(0, 0.2, 0.2), Vector3d(0.5, 0.1, 0.1),
            Vector3d(0.9, 0.18, 0.02), Vector3d(1.0, 0.2, 0.0), Vector3d(1.0, 0.0, 0.2)}) {
        const Vector3d exact = strain * Vector3d(x.x(), -nu * x.y(), -nu * x.z());
        EXPECT_LT((evaluate(*s, x).u - exact).norm(), 1e-6 * scale) << x.transpose();
      }
      const double pA = bar.p * bar.W * bar.W;
      EXPECT_NEAR(s->reactionForceTotals()[0], -pA, 1e-6 * pA);
    }
}

TEST(MPCLinearElasticScenario, LoadSummaryTableText) {
  // 500 along x and -1000 along z, both at (0.2, 0.1, 0.05).
  Eigen::Matrix<double, 3, 6> m = Eigen::Matrix<double, 3, 6>::Zero();
  m(0, 0) = 500, m(0, 4) = 0.05 * 500, m(0, 5) = -0.1 * 500;
  m(2, 2) = -1000, m(2, 3) = 0.1 * -1000, m(2, 4) = -0.2 * -1000;
  m(1, 0) = 7.0; // a cell the row cannot carry is never shown
  const Eigen::VectorXd totals = m.colwise().sum().transpose();
  EXPECT_EQ(
      PrintLoadSummaryMatrix(m, totals),
      "                   T1           T2           T3           R1           R2           R3\n"
      "      FX   5.0000e+02          ---          ---          ---   2.5000e+01  -5.0000e+01\n"
      "      FY          ---   0.0000e+00          ---   0.0000e+00          ---   0.0000e+00\n"
      "      FZ          ---          ---  -1.0000e+03  -1.0000e+02   2.0000e+02          ---\n"
      "   TOTAL   5.0700e+02   0.0000e+00  -1.0000e+03  -1.0000e+02   2.2500e+02  -5.0000e+01\n");
}

// Steel cantilever 1 x 0.1 x 0.1 m, x = 0 fixed, 1000 N in -z over x = 1.
struct Cantilever {
  std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> descriptor(double h, int order) const {
    auto d = elasticMPC(h, order);
    d->boundary_conditions = {
        on<Zantic::FixedBoundaryDescriptor>(face({0, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "root")),
        force(face({1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "tip"), {0, 0, -1}, 1000.0)};
    return d;
  }
  std::vector<Zantic::MaterialDomain> assembly() const {
    return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1)), "beam")};
  }
};

double meanTipDeflection(const MPCLinearElasticScenario& s) {
  double sum = 0.0;
  int count = 0;
  for (double y : {0.0, 0.025, 0.05, 0.075, 0.1})
    for (double z : {0.0, 0.025, 0.05, 0.075, 0.1}) {
      sum += evaluate(s, Vector3d(1.0, y, z)).u.z();
      ++count;
    }
  return sum / count;
}

TEST(MPCLinearElasticScenario, SteelCantileverMatchesBeamTheory) {
  const Cantilever beam;
  const auto s = std::make_shared<MPCLinearElasticScenario>(
      buildQueryInterface(beam.descriptor(0.05, 2), beam.assembly()));
  EXPECT_NEAR(meanTipDeflection(*s), -2.0021e-4, 0.02 * 2.0021e-4);
  const PointValue v = evaluate(*s, Vector3d(0.5, 0.05, 0.1));
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  const double sxx = (lam + 2 * mu) * v.G(0, 0) + lam * (v.G(1, 1) + v.G(2, 2));
  EXPECT_NEAR(sxx, 3.0e6, 0.03 * 3.0e6);
  EXPECT_NEAR(s->reactionForceTotals()[2], 1000.0, 10.0);
}

// The clamped root holds and the quadratic tip converges from the stiff
// side, as a conforming discretisation does. Reference: -2.0021e-4 m, a
// conforming quadratic model of 436 k degrees of freedom (gmsh + CalculiX),
// which the extrapolation of this discretisation matches to 1e-5. The
// clamped edges' singularity (stress ~ r^-0.29) bounds the rate of uniform
// refinement near 1.42 for any basis order; a root that gave way like h
// dragged it to 0.6.
TEST(MPCLinearElasticScenario, ClampedRootHoldsAndQuadraticTipConverges) {
  const Cantilever beam;
  constexpr double reference = -2.0021e-4;
  double error[2];
  for (int k = 0; k < 2; ++k) {
    const double h = k == 0 ? 0.05 : 0.025;
    SCOPED_TRACE(testing::Message() << "h " << h);
    testing::internal::CaptureStderr();
    const auto s = std::make_shared<MPCLinearElasticScenario>(
        buildQueryInterface(beam.descriptor(h, 2), beam.assembly()));
    const std::string log = testing::internal::GetCapturedStderr();
    // The restraint multiplier steps, accelerated, end well inside their
    // limit of 40 (38 and 25 solves in all without the mixing, 16 and 13 with
    // it): each step is one more solve.
    EXPECT_LT(s->solutionStats().iters, 25u);
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Restraint multiplier steps stopped")));
    const double tip = meanTipDeflection(*s);
    error[k] = tip - reference;
    EXPECT_GT(error[k], 0.0) << "the discretisation is stiffer than the beam";
    // The root section: largest displacement and rotation (slope of u_x over
    // z) times the length, against the tip deflection.
    double largest = 0.0, szz = 0.0, szu = 0.0;
    for (double y : {0.0, 0.025, 0.05, 0.075, 0.1})
      for (double z : {0.0, 0.025, 0.05, 0.075, 0.1}) {
        const Vector3d u = evaluate(*s, Vector3d(0.0, y, z)).u;
        largest = std::max(largest, u.norm());
        szz += (z - 0.05) * (z - 0.05);
        szu += (z - 0.05) * u.x();
      }
    if (k == 1) {
      EXPECT_LT(largest, 2e-4 * std::abs(tip));
      EXPECT_LT(std::abs(szu / szz) * 1.0, 1.5e-3 * std::abs(tip));
    }
  }
  EXPECT_GT(std::log2(error[0] / error[1]), 1.35);
}

// The same beam without the clamped edges: x = 0 a plane of symmetry, x = 1 a
// plane of antisymmetry (u_y = u_z = 0), its own weight in -z, a span of a
// continuous beam with nothing singular. The quadratic bases converge at
// their order there, the symmetry plane's restraint included. Reference: the
// mean deflection of the face x = 0, -9.68344703e-5 m, the extrapolation of
// conforming quadratic hexahedra (CalculiX C3D20, h = 0.05 to 0.00625,
// observed rate 4.0).
TEST(MPCLinearElasticScenario, QuadraticBasesConvergeAtTheirOrderWithoutASingularity) {
  constexpr double reference = -9.68344703e-5;
  double error[2];
  for (int k = 0; k < 2; ++k) {
    const double h = k == 0 ? 0.1 : 0.05;
    auto d = elasticMPC(h, 2);
    auto anti =
        on<Zantic::FixedVectorDescriptor>(face({1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "anti"));
    anti->y_value = 0.0;
    anti->z_value = 0.0;
    d->boundary_conditions = {
        on<Zantic::SlidingBoundaryDescriptor>(face({0, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, "sym")),
        anti};
    auto gravity = std::make_shared<Zantic::BodyLoadDescriptor>();
    gravity->direction = {0.0, 0.0, -1.0};
    gravity->magnitude = 9.81;
    d->internal_conditions = {gravity};
    const auto s = std::make_shared<MPCLinearElasticScenario>(
        buildQueryInterface(std::move(d), Cantilever().assembly()));
    // the face mean by the 5 x 5 Gauss-Legendre rule (exact for the
    // quadratic-by-quadratic field of two cells across)
    const double g[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                         0.9061798459386640};
    const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                         0.4786286704993665, 0.2369268850561891};
    double mean = 0.0;
    for (int a = 0; a < 5; ++a)
      for (int b = 0; b < 5; ++b)
        mean += 0.25 * w[a] * w[b] *
                evaluate(*s, Vector3d(0.0, 0.05 * (1 + g[a]), 0.05 * (1 + g[b]))).u.z();
    error[k] = std::abs(mean - reference);
    SCOPED_TRACE(testing::Message() << "h " << h << ": " << mean);
    EXPECT_LT(error[k], 5e-4 * std::abs(reference)); // 1.8e-4 and 3.6e-5 measured
  }
  EXPECT_GT(std::log2(error[0] / error[1]), 1.8); // 2.3 measured
}

TEST(MPCLinearElasticScenario, ResultsDoNotDependOnTheThreadCount) {
  const Bar bar;
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto one = solveBar(bar, 0.1, 1);
  omp_set_num_threads(4);
  const auto four = solveBar(bar, 0.1, 1);
  omp_set_num_threads(before);
  ASSERT_EQ(one->solution().size(), four->solution().size());
  const double scale = one->solution().cwiseAbs().maxCoeff();
  EXPECT_LT((one->solution() - four->solution()).cwiseAbs().maxCoeff(), 1e-9 * scale);
}

TEST(MPCLinearElasticScenario, ScenarioFileRoute) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zantic_mpc_file_route_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    const PolyMesh box(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1));
    std::ofstream out(dir / "beam.ply");
    out << "ply\nformat ascii 1.0\nelement vertex " << box.vertexCount()
        << "\nproperty double x\nproperty double y\nproperty double z\nelement face "
        << box.facetCount() << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& v : box.vertices()) out << v.x() << " " << v.y() << " " << v.z() << "\n";
    for (const auto& f : box.facets())
      out << "3 " << f.vertices[0] << " " << f.vertices[1] << " " << f.vertices[2] << "\n";
  }
  const std::string face0 =
      R"({"positions": [[0, 0, 0], [0, 0.1, 0], [0, 0.1, 0.1], [0, 0, 0.1]], "cells": [[0, 1, 2], [0, 2, 3]]})";
  const std::string face1 =
      R"({"positions": [[1, 0, 0], [1, 0.1, 0], [1, 0.1, 0.1], [1, 0, 0.1]], "cells": [[0, 1, 2], [0, 2, 3]]})";
  {
    std::ofstream(dir / "cantilever.json")
        << R"({
      "type": "LinearElasticity", "scenario_name": "cantilever",
      "boundary_conditions": [{"type": "fixed", "boundary": )"
        << face0 << R"(},
        {"type": "vector_force", "boundary": )"
        << face1 << R"(, "direction": [0, 0, -1], "magnitude": 1000}],
      "internal_conditions": [],
      "materials": {"steel": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8}},
      "metadata": {"units": "m", "cell_size": 0.05, "basis_order": 2},
      "geometry": {"assembly": [{"type": "Component", "component": 0, "instance_id": "beam"}],
        "components": [{"file": ")"
        << (dir / "beam.ply").string()
        << R"(", "id": 0, "material": "steel", "geometry_type": "Mesh"}]}
    })";
  }
  const auto scenario = std::dynamic_pointer_cast<MPCLinearElasticScenario>(
      scenarioFromFile(dir / "cantilever.json"));
  ASSERT_NE(scenario, nullptr);
  EXPECT_NEAR(meanTipDeflection(*scenario), -2.0021e-4, 0.02 * 2.0021e-4);
  std::filesystem::remove_all(dir);
}

} // namespace
