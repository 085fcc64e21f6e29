// The thermo-elastic structural scenarios (multi-point-constraint and
// solution-structure): a bar free to expand (held only on three symmetry
// planes) under a uniform and a linear temperature rise is stress free and
// lengthens by alpha times the integral of the rise; every sampling path
// subtracts the thermal strain; the thermal fields come along with the
// structural ones.
#include "solvers/zantic/LinearElasticScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

#include <gtest/gtest.h>

#include "QuietLog.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Query.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/SS_StaticThermalScenario.h"
#include "solvers/zantic/ThermalBars.h"

namespace {

using Eigen::Vector3d;
using Zantic::FieldQuery;
using Zantic::FieldType;

// Solves a steady temperature field along a bar, hands that thermal scenario to a structural one,
// and compares the sampled displacement, stress, strain and temperature with closed-form values.
// The expected numbers all follow from alpha and the rise above Tenv, so these constants have to
// agree with what the builders below put into the descriptors. The thermal scenario is built first
// and passed by shared pointer, which lets several structural scenarios use the same one. The
// second test checks the list of queryable fields and the refusal of a result with two geometries.
constexpr double E = 2e11, alpha = 1e-5, Tenv = 20.0, L = 1.0, W = 0.1;

// Both end faces have prescribed temperatures, so the steady profile is linear from T0 to TL
// whatever the conductivity. Equal values give a uniform field.
std::shared_ptr<Zantic::AbstractStaticThermalScenario> temperatures(double T0, double TL) {
  auto d = thermalbars::scenario(Zantic::IntegratorType::SS_StaticThermal, 0.05);
  // The stock thermalbars material leaves the expansion coefficient unset, so the descriptor entry
  // and the bar's own domain are both given one that carries alpha.
  d->materials["m"] = thermalbars::material(thermalbars::k, alpha);
  // Thermal strain is measured from this temperature: 120 at a point means a rise of 100 and a
  // free strain of 1e-3.
  d->thermal_metadata.environment_temperature = Tenv;
  d->boundary_conditions = {thermalbars::fixed(0.0, T0), thermalbars::fixed(L, TL)};
  return std::make_shared<Zantic::SS_StaticThermalScenario>(buildQueryInterface(
      std::move(d), {thermalbars::bar(thermalbars::material(thermalbars::k, alpha))}));
}

// The integrator value is used twice: it goes into the descriptor and it picks the scenario class
// below. The two have to change together.
std::shared_ptr<Scenario>
freeBar(std::shared_ptr<Zantic::AbstractStaticThermalScenario> thermal, bool native,
        Zantic::IntegratorType integrator = Zantic::IntegratorType::MPCLinearElasticity) {
  auto d = queryfixtures::elastic(0.05, std::nullopt, integrator);
  d->metadata.use_native_sampling = native;
  using bcfixtures::on;
  using bcfixtures::rectangle;
  // Each symmetry plane holds its normal component only.
  auto held = [](std::shared_ptr<Zantic::MeshModel> plane, int component) {
    // The conditional yields a reference to one of the three optionals, and the assignment sets
    // that one to zero. The other two are not assigned, so the face can slide in its own plane as
    // the bar swells.
    auto f = on<Zantic::FixedVectorDescriptor>(std::move(plane));
    (component == 0 ? f->x_value : component == 1 ? f->y_value : f->z_value) = 0.0;
    return f;
  };
  // Three mutually perpendicular planes through the origin remove every rigid translation and
  // rotation, yet allow a uniform expansion, whose displacement is proportional to x, y and z and
  // so vanishes on each plane's normal component.
  d->boundary_conditions = {held(rectangle({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0"), 0),
                            held(rectangle({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0"), 1),
                            held(rectangle({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0"), 2)};
  const auto qi = buildQueryInterface(
      std::move(d), {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "bar")});
  if (integrator == Zantic::IntegratorType::ZanticLinearElasticity)
    return std::make_shared<Zantic::LinearElasticScenario>(qi, std::move(thermal));
  return std::make_shared<Zantic::MPCLinearElasticScenario>(qi, std::move(thermal));
}

// The model has vertices and no faces, because the result serves just as a list of sampling
// points.
Zantic::QueryResult points(const std::vector<Vector3d>& xs) {
  Zantic::MeshModel model;
  for (const Vector3d& x : xs) model.addVertex({x.x(), x.y(), x.z()});
  return Zantic::QueryResult(Zantic::MaterialDomain(model, queryfixtures::steel()));
}

} // namespace

TEST(ThermoElasticScenarios, FreeBarExpandsWithoutStress) {
  QuietLog quiet;
  struct Case {
    std::string name;
    double T0, TL;
    double elongation; // alpha times the integral of T - Tenv along the bar
  };
  // The linear case falls from a rise of 100 at x = 0 to none at x = L. Its mean is 50, so the bar
  // lengthens by 5e-4, half of the uniform case's 1e-3.
  const std::vector<Case> cases = {
      {"uniform rise", 120.0, 120.0, alpha * 100.0 * L},
      {"linear rise", 120.0, 20.0, alpha * 50.0 * L},
  };
  struct Path {
    std::string name;
    Zantic::IntegratorType integrator;
    bool native;
  };
  const std::vector<Path> paths = {
      {"restraint modification, native", Zantic::IntegratorType::MPCLinearElasticity, true},
      {"restraint modification, probed", Zantic::IntegratorType::MPCLinearElasticity, false},
      {"solution structure", Zantic::IntegratorType::ZanticLinearElasticity, false}};
  for (const Case& c : cases) {
    // One thermal scenario serves all three paths, so a difference between them comes from the
    // structural side.
    const auto thermal = temperatures(c.T0, c.TL);
    for (const Path& path : paths) {
      SCOPED_TRACE(c.name + ", " + path.name);
      const auto s = freeBar(thermal, path.native, path.integrator);
      // The first point sits 1e-6 inside the end face to stay within the bar. That shortens the
      // expected displacement by about 1e-9 at most, far below the 1% tolerance. It is used for
      // the elongation and skipped in the loop below.
      const std::vector<Vector3d> xs = {
          {L - 1e-6, 0.05, 0.05}, {0.5, 0.03, 0.07}, {0.25, 0.05, 0.05}};
      Zantic::QueryResult result = points(xs);
      const auto u = s->sample(FieldQuery(FieldType::Displacement, false), result);
      EXPECT_NEAR(u.get(0, 0), c.elongation, 0.01 * c.elongation);
      const auto stress = s->sample(FieldQuery(FieldType::Stress, false), result);
      const auto strain = s->sample(FieldQuery(FieldType::Strain, false), result);
      const auto T = s->sample(FieldQuery(FieldType::Temperature, false), result);
      // Inside the bar; at the end the trilinear strain of the quadratic
      // displacement of the linear rise is its cell's mean.
      for (std::size_t i = 1; i < xs.size(); ++i) {
        // E * alpha * 100 = 2e8 is the stress of a bar fully held along its axis under this rise.
        // Each component must stay below 1% of it, 2e6, which fails if the thermal strain is not
        // subtracted.
        for (int a = 0; a < 6; ++a)
          EXPECT_LT(std::abs(stress.get(i, a)), 0.01 * E * alpha * (c.T0 - Tenv))
              << "point " << i << " component " << a;
        // The stored strain is the total one, thermal part included.
        const double rise = c.T0 + (c.TL - c.T0) * xs[i].x() / L - Tenv;
        // The temperature field is absolute, so Tenv is added back. In the linear case x = 0.25
        // has a rise of 75 and a temperature of 95.
        EXPECT_NEAR(T.get(i, 0), rise + Tenv, 0.5);
        EXPECT_NEAR(strain.get(i, 0), alpha * rise, 0.02 * alpha * 100.0);
        // Expansion is equal in all directions, so the transverse strain matches the axial one.
        // The tolerance is 2e-5 in both cases, not a share of the local strain.
        EXPECT_NEAR(strain.get(i, 1), alpha * rise, 0.02 * alpha * 100.0);
      }
    }
  }
}

TEST(ThermoElasticScenarios, ListsTheThermalFieldsAndChecksTheGeometryCount) {
  QuietLog quiet;
  const auto s = freeBar(temperatures(120.0, 120.0), true);
  // The cast to a reference throws if freeBar's default integrator stops producing the
  // multi-point-constraint class.
  ASSERT_TRUE(dynamic_cast<const Zantic::MPCLinearElasticScenario&>(*s).hasThermalExpansion());
  const std::vector<FieldType> fields = s->queryableFields();
  // The size is asserted before entries 6 and 7 are indexed.
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[6], FieldType::Temperature);
  EXPECT_EQ(fields[7], FieldType::HeatFlux);
  Zantic::QueryResult two(std::vector<Zantic::MaterialDomain>{
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "a"),
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(L, W, W)), "b")});
  // The scenario was built on one bar, so a result over two domains has to be refused, even though
  // both have the bar's shape.
  EXPECT_THROW(s->sample(FieldQuery(FieldType::Displacement, false), two), Zantic::FatalError);
}
