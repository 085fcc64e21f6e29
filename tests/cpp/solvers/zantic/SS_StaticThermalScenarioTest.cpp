// The solution-structure thermal scenario on a bar against the closed forms
// of one-dimensional conduction (fixed ends, heat source, end flux, end
// convection), its compliance, a finite difference of the compliance for the
// shape sensitivity, the thermal strains it serves, and its refusals.
#include "solvers/zantic/SS_StaticThermalScenario.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "coef/Coef.h"
#include "geometry/PolyMesh.h"
#include "geometry/QuadratureRule.h"
#include "interface/Query.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/ThermalFixtures.h"

namespace {

using Eigen::Vector3d;
using thermalfixtures::Bar;
using Zantic::FieldQuery;
using Zantic::FieldType;
using Zantic::IntegratorType;

// Namespace-scope objects are initialised top to bottom within a source file, so bar has to stay
// above the constants copied from it. The case lambdas below read these names without capturing
// them because they are not locals.
const Bar bar;
const double L = bar.L, W = bar.W, k = bar.k;

// The override selects the solution-structure integrator for the descriptor. Each caller then
// fills in its own conditions and moves the descriptor into solve, so every solve needs a new one.
std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> scenario(double cell = 0.05) {
  auto d = bar.descriptor(cell);
  d->metadata.integrator_override = Zantic::IntegratorType::SS_StaticThermal;
  return d;
}

// The bar's material, expanding by alpha per degree.
std::shared_ptr<Zantic::ThermalMaterialDescriptor> expanding(double alpha) {
  auto m = thermalfixtures::conductor(k);
  m->expansion_coefficient = alpha;
  return m;
}

Zantic::QueryResult axis(const std::vector<double>& xs) { return bar.points(bar.axis(xs)); }

// Takes ownership of the descriptor. Without explicit domains it solves the plain bar; the
// sensitivity and strain tests pass their own geometry or material.
std::shared_ptr<Zantic::SS_StaticThermalScenario>
solve(std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> d,
      const std::vector<Zantic::MaterialDomain>& domains = {bar.domain()}) {
  return std::make_shared<Zantic::SS_StaticThermalScenario>(
      buildQueryInterface(std::move(d), domains));
}

// One row of the table: conditions writes the loads into a fresh descriptor, and exact gives the
// closed-form temperature at a position x along the bar.
struct BarCase {
  std::string name;
  std::function<void(Zantic::StaticThermalScenarioDescriptor&)> conditions;
  std::function<double(double)> exact;
};

// Q and q differ only in case: Q is heat per volume and enters the parabolic profile, q is heat
// per area through the end face. h and Tinf describe the convection at x = L, T0 the fixed
// temperature at x = 0.
const double Q = 4000.0, q = 1000.0, h = 25.0, Tinf = 20.0, T0 = 100.0;

std::vector<BarCase> barCases() {
  return {
      {"fixed ends",
       [](auto& d) {
         d.boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(L, 0.0)};
       },
       [](double x) { return 100.0 * (1.0 - x / L); }},
      {"heat source without instance id",
       [](auto& d) {
         // The exact profile is zero at both ends, so an end fixed with no value has to act as an
         // end held at 0.
         d.boundary_conditions = {bar.fixed(0.0, 0.0), bar.fixed(L, std::nullopt)};
         // A source with no instance id has to heat the bar just as a source naming it does. With
         // k = 50 and L = 1 the middle reaches 4000 * 0.25 / 100 = 10 degrees.
         d.internal_conditions = {Bar::source(Q, std::nullopt)};
       },
       [](double x) { return Q * x * (L - x) / (2.0 * k); }},
      {"heat source of the bar",
       [](auto& d) {
         d.boundary_conditions = {bar.fixed(0.0, 0.0), bar.fixed(L, 0.0)};
         // The second source names another instance and must add nothing. If it were counted, the
         // load would be 6 Q and the middle would reach 60 degrees instead of 10.
         d.internal_conditions = {Bar::source(Q, "bar"), Bar::source(5 * Q, "elsewhere")};
       },
       [](double x) { return Q * x * (L - x) / (2.0 * k); }},
      {"end flux",
       [](auto& d) {
         // A positive flux heats the bar: the temperature climbs linearly from 0 to q L / k = 1000
         // / 50 = 20 at the far end.
         d.boundary_conditions = {bar.fixed(0.0, 0.0), bar.flux(L, q)};
       },
       [](double x) { return q * x / k; }},
      {"end convection",
       [](auto& d) {
         d.boundary_conditions = {bar.fixed(0.0, T0), bar.convection(L, h, Tinf)};
       },
       [](double x) {
         // Conduction to the end equals convection from it: k (T0 - TL) / L = h (TL - Tinf). With
         // these numbers TL = (5000 + 500) / 75 = 73.3, and both sides come to about 1333.
         const double TL = (k * T0 / L + h * Tinf) / (k / L + h);
         return T0 + (TL - T0) * x / L;
       }},
  };
}

} // namespace

TEST(SS_StaticThermalScenario, BarTemperaturesMatchOneDimensionalConduction) {
  QuietLog quiet;
  const std::vector<double> xs = {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95, 0.999};
  for (const BarCase& c : barCases()) {
    auto d = scenario();
    c.conditions(*d);
    const auto s = solve(std::move(d));
    Zantic::QueryResult result = axis(xs);
    const auto T = s->sample(FieldQuery(FieldType::Temperature, false), result);
    ASSERT_EQ(T.n_tuples(), xs.size()) << c.name;
    // The tolerance is 0.5 percent of the largest exact value among the sample points, not of each
    // value, so points where the temperature nears zero are not held to a vanishing bound. For the
    // fixed ends that is 0.005 * 95 = 0.475 degrees.
    double scale = 0.0;
    for (double x : xs) scale = std::max(scale, std::abs(c.exact(x)));
    for (std::size_t i = 0; i < xs.size(); ++i)
      EXPECT_NEAR(T.get(i, 0), c.exact(xs[i]), 0.005 * scale) << c.name << " x " << xs[i];
  }
}

TEST(SS_StaticThermalScenario, FixedEndsGiveUniformFluxAndTheirCompliance) {
  QuietLog quiet;
  auto d = scenario();
  d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(L, 0.0)};
  const auto s = solve(std::move(d));
  // Temperature is a scalar, so there is one coefficient per basis node.
  EXPECT_EQ(s->solution().size(), Eigen::Index(s->basisGrid().nodeCount()));
  ASSERT_EQ(s->grids().size(), 1u);
  Zantic::QueryResult result = axis({0.25, 0.5, 0.75});
  const auto flux = s->sample(FieldQuery(FieldType::HeatFlux, false), result);
  ASSERT_EQ(flux.dimension(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Heat flows from the hot end towards +x: -k dT/dx = 50 * 100 / 1 = 5000. The cross component
    // is zero in theory, so it gets the same absolute margin of 50.
    EXPECT_NEAR(flux.get(i, 0), 5000.0, 50.0);
    EXPECT_NEAR(flux.get(i, 1), 0.0, 50.0);
  }
  // k |grad T|^2 over the volume: 50 * 100^2 * 0.01.
  const auto c = s->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::ThermalCompliance), result);
  EXPECT_NEAR(c.get(0, 0), 5000.0, 25.0);
  // The global query and the direct method must report the same number, hence a bound near
  // rounding rather than a discretisation tolerance.
  EXPECT_NEAR(s->thermalCompliance(), c.get(0, 0), 1e-9 * c.get(0, 0));
}

// An unset end temperature, a zero one and a source for another instance together give no load.
// The norms are compared with exactly 0, so even a tiny stray contribution fails.
TEST(SS_StaticThermalScenario, ZeroTemperaturesWithoutHeatGiveZeroSolution) {
  QuietLog quiet;
  auto d = scenario();
  d->boundary_conditions = {bar.fixed(0.0, std::nullopt), bar.fixed(L, 0.0)};
  d->internal_conditions = {Bar::source(Q, "elsewhere")};
  const auto s = solve(std::move(d));
  EXPECT_EQ(s->loadVector().norm(), 0.0);
  EXPECT_EQ(s->solution().norm(), 0.0);
  EXPECT_EQ(s->thermalCompliance(), 0.0);
}

TEST(SS_StaticThermalScenario, SensitivityOfASideFaceMatchesAFiniteDifference) {
  QuietLog quiet;
  // Ends held at 100 and 0: widening the bar by dw on its top face raises
  // the compliance k A dT^2 / L by k (dT/L)^2 L W dw. The sensitivity is the
  // derivative under held loads, -u^T dK u, which here is minus that change.
  const double cell = 0.03;
  // Despite its name this returns the solved scenario for a bar of the given width; callers ask it
  // for the compliance. The thickness in z stays W.
  auto compliance = [&](double width) {
    auto d = scenario(cell);
    d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(L, 0.0)};
    const auto domain = queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, width, W)),
                                              "bar", thermalfixtures::conductor(k));
    return solve(std::move(d), {domain});
  };
  const double dw = 0.004;
  // Central difference: the compliance is linear in the width, so in theory the values are 5200
  // and 4800, and 400 / 0.008 = 50000, which is k dT^2 W / L.
  const double fd =
      (compliance(W + dw)->thermalCompliance() - compliance(W - dw)->thermalCompliance()) /
      (2.0 * dw);
  EXPECT_NEAR(fd, k * 100.0 * 100.0 / L * W, 0.02 * k * 1e4 * W);

  const auto s = compliance(W);
  const Zantic::MaterialDomain design = bar.domain();
  const Eigen::VectorXd sensitivity = s->thermalSensitivity(design);
  const PolyMesh& mesh = static_cast<const Zantic::MeshModel&>(design.model()).model();
  ASSERT_EQ(std::size_t(sensitivity.size()), mesh.facetCount());
  double top = 0.0;
  // The sensitivity holds one value per facet, so the face's total is the sum over its triangles.
  // Exact comparison with W works because the box corner was built from that same number; a side
  // triangle that merely touches the top edge has a vertex below and is left out.
  for (std::size_t f = 0; f < mesh.facetCount(); ++f) {
    bool onTop = true;
    for (auto v : mesh.facet(f).vertices) onTop = onTop && mesh.vertices()[v].y() == W;
    if (onTop) top += sensitivity[Eigen::Index(f)];
  }
  EXPECT_NEAR(top, -fd, 0.03 * fd);

  Zantic::QueryResult result(design);
  const auto sampled = s->sample(
      Zantic::Sensitivity(Zantic::SensitivityType::ThermalSensitivity, Zantic::NullIndex()),
      result);
  ASSERT_EQ(sampled.n_tuples(), mesh.facetCount());
  // The query result has one point per facet, and its first value must be the first facet's
  // sensitivity.
  EXPECT_DOUBLE_EQ(sampled.get(0, 0), sensitivity[0]);
}

TEST(SS_StaticThermalScenario, ThermalStrainsAtStructuralPoints) {
  QuietLog quiet;
  auto d = scenario();
  // The descriptor's material table and the domain's own material both get the same expansion
  // coefficient.
  d->materials["aluminium"] = expanding(1e-5);
  d->thermal_metadata.environment_temperature = 20.0;
  d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(L, 0.0)};
  Zantic::MeshModel model(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)));
  model.instance_id = "bar";
  const auto s = solve(std::move(d), {Zantic::MaterialDomain(model, expanding(1e-5))});
  const QuadratureRule rule({Vector3d(0.31, 0.05, 0.05), Vector3d(0.74, 0.02, 0.08)},
                            std::vector<double>{1.0, 1.0});
  const Zantic::integrators::ConstantCoef<std::string> ids("bar");
  const interval::Interval<3> box(Vector3d(0.3, 0.0, 0.0), Vector3d(0.8, 0.1, 0.1));
  const auto strains = s->thermalStrainCoef(rule, ids, box);
  for (std::size_t p = 0; p < 2; ++p) {
    const double x = rule.point(p).position.x();
    // The strain is driven by the difference from the environment temperature, not by the
    // temperature itself: at x = 0.31 it is 69 - 20 = 49, at x = 0.74 it is 26 - 20 = 6.
    EXPECT_NEAR(strains->value(p).temperatureChange, 100.0 * (1 - x) - 20.0, 0.5);
    EXPECT_DOUBLE_EQ(strains->value(p).expansionCoefficient, 1e-5);
  }
  // This box lies wholly outside the bar, so no cell overlaps it and the call must abort rather
  // than return zero strain.
  const interval::Interval<3> away(Vector3d(3, 3, 3), Vector3d(4, 4, 4));
  EXPECT_EQ(fatalText([&] { s->thermalStrainCoef(rule, ids, away); }),
            "ABORT: No overlapping cells to sample from thermal scenario");
  // Here the box does overlap the bar, so the refusal comes from the unknown instance id alone.
  const Zantic::integrators::ConstantCoef<std::string> stranger("stranger");
  EXPECT_EQ(fatalText([&] { s->thermalStrainCoef(rule, stranger, box); }),
            "ABORT: No instance id found?");
}

TEST(SS_StaticThermalScenario, RefusesOtherQueriesAndMultiGeometrySensitivity) {
  QuietLog quiet;
  auto d = scenario(0.1);
  d->boundary_conditions = {bar.fixed(0.0, 1.0), bar.fixed(L, 0.0)};
  const auto s = solve(std::move(d));
  Zantic::QueryResult one = axis({0.5});
  EXPECT_EQ(
      fatalText([&] { s->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::Compliance), one); }),
      "ABORT: compliance not supported for this scenario");
  EXPECT_EQ(fatalText([&] {
              s->sample(Zantic::Sensitivity(Zantic::SensitivityType::ComplianceSensitivity,
                                            Zantic::NullIndex()),
                        one);
            }),
            "ABORT: compliance_sensitivity not supported for this scenario");
  // The query type is supported, but two domains leave it unclear which geometry's facets the
  // values would belong to, so the count alone triggers the refusal.
  Zantic::QueryResult two(std::vector<Zantic::MaterialDomain>{bar.domain(), bar.domain()});
  EXPECT_THAT(
      fatalText([&] {
        s->sample(
            Zantic::Sensitivity(Zantic::SensitivityType::ThermalSensitivity, Zantic::NullIndex()),
            two);
      }),
      testing::HasSubstr(
          "Compliance sensitivity queries only supported for single-geometry QueryResults."));
  // Vector equality also fixes the order: temperature first, then heat flux.
  EXPECT_EQ(s->queryableFields(),
            (std::vector<FieldType>{FieldType::Temperature, FieldType::HeatFlux}));
}
