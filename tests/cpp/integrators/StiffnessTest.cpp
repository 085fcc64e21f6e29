// Elastic stiffness blocks and strain loads: the unit-cube trilinear element
// (symmetry, rank, rigid-body null space), strain energies against an
// independent Gauss evaluation with hand-written shape functions for both
// orders, cut-cell rules, and the thermal and prescribed-displacement loads.
#include "integrators/Stiffness.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include "ElementFixtures.h"
#include "bases/CreateBasisValuesCoef.h"
#include "boundary_conditions/SolutionStructure.h"
#include "geometry/PolyMesh.h"
#include "integrators/AppliedStrain.h"
#include "integrators/ThermalStrain.h"
#include "moments/MomentFitter.h"

namespace {

using namespace element_fixtures;
using namespace Zantic::integrators;

const Matrix6 kD = isotropic(210.0, 0.3);

struct CellSystem {
  Block block;
  QuadratureRule rule;
  std::unique_ptr<Zantic::BasisValuesCoef> values;
  RefConstantCoef<const ElasticityMatrix&> D{kD};

  CellSystem(int order, const Box& material, unsigned points)
      : block(1, 1, 1, order), rule(gauss(material, points)),
        values(Zantic::createBasisValuesCoef(*block.basis, 0, rule)) {}
  CellSystem(int order, QuadratureRule r)
      : block(1, 1, 1, order), rule(std::move(r)),
        values(Zantic::createBasisValuesCoef(*block.basis, 0, rule)) {}

  std::size_t n() const { return block.basis->cell(0).size(); }
  Eigen::MatrixXd mpc() const { return elementMatrix(StiffnessMPC{rule, *values, n(), D}, n()); }
  std::vector<Vector3d> nodes() const {
    std::vector<Vector3d> x;
    for (const auto& b : block.basis->cell(0).bases()) x.push_back(b.m_position);
    return x;
  }
  // u_k = H x_k + c for every node.
  Eigen::VectorXd linearField(const Eigen::Matrix3d& H, const Vector3d& c) const {
    const std::vector<Vector3d> x = nodes();
    Eigen::VectorXd u(3 * x.size());
    for (std::size_t k = 0; k < x.size(); ++k) u.segment<3>(3 * Eigen::Index(k)) = H * x[k] + c;
    return u;
  }
};

// 1/2 u^T K u by Gauss quadrature with the fixture's own shape functions.
double independentEnergy(int order, const Box& cell, const Box& material, unsigned points,
                         const std::vector<Vector3d>& nodes, const Eigen::VectorXd& u) {
  const QuadratureRule rule = gauss(material, points);
  double energy = 0.0;
  for (const auto& p : rule) {
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      Eigen::Vector4d const s = shape(order, cell, nodes[k], p.position);
      H += u.segment<3>(3 * Eigen::Index(k)) * s.tail<3>().transpose();
    }
    const Vector6 e = strainOf(H);
    energy += 0.5 * p.weight * e.dot(kD * e);
  }
  return energy;
}

const Box kUnit(Vector3d(0, 0, 0), Vector3d(1, 1, 1));

TEST(Stiffness, UnitCubeTrilinearIsSymmetricRank18WithRigidNullSpace) {
  const CellSystem s(1, kUnit, 2);
  Eigen::MatrixXd const K = s.mpc();
  ASSERT_EQ(K.rows(), 24);
  EXPECT_LT((K - K.transpose()).cwiseAbs().maxCoeff(), 1e-12 * K.cwiseAbs().maxCoeff());

  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(K);
  const double top = eig.eigenvalues().maxCoeff();
  int zero = 0;
  for (int k = 0; k < 24; ++k) {
    EXPECT_GT(eig.eigenvalues()[k], -1e-10 * top);
    if (eig.eigenvalues()[k] < 1e-10 * top) ++zero;
  }
  EXPECT_EQ(zero, 6); // rank 18

  // The null space is spanned by the rigid-body modes: each is annihilated,
  // and they are six independent vectors.
  Eigen::MatrixXd const R = rigidModes(s.nodes());
  EXPECT_LT((K * R).cwiseAbs().maxCoeff(), 1e-10 * top);
  EXPECT_EQ(Eigen::FullPivLU<Eigen::MatrixXd>(R).rank(), 6);
}

TEST(Stiffness, ComponentBasesEqualSharedBasisAndBlocksMirror) {
  for (int order : {1, 2}) {
    const CellSystem s(order, kUnit, order + 1);
    // Plain tables answer every component with the same function, so both
    // integrators must agree.
    Eigen::MatrixXd const Kc = elementMatrix(Stiffness{s.rule, *s.values, s.n(), s.D}, s.n());
    EXPECT_LT((Kc - s.mpc()).cwiseAbs().maxCoeff(), 1e-12 * Kc.cwiseAbs().maxCoeff());
    const StiffnessMPC form{s.rule, *s.values, s.n(), s.D};
    for (std::size_t i = 0; i < s.n(); i += 3)
      for (std::size_t j = 1; j < s.n(); j += 4)
        EXPECT_LT((form.integrate(i, j) - form.integrate(j, i).transpose()).norm(), 1e-12)
            << i << " " << j;
  }
}

// Energy of a uniform strain is 1/2 eps^T D eps V, and of an arbitrary
// nodal field the independent Gauss sum, for both orders, on the whole cell
// and on a cut cell whose material occupies a sub-box.
TEST(Stiffness, StrainEnergyMatchesIndependentEvaluation) {
  Vector6 eps;
  eps << 1e-3, -2e-3, 5e-4, 3e-4, -1e-3, 2e-3;
  struct Case {
    int order;
    Box material;
  } const cases[] = {
      {1, kUnit},
      {2, kUnit},
      {1, Box(Vector3d(0, 0, 0), Vector3d(1, 1, 0.3))},
      {2, Box(Vector3d(0.2, 0.1, 0), Vector3d(0.7, 1, 0.45))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " volume " << c.material.measure());
    const unsigned points = unsigned(c.order) + 1;
    const CellSystem s(c.order, c.material, points);
    Eigen::MatrixXd const K = s.mpc();
    Eigen::VectorXd const u = s.linearField(gradientOf(eps), Vector3d(0.1, -0.2, 0.3));
    const double closed = 0.5 * eps.dot(kD * eps) * c.material.measure();
    // The rigid translation in u cancels in K u, at the cost of a few digits.
    EXPECT_NEAR(0.5 * u.dot(K * u), closed, 1e-10 * closed);

    Eigen::VectorXd const v = Eigen::VectorXd::LinSpaced(K.rows(), -1.0, 2.0).array().sin();
    const double reference = independentEnergy(c.order, kUnit, c.material, points, s.nodes(), v);
    EXPECT_NEAR(0.5 * v.dot(K * v), reference, 1e-12 * reference);
  }
}

// A cut cell whose rule keeps the cell's Gauss points and fits the weights
// to the moments of the material below z = 0.4 (as moment fitting does).
TEST(Stiffness, FittedWeightsGiveTheCutVolume) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(2);
  const unsigned p = 2;
  // Moments of x^i y^j z^k over [-1,1]^2 x [-1, -0.2], the reference image of z < 0.4.
  auto m1 = [](int e, double a, double b) {
    return (std::pow(b, e + 1) - std::pow(a, e + 1)) / (e + 1);
  };
  Eigen::VectorXd b((p + 1) * (p + 1) * (p + 1));
  for (unsigned i = 0; i <= p; ++i)
    for (unsigned j = 0; j <= p; ++j)
      for (unsigned k = 0; k <= p; ++k)
        b[(i * (p + 1) + j) * (p + 1) + k] =
            m1(int(i), -1, 1) * m1(int(j), -1, 1) * m1(int(k), -1, -0.2);
  Eigen::VectorXd const w = fitter.factorization(p).solve(b);
  QuadratureRule rule(fitter.points(p), w);
  rule.map(MomentFitter::moment_reference_bounds, kUnit);

  const CellSystem s(1, rule);
  Eigen::MatrixXd const K = s.mpc();
  Vector6 eps;
  eps << 0, 0, 1e-3, 0, 0, 0;
  Eigen::VectorXd const u = s.linearField(gradientOf(eps), Vector3d::Zero());
  EXPECT_NEAR(0.5 * u.dot(K * u), 0.5 * eps.dot(kD * eps) * 0.4, 1e-14);
  EXPECT_LT((K * rigidModes(s.nodes())).cwiseAbs().maxCoeff(), 1e-10 * K.cwiseAbs().maxCoeff());
}

TEST(Stiffness, EmptyRuleGivesZeroBlocksAndLoads) {
  const QuadratureRule empty;
  const Zantic::UnmodifiedBasisValuesCoef<8> values({});
  const RefConstantCoef<const ElasticityMatrix&> D(kD);
  const ConstantCoef<ThermalStrainValues> t({10.0, 1e-5});
  EXPECT_EQ(StiffnessMPC({empty, values, 8, D}).integrate(0, 1), Block3::Zero());
  EXPECT_EQ(Stiffness({empty, values, 8, D}).integrate(2, 2), Block3::Zero());
  EXPECT_EQ(ThermalStrain({empty, values, 8, D, t}).integrate(3), Vector3d::Zero());
}

// Component c of basis b has gradient (c + 1) times that of component 0.
class ScaledComponents : public Zantic::BasisValuesCoef {
public:
  explicit ScaledComponents(const Zantic::BasisValuesCoef& plain) : m_plain(plain) {}
  const Record& value(std::size_t q, std::size_t b, std::size_t c) const override {
    thread_local Record r;
    r = m_plain.value(q, b, 0);
    r.derivatives() *= double(c + 1);
    return r;
  }

private:
  const Zantic::BasisValuesCoef& m_plain;
};

TEST(Stiffness, SharedBasisReadsComponentZeroOnly) {
  const CellSystem s(1, kUnit, 2);
  const ScaledComponents scaled(*s.values);
  Eigen::MatrixXd const K = elementMatrix(StiffnessMPC{s.rule, scaled, s.n(), s.D}, s.n());
  EXPECT_LT((K - s.mpc()).cwiseAbs().maxCoeff(), 1e-12 * K.cwiseAbs().maxCoeff());
  // The component integrator sees the scaling: block (0, 0) entry (1, 1) grows by 2 * 2.
  const Block3 b = Stiffness{s.rule, scaled, s.n(), s.D}.integrate(0, 0);
  EXPECT_NEAR(b(1, 1), 4.0 * s.mpc()(1, 1), 1e-12 * b(1, 1));
}

// Free thermal expansion u = alpha dT x is the displacement whose stiffness
// load is the thermal load, so K u must equal the assembled thermal vector;
// with plain bases the vector sums to zero over the bases.
TEST(ThermalStrain, LoadIsStiffnessTimesFreeExpansion) {
  for (int order : {1, 2}) {
    const CellSystem s(order, Box(Vector3d(0, 0, 0), Vector3d(1, 0.6, 1)), unsigned(order) + 1);
    const double alpha = 1.2e-5, dT = 80.0;
    const ConstantCoef<ThermalStrainValues> t({dT, alpha});
    const ThermalStrain form{s.rule, *s.values, s.n(), s.D, t};
    Eigen::VectorXd f(3 * s.n());
    Vector3d sum = Vector3d::Zero();
    for (std::size_t i = 0; i < s.n(); ++i) {
      f.segment<3>(3 * Eigen::Index(i)) = form.integrate(i);
      sum += form.integrate(i);
    }
    Eigen::VectorXd const Ku =
        s.mpc() * s.linearField(alpha * dT * Eigen::Matrix3d::Identity(), Vector3d::Zero());
    EXPECT_LT((Ku - f).cwiseAbs().maxCoeff(), 1e-12 * f.cwiseAbs().maxCoeff()) << "order " << order;
    EXPECT_LT(sum.norm(), 1e-12 * f.cwiseAbs().maxCoeff());

    const ConstantCoef<ThermalStrainValues> none({dT, 0.0});
    EXPECT_EQ((ThermalStrain{s.rule, *s.values, s.n(), s.D, none}.integrate(1)), Vector3d::Zero());
  }
}

// A fixed face of value 0 (homogeneous) lifts nothing; fixed faces of values
// 0 and 1 on x = 0 and x = 1 give Phi = x exactly between them, so the load
// is minus the stiffness times the nodal field (x, x, x).
TEST(AppliedStrain, LiftOfPrescribedValues) {
  const CellSystem s(1, Box(Vector3d(0.05, 0.05, 0.05), Vector3d(0.95, 0.95, 0.95)), 2);
  auto face = [](double x) {
    PolyMesh m(std::vector<Vector3d>{Vector3d(x, -1, -1), Vector3d(x, 2, -1), Vector3d(x, 2, 2),
                                     Vector3d(x, -1, 2)});
    m.addFacet(0, 1, 2);
    m.addFacet(0, 2, 3);
    m.generateBVH();
    return m;
  };
  VectorSolutionStructure homogeneous(3);
  for (int c = 0; c < 3; ++c) homogeneous.addBoundary(c, face(0.0), 0.0);
  const auto h0 = homogeneous.createOmegaSamplesCoef(s.rule);
  const AppliedStrain zero{s.rule, *s.values, s.n(), homogeneous, *h0, s.D};
  for (std::size_t i = 0; i < s.n(); ++i) EXPECT_LT(zero.integrate(i).norm(), 1e-14);

  VectorSolutionStructure lifted(1);
  lifted.addBoundary(0, face(0.0), 0.0);
  lifted.addBoundary(0, face(1.0), 1.0);
  const auto omega = lifted.createOmegaSamplesCoef(s.rule);
  const AppliedStrain form{s.rule, *s.values, s.n(), lifted, *omega, s.D};
  Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
  H.col(0).setOnes(); // u_c = x for every component
  Eigen::VectorXd const Ku = s.mpc() * s.linearField(H, Vector3d::Zero());
  Vector3d sum = Vector3d::Zero();
  for (std::size_t i = 0; i < s.n(); ++i) {
    const Vector3d fi = form.integrate(i);
    sum += fi;
    EXPECT_LT((fi + Ku.segment<3>(3 * Eigen::Index(i))).norm(), 1e-9 * Ku.norm()) << "basis " << i;
  }
  EXPECT_LT(sum.norm(), 1e-12 * Ku.norm());
}

} // namespace
