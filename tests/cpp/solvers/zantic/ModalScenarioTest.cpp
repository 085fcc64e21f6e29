// The modal scenario against closed forms: the clamped steel cantilever of
// beam theory, exact scaling of the frequencies with stiffness, density and
// size, the layout of the result grid, the modal mass against a quadrature of
// the probed mode shape, and the refusals (unrestrained model, too many
// modes).
#include "solvers/zantic/ModalScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/ModalFixtures.h"
#include "utils/FatalError.h"

namespace {

using modalfixtures::Cantilever;
using Zantic::ModalScenario;

std::shared_ptr<ModalScenario> solve(const Cantilever& beam) {
  auto scenario =
      std::dynamic_pointer_cast<ModalScenario>(buildScenario(beam.descriptor(), beam.assembly()));
  EXPECT_NE(scenario, nullptr);
  return scenario;
}

std::vector<double> frequencies(const ModalScenario& s) {
  std::vector<double> f;
  for (int k = 0; k < s.desiredEigenvalues(); ++k) f.push_back(s.getFrequency(std::uint64_t(k)));
  return f;
}

TEST(ModalScenario, ClampedCantileverMatchesBeamTheory) {
  const Cantilever beam; // quadratic bases, 20 x 2 x 2 cells
  const auto s = solve(beam);
  const std::vector<double> f = frequencies(*s);
  ASSERT_EQ(f.size(), 4u);
  // Euler-Bernoulli: (1.8751^2 / 2 pi) sqrt(E I / (rho A L^4)) = 81.54 Hz; the
  // clamp of the whole face stiffens less than beam theory assumes.
  for (int k : {0, 1}) EXPECT_NEAR(f[std::size_t(k)], 81.3, 0.02 * 81.3) << "mode " << k;
  // The second bending pair: (4.694 / 1.875)^2 = 6.27 times the first in beam
  // theory, a little less with shear at this slenderness.
  for (int k : {2, 3}) {
    EXPECT_GT(f[std::size_t(k)] / f[0], 5.5);
    EXPECT_LT(f[std::size_t(k)] / f[0], 6.5);
  }
}

// Each mode array: one 3-component tuple per basis node, largest nodal
// magnitude 1; "eigenvalues" ascending, in rad/s.
void expectResultLayout(const ModalScenario& s) {
  ASSERT_EQ(s.grids().size(), 1u);
  const auto& grid = s.grids().front();
  const vtkIdType nodes = vtkIdType(s.basisGrid().nodeCount());
  vtkDataArray* omegas = grid->GetFieldData()->GetArray("eigenvalues");
  ASSERT_NE(omegas, nullptr);
  ASSERT_EQ(omegas->GetNumberOfTuples(), s.desiredEigenvalues());
  for (int i = 1; i <= s.desiredEigenvalues(); ++i) {
    vtkDataArray* mode =
        grid->GetPointData()->GetArray(("coefficients_mode_" + std::to_string(i)).c_str());
    ASSERT_NE(mode, nullptr) << i;
    ASSERT_EQ(mode->GetNumberOfComponents(), 3);
    ASSERT_EQ(mode->GetNumberOfTuples(), nodes);
    double largest = 0.0;
    for (vtkIdType k = 0; k < nodes; ++k) {
      double u[3];
      mode->GetTuple(k, u);
      largest = std::max(largest, std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
    }
    EXPECT_NEAR(largest, 1.0, 1e-12) << i;
    EXPECT_DOUBLE_EQ(s.getFrequency(std::uint64_t(i - 1)),
                     omegas->GetComponent(i - 1, 0) / 6.283185307179586);
    if (i > 1) EXPECT_LE(omegas->GetComponent(i - 2, 0), omegas->GetComponent(i - 1, 0));
  }
  EXPECT_EQ(grid->GetPointData()->GetArray(
                ("coefficients_mode_" + std::to_string(s.desiredEigenvalues() + 1)).c_str()),
            nullptr);
  EXPECT_EQ(s.modeCount(), std::size_t(s.desiredEigenvalues()));
}

TEST(ModalScenario, ResultGridLayout) {
  for (int modes : {1, 3}) {
    Cantilever beam;
    beam.order = 1;
    beam.relativeCell = 0.1;
    beam.modes = modes;
    const auto s = solve(beam);
    SCOPED_TRACE(modes);
    expectResultLayout(*s);
  }
}

// phi^T M phi a second way: the stored mode probed at the points of a
// 3-point Gauss rule on each half cell of the box, rho |phi|^2 summed with
// the rule's weights. On the box's own cells the mode is a polynomial of
// degree at most 2 per direction, which the rule integrates exactly; the
// moment-fitted rules of the immersed cells agree to about 1e-5.
TEST(ModalScenario, ModalMassIsTheMassWeightedSquareOfTheStoredModeShape) {
  const double g = std::sqrt(0.6) / 2.0;
  const double nodes[3] = {0.5 - g, 0.5, 0.5 + g};
  const double weights[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
  for (int order : {1, 2}) {
    SCOPED_TRACE(order);
    Cantilever beam;
    beam.order = order;
    beam.relativeCell = 0.1;
    beam.modes = 3;
    const auto s = solve(beam);
    const double t = beam.length / 10.0;
    const double step = beam.relativeCell * beam.length / 2.0;
    const int cells[3] = {int(std::lround(beam.length / step)), int(std::lround(t / step)),
                          int(std::lround(t / step))};
    std::vector<vec3> points;
    std::vector<double> point_weights;
    for (int i = 0; i < cells[0]; ++i)
      for (int j = 0; j < cells[1]; ++j)
        for (int k = 0; k < cells[2]; ++k)
          for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
              for (int c = 0; c < 3; ++c) {
                points.emplace_back((i + nodes[a]) * step, (j + nodes[b]) * step,
                                    (k + nodes[c]) * step);
                point_weights.push_back(weights[a] * weights[b] * weights[c] * step * step * step);
              }
    Zantic::MeshModel cloud{PolyMesh(points)};
    cloud.instance_id = "beam";
    Zantic::QueryResult result(Zantic::MaterialDomain(cloud, beam.steel()));
    for (unsigned mode = 0; mode < 3; ++mode) {
      const Zantic::VectorArray phi = s->sample(
          Zantic::FieldQuery(Zantic::FieldType::Displacement, Zantic::DiscreteIndex(mode), false),
          result);
      ASSERT_EQ(phi.n_tuples(), points.size());
      double expected = 0.0;
      for (std::size_t p = 0; p < points.size(); ++p)
        for (std::size_t c = 0; c < 3; ++c)
          expected += beam.density * point_weights[p] * phi.get(p, c) * phi.get(p, c);
      // Largest nodal magnitude 1: well below the mass of the whole beam.
      EXPECT_LT(expected, beam.density * beam.length * t * t);
      EXPECT_NEAR(s->modalMass(mode), expected, 1e-4 * expected) << "mode " << mode;
    }
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { s->modalMass(3); }), "Mode 3 not computed!");
  }
}

// Linear elasticity is homogeneous in E and the frequencies go as
// sqrt(E / rho) / L: with the same cells per length and the same start
// vector the eigen-solve takes the same path, so the ratios are exact up to
// rounding.
TEST(ModalScenario, FrequenciesScaleWithStiffnessDensityAndSize) {
  Cantilever base;
  base.order = 1;
  base.relativeCell = 0.1;
  base.modes = 2;
  const std::vector<double> reference = frequencies(*solve(base));
  struct Case {
    const char* name;
    double youngs, density, length, ratio;
  };
  const Case cases[] = {
      {"E x 2", 2.0, 1.0, 1.0, std::sqrt(2.0)},
      {"rho x 2", 1.0, 2.0, 1.0, 1.0 / std::sqrt(2.0)},
      {"lengths x 2", 1.0, 1.0, 2.0, 0.5},
  };
  for (const Case& c : cases) {
    Cantilever beam = base;
    beam.youngs *= c.youngs;
    beam.density *= c.density;
    beam.length *= c.length;
    const std::vector<double> f = frequencies(*solve(beam));
    for (std::size_t k = 0; k < f.size(); ++k)
      EXPECT_NEAR(f[k] / reference[k], c.ratio, 1e-6 * c.ratio) << c.name << ", mode " << k;
  }
}

// Without restraints K is singular at shift 0: a clear refusal, never
// frequencies of rounding noise. A sliding plane leaves two translations and
// a rotation free.
TEST(ModalScenario, ModelFreeToMoveIsRefused) {
  QuietLog quiet;
  Cantilever beam;
  beam.order = 1;
  beam.relativeCell = 0.1;
  beam.clamped = false;
  EXPECT_THAT(fatalText([&] { solve(beam); }),
              testing::StartsWith("ABORT: The model is free to move as a rigid body (translation "
                                  "along x): its stiffness matrix is singular"));
  auto d = beam.descriptor();
  auto slide = std::make_shared<Zantic::SlidingBoundaryDescriptor>();
  slide->boundary = bcfixtures::rectangle(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0.1, 0),
                                          Eigen::Vector3d(0, 0, 0.1), "root");
  d->boundary_conditions = {slide};
  EXPECT_THAT(fatalText([&] { buildScenario(std::move(d), beam.assembly()); }),
              testing::HasSubstr("free to move as a rigid body (translation along y)"));
}

TEST(ModalScenario, ModeCountBeyondTheUnknownsIsRefusedBeforeFactorising) {
  Cantilever beam;
  beam.order = 1;
  beam.relativeCell = 0.5;
  beam.modes = 1;
  const int unknowns = 3 * int(solve(beam)->basisGrid().nodeCount());
  for (int modes : {unknowns, 100 * unknowns}) {
    beam.modes = modes;
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { solve(beam); }),
              "nev must satisfy 1 <= nev <= n - 1, n is the size of matrix");
  }
  // All but one: the subspace is the whole space.
  beam.modes = unknowns - 1;
  EXPECT_EQ(solve(beam)->modeCount(), std::size_t(unknowns - 1));
}

} // namespace
