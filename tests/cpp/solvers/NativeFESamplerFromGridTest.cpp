// Native finite-element sampling of a known linear displacement field set on
// the nodes of a basis grid: exact values inside the active cells, the
// renormalised face values just outside, NaN and a count for points with
// nothing usable near, the gradient source, thread independence, and the
// errors for missing arrays.
#include "solvers/NativeFESamplerFromGrid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "../FatalText.h"
#include "LinearFieldFixture.h"
#include "bases/BasisGrid.h"
#include "fields/FieldGeometryCollection.h"
#include "geometry/Grid.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "queries/CellComplex.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "utils/FatalError.h"

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Zantic::FieldQuery;
using Zantic::FieldType;

using namespace linearfield;

struct Sampled {
  Zantic::VectorArray u, strain, stress, energy, vm;
  std::string log;
};

Sampled sample(const Fixture& s, Zantic::QueryResult& result) {
  const int verbosity = Zantic::logging::stderrVerbosity();
  Zantic::logging::setStderrVerbosity(1);
  testing::internal::CaptureStderr();
  sampleNativeFEFromGrid(*s.qi, *s.basis, s.source, result.fields().appendedPoints(), std::nullopt,
                         result);
  Sampled out;
  out.log = testing::internal::GetCapturedStderr();
  Zantic::logging::setStderrVerbosity(verbosity);
  out.u = result.getData(FieldQuery(FieldType::Displacement, false));
  out.strain = result.getData(FieldQuery(FieldType::Strain, false));
  out.stress = result.getData(FieldQuery(FieldType::Stress, false));
  out.energy = result.getData(FieldQuery(FieldType::StrainEnergyDensity, false));
  out.vm = result.getData(FieldQuery(FieldType::VonMisesStress, false));
  return out;
}

TEST(NativeFESampler, LinearFieldIsExactInsideForBothOrdersAndGradientSources) {
  const std::vector<Vector3d> inside = {
      {0.37, 0.21, 0.13}, {0.5, 0.25, 0.25}, {0.01, 0.49, 0.02}, {0.99, 0.3, 0.45}};
  for (int order : {1, 2})
    for (bool smoothing : {true, false}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " smoothing " << smoothing);
      const Fixture s = make(order, smoothing);
      Zantic::QueryResult result = resultAt(inside);
      const Sampled out = sample(s, result);
      const auto strain = exactStrain();
      const auto stress = exactStress();
      for (std::size_t i = 0; i < inside.size(); ++i) {
        const Vector3d u = field(inside[i]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.u.get(i, c), u[c], 1e-15);
        EXPECT_TRUE(tuple(out.strain, i).isApprox(strain, 1e-9));
        EXPECT_TRUE(tuple(out.stress, i).isApprox(stress, 1e-9));
        EXPECT_NEAR(out.energy.get(i, 0), 0.5 * stress.dot(strain),
                    1e-9 * std::abs(stress.dot(strain)));
      }
      EXPECT_THAT(out.log, testing::HasSubstr("  Inside active cells: 4"));
      EXPECT_THAT(out.log, testing::Not(testing::HasSubstr("NaN values")));
    }
}

TEST(NativeFESampler, PointJustOutsideTakesTheFaceValueAndIsCountedAsExtrapolated) {
  // A fifth of a cell beyond the last active x face, on a line of nodes:
  // of the active face nodes only the one on that line carries weight, so
  // renormalised the displacement is the field there, nodal gradients give
  // the exact strain, and the distance is 0.2 cell sizes.
  for (int order : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    const Fixture s = make(order, true);
    const Grid& grid = s.qi->cellComplex().grid();
    const IndexTriplet t = grid.positionToTriplet(Vector3d(s.xmax - 0.1, 0.3, 0.2));
    const Vector3d x(s.xmax + 0.2 * 0.25, grid.nodeCoordinate(1, t[1]),
                     grid.nodeCoordinate(2, t[2]));
    Zantic::QueryResult result = resultAt({x});
    const Sampled out = sample(s, result);
    const Vector3d expected = field(Vector3d(s.xmax, x.y(), x.z()));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.u.get(0, c), expected[c], 1e-14);
    EXPECT_TRUE(tuple(out.strain, 0).isApprox(exactStrain(), 1e-9));
    EXPECT_THAT(out.log,
                testing::HasSubstr("Number of sampling points that have extrapolated values: 1"));
    EXPECT_THAT(
        out.log,
        testing::HasSubstr(
            "These points are within the distance: (0.2 \u00d7 cell size) of the solution"));
    EXPECT_THAT(out.log, testing::HasSubstr("Tier 2 and Tier 3 points total 1 (100% of 1)."));
  }
}

bool allNaN(const Sampled& out, std::size_t i) {
  for (const Zantic::VectorArray* a : {&out.u, &out.strain, &out.stress, &out.energy, &out.vm})
    for (std::size_t c = 0; c < a->dimension(); ++c)
      if (!std::isnan(a->get(i, c))) return false;
  return true;
}

TEST(NativeFESampler, PointsWithoutUsableWeightAreNaNAndCountedOutside) {
  // Far away: no active node within a cell edge. Half a cell beyond the last
  // face with quadratic bases: the face nodes are near, but every basis of
  // the point's own cell that they carry vanishes on its mid plane, so no
  // weight is left (never zeros counted as valid values).
  const Fixture s = make(2, false);
  const std::vector<Vector3d> points = {
      {0.5, 0.25, 0.25}, {5.0, 0.25, 0.25}, {s.xmax + 0.5 * 0.25, 0.25, 0.25}};
  Zantic::QueryResult result = resultAt(points);
  const Sampled out = sample(s, result);
  EXPECT_FALSE(allNaN(out, 0));
  EXPECT_TRUE(allNaN(out, 1));
  EXPECT_TRUE(allNaN(out, 2));
  EXPECT_THAT(out.log,
              testing::HasSubstr("Number of sampling points that are outside the solution: 2"));
  EXPECT_THAT(out.log, testing::HasSubstr("These points will have NaN values"));
  EXPECT_THAT(out.log, testing::Not(testing::HasSubstr("extrapolated values")));
  EXPECT_THAT(out.log, testing::HasSubstr("  Total points: 3"));
}

TEST(NativeFESampler, CoverageWarningOnlyAboveOnePercent) {
  const Fixture s = make(1, true);
  for (int outside : {1, 2}) {
    std::vector<Vector3d> points(100 - 1, Vector3d(0.4, 0.2, 0.2));
    for (int k = 0; k < outside; ++k) points.push_back(Vector3d(9.0, 0, 0));
    Zantic::QueryResult result = resultAt(points);
    const Sampled out = sample(s, result);
    EXPECT_EQ(out.log.find("exceeds the 1% threshold") != std::string::npos, outside == 2)
        << outside;
  }
}

TEST(NativeFESampler, EmptyTargetStoresNothingAndWarnsNothing) {
  const Fixture s = make(1, true);
  Zantic::QueryResult result = resultAt({});
  testing::internal::CaptureStderr();
  sampleNativeFEFromGrid(*s.qi, *s.basis, s.source, result.fields().appendedPoints(), std::nullopt,
                         result);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("threshold")));
  EXPECT_FALSE(result.hasData(FieldQuery(FieldType::VonMisesStress, false)));
}

// Bit-identical at 1, 3 and 8 threads and on a repeated run.
TEST(NativeFESampler, SameValuesAtAnyThreadCount) {
  const Fixture s = make(2, false);
  std::vector<Vector3d> points;
  for (int i = 0; i < 200; ++i) points.push_back(Vector3d(0.005 * i, 0.0025 * i, 0.5 - 0.0024 * i));
  const int threads = omp_get_max_threads();
  std::vector<std::vector<double>> runs;
  for (int t : {1, 3, 8, 8}) {
    omp_set_num_threads(t);
    Zantic::QueryResult result = resultAt(points);
    const Sampled out = sample(s, result);
    runs.push_back(out.stress.raw_data());
    runs.push_back(out.u.raw_data());
  }
  omp_set_num_threads(threads);
  for (std::size_t r = 2; r < runs.size(); ++r) EXPECT_TRUE(runs[r] == runs[r % 2]) << r;
}

TEST(NativeFESampler, MaterialIsTakenInTheScenarioUnits) {
  // The same steel given in millimetre-megagram-second units (E in MPa)
  // samples the same stresses as in the scenario's metre-kilogram-second.
  const Fixture s = make(1, true);
  auto mmgs = queryfixtures::steel();
  mmgs->setUnits(Zantic::UnitSystemType::MillimeterMegagramSecond);
  ASSERT_NEAR(mmgs->youngs_modulus, 2e5, 1e-6);
  Zantic::QueryResult result = resultAt({{0.4, 0.2, 0.2}}, mmgs);
  const Sampled out = sample(s, result);
  EXPECT_TRUE(tuple(out.stress, 0).isApprox(exactStress(), 1e-9));
}

TEST(NativeFESampler, MissingArraysAreErrors) {
  const std::vector<Vector3d> point = {{0.4, 0.2, 0.2}};
  const auto run = [&](const Fixture& s) {
    Zantic::QueryResult result = resultAt(point);
    return fatalText([&] {
      sampleNativeFEFromGrid(*s.qi, *s.basis, s.source, result.fields().appendedPoints(),
                             std::nullopt, result);
    });
  };
  // Smoothing on: the nodal gradients are required.
  EXPECT_THAT(run(make(1, true, false)), testing::HasSubstr("\"displacement_derivatives\""));
  Fixture noDisplacement = make(1, false);
  noDisplacement.source->GetPointData()->RemoveArray("displacement");
  EXPECT_THAT(run(noDisplacement), testing::HasSubstr("no \"displacement\" array"));
  // Smoothing off needs no derivatives: strains come from the basis.
  const Fixture basisOnly = make(1, false, false);
  Zantic::QueryResult result = resultAt(point);
  const Sampled out = sample(basisOnly, result);
  EXPECT_TRUE(tuple(out.strain, 0).isApprox(exactStrain(), 1e-9));
}

} // namespace
