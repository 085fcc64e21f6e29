// Convection and heat-flux conditions assembled cell by cell: sums of the
// element matrices and vectors over a grid of cells against closed forms on
// flat rectangles, and the layout of the merged per-cell rule.
#include "boundary_conditions/term/BoundaryTerm.h"
#include "boundary_conditions/term/ConvectionTerm.h"
#include "boundary_conditions/term/ThermalFluxTerm.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "bases/BasisValuesCoef.h"
#include "boundary_conditions/BoundaryTermFixtures.h"
#include "boundary_conditions/query/ThermalQueries.h"
#include "geometry/PolyMesh.h"
#include "integrators/Convection.h"
#include "integrators/ThermalFlux.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

using Eigen::Vector3d;
using Zantic::AbstractBoundaryConditionDescriptor;
using Zantic::integrators::ConvectionValues;
using ConvectionBT = Zantic::term::BoundaryTerm<Zantic::term::ConvectionTerm, ConvectionValues>;
using FluxBT = Zantic::term::BoundaryTerm<Zantic::term::ThermalFluxTerm, double>;
using Conditions = std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>;

namespace {

using boundary_fixtures::corner;
using boundary_fixtures::rectangleZ;
using boundary_fixtures::trilinear;
using boundary_fixtures::withBoundary;

std::shared_ptr<AbstractBoundaryConditionDescriptor> convection(PolyMesh mesh, double h,
                                                                double t_env) {
  auto d = withBoundary<Zantic::ConvectionDescriptor>(std::move(mesh));
  d->coefficient = h;
  d->environment_temperature = t_env;
  return d;
}

std::shared_ptr<AbstractBoundaryConditionDescriptor> flux(PolyMesh mesh, double q) {
  auto d = withBoundary<Zantic::ConstantFluxDescriptor>(std::move(mesh));
  d->magnitude = q;
  return d;
}

// Nodal field T(x) = a + b . x, exact in the trilinear space.
struct LinearField {
  double a;
  Vector3d b;
  double operator()(const Vector3d& x) const { return a + b.dot(x); }
};

struct Sums {
  double matrix = 0.0;     // sum of T^T K 1 over cells: integral of h T
  double load = 0.0;       // sum of the load entries: integral of the load density
  double load_dot_t = 0.0; // sum of f . T: integral of the load density times T
  int cells = 0;
};

// Cells of edge h covering [0, n h) on every axis.
template <class Visit>
void forCells(double h, int n, Visit visit) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const Vector3d a = h * Vector3d(i, j, k);
        visit(interval::Interval<3>(a, (a + Vector3d::Constant(h)).eval()));
      }
}

Eigen::VectorXd nodal(const interval::Interval<3>& box, const LinearField& t) {
  Eigen::VectorXd v(8);
  for (int k = 0; k < 8; ++k) v[k] = t(corner(box, k));
  return v;
}

Sums assembleConvection(const ConvectionBT& term, double h, int n, int order,
                        const LinearField& t) {
  Sums s;
  forCells(h, n, [&](const interval::Interval<3>& box) {
    auto r = term.surfaceRule(box, order);
    if (!r) return;
    ++s.cells;
    auto const basis = trilinear(box, r->rule);
    Eigen::MatrixXd const K = Zantic::integrators::BilinearForm<1, Zantic::integrators::Convection>(
                                  r->rule, *basis, 8, *r->coefficient)
                                  .assembleElement();
    Eigen::VectorXd const f = Zantic::integrators::LinearForm<1, Zantic::integrators::Convection>(
                                  r->rule, *basis, 8, *r->coefficient)
                                  .assembleElement();
    Eigen::VectorXd const T = nodal(box, t);
    s.matrix += (K * T).sum();
    s.load += f.sum();
    s.load_dot_t += f.dot(T);
  });
  return s;
}

Sums assembleFlux(const FluxBT& term, double h, int n, int order, const LinearField& t) {
  Sums s;
  forCells(h, n, [&](const interval::Interval<3>& box) {
    auto r = term.surfaceRule(box, order);
    if (!r) return;
    ++s.cells;
    auto const basis = trilinear(box, r->rule);
    Eigen::VectorXd const f = Zantic::integrators::LinearForm<1, Zantic::integrators::ThermalFlux>(
                                  r->rule, *basis, 8, *r->coefficient)
                                  .assembleElement();
    s.load += f.sum();
    s.load_dot_t += f.dot(nodal(box, t));
  });
  return s;
}

struct Rect {
  double x0, x1, y0, y1, z;
  int order;
  double area() const { return (x1 - x0) * (y1 - y0); }
  Vector3d centroid() const { return {0.5 * (x0 + x1), 0.5 * (y0 + y1), z}; }
};

// Off the cell faces, in a plane of cell faces, edges on cell faces, the
// unit square inside one cell.
const Rect kRects[] = {
    {0.2, 1.8, 0.3, 1.7, 0.7, 1},
    {0.2, 1.8, 0.3, 1.7, 1.0, 2},
    {0.5, 1.5, 0.0, 1.0, 0.3, 1},
    {0.0, 1.0, 0.0, 1.0, 0.4, 1},
};
const double kCell[] = {0.5, 0.5, 0.5, 2.0};
const int kCount[] = {4, 4, 4, 1};

} // namespace

// Against T = 1 the convection matrix gives h A and the load h T_env A;
// against T = a + b.x they give h A T(centroid) and h T_env A T(centroid).
TEST(ThermalBoundaryTerm, ConvectionSumsToFilmTimesArea) {
  const double h = 10.0, t_env = 300.0;
  const LinearField one{1.0, Vector3d::Zero()}, ramp{2.0, Vector3d(1.0, -0.5, 3.0)};
  for (std::size_t c = 0; c < std::size(kRects); ++c) {
    const Rect& r = kRects[c];
    SCOPED_TRACE(testing::Message() << "case " << c);
    const Conditions conditions{convection(rectangleZ(r.x0, r.x1, r.y0, r.y1, r.z), h, t_env)};
    const ConvectionBT term(conditions);
    const double A = r.area();
    const Sums s1 = assembleConvection(term, kCell[c], kCount[c], r.order, one);
    EXPECT_NEAR(s1.matrix, h * A, 1e-11);
    EXPECT_NEAR(s1.load, h * t_env * A, 1e-9);
    const Sums s2 = assembleConvection(term, kCell[c], kCount[c], r.order, ramp);
    EXPECT_NEAR(s2.matrix, h * A * ramp(r.centroid()), 1e-10);
    EXPECT_NEAR(s2.load_dot_t, h * t_env * A * ramp(r.centroid()), 1e-8);
  }
}

// A flux q sums to q A, and its first moment to q A x_centroid; the
// convection term ignores it and the flux term ignores convection.
TEST(ThermalBoundaryTerm, FluxSumsToFluxTimesArea) {
  const LinearField one{1.0, Vector3d::Zero()}, ramp{-1.0, Vector3d(0.5, 2.0, 1.0)};
  for (std::size_t c = 0; c < std::size(kRects); ++c) {
    const Rect& r = kRects[c];
    SCOPED_TRACE(testing::Message() << "case " << c);
    const double q = 5.0;
    const PolyMesh mesh = rectangleZ(r.x0, r.x1, r.y0, r.y1, r.z);
    const Conditions conditions{convection(mesh, 2.0, 1.0), flux(mesh, q)};
    const FluxBT term(conditions);
    EXPECT_EQ(term.size(), 1u);
    const Sums s = assembleFlux(term, kCell[c], kCount[c], r.order, ramp);
    EXPECT_NEAR(s.load, q * r.area(), 1e-12);
    EXPECT_NEAR(s.load_dot_t, q * r.area() * ramp(r.centroid()), 1e-11);
    EXPECT_EQ(ConvectionBT(conditions).size(), 1u);
  }
  // A negative flux takes heat out.
  const Conditions out{flux(rectangleZ(0.1, 0.9, 0.1, 0.9, 0.5), -2.0)};
  EXPECT_NEAR(assembleFlux(FluxBT(out), 0.5, 2, 1, one).load, -2.0 * 0.64, 1e-12);
}

// Two convection meshes in one cell: one rule, the first condition's points
// first, each carrying its own (h, T_env); one mesh gives its constant
// coefficient. (order + 1)^2 points per triangle.
TEST(ThermalBoundaryTerm, MergedRuleLayout) {
  const interval::Interval<3> cell(Vector3d(0, 0, 0), Vector3d(1, 1, 1));
  auto a = convection(rectangleZ(0.1, 0.9, 0.1, 0.9, 0.2), 10.0, 300.0);
  auto b = convection(rectangleZ(0.2, 0.6, 0.2, 0.6, 0.7), 4.0, 20.0);
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = std::make_shared<Zantic::MeshModel>(rectangleZ(0, 1, 0, 1, 0.5));

  for (int order : {1, 2}) {
    auto s = ConvectionBT(Conditions{a}).surfaceRule(cell, order);
    ASSERT_TRUE(s.has_value());
    // Two triangles, each with the rule exact to total degree 3 p + 1.
    const std::size_t side = PolyMesh::exactQuadratureOrder(3u * unsigned(order) + 1u);
    EXPECT_EQ(side, order == 1 ? 3u : 5u);
    EXPECT_EQ(s->rule.size(), 2u * side * side);
    EXPECT_NE(dynamic_cast<const Zantic::integrators::ConstantCoef<ConvectionValues>*>(
                  s->coefficient.get()),
              nullptr);
  }

  const Conditions mixed{fixed, a, flux(rectangleZ(0, 1, 0, 1, 0.3), 1.0), b};
  const ConvectionBT term(mixed);
  EXPECT_EQ(term.size(), 2u);
  auto s = term.surfaceRule(cell, 1);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->rule.size(), 36u); // two pieces of two triangles, 3 x 3 points each
  EXPECT_TRUE(s->rule.normals().empty());
  EXPECT_NE(dynamic_cast<const Zantic::integrators::CompoundCoef<ConvectionValues>*>(
                s->coefficient.get()),
            nullptr);
  for (std::size_t q = 0; q < 36; ++q) {
    const bool first = q < 18;
    const ConvectionValues v = s->coefficient->value(q);
    EXPECT_EQ(v.coefficient, first ? 10.0 : 4.0) << q;
    EXPECT_EQ(v.environment_temperature, first ? 300.0 : 20.0) << q;
    EXPECT_DOUBLE_EQ(s->rule.points()[q].position.z(), first ? 0.2 : 0.7) << q;
  }
  EXPECT_TRUE(a->boundary->model().hasBVH());
}

// No thermal conditions, or a cell no mesh reaches: no rule.
TEST(ThermalBoundaryTerm, NothingWithoutConditions) {
  const interval::Interval<3> cell(Vector3d(0, 0, 0), Vector3d(1, 1, 1));
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = std::make_shared<Zantic::MeshModel>(rectangleZ(0, 1, 0, 1, 0.5));
  const ConvectionBT noConvection(Conditions{fixed});
  const FluxBT noFlux(Conditions{fixed});
  EXPECT_EQ(noConvection.size(), 0u);
  EXPECT_EQ(noFlux.size(), 0u);
  EXPECT_FALSE(noConvection.surfaceRule(cell, 1).has_value());
  EXPECT_FALSE(noFlux.surfaceRule(cell, 2).has_value());

  // The descriptors own the meshes, so they outlive the term.
  const Conditions one{flux(rectangleZ(0.1, 0.9, 0.1, 0.9, 0.5), 1.0)};
  const FluxBT term(one);
  EXPECT_FALSE(
      term.surfaceRule(interval::Interval<3>(Vector3d(2, 2, 2), Vector3d(3, 3, 3)), 1).has_value());
}

// The queries copy their descriptor's values and answer a constant whatever
// the rule.
TEST(ThermalBoundaryTerm, QueriesAnswerConstants) {
  Zantic::ConvectionDescriptor c;
  c.coefficient = 12.5;
  c.environment_temperature = -40.0;
  Zantic::ConstantFluxDescriptor f;
  f.magnitude = 7.0;
  Zantic::bcquery::Convection const cq(c);
  Zantic::bcquery::ThermalFlux const fq(f);
  const SurfaceQuadratureRule empty;
  const auto cc = cq.surfaceCoef(empty);
  const auto fc = fq.surfaceCoef(empty);
  for (std::size_t i : {0u, 3u, 100u}) {
    EXPECT_EQ(cc->value(i).coefficient, 12.5);
    EXPECT_EQ(cc->value(i).environment_temperature, -40.0);
    EXPECT_EQ(fc->value(i), 7.0);
  }
}
