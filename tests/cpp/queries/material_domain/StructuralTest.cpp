// Tests of the material coefficient providers: the kind chosen per domain,
// constant records, fitted stiffness of variable and oriented materials
// (their own parameters back, rotations swapping axes), and the thermal and
// flow records.
#include "queries/material_domain/Structural.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/TestMeshes.h"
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
#include "utils/FatalError.h"

namespace {

using namespace queryfixtures;
using Zantic::material_domain::Structural;
using Stiffness = Eigen::Matrix<double, 6, 6>;

// The moduli differ strongly between the axes (Ex is 15 times Ey), because the rotation test below
// can only see a swap of x and y if their stiffnesses are far apart.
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
std::size_t forEachPoint(const QueryInterface& qi, Structural& provider, F&& f) {
  // Only the first domain is visited, so callers put the domain under test at index 0.
  const auto& query = *qi.domainQueries()[0];
  std::size_t points = 0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    QuadratureRule rule;
    // The rule is filled by domainEntry, and a cell without an entry adds no points. The order is
    // the interface's own, so the rules match those the set-up was made for.
    if (!query.domainEntry(static_cast<std::size_t>(qi.quadratureOrder()), c, rule)) continue;
    const auto coefs = provider.structuralCoefs(qi.cellTriplet(c), rule);
    for (std::size_t q = 0; q < rule.size(); ++q, ++points) f(coefs.stiffness->value(q));
    EXPECT_EQ(coefs.density->value(0), query.material()->density());
  }
  // The count lets a caller check that f ran at all, since an error maximum that starts at 0 would
  // also pass with no points.
  return points;
}

// The reference for the provider tests: the stiffness a material gives without any provider. It is
// returned by value because the material made here is a temporary that ends with the statement.
// The reference cast throws std::bad_cast if the descriptor is not structural.
Stiffness ownStiffness(const std::shared_ptr<Zantic::AbstractMaterialDescriptor>& d) {
  return dynamic_cast<const StructuralMaterial&>(*Material::fromDescriptor(d)).stiffness();
}

TEST(StructuralProviderTest, ConstantDomainSharesOneRecord) {
  QueryInterface qi(elastic(0.3), {domain(box({0, 0, 0}, {1, 1, 1}), "cube")}, true, false);
  auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
  ASSERT_NE(dynamic_cast<Zantic::material_domain::StructuralConstant*>(provider.get()), nullptr);
  const QuadratureRule rule = qi.momentFitter().normalizedQuadratureRule(1);
  const auto a = provider->structuralCoefs(qi.cellTriplet(0), rule);
  const auto b = provider->structuralCoefs(qi.cellTriplet(1), rule);
  // These compare pointers, not contents: two different cells must be handed the very same
  // stiffness, density and name objects.
  EXPECT_EQ(a.stiffness, b.stiffness);
  EXPECT_EQ(a.density, b.density);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.name->value(0), "cube");
  // Index 5 stands for an arbitrary point, as a constant record has one value for all of them.
  // Nothing is fitted on this path, so exact equality holds.
  EXPECT_EQ(a.stiffness->value(5), ownStiffness(steel()));
  EXPECT_EQ(a.density->value(0), 7850.0);
}

TEST(StructuralProviderTest, VariableDomainGivenItsOwnParametersReturnsItsStiffness) {
  // The field ignores the position and returns the parameters steel() itself has, so whatever the
  // provider does with the weights, the result must be the plain steel stiffness.
  auto field = [](const std::array<double, 3>&) { return Zantic::Tensor({2e11, 0.3}, 2, 1); };
  Zantic::MeshModel model(testmeshes::icosphere(2, 1.0));
  model.instance_id = "ball";
  QueryInterface qi(elastic(0.45), {Zantic::MaterialDomain(model, steel(), field)}, true, false);
  auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
  // The concrete type is kept, not just checked, because the failure message at the end reads its
  // count of points without a positive weight.
  auto* variable = dynamic_cast<Zantic::material_domain::StructuralVariable*>(provider.get());
  ASSERT_NE(variable, nullptr);
  const Stiffness expected = ownStiffness(steel());
  double worst = 0.0;
  std::size_t const points = forEachPoint(qi, *provider, [&](const Stiffness& k) {
    // The largest entry error relative to the largest entry of the expected matrix, which avoids
    // dividing by the zero entries of the stiffness.
    worst = std::max(worst, (k - expected).cwiseAbs().maxCoeff() / expected.cwiseAbs().maxCoeff());
  });
  EXPECT_GT(points, 0u);
  // Points whose fitted weight is not positive keep their own parameters,
  // which are the material's here too.
  EXPECT_LT(worst, 1e-8) << variable->nonPositiveWeightPoints()
                         << " points without a positive weight";
}

TEST(StructuralProviderTest, PointsWithoutAPositiveWeightKeepTheirOwnParameters) {
  // A graded modulus on a sphere: some fitted weights of its cut cells are
  // negative. There the provider must not divide by them: the point takes
  // the field's own parameters at its position.
  auto modulus = [](double x) { return 2e11 * (1.0 + 0.2 * x); };
  auto field = [&](const std::array<double, 3>& p) {
    return Zantic::Tensor({modulus(p[0]), 0.3}, 2, 1);
  };
  // The finer sphere and the small cells give many cut cells, and with them enough points to meet
  // weights that are zero or negative.
  Zantic::MeshModel model(testmeshes::icosphere(3, 1.0));
  QueryInterface qi(elastic(0.17), {Zantic::MaterialDomain(model, steel(), field)}, true, false);
  auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
  const auto& query = *qi.domainQueries()[0];
  const auto material = query.material();
  std::size_t non_positive = 0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    QuadratureRule rule;
    if (!query.domainEntry(3, c, rule)) continue;
    const auto coefs = provider->structuralCoefs(qi.cellTriplet(c), rule);
    const interval::Interval<3> cell = qi.cellBounds(c);
    for (std::size_t q = 0; q < rule.size(); ++q) {
      const Stiffness& k = coefs.stiffness->value(q);
      // Checked at each point, before the positive ones are skipped: dividing by a zero weight
      // would show up here as an infinity or a NaN.
      ASSERT_TRUE(k.allFinite());
      // Points with a positive weight carry fitted values, which need not equal the field's own,
      // so the exact comparison is only for the others.
      if (rule.point(q).weight > 0.0) continue;
      ++non_positive;
      // The position is mapped with the bounds of the whole cell, not with the compact box,
      // because the rule from domainEntry refers to the cell.
      Eigen::Vector3d const x =
          cell.centroid() + 0.5 * cell.diagonal().cwiseProduct(rule.point(q).position);
      Eigen::MatrixXd parameters(2, 1);
      // The same two parameters the field returns at x. At x[0] = 0.5, for example, the modulus is
      // 2e11 * 1.1 = 2.2e11.
      parameters << modulus(x[0]), 0.3;
      const Stiffness expected =
          dynamic_cast<const StructuralMaterial&>(*material->updateParameters(parameters))
              .stiffness();
      EXPECT_LT((k - expected).cwiseAbs().maxCoeff(), 1e-9 * expected.cwiseAbs().maxCoeff());
    }
  }
  // Without such a point the loop would have compared nothing, so a change of mesh or cell size
  // that removes them has to fail here.
  ASSERT_GT(non_positive, 0u) << "no point without a positive weight in this configuration";
  // The provider's count builds up over the calls of the loop, one cell at a time, and must end at
  // the number found from the weights.
  EXPECT_EQ(dynamic_cast<Zantic::material_domain::StructuralVariable&>(*provider)
                .nonPositiveWeightPoints(),
            non_positive);
}

// An orientation field must rotate the material's stiffness and leave its parameters alone. The
// zero angle shows that the orientable path itself adds no error, the quarter turn that the
// rotation is really applied.
TEST(StructuralProviderTest, OrientedOrthotropicStiffnessRotatesWithTheField) {
  const Stiffness unrotated = ownStiffness(wood());
  struct Case {
    const char* name;
    double angle;
  };
  for (const Case c : {Case{"Identity", 0.0}, Case{"QuarterTurnAboutZ", M_PI / 2}}) {
    auto field = [&](const std::array<double, 3>&) {
      // Four values per point: the rotation axis, here z, and the angle in radians.
      return Zantic::Tensor({0.0, 0.0, 1.0, c.angle}, 4, 1);
    };
    Zantic::MeshModel model(box({0, 0, 0}, {1, 1, 1}));
    model.instance_id = "board";
    QueryInterface qi(elastic(0.3), {Zantic::MaterialDomain(model, wood(), field)}, true, false);
    ASSERT_TRUE(qi.domainQueries()[0]->domain().isOrientationDependent()) << c.name;
    auto provider = Structural::fromQuery(*qi.domainQueries()[0]);
    ASSERT_NE(dynamic_cast<Zantic::material_domain::StructuralOrientable*>(provider.get()), nullptr)
        << c.name;
    Stiffness expected = unrotated;
    if (c.angle != 0.0) {
      // A quarter turn about z swaps the x and y axes: xx <-> yy, yz <-> xz.
      Eigen::PermutationMatrix<6> swap;
      // Entry (i, j) of the result is the old entry at the permuted indices: (0, 0) takes the old
      // (1, 1), (3, 3) the old (4, 4), while (2, 2) and (5, 5) stay. The turn also reverses one
      // axis, but that only changes the sign of shear to normal and shear to shear couplings,
      // which are zero for an orthotropic material.
      swap.indices() << 1, 0, 2, 4, 3, 5;
      expected = swap * unrotated * swap.transpose();
    }
    const double scale = unrotated.cwiseAbs().maxCoeff();
    double worst = 0.0;
    forEachPoint(qi, *provider, [&](const Stiffness& k) {
      worst = std::max(worst, (k - expected).cwiseAbs().maxCoeff() / scale);
    });
    EXPECT_LT(worst, 1e-8) << c.name;
    if (c.angle != 0.0) {
      // A permutation moves entries without arithmetic, hence the tolerance of zero.
      EXPECT_NEAR(expected(0, 0), unrotated(1, 1), 0.0);
      // Guards the test itself: if the x and y stiffnesses were close, a provider that ignored the
      // field would pass as well.
      EXPECT_GT(std::fabs(unrotated(0, 0) - unrotated(1, 1)), 1e9);
    }
  }
}

// Turning an isotropic material does not change its stiffness, so the factory picks the shared
// constant record although the domain has an orientation field with a nonzero angle.
TEST(StructuralProviderTest, IsotropicMaterialOnOrientationsIsConstant) {
  auto field = [](const std::array<double, 3>&) {
    return Zantic::Tensor({0.0, 0.0, 1.0, 0.3}, 4, 1);
  };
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
  // No grid is laid and no cells are classified. The factory gives queries that are complete
  // enough for the providers, which need only the domain's material and name here.
  const QueryInterface placeholder;
  CellComplex complex;
  Zantic::MaterialDomain const hot = domain(box({0, 0, 0}, {1, 1, 1}), "hot", thermal);
  Zantic::MaterialDomain const wet = domain(box({0, 0, 0}, {1, 1, 1}), "wet", fluid);
  const auto hot_query = Zantic::material_domain::Query::fromInstance(hot, placeholder, complex);
  const auto wet_query = Zantic::material_domain::Query::fromInstance(wet, placeholder, complex);
  const QuadratureRule rule;
  // The provider owns what the record points to: keep it alive.
  const auto thermal_provider = Zantic::material_domain::Thermal::fromQuery(*hot_query);
  // The cell and the empty rule have no influence on a constant record: value(3) is valid although
  // the rule has no points.
  const auto tc = thermal_provider->thermalCoefs({0, 0, 0}, rule);
  EXPECT_EQ(tc.conductivity->value(3), 45.0);
  EXPECT_EQ(tc.name->value(0), "hot");
  const auto flow_provider = Zantic::material_domain::Flow::fromQuery(*wet_query);
  const auto fc = flow_provider->flowCoefs({0, 0, 0}, rule);
  EXPECT_EQ(fc.permeability->value(0), 1e-9);
  EXPECT_EQ(fc.density->value(0), 1000.0);
  EXPECT_EQ(fc.name->value(0), "wet");
  // Asking for flow coefficients of a thermal material is a fatal error raised when the provider
  // is made, not a null provider the caller would have to check for.
  EXPECT_THROW(Zantic::material_domain::Flow::fromQuery(*hot_query), Zantic::FatalError);
}

} // namespace
