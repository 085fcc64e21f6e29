// The multi-point-constraint static thermal scenario on a bar against the
// closed forms of one-dimensional steady conduction: fixed end temperatures,
// a heat source between cold ends, a flux and a convection end; two fixed
// surfaces in one cell; heat sources by instance; thermal compliance against
// the energy integral; thermal strains.
#include "solvers/zantic/MPCStaticThermalScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FatalText.h"
#include "coef/Coef.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/ThermalFixtures.h"

namespace {

using Eigen::Vector3d;
using thermalfixtures::Bar;
using thermalfixtures::sampleAt;
using Zantic::FieldType;
using Zantic::MPCStaticThermalScenario;

// Takes ownership of the descriptor, so a test has to finish setting conditions, materials and
// metadata before the call. It constructs the scenario class directly and does not pass through
// buildScenario, which is why the test of the factory's refusal cannot use it.
std::shared_ptr<MPCStaticThermalScenario>
solve(std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> d,
      const std::vector<Zantic::MaterialDomain>& assembly) {
  return std::make_shared<MPCStaticThermalScenario>(buildQueryInterface(std::move(d), assembly));
}

// Positions along x as absolute coordinates, not fractions of the length: 0.0 and 1.0 are the two
// fixed ends of the bar and the rest lie between them.
const std::vector<double> kStations = {0.0, 0.13, 0.25, 0.5, 0.77, 0.95, 1.0};

// T = 100 at x = 0, T = 0 at x = L: T = 100 (1 - x/L), q_x = 100 k / L and
// a thermal compliance of k (100/L)^2 A L.
TEST(MPCStaticThermalScenario, FixedEndsGiveTheLinearProfileFluxAndCompliance) {
  const Bar bar;
  // The exact profile is linear, so both basis orders have to reproduce it within the same
  // tolerances.
  for (int order : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    auto d = bar.descriptor(0.1, order);
    // An end fixed with nullopt is expected to be held at 0, as the closed form below takes T = 0
    // at x = L.
    d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(bar.L, std::nullopt)};
    const auto s = solve(std::move(d), {bar.domain()});
    const auto at = bar.axis(kStations);
    const Zantic::VectorArray T = sampleAt(*s, bar, at, FieldType::Temperature);
    const Zantic::VectorArray q = sampleAt(*s, bar, at, FieldType::HeatFlux);
    // The sizes are asserted before the loop because it pairs tuple i with point i and reads three
    // flux components.
    ASSERT_EQ(T.n_tuples(), at.size());
    ASSERT_EQ(q.dimension(), 3u);
    for (std::size_t i = 0; i < at.size(); ++i) {
      const double exact = 100.0 * (1.0 - at[i].x() / bar.L);
      EXPECT_NEAR(T.get(i, 0), exact, 0.5) << "x = " << at[i].x();
      // The flux is uniform along the bar: 100 k / L = 5000 with k / L = 50. It is positive
      // because heat runs from the hot end at x = 0 towards +x.
      EXPECT_NEAR(q.get(i, 0), 5000.0, 50.0) << "x = " << at[i].x();
      // The transverse components are exactly 0, which rules out a relative tolerance; 50 is 1 %
      // of the axial flux.
      EXPECT_NEAR(q.get(i, 1), 0.0, 50.0);
      EXPECT_NEAR(q.get(i, 2), 0.0, 50.0);
    }
    // With k = 50, L = 1 and a section of 0.1 x 0.1 this is 50 * 100^2 * 0.01 = 5000, checked to
    // 0.5 %.
    EXPECT_NEAR(s->thermalCompliance(), 5000.0, 25.0);
  }
}

// One way of closing the bar at x = L. The set callback fills in the conditions of both ends on a
// fresh descriptor, and exactAtL is the temperature that the closed form gives at the far end for
// those conditions.
struct EndCase {
  const char* name;
  std::function<void(const Bar&, Zantic::StaticThermalScenarioDescriptor&)> set;
  double exactAtL;
};

TEST(MPCStaticThermalScenario, FluxAndConvectionEndsMatchTheClosedForms) {
  const Bar bar;
  const double q = 1000.0, h = 100.0, ambient = 20.0, T0 = 100.0;
  // The lambdas capture q, h, ambient and T0 by reference, so the table must stay within this
  // test. For k / L = 50 the flux case ends at 1000 / 50 = 20. The convection case balances k (T0
  // - TL) / L = h (TL - ambient), which gives TL = (5000 + 2000) / 150 = 46.67.
  const EndCase cases[] = {
      {"flux into the free end, T(0) = 0",
       [&](const Bar& b, auto& d) {
         d.boundary_conditions = {b.fixed(0.0, std::nullopt), b.flux(b.L, q)};
       },
       q * bar.L / bar.k},
      {"convection at the free end, T(0) = 100",
       [&](const Bar& b, auto& d) {
         d.boundary_conditions = {b.fixed(0.0, T0), b.convection(b.L, h, ambient)};
       },
       (bar.k * T0 / bar.L + h * ambient) / (bar.k / bar.L + h)},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = bar.descriptor(0.1);
    // Has to come before solve, which consumes the descriptor.
    c.set(bar, *d);
    const auto s = solve(std::move(d), {bar.domain()});
    const auto T = sampleAt(*s, bar, bar.axis({0.0, 0.5, bar.L}), FieldType::Temperature);
    // Recovers the temperature at x = 0, which EndCase does not store. Exact comparison works
    // because exactAtL of the flux case was computed from the same expression. A case added to the
    // table would be taken to start at T0 unless its end value equals that of the flux case.
    const double T0used = c.exactAtL == q * bar.L / bar.k ? 0.0 : T0;
    EXPECT_NEAR(T.get(2, 0), c.exactAtL, 5e-3 * std::abs(c.exactAtL));
    // The profile is linear between the two ends.
    EXPECT_NEAR(T.get(1, 0), 0.5 * (T0used + c.exactAtL), 5e-3 * std::abs(c.exactAtL));
  }
}

// A source Q between two ends held at 0: T = Q x (L - x) / (2 k). A source
// without instance_id heats every instance, one naming another instance
// heats nothing here.
TEST(MPCStaticThermalScenario, HeatSourcesFollowTheirInstance) {
  const Bar bar;
  const double Q = 1e4;
  struct Case {
    const char* name;
    std::optional<std::string> instance;
    double scale;
  } cases[] = {{"no instance_id", std::nullopt, 1.0},
               {"this instance", std::string("bar"), 1.0},
               {"another instance", std::string("other"), 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = bar.descriptor(0.1, 2);
    d->boundary_conditions = {bar.fixed(0.0, std::nullopt), bar.fixed(bar.L, std::nullopt)};
    // A nonzero ambient that must not show in the result: the ends given as nullopt still count as
    // 0, and the case whose source names another instance must stay at 0, not 15.
    d->thermal_metadata.environment_temperature = 15.0;
    d->internal_conditions = {Bar::source(Q, c.instance)};
    const auto s = solve(std::move(d), {bar.domain("bar")});
    const auto at = bar.axis({0.1, 0.25, 0.5, 0.85});
    const auto T = sampleAt(*s, bar, at, FieldType::Temperature);
    for (std::size_t i = 0; i < at.size(); ++i) {
      const double x = at[i].x();
      const double exact = c.scale * Q * x * (bar.L - x) / (2.0 * bar.k);
      // The peak is Q L^2 / (8 k) = 25 at mid-length, and the tolerance is 0.5 % of that peak at
      // every point. Scaling it by the local exact value would leave no margin in the case where
      // the source heats nothing.
      EXPECT_NEAR(T.get(i, 0), exact, 0.005 * 25.0 + 1e-9) << "x = " << x;
    }
  }
}

// Two fixed surfaces of different values inside one cell: a linear profile
// through both values exists, and each surface keeps its own value.
TEST(MPCStaticThermalScenario, TwoFixedSurfacesInOneCellKeepTheirOwnValues) {
  const Bar bar;
  auto d = bar.descriptor(0.25);
  d->boundary_conditions = {bar.fixed(0.15, 100.0), bar.fixed(0.35, 40.0)};
  auto qi = buildQueryInterface(std::move(d), {bar.domain()});
  // The box is flat in y and z, so it is a segment from one surface to the other. Exactly one
  // intersected cell means that this cell holds both surfaces; whether it does depends on where
  // the grid places its cells, hence the assertion.
  const std::vector<std::size_t> shared = qi->intersectingCells(
      interval::Interval<3>(Vector3d(0.15, 0.05, 0.05), Vector3d(0.35, 0.05, 0.05)));
  ASSERT_EQ(shared.size(), 1u) << "both surfaces must cross the same cell";
  // Built from the same query interface that was just checked, so the solve runs on the grid for
  // which the shared cell was established.
  const auto s = std::make_shared<MPCStaticThermalScenario>(qi);
  const auto T = sampleAt(*s, bar, bar.axis({0.15, 0.35}), FieldType::Temperature);
  EXPECT_NEAR(T.get(0, 0), 100.0, 0.5);
  EXPECT_NEAR(T.get(1, 0), 40.0, 0.5);
}

TEST(MPCStaticThermalScenario, ComplianceIsTheConductionEnergyOnly) {
  // Convection at the end adds no energy term: compliance = k |T'|^2 A L
  // with the slope of the solved profile.
  const Bar bar;
  auto d = bar.descriptor(0.1);
  d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.convection(bar.L, 100.0, 20.0)};
  const auto s = solve(std::move(d), {bar.domain()});
  // The same end balance as in the convection case above, TL = 46.67, so the slope is -53.33 and
  // the expected compliance is 50 * 53.33^2 * 0.01 = 1422. An added convection term h A (TL -
  // 20)^2 would contribute another 711, far beyond the 1 % tolerance.
  const double TL = (bar.k * 100.0 / bar.L + 100.0 * 20.0) / (bar.k / bar.L + 100.0);
  const double slope = (TL - 100.0) / bar.L;
  EXPECT_NEAR(s->thermalCompliance(), bar.k * slope * slope * bar.W * bar.W * bar.L,
              0.01 * bar.k * slope * slope * bar.W * bar.W * bar.L);
}

TEST(MPCStaticThermalScenario, ThermalStrainsAtStructuralPoints) {
  const Bar bar;
  auto d = bar.descriptor(0.1);
  d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(bar.L, std::nullopt)};
  d->thermal_metadata.environment_temperature = 20.0;
  // The expansion coefficient is set on the shared material before the scenario is built. The same
  // object goes into the descriptor's table and into the domain, so both carry 2.3e-5.
  auto material = thermalfixtures::conductor(bar.k);
  material->expansion_coefficient = 2.3e-5;
  Zantic::MeshModel model(PolyMesh(Vector3d(0, 0, 0), Vector3d(bar.L, bar.W, bar.W)));
  model.instance_id = "bar";
  d->materials["aluminium"] = material;
  const auto s = solve(std::move(d), {Zantic::MaterialDomain(model, material)});

  // Both points lie inside the box below. Their x positions differ so that a mix-up of the order
  // of the values would show: the expected changes are 68 - 20 = 48 and 62 - 20 = 42.
  QuadratureRule rule(std::vector<QuadraturePoint>{{Vector3d(0.32, 0.02, 0.07), 0.5},
                                                   {Vector3d(0.38, 0.09, 0.01), 0.5}});
  const interval::Interval<3> box(Vector3d(0.3, 0.0, 0.0), Vector3d(0.4, 0.1, 0.1));
  const auto values =
      s->thermalStrainCoef(rule, Zantic::integrators::ConstantCoef<std::string>("bar"), box);
  for (std::size_t q = 0; q < rule.size(); ++q) {
    const double x = rule.point(q).position.x();
    // The change is measured from the environment temperature of 20, not from 0. The formula
    // leaves out the division by L and so holds for a bar of length 1.
    EXPECT_NEAR(values->value(q).temperatureChange, 100.0 * (1.0 - x) - 20.0, 0.5);
    EXPECT_DOUBLE_EQ(values->value(q).expansionCoefficient, 2.3e-5);
  }
  // The box is still the valid one, so the unknown instance id alone causes this abort; the next
  // check keeps the valid id and moves the box off the bar instead.
  EXPECT_EQ(fatalText([&] {
              s->thermalStrainCoef(rule, Zantic::integrators::ConstantCoef<std::string>("x"), box);
            }),
            "ABORT: No instance id found?");
  const interval::Interval<3> away(Vector3d(5, 5, 5), Vector3d(6, 6, 6));
  EXPECT_EQ(fatalText([&] {
              s->thermalStrainCoef(rule, Zantic::integrators::ConstantCoef<std::string>("bar"),
                                   away);
            }),
            "ABORT: No overlapping cells to sample from thermal scenario");
}

TEST(MPCStaticThermalScenario, OnlyCellsCrossedByAFixedSurfaceArePenalised) {
  // Conduction matrices have constants in their kernel: every row of K sums
  // to zero except the rows of the nodes of cells that the fixed face x = 0
  // crosses, which the restraint penalty touched.
  const Bar bar;
  auto d = bar.descriptor(0.25);
  d->boundary_conditions = {bar.fixed(0.0, 10.0)};
  const auto s = solve(std::move(d), {bar.domain()});
  const auto& K = s->systemMatrix();
  // Multiplying by a vector of ones gives the row sums without walking the sparse storage.
  const Eigen::VectorXd rowSums = K * Eigen::VectorXd::Ones(K.cols());
  // Marks the nodes of cells whose closed x range contains 0, so a cell that merely touches the
  // face counts as crossed. Node numbers are used directly as matrix rows, which relies on one
  // unknown per node in the same numbering.
  std::vector<bool> crossed(s->basisGrid().nodeCount(), false);
  for (const auto& cell : s->basisGrid().cells())
    if (cell.bounds().min().x() <= 0.0 && 0.0 <= cell.bounds().max().x())
      for (std::size_t node : cell.connectivity()) crossed[node] = true;
  int penalised = 0;
  for (Eigen::Index i = 0; i < rowSums.size(); ++i) {
    // Conduction rows cancel only up to rounding, so the sum is compared with the row's own
    // diagonal entry and not with zero.
    const bool touched = std::abs(rowSums[i]) > 1e-9 * K.coeff(i, i);
    EXPECT_EQ(touched, bool(crossed[std::size_t(i)])) << "node " << i;
    penalised += touched ? 1 : 0;
  }
  // Without this the loop would also pass if no cell were crossed and no row penalised.
  EXPECT_GT(penalised, 0);
  // Held at 10 at one end and insulated elsewhere: 10 everywhere.
  EXPECT_NEAR(s->solution().minCoeff(), 10.0, 1e-3);
  // With minimum and maximum both at 10 the whole solution vector is constant, which also shows
  // that the penalty imposes the value and not just a stiffness.
  EXPECT_NEAR(s->solution().maxCoeff(), 10.0, 1e-3);
}

} // namespace

namespace {

TEST(MPCStaticThermalScenario, StaticThermalDocumentRunsThroughTheScenarioFile) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zantic_mpc_thermal_file_route_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The same dimensions as the bar used for sampling below. The enclosing block closes the
    // stream, so the mesh is fully written before the scenario is read.
    const PolyMesh box(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1));
    std::ofstream out(dir / "bar.ply");
    out << "ply\nformat ascii 1.0\nelement vertex " << box.vertexCount()
        << "\nproperty double x\nproperty double y\nproperty double z\nelement face "
        << box.facetCount() << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& v : box.vertices()) out << v.x() << " " << v.y() << " " << v.z() << "\n";
    for (const auto& f : box.facets())
      out << "3 " << f.vertices[0] << " " << f.vertices[1] << " " << f.vertices[2] << "\n";
  }
  // Writes the cross-section at the given x as JSON: four corners of a 0.1 x 0.1 square split into
  // two triangles along a diagonal.
  auto face = [](double x) {
    std::ostringstream os;
    os << R"({"positions": [[)" << x << ", 0, 0], [" << x << ", 0.1, 0], [" << x << ", 0.1, 0.1], ["
       << x << R"(, 0, 0.1]], "cells": [[0, 1, 2], [0, 2, 3]]})";
    return os.str();
  };
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before scenarioFromFile opens it.
  std::ofstream(dir / "bar.json")
      << R"({
      "type": "StaticThermal", "scenario_name": "bar",
      "boundary_conditions": [{"type": "fixed", "value": 100, "boundary": )"
      << face(0.0) << R"(},
        {"type": "convection", "coefficient": 100, "environment_temperature": 20, "boundary": )"
      << face(1.0) << R"(}],
      "internal_conditions": [],
      "materials": {"aluminium": {"type": "Thermal", "density": 2700, "thermal_conductivity": 50,
        "specific_heat": 900}},
      "metadata": {"units": "m", "cell_size": 0.1, "environment_temperature": 20},
      "geometry": {"assembly": [{"type": "Component", "component": 0, "instance_id": "bar"}],
        "components": [{"file": ")"
      << (dir / "bar.ply").string()
      << R"(", "id": 0, "material": "aluminium", "geometry_type": "Mesh"}]}
    })";
  const auto scenario =
      std::dynamic_pointer_cast<MPCStaticThermalScenario>(scenarioFromFile(dir / "bar.json"));
  // Removed before the assertions, so a failing one does not leave the directory behind.
  std::filesystem::remove_all(dir);
  // The cast yields null when the file produced another scenario type, so this must stop the test
  // before the pointer is used.
  ASSERT_NE(scenario, nullptr);
  const Bar bar;
  const auto T = sampleAt(*scenario, bar, bar.axis({1.0}), FieldType::Temperature);
  // Convection end with k / L = 50, h = 100 and ambient 20: (5000 + 2000) / 150 = 46.67.
  EXPECT_NEAR(T.get(0, 0), 7000.0 / 150.0, 0.005 * 7000.0 / 150.0);
  EXPECT_EQ(scenario->getEnvironmentTemperature(), 20.0);
}

TEST(MPCStaticThermalScenario, NonlinearMaterialIsRefusedByTheFactory) {
  const Bar bar;
  auto d = bar.descriptor(0.25);
  auto nonlinear = std::make_shared<Zantic::NonlinearThermalMaterialDescriptor>();
  nonlinear->conductivity = {{{0.0, 50.0}}, {{100.0, 60.0}}};
  d->materials["aluminium"] = nonlinear;
  // Goes through buildScenario because the refusal belongs to the factory.
  EXPECT_EQ(fatalText([&] { buildScenario(std::move(d), {bar.domain()}); }),
            "ABORT: Nonlinear thermal material is not supported by MPCStaticThermal");
}

} // namespace

namespace {

// A fixed surface lying exactly on a face shared by two cells, where the
// bases of the far corners vanish, holds its value like any other.
TEST(MPCStaticThermalScenario, FixedSurfaceOnACellFaceStaysFinite) {
  const Bar bar;
  // Stays 0 if no face is found, which the assertion after the search catches.
  double X = 0.0;
  {
    // A first build without boundary conditions, used only to read where the grid puts its cell
    // faces. The test needs the later build with the same cell size to place them identically.
    auto qi = buildQueryInterface(bar.descriptor(0.1), {bar.domain()});
    for (std::size_t c = 0; c < qi->cellCount(); ++c) {
      const double x = qi->cellBounds(c).max().x();
      // Takes the coordinate from the cell bounds themselves, so the surface sits on the face
      // without rounding of its own. If several faces fall in the range, the last one visited is
      // used.
      if (x > 0.4 && x < 0.6) X = x;
    }
  }
  ASSERT_GT(X, 0.4);
  auto d = bar.descriptor(0.1);
  d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(X, 0.0)};
  const auto s = solve(std::move(d), {bar.domain()});
  ASSERT_TRUE(s->solution().allFinite());
  // X is below 0.6, so 0.9 is beyond the surface whichever face was chosen, and 0.5 X is halfway
  // down the linear drop from 100 to 0.
  const auto T = sampleAt(*s, bar, bar.axis({0.5 * X, X, 0.9}), FieldType::Temperature);
  EXPECT_NEAR(T.get(0, 0), 50.0, 0.5);
  EXPECT_NEAR(T.get(1, 0), 0.0, 0.5);
  // Beyond the surface the insulated rest of the bar takes its temperature.
  EXPECT_NEAR(T.get(2, 0), 0.0, 0.5);
}

} // namespace

namespace {

TEST(MPCStaticThermalScenario, ResultsDoNotDependOnTheThreadCount) {
  const Bar bar;
  auto run = [&](int threads) {
    // The OpenMP thread count is global to the process, so it is saved here and restored after the
    // solve to leave other tests unaffected.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto d = bar.descriptor(0.1, 2);
    d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.convection(bar.L, 100.0, 20.0)};
    d->internal_conditions = {Bar::source(1e4)};
    auto s = solve(std::move(d), {bar.domain()});
    omp_set_num_threads(before);
    return s;
  };
  const auto one = run(1), four = run(4);
  // The sizes must agree before the vectors can be subtracted.
  ASSERT_EQ(one->solution().size(), four->solution().size());
  // A relative bound and not equality, because floating-point sums taken in a different order by
  // several threads may differ in the last digits.
  EXPECT_LT((one->solution() - four->solution()).lpNorm<Eigen::Infinity>(),
            1e-9 * one->solution().lpNorm<Eigen::Infinity>());
  EXPECT_NEAR(one->thermalCompliance(), four->thermalCompliance(), 1e-9 * one->thermalCompliance());
}

} // namespace
