// How a solved modal scenario answers: frequencies from the stored angular
// frequencies, mode shapes probed at a result's points (all modes in one
// pass), unsigned mode bounds, the refused query kinds, a rebuild from the
// written result grid, the scenario-file route, and the modal sensitivity
// against a finite difference of the frequency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "fields/FieldGeometryCollection.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/ModalFixtures.h"
#include "solvers/zantic/ModalScenario.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace {

using Eigen::Vector3d;
using modalfixtures::Cantilever;
using testing::HasSubstr;
using Zantic::DiscreteIndex;
using Zantic::FieldQuery;
using Zantic::FieldType;
using Zantic::GlobalQuery;
using Zantic::GlobalQueryType;
using Zantic::ModalScenario;
using Zantic::QueryResult;

constexpr double kTwoPi = 6.283185307179586;

std::shared_ptr<ModalScenario> solve(const Cantilever& beam) {
  return std::dynamic_pointer_cast<ModalScenario>(
      buildScenario(beam.descriptor(), beam.assembly()));
}

// One linear cantilever with three modes, solved once for the suite.
struct Solved : ::testing::Test {
  static Cantilever beam() {
    Cantilever b;
    b.order = 1;
    b.relativeCell = 0.1;
    b.modes = 3;
    return b;
  }
  static void SetUpTestSuite() { scenario = solve(beam()); }
  static void TearDownTestSuite() { scenario.reset(); }
  static std::shared_ptr<ModalScenario> scenario;

  double storedOmega(int k) const {
    return scenario->grids().front()->GetFieldData()->GetArray("eigenvalues")->GetComponent(k, 0);
  }
  // A result whose points are the given positions.
  static QueryResult pointsResult(const std::vector<Vector3d>& points) {
    std::vector<vec3> vertices(points.begin(), points.end());
    Zantic::MeshModel model{PolyMesh(vertices)};
    model.instance_id = "beam";
    return QueryResult(Zantic::MaterialDomain(model, beam().steel()));
  }
};
std::shared_ptr<ModalScenario> Solved::scenario;

TEST_F(Solved, FrequencyIsTheStoredAngularFrequencyOverTwoPiAndIsStoredInTheResult) {
  QueryResult result(beam().assembly());
  for (unsigned k = 0; k < 3; ++k) {
    const GlobalQuery query(GlobalQueryType::Frequency, DiscreteIndex(k));
    const auto answer = scenario->sample(query, result);
    ASSERT_EQ(answer.n_tuples(), 1u);
    EXPECT_DOUBLE_EQ(answer.get(0, 0), storedOmega(int(k)) / kTwoPi);
    EXPECT_EQ(result.getData(query).raw_data(), answer.raw_data());
  }
}

TEST_F(Solved, ModeIndicesAreBoundedAsUnsignedValues) {
  EXPECT_NO_THROW(scenario->getFrequency(2));
  for (std::uint64_t mode : {3ull, 3000000000ull, 1ull << 40}) {
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { scenario->getFrequency(mode); }),
              "Mode " + std::to_string(mode) + " not computed!");
  }
  QueryResult result(beam().assembly());
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(3000000000u)),
                               result);
            }),
            "Mode 3000000000 not computed!");
}

TEST_F(Solved, ModeShapesAreProbedAtTheResultsPointsAllModesAtOnce) {
  // Nodes of cells inside the beam: the probe reproduces the nodal values.
  const BasisGrid& grid = scenario->basisGrid();
  std::vector<std::size_t> inside;
  for (std::size_t n = 0; n < grid.nodeCount() && inside.size() < 12; ++n) {
    const Vector3d x = grid.nodes()[n].m_position;
    if ((x.array() > 0.0).all() && (x.array() < Eigen::Array3d(1.0, 0.1, 0.1)).all())
      inside.push_back(n);
  }
  ASSERT_FALSE(inside.empty());
  std::vector<Vector3d> points;
  for (std::size_t n : inside) points.push_back(grid.nodes()[n].m_position);
  QueryResult result = pointsResult(points);
  const auto shape =
      scenario->sample(FieldQuery(FieldType::Displacement, DiscreteIndex(1), false), result);
  ASSERT_EQ(shape.n_tuples(), points.size());
  ASSERT_EQ(shape.dimension(), 3u);
  vtkDataArray* stored = scenario->grids().front()->GetPointData()->GetArray("coefficients_mode_2");
  for (std::size_t p = 0; p < inside.size(); ++p)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(shape.get(p, std::size_t(c)), stored->GetComponent(vtkIdType(inside[p]), c),
                  1e-9);
  // Every stored mode went into the result with the first query.
  for (unsigned k = 0; k < 3; ++k)
    EXPECT_TRUE(result.hasData(FieldQuery(FieldType::Displacement, DiscreteIndex(k), false))) << k;
  // A statistic of a mode's magnitude: no point beyond the largest node.
  const auto largest = scenario->sample(
      Zantic::StatisticalQuery(FieldType::Displacement, Zantic::StatisticalQueryType::Maximum,
                               DiscreteIndex(0), true),
      result);
  EXPECT_LE(largest.get(0, 0), 1.0 + 1e-12);
  EXPECT_EQ(scenario->queryableFields(), std::vector<FieldType>{FieldType::Displacement});
}

TEST_F(Solved, RefusedQueries) {
  QuietLog quiet;
  QueryResult result(beam().assembly());
  const std::string noMode =
      "CHECK FAILED:  scheme->type() == IndexSchemeType::Discrete  Mode not specified in query";
  EXPECT_EQ(thrownText<std::invalid_argument>(
                [&] { scenario->sample(FieldQuery(FieldType::Displacement, false), result); }),
            noMode);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(
                  GlobalQuery(GlobalQueryType::Frequency, Zantic::ContinuousIndex(0.5)), result);
            }),
            noMode);
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  const Case cases[] = {
      {[&] {
         scenario->sample(GlobalQuery(GlobalQueryType::Compliance, DiscreteIndex(0)), result);
       },
       "CHECK FAILED:  global_query.quantity == GlobalQueryType::Frequency  Only frequency "
       "queries supported for modal scenarios."},
      {[&] {
         scenario->sample(
             Zantic::Sensitivity(Zantic::SensitivityType::ComplianceSensitivity, DiscreteIndex(0)),
             result);
       },
       "ABORT: This sensitivity query type not supported for this scenario: sensitivity"},
      {[&] {
         scenario->sample(Zantic::SensitivityStat(Zantic::SensitivityType::ModalSensitivity,
                                                  Zantic::StatisticalQueryType::Maximum,
                                                  DiscreteIndex(0)),
                          result);
       },
       "ABORT: This query is not supported for this scenario: sensitivity_stat"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatalText(c.call), c.text);
  // A modal sensitivity needs one geometry in the result.
  Cantilever two = beam();
  auto assembly = two.assembly();
  assembly.push_back(assembly.front());
  QueryResult both(assembly);
  EXPECT_THAT(fatalText([&] {
                scenario->sample(Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity,
                                                     DiscreteIndex(0)),
                                 both);
              }),
              HasSubstr("Modal sensitivity queries only supported for single geometry."));
}

TEST_F(Solved, RebuildFromTheWrittenGridAnswersTheSame) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zantic_modal_rebuild";
  std::filesystem::create_directories(dir);
  scenario->toFile((dir / "solution.vtu").string());
  const auto rebuilt = std::dynamic_pointer_cast<ModalScenario>(buildScenarioWithCachedSolution(
      beam().descriptor(), beam().assembly(), {vtk::readGrid(dir / "solution.vtu")}, {}));
  std::filesystem::remove_all(dir);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->solutionStats().iters, 0u);
  EXPECT_EQ(rebuilt->modeCount(), 3u);
  for (std::uint64_t k = 0; k < 3; ++k)
    EXPECT_DOUBLE_EQ(rebuilt->getFrequency(k), scenario->getFrequency(k));
  QueryResult a(beam().assembly()), b(beam().assembly());
  const FieldQuery mode(FieldType::Displacement, DiscreteIndex(2), false);
  EXPECT_EQ(rebuilt->sample(mode, a).raw_data(), scenario->sample(mode, b).raw_data());
  QuietLog quiet;
  EXPECT_THAT(fatalText([&] {
                rebuilt->sample(Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity,
                                                    DiscreteIndex(0)),
                                a);
              }),
              HasSubstr("rebuilt from stored results"));
  EXPECT_THAT(fatalText([&] { rebuilt->modalMass(0); }), HasSubstr("rebuilt from stored results"));
}

TEST(ModalScenarioFile, ModalDocumentRunsThroughTheScenarioFileRoute) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zantic_modal_file";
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
  std::ofstream(dir / "modal.json") << R"({
      "type": "Modal", "scenario_name": "cantilever modes",
      "boundary_conditions": [{"type": "fixed", "boundary":
        {"positions": [[0, 0, 0], [0, 0.1, 0], [0, 0.1, 0.1], [0, 0, 0.1]],
         "cells": [[0, 1, 2], [0, 2, 3]]}}],
      "materials": {"steel": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8}},
      "metadata": {"units": "m", "cell_size": 0.1, "basis_order": 1, "desired_eigenvalues": 2},
      "geometry": {"assembly": [{"type": "Component", "component": 0, "instance_id": "beam"}],
        "components": [{"file": ")" << (dir / "beam.ply").string()
                                    << R"(", "id": 0, "material": "steel",
        "geometry_type": "Mesh"}]}})";
  const auto fromFile =
      std::dynamic_pointer_cast<ModalScenario>(scenarioFromFile(dir / "modal.json"));
  std::filesystem::remove_all(dir);
  ASSERT_NE(fromFile, nullptr);
  ASSERT_EQ(fromFile->modeCount(), 2u);
  // The same problem built in code.
  Cantilever beam;
  beam.order = 1;
  beam.relativeCell = 0.1;
  beam.modes = 2;
  const auto inCode = solve(beam);
  for (std::uint64_t k = 0; k < 2; ++k)
    EXPECT_NEAR(fromFile->getFrequency(k), inCode->getFrequency(k), 1e-9 * inCode->getFrequency(k));
}

// The cantilever in two material domains split on a plane of the grid, so
// that every cell holds one of them; `root` and `tip` scale the stiffness and
// the density of each part.
struct SplitBeam {
  Cantilever beam;
  double split = 0.5;
  std::shared_ptr<ModalScenario> solve(double root, double tip) const {
    auto material = [&](double scale) {
      auto m = beam.steel();
      m->youngs_modulus *= scale;
      m->density *= scale;
      return m;
    };
    std::vector<Zantic::MaterialDomain> assembly = {
        queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(split, 0.1, 0.1)), "root",
                              material(root)),
        queryfixtures::domain(PolyMesh(Vector3d(split, 0, 0), Vector3d(1, 0.1, 0.1)), "tip",
                              material(tip))};
    return std::dynamic_pointer_cast<ModalScenario>(buildScenario(beam.descriptor(), assembly));
  }
};

// d lambda = phi^T (dK - lambda dM) phi / phi^T M phi when the material of a
// part is scaled: the per-cell sensitivities times the filled fractions of
// the cells, summed over the part, predict the finite difference of the
// frequency. The tip part lowers the frequency (its mass outweighs its
// stiffness), the root part raises it; without the eigenvalue factor both
// would come out positive.
TEST(ModalSensitivity, PredictsTheFiniteDifferenceOfTheFrequency) {
  SplitBeam split;
  // The identity holds for the discrete problem: coarse linear cells do.
  split.beam.relativeCell = 0.1;
  split.beam.order = 1;
  split.beam.modes = 2;
  {
    // A grid plane near the middle, from the grid of the undivided beam.
    const auto whole = solve(split.beam);
    double best = 1.0;
    for (const auto& cell : whole->basisGrid().cells())
      if (std::abs(cell.bounds().min().x() - 0.5) < std::abs(best - 0.5))
        best = cell.bounds().min().x();
    split.split = best;
  }
  const auto base = split.solve(1.0, 1.0);
  const double f0 = base->getFrequency(0);
  const double lambda = std::pow(kTwoPi * f0, 2);
  vtkDataArray* mode = base->grids().front()->GetPointData()->GetArray("coefficients_mode_1");
  Eigen::VectorXd phi(3 * mode->GetNumberOfTuples());
  for (vtkIdType i = 0; i < mode->GetNumberOfTuples(); ++i)
    for (int c = 0; c < 3; ++c) phi[3 * i + c] = mode->GetComponent(i, c);
  const Eigen::VectorXd s = base->modalSensitivity(phi, lambda);
  const Eigen::VectorXd stiffnessOnly = base->modalSensitivity(phi, 0.0);

  // Filled fraction of each cell: the overlap of its box with the beam.
  const BasisGrid& grid = base->basisGrid();
  const double h = grid.cell(0).bounds().diagonal().x();
  double rootSum = 0.0, tipSum = 0.0, massNorm = 0.0;
  for (std::size_t c = 0; c < grid.cellCount(); ++c) {
    const auto box = grid.cell(c).bounds();
    const Eigen::Array3d lo = box.min().array().max(Eigen::Array3d(0, 0, 0));
    const Eigen::Array3d hi = box.max().array().min(Eigen::Array3d(1, 0.1, 0.1));
    const double fraction = (hi - lo).max(0.0).prod() / (h * h * h);
    (0.5 * (box.min().x() + box.max().x()) < split.split ? rootSum : tipSum) +=
        s[Eigen::Index(c)] * fraction;
    massNorm += (stiffnessOnly[Eigen::Index(c)] - s[Eigen::Index(c)]) * fraction / lambda;
  }
  // The scenario's own phi^T M phi: the cells filled to at most 0.001 that
  // the sensitivity leaves out hold next to no mass.
  EXPECT_NEAR(base->modalMass(0), massNorm, 1e-6 * massNorm);
  EXPECT_GT(rootSum, 0.0);
  EXPECT_LT(tipSum, 0.0);
  // Rayleigh: phi^T (K - lambda M) phi = 0 over the whole part.
  EXPECT_LT(std::abs(rootSum + tipSum), 0.01 * (std::abs(rootSum) + std::abs(tipSum)));

  const double e = 0.01;
  const double dfRoot =
      (split.solve(1.0 + e, 1.0)->getFrequency(0) - split.solve(1.0 - e, 1.0)->getFrequency(0)) /
      (2 * e);
  const double dfTip =
      (split.solve(1.0, 1.0 + e)->getFrequency(0) - split.solve(1.0, 1.0 - e)->getFrequency(0)) /
      (2 * e);
  // df = d lambda / (4 pi sqrt(lambda)).
  const double dfdLambda = 1.0 / (2.0 * kTwoPi * std::sqrt(lambda));
  EXPECT_NEAR(rootSum / massNorm * dfdLambda, dfRoot, 0.005 * std::abs(dfRoot));
  EXPECT_NEAR(tipSum / massNorm * dfdLambda, dfTip, 0.005 * std::abs(dfTip));
}

// The sensitivity query samples the per-cell values at the result's points
// and keeps them as a cell array of the stored grid.
TEST(ModalSensitivity, QuerySamplesTheCellValuesAtThePoints) {
  Cantilever beam;
  beam.order = 1;
  beam.relativeCell = 0.1;
  beam.modes = 1;
  const auto scenario = solve(beam);
  QueryResult result(beam.assembly());
  const auto answer = scenario->sample(
      Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity, DiscreteIndex(0)), result);
  const auto& grid = scenario->grids().front();
  vtkDataArray* cells = grid->GetCellData()->GetArray("modal_sensitivity");
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(cells->GetNumberOfTuples(), vtkIdType(scenario->basisGrid().cellCount()));
  ASSERT_EQ(answer.dimension(), 1u);
  ASSERT_EQ(answer.n_tuples(), std::size_t(result.fields().appendedPoints()->GetNumberOfPoints()));
  double lo = cells->GetRange()[0], hi = cells->GetRange()[1];
  for (std::size_t p = 0; p < answer.n_tuples(); ++p) {
    EXPECT_GE(answer.get(p, 0), lo - 1e-9 * std::abs(lo));
    EXPECT_LE(answer.get(p, 0), hi + 1e-9 * std::abs(hi));
  }
  EXPECT_EQ(result.getData(FieldQuery(FieldType::BoundarySensitivity, DiscreteIndex(0), false))
                .raw_data(),
            answer.raw_data());
  // A second query replaces the cell array instead of adding one.
  scenario->sample(Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity, DiscreteIndex(0)),
                   result);
  EXPECT_EQ(grid->GetCellData()->GetNumberOfArrays(), 1);
}

} // namespace
