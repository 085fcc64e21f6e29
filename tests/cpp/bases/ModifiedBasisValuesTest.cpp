// Basis values under the solution structure: omega * N with the product-rule
// gradient against hand values, per-component distance functions of one-
// and three-component structures, closed-form distances to plates, central
// differences, fields that vanish on fixed boundaries, layout and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "bases/BasisValuesCoef.h"
#include "bases/CreateBasisValuesCoef.h"
#include "bases/ModifiedBasisValues.h"
#include "boundary_conditions/OmegaSamples.h"
#include "boundary_conditions/SolutionStructure.h"
#include "coef/Coef.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/FatalError.h"

namespace {

using Eigen::Vector3d;
using Zantic::BasisValuesCoef;
using OmegaCoef = Zantic::integrators::LookupCoef<VectorOmegaSamples>;

// The default zero gradient makes rec(1.0) the constant omega = 1, which leaves a basis record
// unchanged under the product rule.
ADScalar rec(double value, const Vector3d& gradient = Vector3d::Zero()) {
  return ADScalar(value, gradient);
}

// One record per boundary; an empty list means no boundary (omega = 1).
OmegaSamples samplesOf(const std::vector<ADScalar>& records) {
  // The samples are sized first and then filled by index, so record i belongs to boundary i. An
  // empty list gives zero records and skips the loop.
  OmegaSamples s(static_cast<int>(records.size()));
  for (int i = 0; i < static_cast<int>(records.size()); ++i) s[i] = records[i];
  return s;
}

// Every weight is 1 because the checks compare records point by point and never integrate.
QuadratureRule ruleAt(const std::vector<Vector3d>& positions) {
  return QuadratureRule(positions, std::vector<double>(positions.size(), 1.0));
}

// All n points sit at the origin. Tests that use this rule supply the basis and omega records by
// hand, so only the number of points has to agree with them.
QuadratureRule emptyRule(std::size_t n) {
  return ruleAt(std::vector<Vector3d>(n, Vector3d::Zero()));
}

// The unit square [0, 1]^2 at height z, with its hierarchy.
PolyMesh plate(double z) {
  // The corners run counter-clockwise seen from +z, and the two triangles share the diagonal from
  // corner 0 to corner 2, so together they cover the square once. The hierarchy is built last,
  // when both facets are in the mesh.
  PolyMesh mesh({Vector3d(0, 0, z), Vector3d(1, 0, z), Vector3d(1, 1, z), Vector3d(0, 1, z)});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  mesh.generateBVH();
  return mesh;
}

// One cell [0, 0.5]^3 of the given order.
BasisGrid unitCell(int order) {
  // Only index (0, 0, 0) is activated although the box is [0, 2]^3, so the grid holds a single
  // cell and the tests read it as cell 0. Its footprint [0, 0.5]^2 lies within the plates' unit
  // square, which keeps the closest plate point straight above or below.
  CellComplex complex;
  complex.reset(0.5, interval::Interval<3>(Vector3d::Zero(), Vector3d::Constant(2.0)));
  complex.setActive({0, 0, 0});
  return BasisGrid(complex, order);
}

// Component 0 fixed on z = 0 (value 1), component 1 on z = 0 (value 0) and
// z = 1 (value 2), component 2 free; with values, or all values 0.
VectorSolutionStructure threeComponents(bool inhomogeneous) {
  // The flag changes only the prescribed values, never the geometry. Both variants must therefore
  // give the same omegas and the same modified basis.
  VectorSolutionStructure v(3);
  v.addBoundary(0, plate(0.0), inhomogeneous ? 1.0 : 0.0);
  v.addBoundary(1, plate(0.0), 0.0);
  v.addBoundary(1, plate(1.0), inhomogeneous ? 2.0 : 0.0);
  return v;
}

// Closed forms above the square's footprint: distance z to the plate at 0,
// the R-conjunction of z and 1 - z for the pair, 1 for a free component.
ADScalar closedOmega(std::size_t component, double z) {
  if (component == 0) return rec(z, Vector3d::UnitZ());
  if (component == 1) {
    // For distances a = z and b = 1 - z the conjunction a + b - sqrt(a^2 + b^2) reduces to 1 -
    // root, with z-derivative (1 - 2z) / root. At z = 0.3 root is about 0.7616, giving omega
    // 0.2384 and derivative 0.525. At z = 0 and z = 1 root is 1 and omega is 0. The form needs 0
    // <= z <= 1, since 1 - z is a distance only there.
    const double root = std::sqrt(z * z + (1 - z) * (1 - z));
    return rec(1.0 - root, Vector3d(0, 0, (1.0 - 2.0 * z) / root));
  }
  return rec(1.0);
}

// The tolerance is absolute and shared by the value and the three gradient components, so callers
// choose it for the larger of the two.
void expectRecordNear(const ADScalar& actual, double value, const Vector3d& gradient, double tol) {
  EXPECT_NEAR(actual.value(), value, tol);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual.derivatives()[k], gradient[k], tol) << "d/dx_" << k;
}

class ModifiedBasisValuesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The verbosity is process-wide state, so it is saved here and put back in TearDown, which
    // googletest also runs after a failed ASSERT. Without that, later tests would stay silent.
    saved_ = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off); // fatal errors are expected
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }
  int saved_ = 0;
};

// Points of a plain 8-basis table: basis b at point p is base[p] scaled by
// (b + 1), so that a mixed-up basis index shows.
Zantic::UnmodifiedBasisValuesCoef<8> plainTable(const std::vector<ADScalar>& base) {
  // Basis 0 carries the base record itself and basis 7 eight times it: a base value of 0.125
  // becomes 0.125, 0.25, up to 1.0. Expected records must be scaled by the same (b + 1).
  std::vector<Zantic::UnmodifiedBasisValuesCoef<8>::PointValues> values(base.size());
  for (std::size_t p = 0; p < base.size(); ++p)
    for (std::size_t b = 0; b < 8; ++b)
      values[p][b] = rec((b + 1.0) * base[p].value(), (b + 1.0) * base[p].derivatives());
  return Zantic::UnmodifiedBasisValuesCoef<8>(values);
}

TEST_F(ModifiedBasisValuesTest, ProductWithOmegaByHand) {
  struct Case {
    const char* what;
    ADScalar n, omega;
    double value;
    Vector3d gradient;
  };
  // Each gradient is omega * grad N + N * grad omega. For "general" that is 2 * (0.1, 0.2, 0.3) -
  // 0.2 * (1, 1, -1) = (0, 0.2, 0.8), with value -0.2 * 2 = -0.4. For "on the boundary" omega is
  // 0, so the value vanishes but 0.3 * (0, 0, 2) = (0, 0, 0.6) remains.
  const std::vector<Case> cases = {
      {"half omega", rec(0.125, {0.5, 0, 0}), rec(0.5, {0, 1, 0}), 0.0625, {0.25, 0.125, 0}},
      {"on the boundary", rec(0.3, {1, -2, 0.5}), rec(0.0, {0, 0, 2}), 0.0, {0, 0, 0.6}},
      {"no boundary near", rec(0.3, {1, -2, 0.5}), rec(1.0), 0.3, {1, -2, 0.5}},
      {"general", rec(-0.2, {0.1, 0.2, 0.3}), rec(2.0, {1, 1, -1}), -0.4, {0.0, 0.2, 0.8}},
  };
  std::vector<ADScalar> base;
  std::vector<VectorOmegaSamples> omegas;
  for (const Case& c : cases) {
    base.push_back(c.n);
    // Each case becomes one point with a single component entry holding a single boundary record,
    // so that record is the omega itself and nothing has to be combined.
    omegas.emplace_back(std::vector<OmegaSamples>{samplesOf({c.omega})});
  }
  const auto plain = plainTable(base);
  const OmegaCoef coef(omegas);
  // This structure has no boundaries, yet the expected records are not the plain ones: the omegas
  // come from the samples passed in, and the structure contributes its component count.
  const VectorSolutionStructure one(1);
  const QuadratureRule rule = emptyRule(cases.size());
  // With a one-component structure, dimension 3 must repeat entry 0 for each component, so the
  // expected record does not depend on c.
  for (int dimension : {1, 3}) {
    const auto table = Zantic::createModifiedBasisValuesCoef(dimension, 1, one, rule, plain, coef);
    for (std::size_t p = 0; p < cases.size(); ++p)
      for (std::size_t c = 0; c < static_cast<std::size_t>(dimension); ++c)
        for (std::size_t b = 0; b < 8; ++b) {
          SCOPED_TRACE(std::string(cases[p].what) + " dimension " + std::to_string(dimension) +
                       " component " + std::to_string(c) + " basis " + std::to_string(b));
          // The product is linear in N, so the factor (b + 1) of the plain table passes through to
          // both value and gradient.
          expectRecordNear(table->value(p, b, c), (b + 1.0) * cases[p].value,
                           (b + 1.0) * cases[p].gradient, 1e-15);
        }
  }
}

// Three-component samples: entry 0 one boundary, entry 1 none, entry 2 one.
TEST_F(ModifiedBasisValuesTest, EachComponentUsesItsOwnOmega) {
  const ADScalar n = rec(0.25, {1, 2, 3});
  const ADScalar w0 = rec(0.5, {0, 0, 1});
  const ADScalar w2 = rec(2.0, {-1, 0, 0});
  const auto plain = plainTable({n});
  // The single point has three entries whose omegas are 0.5, 1 (no records) and 2, distinct enough
  // that reading a wrong entry changes the result.
  const OmegaCoef coef({VectorOmegaSamples({samplesOf({w0}), samplesOf({}), samplesOf({w2})})});
  const QuadratureRule rule = emptyRule(1);

  struct Case {
    int structure_dimension, dimension;
    std::vector<double> values; // per component, for basis 0
    std::vector<Vector3d> gradients;
  };
  // omega * N and N * grad omega + omega * grad N with the numbers above.
  const double v0 = 0.125, v1 = 0.25, v2 = 0.5;
  // From N = 0.25 and grad N = (1, 2, 3): g0 = 0.5 * (1, 2, 3) + 0.25 * (0, 0, 1) = (0.5, 1,
  // 1.75), and g2 = 2 * (1, 2, 3) + 0.25 * (-1, 0, 0) = (1.75, 4, 6).
  const Vector3d g0(0.5, 1.0, 1.75), g1(1, 2, 3), g2(1.75, 4.0, 6.0);
  const std::vector<Case> cases = {
      {3, 3, {v0, v1, v2}, {g0, g1, g2}}, // component 1 has no boundary: plain values
      {3, 1, {v0}, {g0}},                 // a one-component table takes entry 0
      {1, 3, {v0, v0, v0}, {g0, g0, g0}}, // one structure serves every component
  };
  for (const Case& c : cases) {
    // The same three-entry samples serve every case. The structure's component count decides
    // whether a component reads its own entry or entry 0.
    const VectorSolutionStructure structure(c.structure_dimension);
    const auto table =
        Zantic::createModifiedBasisValuesCoef(c.dimension, 1, structure, rule, plain, coef);
    for (std::size_t k = 0; k < c.values.size(); ++k)
      for (std::size_t b = 0; b < 8; ++b) {
        SCOPED_TRACE("structure " + std::to_string(c.structure_dimension) + " table " +
                     std::to_string(c.dimension) + " component " + std::to_string(k) + " basis " +
                     std::to_string(b));
        expectRecordNear(table->value(0, b, k), (b + 1.0) * c.values[k], (b + 1.0) * c.gradients[k],
                         1e-15);
      }
  }
}

TEST_F(ModifiedBasisValuesTest, MissingSampleEntriesThrowOutOfRange) {
  const auto plain = plainTable({rec(1.0)});
  const QuadratureRule rule = emptyRule(1);
  // The first coefficient has a point without entries, so even entry 0 is missing. The second has
  // entries 0 and 1 only, one short of what three components read.
  const OmegaCoef none({VectorOmegaSamples()});
  const OmegaCoef two({VectorOmegaSamples({samplesOf({}), samplesOf({})})});
  const VectorSolutionStructure one(1), three(3);
  EXPECT_THROW(Zantic::createModifiedBasisValuesCoef(1, 1, one, rule, plain, none),
               std::out_of_range);
  EXPECT_THROW(Zantic::createModifiedBasisValuesCoef(3, 1, three, rule, plain, two),
               std::out_of_range);
  // A one-component table reads entry 0 alone, so the absent third entry does no harm even with a
  // three-component structure.
  EXPECT_NO_THROW(Zantic::createModifiedBasisValuesCoef(1, 1, three, rule, plain, two));
}

// The base is already a googletest fixture, so the parameter comes in through WithParamInterface,
// and the log silencing is inherited. The parameter is the basis order.
class ModifiedOnGrid : public ModifiedBasisValuesTest, public ::testing::WithParamInterface<int> {};

// Real cells and plates: omega_c * N_b from the closed-form distances and the
// plain table; the boundary values do not enter the basis.
TEST_P(ModifiedOnGrid, MatchesClosedFormDistancesTimesPlainValues) {
  const int order = GetParam();
  const BasisGrid grid = unitCell(order);
  // The number of bases depends on the order, 8 for order 1 and 27 for order 2, so it is read from
  // the cell.
  std::size_t const n = grid.cell(0).bases().size();
  // All points lie over the plates with 0 < z < 1, where closedOmega holds. The last has z = 0.49,
  // where the derivative for the pair of plates has almost dropped to zero.
  const QuadratureRule rule = ruleAt({{0.1, 0.2, 0.3}, {0.4, 0.25, 0.05}, {0.3, 0.45, 0.49}});
  const auto plain = Zantic::createBasisValuesCoef(grid, 0, rule);

  for (bool inhomogeneous : {true, false}) {
    const VectorSolutionStructure structure = threeComponents(inhomogeneous);
    const auto omegas = structure.createOmegaSamplesCoef(rule);
    const auto table =
        Zantic::createModifiedBasisValuesCoef(3, order, structure, rule, *plain, *omegas);
    for (std::size_t p = 0; p < rule.size(); ++p)
      for (std::size_t c = 0; c < 3; ++c) {
        const ADScalar w = closedOmega(c, rule.positions()[p].z());
        for (std::size_t b = 0; b < n; ++b) {
          SCOPED_TRACE("point " + std::to_string(p) + " component " + std::to_string(c) +
                       " basis " + std::to_string(b));
          // The plain table returns the same record for every component, so differences between
          // components come from omega alone.
          const ADScalar& r = plain->value(p, b, c);
          expectRecordNear(table->value(p, b, c), w.value() * r.value(),
                           r.value() * w.derivatives() + w.value() * r.derivatives(), 1e-12);
        }
      }
  }

  // One structure for all components: every component takes omega = z.
  VectorSolutionStructure single(1);
  // The prescribed value 3 must leave no trace in the table: at z = 0.3 the expected value is 0.3
  // * N.
  single.addBoundary(0, plate(0.0), 3.0);
  const auto omegas = single.createOmegaSamplesCoef(rule);
  const auto table = Zantic::createModifiedBasisValuesCoef(1, order, single, rule, *plain, *omegas);
  for (std::size_t p = 0; p < rule.size(); ++p) {
    const double z = rule.positions()[p].z();
    for (std::size_t b = 0; b < n; ++b) {
      const ADScalar& r = plain->value(p, b, 0);
      expectRecordNear(table->value(p, b, 0), z * r.value(),
                       r.value() * Vector3d::UnitZ() + z * r.derivatives(), 1e-12);
    }
  }
}

TEST_P(ModifiedOnGrid, GradientsMatchCentralDifferences) {
  const int order = GetParam();
  const BasisGrid grid = unitCell(order);
  std::size_t const n = grid.cell(0).bases().size();
  const VectorSolutionStructure structure = threeComponents(true);
  // With this step both the truncation error, of order h^2, and the rounding error, roughly 1e-16
  // / h, stay well below the tolerance of 1e-7.
  const double h = 1e-6;
  for (const Vector3d& x : {Vector3d(0.1, 0.2, 0.3), Vector3d(0.35, 0.15, 0.1)}) {
    // Position 0 is the point itself, 1 + 2k is the step forward along axis k and 2 + 2k the step
    // back. Axis 2, for example, uses positions 5 and 6. The difference quotient below relies on
    // this order.
    std::vector<Vector3d> positions = {x};
    for (int k = 0; k < 3; ++k) {
      positions.push_back(x + h * Vector3d::Unit(k));
      positions.push_back(x - h * Vector3d::Unit(k));
    }
    // All seven positions share one rule, so N and omega are both re-evaluated at the shifted
    // points and the quotient tests the whole product rule, not just one factor.
    const QuadratureRule rule = ruleAt(positions);
    const auto plain = Zantic::createBasisValuesCoef(grid, 0, rule);
    const auto omegas = structure.createOmegaSamplesCoef(rule);
    const auto table =
        Zantic::createModifiedBasisValuesCoef(3, order, structure, rule, *plain, *omegas);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t b = 0; b < n; ++b)
        for (int k = 0; k < 3; ++k) {
          const double fd =
              (table->value(1 + 2 * k, b, c).value() - table->value(2 + 2 * k, b, c).value()) /
              (2 * h);
          EXPECT_NEAR(table->value(0, b, c).derivatives()[k], fd, 1e-7)
              << "x " << x.transpose() << " component " << c << " basis " << b << " d/dx_" << k;
        }
  }
}

// u_c = sum_b omega_c N_b u_bc vanishes where component c is fixed, whatever
// the nodal values; the free component keeps the plain field.
TEST_P(ModifiedOnGrid, FieldVanishesOnFixedBoundaries) {
  const int order = GetParam();
  const BasisGrid grid = unitCell(order);
  std::size_t const n = grid.cell(0).bases().size();
  const VectorSolutionStructure structure = threeComponents(true);
  // Two points on z = 0 (components 0 and 1 fixed), one on z = 1 (component 1
  // fixed; outside the cell, evaluated by the same polynomials), one inside.
  const QuadratureRule rule =
      ruleAt({{0.2, 0.3, 0.0}, {0.45, 0.05, 0.0}, {0.3, 0.4, 1.0}, {0.2, 0.2, 0.25}});
  const auto plain = Zantic::createBasisValuesCoef(grid, 0, rule);
  const auto omegas = structure.createOmegaSamplesCoef(rule);
  const auto table =
      Zantic::createModifiedBasisValuesCoef(3, order, structure, rule, *plain, *omegas);

  // The values differ between nodes and components, for example 1.0 at (0, 0), 1.42 at (1, 0) and
  // -0.8 at (0, 2). Equal values would reduce the plain field to a constant, because the bases sum
  // to one.
  auto nodal = [](std::size_t b, std::size_t c) { return 1.0 + 0.37 * b - 0.9 * c + 0.05 * b * b; };
  auto field = [&](const BasisValuesCoef& t, std::size_t p, std::size_t c) {
    double u = 0.0;
    for (std::size_t b = 0; b < n; ++b) u += t.value(p, b, c).value() * nodal(b, c);
    return u;
  };
  for (std::size_t p : {0u, 1u}) {
    EXPECT_NEAR(field(*table, p, 0), 0.0, 1e-12) << "point " << p;
    EXPECT_NEAR(field(*table, p, 1), 0.0, 1e-12) << "point " << p;
  }
  // At z = 1 the pair of plates gives omega = 1 - sqrt(1 + 0) = 0, while component 0 has omega = 1
  // there.
  EXPECT_NEAR(field(*table, 2, 1), 0.0, 1e-12);
  EXPECT_GT(std::abs(field(*table, 2, 0)), 0.1); // component 0 is free at z = 1
  for (std::size_t p = 0; p < rule.size(); ++p) {
    // The lower bound keeps the comparison below from passing merely because both fields are zero.
    EXPECT_GT(std::abs(field(*plain, p, 2)), 0.1);
    EXPECT_NEAR(field(*table, p, 2), field(*plain, p, 2), 1e-13) << "point " << p;
  }
  // Point 3 lies at z = 0.25, off the plates, so component 0 is scaled by 0.25 but must not
  // vanish.
  EXPECT_GT(std::abs(field(*table, 3, 0)), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Orders, ModifiedOnGrid, ::testing::Values(1, 2));

TEST_F(ModifiedBasisValuesTest, TableLayoutAndSize) {
  const BasisGrid grid = unitCell(2);
  const VectorSolutionStructure structure = threeComponents(true);
  const std::vector<Vector3d> positions = {
      {0.1, 0.1, 0.1}, {0.2, 0.3, 0.4}, {0.4, 0.4, 0.2}, {0.25, 0.25, 0.25}, {0.05, 0.45, 0.3}};
  const QuadratureRule rule = ruleAt(positions);
  const auto plain = Zantic::createBasisValuesCoef(grid, 0, rule);
  const auto omegas = structure.createOmegaSamplesCoef(rule);
  const auto table = Zantic::createModifiedBasisValuesCoef(3, 2, structure, rule, *plain, *omegas);
  // Order 2 and dimension 3 must select the table type with 27 bases and 3 components. The cast
  // yields null for any other, so it is asserted before use.
  const auto* typed = dynamic_cast<const Zantic::ModifiedBasisValuesCoef<27, 3>*>(table.get());
  ASSERT_NE(typed, nullptr);
  // Each point holds 27 * 3 = 81 records, 405 for five points. The size is asserted first because
  // the next check indexes the array directly: point 3, component 2, basis 7 is record 11 * 27 + 7
  // = 304.
  ASSERT_EQ(typed->records().size(), 81u * positions.size());
  // Point-major, then component, then basis.
  EXPECT_EQ(&typed->value(3, 7, 2), &typed->records()[(3 * 3 + 2) * 27 + 7]);

  // A rule without points, paired with an omega coefficient without points, must still give a
  // table of the right type, only with no records. The plain table keeps its five points, which
  // are not read.
  const QuadratureRule none = emptyRule(0);
  const OmegaCoef no_omegas(std::vector<VectorOmegaSamples>{});
  const auto empty =
      Zantic::createModifiedBasisValuesCoef(3, 2, structure, none, *plain, no_omegas);
  const auto* typed_empty =
      dynamic_cast<const Zantic::ModifiedBasisValuesCoef<27, 3>*>(empty.get());
  ASSERT_NE(typed_empty, nullptr);
  EXPECT_TRUE(typed_empty->records().empty());
}

TEST_F(ModifiedBasisValuesTest, UnsupportedPairsAbort) {
  const auto plain = plainTable({rec(1.0)});
  const OmegaCoef coef({VectorOmegaSamples({samplesOf({}), samplesOf({}), samplesOf({})})});
  const VectorSolutionStructure three(3);
  const QuadratureRule rule = emptyRule(1);
  struct Case {
    int order, dimension;
    const char* text;
  };
  // Each pair has one supported and one unsupported member: orders 3 and 0 fail beside dimensions
  // 3 and 1, and dimensions 2 and 0 fail beside orders 1 and 2.
  for (const Case& c : std::vector<Case>{{3, 3, "ABORT: Unsupported order: 3 and dimension: 3"},
                                         {1, 2, "ABORT: Unsupported order: 1 and dimension: 2"},
                                         {0, 1, "ABORT: Unsupported order: 0 and dimension: 1"},
                                         {2, 0, "ABORT: Unsupported order: 2 and dimension: 0"}}) {
    std::string const text = fatalText([&] {
      // The call takes the dimension before the order, the reverse of the order in Case and in the
      // message.
      Zantic::createModifiedBasisValuesCoef(c.dimension, c.order, three, rule, plain, coef);
    });
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

// The component count is checked in every builder before any point, so also
// for a rule without points.
TEST_F(ModifiedBasisValuesTest, StructureOfTwoOrNoComponentsAborts) {
  const auto plain = plainTable({rec(1.0)});
  const OmegaCoef coef({VectorOmegaSamples({samplesOf({}), samplesOf({})})});
  const OmegaCoef no_omegas(std::vector<VectorOmegaSamples>{});
  // Two components are refused even for a one-component table, which would need entry 0 alone.
  for (int k : {2, 0}) {
    const VectorSolutionStructure structure(k);
    // The 8-basis plain table is passed for order 2 as well. That works only because the abort
    // comes before any basis value is read.
    for (int order : {1, 2})
      for (int dimension : {1, 3})
        for (std::size_t points : {1u, 0u}) {
          const QuadratureRule rule = emptyRule(points);
          std::string const text = fatalText([&] {
            // The omega coefficient is chosen to have as many points as the rule, so the component
            // count is the only mismatch between structure and table.
            Zantic::createModifiedBasisValuesCoef(dimension, order, structure, rule, plain,
                                                  points ? coef : no_omegas);
          });
          // The table's dimension comes first and the structure's count second, for example
          // "dimension: 3 and solution_structure_dimension: 2".
          std::string const expected =
              "ABORT: Dimension mismatch, dimension: " + std::to_string(dimension) +
              " and solution_structure_dimension: " + std::to_string(k);
          EXPECT_NE(text.find(expected), std::string::npos) << text;
        }
  }
}

} // namespace
