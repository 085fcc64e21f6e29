// Tests of the material coefficient providers: the kind chosen per domain,
// constant records, fitted stiffness of variable and oriented materials
// (their own parameters back, rotations swapping axes), and the thermal and
// flow records.
#include "queries/material_domain/Structural.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/TestMeshes.h"
#include "utils/FatalError.h"
#include "materials/IsotropicMaterial.h"
#include "materials/OrthotropicMaterial.h"
#include "queries/CellComplex.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Flow.h"
#include "queries/material_domain/Query.h"
#include "queries/material_domain/StructuralOrientable.h"
#include "queries/material_domain/StructuralVariable.h"
#include "queries/material_domain/Thermal.h"

namespace {

using namespace queryfixtures;
using Zantic::material_domain::Structural;
using Stiffness = Eigen::Matrix<double, 6, 6>;

std::shared_ptr<Zantic::OrthotropicMaterialDescriptor> wood() {
  auto m = std::make_shared<Zantic::OrthotropicMaterialDescriptor>();
  m->density = 500.0;
  m->Ex = 12e9;
  m->Ey = 0.8e9;
  m->Ez = 0.5e9;
  m->vxy = 0.3;
  m->vyz = 0.4;
  m->vxz = 0.35;
  m->Gxy = 0.7e9;
  m->Gyz = 0.05e9;
  m->Gxz = 0.6e9;
  return m;
}

// Every cell of a domain through its domain entries; f gets the provider's
// stiffness at each point.
template <typename F>
std::size_t forEachPoint(QueryInterface const& qi, Structural& provider, F&& f) {
  auto const& query = *qi.domainQueries()[0];
  std::size_t points = 0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    QuadratureRule rule;
    if (!query.domainEntry(static_cast<std::size_t>(qi.quadratureOrder()), c, rule)) continue;
    auto const coefs = provider.structuralCoefs(qi.cellTriplet(c), rule);
    for (std::size_t q = 0; q < rule.size(); ++q, ++points) f(coefs.stiffness->value(q));
    EXPECT_EQ(coefs.density->value(0), query.material()->density());
  }
  return points;
}

Stiffness ownStiffness(std::shared_ptr<Zantic::AbstractMaterialDescriptor> const& d) {
  return dynamic_cast<StructuralMaterial const&>(*Material::fromDescriptor(d)).stiffness();
}

TEST(StructuralProviderTest, ConstantDomainSharesOneRecord) {
  QueryInterface qi(elastic(0.3), {domain(box({0, 0, 0}, {1, 1, 1}), "cube")}, true, false);
  auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
  ASSERT_NE(dynamic_cast<Zantic::material_domain::StructuralConstant*>(provider.get()), nullptr);
  QuadratureRule const rule = qi.momentFitter().normalizedQuadratureRule(1);
  auto const a = provider->structuralCoefs(qi.cellTriplet(0), rule);
  auto const b = provider->structuralCoefs(qi.cellTriplet(1), rule);
  EXPECT_EQ(a.stiffness, b.stiffness);
  EXPECT_EQ(a.density, b.density);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.name->value(0), "cube");
  EXPECT_EQ(a.stiffness->value(5), ownStiffness(steel()));
  EXPECT_EQ(a.density->value(0), 7850.0);
}

TEST(StructuralProviderTest, VariableDomainGivenItsOwnParametersReturnsItsStiffness) {
  auto field = [](std::array<double, 3> const&) { return Zantic::Tensor({2e11, 0.3}, 2, 1); };
  Zantic::MeshModel model(testmeshes::icosphere(2, 1.0));
  model.instance_id = "ball";
  QueryInterface qi(elastic(0.45), {Zantic::MaterialDomain(model, steel(), field)}, true, false);
  auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
  auto* variable = dynamic_cast<Zantic::material_domain::StructuralVariable*>(provider.get());
  ASSERT_NE(variable, nullptr);
  Stiffness const expected = ownStiffness(steel());
  double worst = 0.0;
  std::size_t const points = forEachPoint(qi, *provider, [&](Stiffness const& k) {
    worst = std::max(worst, (k - expected).cwiseAbs().maxCoeff() / expected.cwiseAbs().maxCoeff());
  });
  EXPECT_GT(points, 0u);
  // Points whose fitted weight is not positive keep their own parameters,
  // which are the material's here too.
  EXPECT_LT(worst, 1e-8) << variable->nonPositiveWeightPoints() << " points without a positive weight";
}

TEST(StructuralProviderTest, OrientedOrthotropicStiffnessRotatesWithTheField) {
  Stiffness const unrotated = ownStiffness(wood());
  struct Case {
    char const* name;
    double angle;
  };
  for (Case const c : {Case{"Identity", 0.0}, Case{"QuarterTurnAboutZ", M_PI / 2}}) {
    auto field = [&](std::array<double, 3> const&) { return Zantic::Tensor({0.0, 0.0, 1.0, c.angle}, 4, 1); };
    Zantic::MeshModel model(box({0, 0, 0}, {1, 1, 1}));
    model.instance_id = "board";
    QueryInterface qi(elastic(0.3), {Zantic::MaterialDomain(model, wood(), field)}, true, false);
    ASSERT_TRUE(qi.domainQueries()[0]->domain().isOrientationDependent()) << c.name;
    auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
    ASSERT_NE(dynamic_cast<Zantic::material_domain::StructuralOrientable*>(provider.get()), nullptr) << c.name;
    Stiffness expected = unrotated;
    if (c.angle != 0.0) {
      // A quarter turn about z swaps the x and y axes: xx <-> yy, yz <-> xz.
      Eigen::PermutationMatrix<6> swap;
      swap.indices() << 1, 0, 2, 4, 3, 5;
      expected = swap * unrotated * swap.transpose();
    }
    double const scale = unrotated.cwiseAbs().maxCoeff();
    double worst = 0.0;
    forEachPoint(qi, *provider, [&](Stiffness const& k) {
      worst = std::max(worst, (k - expected).cwiseAbs().maxCoeff() / scale);
    });
    EXPECT_LT(worst, 1e-8) << c.name;
    if (c.angle != 0.0) {
      EXPECT_NEAR(expected(0, 0), unrotated(1, 1), 0.0);
      EXPECT_GT(std::fabs(unrotated(0, 0) - unrotated(1, 1)), 1e9);
    }
  }
}

TEST(StructuralProviderTest, IsotropicMaterialOnOrientationsIsConstant) {
  auto field = [](std::array<double, 3> const&) { return Zantic::Tensor({0.0, 0.0, 1.0, 0.3}, 4, 1); };
  Zantic::MeshModel model(box({0, 0, 0}, {1, 1, 1}));
  QueryInterface qi(elastic(0.5), {Zantic::MaterialDomain(model, steel(), field)}, true, false);
  auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
  EXPECT_NE(dynamic_cast<Zantic::material_domain::StructuralConstant*>(provider.get()), nullptr);
}

TEST(MaterialProviderTest, ThermalAndFlowRecords) {
  auto thermal = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  thermal->conductivity = 45.0;
  thermal->density = 7000.0;
  auto fluid = std::make_shared<Zantic::FluidMaterialDescriptor>();
  fluid->permeability = 1e-9;
  fluid->density = 1000.0;
  QueryInterface const placeholder;
  CellComplex complex;
  Zantic::MaterialDomain const hot = domain(box({0, 0, 0}, {1, 1, 1}), "hot", thermal);
  Zantic::MaterialDomain const wet = domain(box({0, 0, 0}, {1, 1, 1}), "wet", fluid);
  auto const hot_query = Zantic::material_domain::Query::fromInstance(hot, placeholder, complex);
  auto const wet_query = Zantic::material_domain::Query::fromInstance(wet, placeholder, complex);
  QuadratureRule const rule;
  // The provider owns what the record points to: keep it alive.
  auto const thermal_provider = Zantic::material_domain::Thermal::fromQuery(*hot_query);
  auto const tc = thermal_provider->thermalCoefs({0, 0, 0}, rule);
  EXPECT_EQ(tc.conductivity->value(3), 45.0);
  EXPECT_EQ(tc.name->value(0), "hot");
  auto const flow_provider = Zantic::material_domain::Flow::fromQuery(*wet_query);
  auto const fc = flow_provider->flowCoefs({0, 0, 0}, rule);
  EXPECT_EQ(fc.permeability->value(0), 1e-9);
  EXPECT_EQ(fc.density->value(0), 1000.0);
  EXPECT_EQ(fc.name->value(0), "wet");
  EXPECT_THROW(Zantic::material_domain::Flow::fromQuery(*hot_query), Zantic::FatalError);
}

} // namespace
