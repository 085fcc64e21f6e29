// Conjugate heat transfer in the element-modification thermal scenario: a
// flow potential held at both ends of a bar drives a uniform velocity, and
// the coupled temperatures follow the one-dimensional advection-diffusion
// profile (e^{Pe x/L} - 1) / (e^{Pe} - 1); a uniform potential, or a flow
// over another instance, leaves the uncoupled temperatures.
#include "solvers/zantic/MPCStaticThermalScenario.h"

#include <cmath>

#include <gtest/gtest.h>

#include "QuietLog.h"
#include "coef/Coef.h"
#include "geometry/QuadratureRule.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/ThermalFixtures.h"

namespace {

using Eigen::Vector3d;
using thermalfixtures::Bar;
using Zantic::FieldType;
using Zantic::MPCStaticThermalScenario;

constexpr double h = 0.025;

// Unit density, specific heat and conductivity: Pe = V L.
std::shared_ptr<Zantic::ThermalMaterialDescriptor> unitMaterial() {
  auto m = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  m->density = 1.0;
  m->conductivity = 1.0;
  m->specific_heat = 1.0;
  return m;
}

Zantic::MaterialDomain domain(const Bar& bar, const std::string& id) {
  Zantic::MeshModel model(PolyMesh(Vector3d(0, 0, 0), Vector3d(bar.L, bar.W, bar.W)));
  model.instance_id = id;
  return Zantic::MaterialDomain(model, unitMaterial());
}

// The potential phi(0) = phi0, phi(L) = phiL over the bar of instance `id`.
std::shared_ptr<MPCStaticThermalScenario> flow(const Bar& bar, double phi0, double phiL,
                                               const std::string& id = "bar") {
  auto d = bar.descriptor(h);
  d->materials["aluminium"] = unitMaterial();
  d->boundary_conditions = {bar.fixed(0.0, phi0), bar.fixed(bar.L, phiL)};
  return std::make_shared<MPCStaticThermalScenario>(
      buildQueryInterface(std::move(d), {domain(bar, id)}));
}

// T(0) = 0, T(L) = 1, carried by `flowScenario` when given. The penalised
// end temperatures dominate the residual, so the iterative coupled solve is
// run to a tight tolerance to compare with the direct uncoupled one.
std::shared_ptr<MPCStaticThermalScenario>
heat(const Bar& bar, std::shared_ptr<MPCStaticThermalScenario> flowScenario) {
  auto d = bar.descriptor(h);
  d->materials["aluminium"] = unitMaterial();
  d->metadata.tolerance = 1e-13;
  d->boundary_conditions = {bar.fixed(0.0, 0.0), bar.fixed(bar.L, 1.0)};
  auto qi = buildQueryInterface(std::move(d), {domain(bar, "bar")});
  if (!flowScenario) return std::make_shared<MPCStaticThermalScenario>(qi);
  return std::make_shared<MPCStaticThermalScenario>(qi, std::move(flowScenario));
}

const std::vector<double> xs = {0.1, 0.3, 0.5, 0.7, 0.9};

} // namespace

TEST(ConjugateHeatTransfer, UniformFlowGivesTheAdvectionDiffusionProfile) {
  QuietLog quiet;
  const Bar bar;
  const double Pe = 2.0;
  const auto potential = flow(bar, 0.0, Pe * bar.L);
  // The velocity is the potential's gradient, uniform along x.
  const QuadratureRule rule({Vector3d(0.21, 0.05, 0.05), Vector3d(0.64, 0.02, 0.08)},
                            std::vector<double>{1.0, 1.0});
  const Zantic::integrators::ConstantCoef<std::string> ids("bar");
  const auto velocity = potential->flowCoef(
      rule, ids, interval::Interval<3>(Vector3d(0.2, 0, 0), Vector3d(0.7, 0.1, 0.1)));
  ASSERT_NE(velocity, nullptr);
  for (std::size_t q = 0; q < 2; ++q) {
    EXPECT_NEAR(velocity->value(q).x(), Pe, 0.01 * Pe);
    EXPECT_NEAR(velocity->value(q).tail<2>().norm(), 0.0, 0.01 * Pe);
  }
  EXPECT_EQ(
      potential->flowCoef(rule, ids, interval::Interval<3>(Vector3d(5, 5, 5), Vector3d(6, 6, 6))),
      nullptr);

  const auto coupled = heat(bar, potential);
  const auto T = thermalfixtures::sampleAt(*coupled, bar, bar.axis(xs), FieldType::Temperature);
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_NEAR(T.get(i, 0), std::expm1(Pe * xs[i] / bar.L) / std::expm1(Pe), 0.02)
        << "x " << xs[i];
  const auto& K = coupled->systemMatrix();
  EXPECT_GT((Eigen::SparseMatrix<double>(K) - Eigen::SparseMatrix<double>(K.transpose())).norm(),
            1e-6 * Eigen::SparseMatrix<double>(K).norm());
}

TEST(ConjugateHeatTransfer, RestingFlowOrUnknownInstanceEqualsTheUncoupledRun) {
  QuietLog quiet;
  const Bar bar;
  const auto plain = heat(bar, nullptr);
  const auto T0 = thermalfixtures::sampleAt(*plain, bar, bar.axis(xs), FieldType::Temperature);
  for (const auto& [name, potential] :
       std::vector<std::pair<std::string, std::shared_ptr<MPCStaticThermalScenario>>>{
           {"uniform potential", flow(bar, 5.0, 5.0)},
           {"flow over another instance", flow(bar, 0.0, 3.0, "elsewhere")}}) {
    const auto coupled = heat(bar, potential);
    const auto T = thermalfixtures::sampleAt(*coupled, bar, bar.axis(xs), FieldType::Temperature);
    for (std::size_t i = 0; i < xs.size(); ++i)
      EXPECT_NEAR(T.get(i, 0), T0.get(i, 0), 1e-6) << name << " x " << xs[i];
    const auto& K = coupled->systemMatrix();
    EXPECT_LT((Eigen::SparseMatrix<double>(K) - Eigen::SparseMatrix<double>(K.transpose())).norm(),
              1e-12 * Eigen::SparseMatrix<double>(K).norm())
        << name;
  }
}
