// The services every steady thermal scenario shares, on a solved bar and on
// a minimal variant: query routing and its refusals, the domain map, the
// heat sources kept, the result grid, and a scenario rebuilt from stored
// grids (fields answered, compliance and strains refused).
#include "solvers/zantic/AbstractStaticThermalScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "coef/Coef.h"
#include "geometry/QuadratureRule.h"
#include "materials/ThermalMaterial.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/MPCStaticThermalScenario.h"
#include "solvers/zantic/ThermalFixtures.h"

namespace {

using Eigen::Vector3d;
using testing::HasSubstr;
using thermalfixtures::Bar;
using Zantic::FieldQuery;
using Zantic::FieldType;
using Zantic::QueryResult;
using Zantic::VectorArray;

// The base alone: no assembly, no solve.
class BareThermal : public Zantic::AbstractStaticThermalScenario {
public:
  using AbstractStaticThermalScenario::AbstractStaticThermalScenario;
  using AbstractStaticThermalScenario::sumSensitivityTerms;
  std::unique_ptr<ThermalStrainCoef>
  thermalStrainCoef(const QuadratureRule&, const Zantic::integrators::Coef<std::string>&,
                    const interval::Interval<3>&) const override {
    return nullptr;
  }
  void sampleThermalFields(QueryResult&) const override {}
  double elementalComplianceSum() const override { return 0.0; }
  // A term that tells cell and rule apart; cells beyond 99 do not exist.
  double dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                Zantic::domain_integral::ThermalCoefs,
                                const Eigen::VectorXd&) const override {
    if (cell > 99) throw std::out_of_range("no such cell");
    // Cell 7 with a two-point rule gives 2007 and cell 3 with a one-point rule 1003, so a term
    // given the wrong cell or rule shifts the sum. The values are whole numbers, which keeps the
    // sums exact.
    return double(cell) + 1000.0 * double(rule.size());
  }
  void buildSystem() override {}
};

// T = 100 (1 - x) on the bar of the fixture.
struct SolvedBar : ::testing::Test {
  Bar bar;
  std::shared_ptr<Zantic::MPCStaticThermalScenario> s;
  // Runs before every test of the fixture, so each one gets its own scenario and can read the
  // solution without a separate solve step.
  void SetUp() override {
    auto d = bar.descriptor(0.1);
    // The end at x = 0 is held at 100 and the end at x = L at 0. These two conditions give the
    // linear profile against which the tests check their numbers.
    d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(bar.L, 0.0)};
    s = std::make_shared<Zantic::MPCStaticThermalScenario>(
        buildQueryInterface(std::move(d), {bar.domain()}));
  }
  // Building a scenario takes the descriptor over, so each rebuild needs a fresh one. It has to
  // repeat the argument and the boundary conditions of SetUp, or the stored grids would be paired
  // with a different problem.
  std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> fixedDescriptor() const {
    auto d = bar.descriptor(0.1);
    d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(bar.L, 0.0)};
    return d;
  }
};

TEST_F(SolvedBar, FieldsStatisticsAndTheResultGrid) {
  // Compared as a vector, so the order counts as well: temperature first, then heat flux.
  EXPECT_EQ(s->queryableFields(),
            (std::vector<FieldType>{FieldType::Temperature, FieldType::HeatFlux}));
  QueryResult result = bar.points(bar.axis({0.0, 0.5, 1.0}));
  // The maximum over the three points collapses to a single tuple. It is attained at the hot end,
  // x = 0, where the profile gives 100.
  const VectorArray maximum =
      s->sample(Zantic::StatisticalQuery(FieldType::Temperature,
                                         Zantic::StatisticalQueryType::Maximum, false),
                result);
  ASSERT_EQ(maximum.n_tuples(), 1u);
  EXPECT_NEAR(maximum.get(0, 0), 100.0, 0.5);
  const VectorArray fluxNorm = s->sample(FieldQuery(FieldType::HeatFlux, true), result);
  // Tuple 1 is the point at x = 0.5. The temperature falls by 100 per unit length everywhere, so a
  // flux of 5000 corresponds to a conductivity of 50; the tolerance is one percent.
  EXPECT_NEAR(fluxNorm.get(1, 0), 5000.0, 50.0);

  // One "temperature" tuple per basis node, node i holding coefficient i.
  const auto grid = s->cellsToVTK();
  // SafeDownCast gives null both for a missing array and for one that does not hold doubles, so
  // the assertion below covers the two cases.
  auto* T = vtkDoubleArray::SafeDownCast(grid->GetPointData()->GetArray("temperature"));
  ASSERT_NE(T, nullptr);
  // The loop below is bounded by the array's own length, so without this check a short or empty
  // array would pass unnoticed.
  ASSERT_EQ(T->GetNumberOfTuples(), vtkIdType(s->basisGrid().nodeCount()));
  // Every seventh node is enough of a sample. Equality is exact because a coefficient should
  // arrive in the array without any arithmetic on it.
  for (vtkIdType i = 0; i < T->GetNumberOfTuples(); i += 7)
    EXPECT_EQ(T->GetValue(i), s->solution()[i]);
  // Unlike the grid from cellsToVTK(), the one kept here also carries the derivatives. That is why
  // the rebuild test below hands over grids() to get a scenario that can answer field queries.
  ASSERT_EQ(s->grids().size(), 1u);
  EXPECT_NE(s->grids().front()->GetPointData()->GetArray("temperature_derivatives"), nullptr);
}

TEST_F(SolvedBar, AResultHoldingHeatFluxIsNotProbedAgain) {
  QueryResult result = bar.points(bar.axis({0.5}));
  // The solved bar has 50 at this point and nothing below 0 anywhere, so getting -7 back proves
  // that the stored value was used.
  result.addData(FieldQuery(FieldType::Temperature, false),
                 VectorArray(std::vector<double>{-7.0}, 1));
  result.addData(FieldQuery(FieldType::HeatFlux, false),
                 VectorArray(std::vector<double>{1.0, 2.0, 3.0}, 3));
  EXPECT_EQ(s->sample(FieldQuery(FieldType::Temperature, false), result).get(0, 0), -7.0);
}

TEST_F(SolvedBar, ThermalComplianceIsRecomputedAndStoredOnEveryQuery) {
  QueryResult result = bar.points(bar.axis({0.5}));
  const Zantic::GlobalQuery compliance(Zantic::GlobalQueryType::ThermalCompliance);
  const VectorArray first = s->sample(compliance, result);
  // Plants a value that the real answer cannot be mistaken for: if the second query trusted the
  // stored entry, it would return -1 instead of about 5000.
  result.addData(compliance, VectorArray(std::vector<double>{-1.0}, 1));
  const VectorArray second = s->sample(compliance, result);
  EXPECT_NEAR(first.get(0, 0), 5000.0, 25.0);
  // The threads' partial sums meet in schedule order: equal up to rounding.
  EXPECT_NEAR(second.get(0, 0), first.get(0, 0), 1e-9 * first.get(0, 0));
  // Exact this time, since the stored entry and the returned one must be the same number from the
  // same evaluation.
  EXPECT_EQ(result.getData(compliance).get(0, 0), second.get(0, 0));
}

TEST_F(SolvedBar, OtherQueryKindsAreRefusedAndAnIndexOnlyWarns) {
  QuietLog quiet;
  QueryResult result = bar.points(bar.axis({0.5}));
  EXPECT_EQ(fatalText([&] {
              s->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::Compliance), result);
            }),
            "ABORT: compliance not supported for this scenario");
  EXPECT_EQ(fatalText([&] {
              s->sample(Zantic::Sensitivity(Zantic::SensitivityType::ComplianceSensitivity,
                                            Zantic::NullIndex()),
                        result);
            }),
            "ABORT: compliance_sensitivity not supported for this scenario");
  // Thermal sensitivity needs a result of exactly one geometry.
  QueryResult two(std::vector<Zantic::MaterialDomain>{bar.domain("a"), bar.domain("b")});
  // The kind of query is accepted here; it is the result with its two geometries that fails the
  // check, hence a different text from the two refusals above.
  EXPECT_EQ(fatalText([&] {
              s->sample(Zantic::Sensitivity(Zantic::SensitivityType::ThermalSensitivity,
                                            Zantic::NullIndex()),
                        two);
            }),
            "CHECK FAILED:  result.fields().n_geometries() == 1  Compliance sensitivity queries "
            "only supported for single-geometry QueryResults.");

  // Warnings have to be let through before the capture starts, or there would be no text to
  // search.
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  testing::internal::CaptureStderr();
  s->sample(FieldQuery(FieldType::Temperature, Zantic::DiscreteIndex(1), false), result);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Index specified for static scenario"));
  // The static fields themselves were sampled under the null index.
  EXPECT_NEAR(result.getData(FieldQuery(FieldType::Temperature, false)).get(0, 0), 50.0, 0.5);
}

TEST(AbstractStaticThermalScenario, DomainMapKeepsFirstThermalMaterialPerInstance) {
  const Bar bar;
  auto d = bar.descriptor(0.25);
  d->materials["steel"] = queryfixtures::steel();
  auto hot = thermalfixtures::conductor(10.0), cold = thermalfixtures::conductor(20.0);
  // Makes a box half a unit long from x0 with a 0.1 by 0.1 section. The instance id is the key
  // under which the domain map files its material.
  auto model = [](const std::string& id, double x0) {
    Zantic::MeshModel m(PolyMesh(Vector3d(x0, 0, 0), Vector3d(x0 + 0.5, 0.1, 0.1)));
    m.instance_id = id;
    return m;
  };
  // The order matters: both "shared" boxes claim the same key with conductivities 10 and 20, and
  // the earlier one must win. The steel "frame" box covers the same space as the first, so only
  // its material can keep it out of the map.
  const std::vector<Zantic::MaterialDomain> assembly = {
      Zantic::MaterialDomain(model("shared", 0.0), hot),
      Zantic::MaterialDomain(model("shared", 0.5), cold),
      Zantic::MaterialDomain(model("frame", 0.0), queryfixtures::steel())};
  const BareThermal bare(buildQueryInterface(std::move(d), assembly));
  ASSERT_EQ(bare.domainMaterials().size(), 1u);
  EXPECT_EQ(bare.domainMaterials().at("shared")->conductivity(), 10.0);
  EXPECT_EQ(bare.domainMaterials().count("frame"), 0u);
}

TEST(AbstractStaticThermalScenario, OnlyHeatSourcesAreKeptWithTheEnvironmentTemperature) {
  const Bar bar;
  auto d = bar.descriptor(0.25);
  d->thermal_metadata.environment_temperature = 293.0;
  auto body = std::make_shared<Zantic::BodyLoadDescriptor>();
  body->direction = {0, 0, -1};
  body->magnitude = 9.81;
  auto spin = std::make_shared<Zantic::RotationalLoadDescriptor>();
  // The heat source sits between two mechanical loads, so keeping just the first or the last
  // condition would fail the checks below.
  d->internal_conditions = {body, Bar::source(250.0, std::string("bar")), spin};
  const BareThermal bare(buildQueryInterface(std::move(d), {bar.domain()}));
  ASSERT_EQ(bare.heatSources().size(), 1u);
  EXPECT_EQ(bare.heatSources().front().magnitude, 250.0);
  // Comparing with an optional also catches a source that lost its instance id on the way.
  EXPECT_EQ(bare.heatSources().front().instance_id, std::optional<std::string>("bar"));
  EXPECT_EQ(bare.getEnvironmentTemperature(), 293.0);
}

TEST(AbstractStaticThermalScenario, SensitivityTermsAreSummedPerDesignParameter) {
  const Bar bar;
  const BareThermal bare(buildQueryInterface(bar.descriptor(0.25), {bar.domain()}));
  using Entry = std::tuple<unsigned long, QuadratureRule, Zantic::domain_integral::ThermalCoefs>;
  const QuadratureRule one(std::vector<QuadraturePoint>{{Vector3d::Zero(), 1.0}});
  const QuadratureRule two(
      std::vector<QuadraturePoint>{{Vector3d::Zero(), 1.0}, {Vector3d::Ones(), 1.0}});
  // Parameter i touches cells 0..i-1, each with a one-point rule, and cell 7
  // with a two-point rule when i is even.
  auto entries = [&](std::size_t i) {
    std::vector<Entry> list;
    for (unsigned long c = 0; c < i; ++c)
      list.emplace_back(c, one, Zantic::domain_integral::ThermalCoefs{});
    if (i % 2 == 0) list.emplace_back(7, two, Zantic::domain_integral::ThermalCoefs{});
    return list;
  };
  // The highest cell reached is 38, for i = 39, well below the limit at which the term throws.
  const std::size_t count = 40;
  const Eigen::VectorXd s = bare.sumSensitivityTerms(count, entries);
  ASSERT_EQ(s.size(), Eigen::Index(count));
  // The closed form has 1000 for each of the i one-point rules, i (i - 1) / 2 for the sum of their
  // cell numbers, and 2007 for the extra entry. Each parameter's sum must land in its own slot.
  for (std::size_t i = 0; i < count; ++i) {
    const double expected =
        1000.0 * double(i) + double(i) * (double(i) - 1.0) / 2.0 + (i % 2 == 0 ? 2007.0 : 0.0);
    EXPECT_EQ(s[Eigen::Index(i)], expected) << "parameter " << i;
  }
  // A failing term inside the loop reaches the caller.
  EXPECT_THROW(bare.sumSensitivityTerms(
                   3,
                   [&](std::size_t) {
                     // Cell 100 is the first one the term rejects. The exception must arrive with
                     // its type intact.
                     return std::vector<Entry>{{100, one, Zantic::domain_integral::ThermalCoefs{}}};
                   }),
               std::out_of_range);
}

TEST_F(SolvedBar, RebuiltScenarioAnswersFieldsAndRefusesWhatNeedsTheSolution) {
  QuietLog quiet;
  const auto rebuilt =
      buildScenarioWithCachedSolution(fixedDescriptor(), {bar.domain()}, s->grids(), {});
  // A plain view into the object that rebuilt owns, valid only as long as rebuilt lives.
  auto* thermal = dynamic_cast<Zantic::MPCStaticThermalScenario*>(rebuilt.get());
  ASSERT_NE(thermal, nullptr);
  // The fields below therefore come from the arrays of the stored grid, while compliance and
  // strains are refused.
  EXPECT_FALSE(thermal->isSolved());
  const auto T =
      thermalfixtures::sampleAt(*thermal, bar, bar.axis({0.25, 0.75}), FieldType::Temperature);
  EXPECT_NEAR(T.get(0, 0), 75.0, 0.5);
  EXPECT_NEAR(T.get(1, 0), 25.0, 0.5);
  EXPECT_THAT(fatalText([&] { thermal->thermalCompliance(); }),
              HasSubstr("Thermal compliance needs the solved temperatures"));
  QuadratureRule rule(std::vector<QuadraturePoint>{{Vector3d(0.3, 0.05, 0.05), 1.0}});
  EXPECT_THAT(fatalText([&] {
                thermal->thermalStrainCoef(rule,
                                           Zantic::integrators::ConstantCoef<std::string>("bar"),
                                           thermal->queryInterface().cellBounds(0));
              }),
              HasSubstr("Thermal strains need"));
  // An empty list of grids already fails while the scenario is built; grids that merely lack
  // arrays are refused later, when a field is sampled.
  EXPECT_THROW(buildScenarioWithCachedSolution(fixedDescriptor(), {bar.domain()}, {}, {}),
               std::out_of_range);
}

TEST_F(SolvedBar, StoredGridsWithoutTheThermalArraysAreRefused) {
  QuietLog quiet;
  // The basis grid with temperatures but without their derivatives, then
  // without either.
  auto noGradients = s->cellsToVTK();
  // A second, separate grid is needed: removing the temperatures from a shared one would turn the
  // first case into the second.
  auto noTemperature = s->cellsToVTK();
  noTemperature->GetPointData()->RemoveArray("temperature");
  struct Case {
    vtkSmartPointer<vtkUnstructuredGrid> grid;
    const char* text;
  } cases[] = {
      {noGradients, "CHECK FAILED:  gradients != nullptr  StaticThermalScenario::sample(): "
                    "gradients are not initialized."},
      {noTemperature, "CHECK FAILED:  temperature != nullptr  StaticThermalScenario::sample(): "
                      "temperatures are not initialized."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto rebuilt =
        buildScenarioWithCachedSolution(fixedDescriptor(), {bar.domain()}, {c.grid}, {});
    // A new result for each case, because one that already held the fields could be answered
    // without touching the grid.
    QueryResult result = bar.points(bar.axis({0.5}));
    EXPECT_EQ(
        fatalText([&] { rebuilt->sample(FieldQuery(FieldType::Temperature, false), result); }),
        c.text);
  }
}

} // namespace
