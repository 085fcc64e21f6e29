// Restraint element modification on one cell of a unit block: the restraint
// matrix as a surface average, fixed, fixed-vector and sliding penalties in
// the components they must touch, untouched cells, two restraints meeting
// in one cell each with its own record, degenerate pieces, and the penalty
// matrix of cut and sliver pieces.
#include "boundary_conditions/mpc/ModifySystem.h"
#include "boundary_conditions/BoundaryRectangles.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include "bases/CreateBasisValuesCoef.h"
#include "geometry/QuadratureRule.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "integrators/ElementFixtures.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

namespace {

using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;
using namespace Zantic::mpc;

using bcfixtures::on;

std::shared_ptr<Zantic::MeshModel> square(const Vector3d& corner, const Vector3d& a,
                                          const Vector3d& b) {
  return bcfixtures::rectangle(corner, a, b);
}

// Entries that changed between two element matrices, by component pair.
Eigen::Matrix3d changedComponents(const MatrixXd& before, const MatrixXd& after) {
  Eigen::Matrix3d changed = Eigen::Matrix3d::Zero();
  for (Eigen::Index r = 0; r < before.rows(); ++r)
    for (Eigen::Index c = 0; c < before.cols(); ++c)
      changed(r % 3, c % 3) = std::max(changed(r % 3, c % 3), std::abs(after(r, c) - before(r, c)));
  return changed;
}

struct OneCell : ::testing::Test {
  element_fixtures::Block block{2, 1, 1, 1}; // cells [0,1] and [1,2] in x
  MatrixXd Ke = MatrixXd::Identity(24, 24);
  VectorXd Fe = VectorXd::LinSpaced(24, 1.0, 24.0);
  // The face x = 0.5 inside cell 0.
  std::shared_ptr<Zantic::MeshModel> mid() const {
    return square({0.5, 0, 0}, {0, 1, 0}, {0, 0, 1});
  }
};

TEST_F(OneCell, RestraintMatrixAveragesOverTheSurface) {
  const auto model = mid();
  const PolyMesh& mesh = model->model();
  const auto rule = mesh.quadrature(2, false);
  const auto values = Zantic::createBasisValuesCoef(*block.basis, 0, rule);
  const MatrixXd R = createRestraintMatrix(rule, 8, *values);
  // Columns sum to one, and a field linear in y, z is reproduced by every
  // weighted average as the weighted mean of the field.
  EXPECT_TRUE(R.colwise().sum().isApprox(Eigen::RowVectorXd::Ones(8), 1e-12));
  // Corner values u = 1 everywhere average to 1 whatever the weights.
  EXPECT_TRUE((R.transpose() * VectorXd::Ones(8)).isApprox(VectorXd::Ones(8), 1e-12));
}

TEST_F(OneCell, ZeroColumnIsLeftZeroInsteadOfDividedBy) {
  // The face x = 0 of cell 0: the bases of the far corners (x = 1) vanish on it.
  const auto model = square({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const PolyMesh& mesh = model->model();
  const auto rule = mesh.quadrature(2, false);
  const auto values = Zantic::createBasisValuesCoef(*block.basis, 0, rule);
  const MatrixXd R = createRestraintMatrix(rule, 8, *values);
  EXPECT_TRUE(R.allFinite());
  int zeroColumns = 0;
  for (Eigen::Index j = 0; j < 8; ++j) zeroColumns += R.col(j).isZero(0.0) ? 1 : 0;
  EXPECT_EQ(zeroColumns, 4);
}

TEST_F(OneCell, KindsTouchTheirComponents) {
  struct Case {
    const char* name;
    std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor> condition;
    Eigen::Matrix3d stiffened; // 1 where component pairs gain stiffness
    Vector3d loaded;           // 1 where Fe changes
  };
  auto fixedValue = on<Zantic::FixedBoundaryDescriptor>(mid());
  fixedValue->value = 0.25;
  auto onlyY = on<Zantic::FixedVectorDescriptor>(mid());
  onlyY->y_value = 0.5;
  const std::vector<Case> cases = {
      {"fixed", on<Zantic::FixedBoundaryDescriptor>(mid()), Eigen::Matrix3d::Identity(),
       Vector3d::Zero()},
      {"fixed with value", fixedValue, Eigen::Matrix3d::Identity(), Vector3d::Ones()},
      {"fixed y only", onlyY, Vector3d(0, 1, 0).asDiagonal(), Vector3d(0, 1, 0)},
      {"sliding normal to x", on<Zantic::SlidingBoundaryDescriptor>(mid()),
       Vector3d(1, 0, 0).asDiagonal(), Vector3d::Zero()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModifierD3 modifier({c.condition});
    MatrixXd K = Ke;
    VectorXd F = Fe;
    modifier.modifyElementSystem(K, F, *block.basis, 10.0, 0);
    const Eigen::Matrix3d changed = changedComponents(Ke, K);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) EXPECT_EQ(changed(a, b) > 1e-9, c.stiffened(a, b) > 0) << a << b;
    for (int comp = 0; comp < 3; ++comp) {
      double change = 0.0;
      for (int i = 0; i < 8; ++i)
        change = std::max(change, std::abs(F[3 * i + comp] - Fe[3 * i + comp]));
      EXPECT_EQ(change > 1e-12, c.loaded[comp] > 0) << comp;
    }
    EXPECT_TRUE(K.isApprox(K.transpose(), 1e-12));
    // A cell the surface does not cross keeps its system bit for bit.
    MatrixXd K1 = Ke;
    VectorXd F1 = Fe;
    modifier.modifyElementSystem(K1, F1, *block.basis, 10.0, 1);
    EXPECT_EQ(K1, Ke);
    EXPECT_EQ(F1, Fe);
  }
}

TEST_F(OneCell, TwoRestraintsInOneCellEachKeepTheirOwnRecord) {
  // A sliding plane x = 0.5 listed first and a fixed-z plane z = 0.5: the
  // sliding piece must not turn the fixed one into a sliding restraint.
  auto fixedZ = on<Zantic::FixedVectorDescriptor>(square({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}));
  fixedZ->z_value = 0.0;
  // The modifier borrows the descriptors' meshes: keep the descriptors.
  const std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>> conditions = {
      on<Zantic::SlidingBoundaryDescriptor>(mid()), fixedZ};
  const ModifierD3 both(conditions);
  MatrixXd K = Ke;
  VectorXd F = Fe;
  both.modifyElementSystem(K, F, *block.basis, 10.0, 0);
  const Eigen::Matrix3d changed = changedComponents(Ke, K);
  EXPECT_GT(changed(0, 0), 1e-9); // the sliding normal x
  EXPECT_GT(changed(2, 2), 1e-9); // the fixed z
  EXPECT_LT(changed(1, 1), 1e-12);
  EXPECT_LT(changed(0, 2), 1e-12);
}

// The penalty matrix of pieces of the face z = 0 of a quadratic cell (h = 1,
// 27 bases, 9 of them nonzero on the face). On constants it is 9 x the
// piece's area (the partition of unity; the face's 9 unit means of the
// column-normalised matrix on the whole face), and as the surface mass
// matrix has eigenvalues at most the integral of sum_i N_i^2 <= 1, no mode
// exceeds 9 x area however the piece is cut or triangulated: a strip of a
// thousandth of the face, a piece whose edge x = 1/4 makes the integrals of
// the bases of the node column x = 0 vanish (there the column sums of the
// normalised matrix come within 1e-6 of zero and its entries grow by 1e6),
// and the whole face as a fan of slivers.
TEST(PenaltyMatrix, WeighsPiecesByAreaHoweverTheyAreCut) {
  element_fixtures::Block cell{1, 1, 1, 2};
  const auto matrix = [&](const PolyMesh& piece) {
    const auto rule = piece.quadrature(3, false);
    const auto values = Zantic::createBasisValuesCoef(*cell.basis, 0, rule);
    return createPenaltyMatrix(rule, 27, *values, 1.0);
  };
  const auto rectangle = [](double x0, double x1, double y0, double y1) {
    PolyMesh mesh({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
    mesh.addFacet(0, 1, 2);
    mesh.addFacet(0, 2, 3);
    return mesh;
  };
  // The whole face as 64 slivers fanned from the corner (0, 0).
  std::vector<Vector3d> rim = {{0, 0, 0}};
  for (int k = 0; k <= 32; ++k) rim.emplace_back(1.0, k / 32.0, 0.0);
  for (int k = 31; k >= 0; --k) rim.emplace_back(k / 32.0, 1.0, 0.0);
  PolyMesh fan(rim);
  for (std::size_t k = 1; k + 1 < rim.size(); ++k) fan.addFacet(0, k, k + 1);
  struct Case {
    const char* name;
    PolyMesh piece;
    double area;
  };
  const double cut = 0.25 + 1e-6;
  const std::vector<Case> cases = {{"whole face", rectangle(0, 1, 0, 1), 1.0},
                                   {"strip", rectangle(0, 1, 0, 1e-3), 1e-3},
                                   {"cut at x = 1/4", rectangle(cut, 1, 0, 1), 1.0 - cut},
                                   {"fan of slivers", fan, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixXd P = matrix(c.piece);
    ASSERT_TRUE(P.allFinite());
    EXPECT_TRUE(P.isApprox(P.transpose(), 1e-14));
    EXPECT_NEAR(VectorXd::Ones(27).dot(P * VectorXd::Ones(27)), 9.0 * c.area, 1e-12 * 9.0);
    const Eigen::VectorXd modes = Eigen::SelfAdjointEigenSolver<MatrixXd>(P).eigenvalues();
    EXPECT_LE(modes.maxCoeff(), 9.0 * c.area * (1.0 + 1e-12));
    EXPECT_GE(modes.minCoeff(), -1e-12);
  }
  // On the whole face the constant mode is as strong as the 9 face means.
  const auto rule = cases[0].piece.quadrature(3, false);
  const auto values = Zantic::createBasisValuesCoef(*cell.basis, 0, rule);
  const MatrixXd R = createRestraintMatrix(rule, 27, *values);
  EXPECT_NEAR(VectorXd::Ones(27).dot(R * R.transpose() * VectorXd::Ones(27)), 9.0, 1e-9);
}

// What the multiplier steps hold on a piece of a linear cell: the whole trace
// on a plane normal to an axis (a conforming mesh's nodal values there), one
// mean on a curved or oblique piece. The whole trace of a curved piece has
// the full rank of the cell's bases: held, it would fix all eight nodal
// values, and the cell could keep no slope.
TEST(HeldPenalty, WholeTraceInAxisPlanesOneMeanElsewhere) {
  element_fixtures::Block cell{1, 1, 1, 1};
  const interval::Interval<3> box = cell.basis->cell(0).bounds();
  const auto penalty = [&](const PolyMesh& piece) {
    const auto rule = restraintRule(piece, 8);
    const auto values = Zantic::createBasisValuesCoef(*cell.basis, 0, rule);
    return createPenaltyMatrix(rule, 8, *values, 1.0);
  };
  const auto rank = [](const MatrixXd& M) {
    const Eigen::VectorXd modes = Eigen::SelfAdjointEigenSolver<MatrixXd>(M).eigenvalues();
    return int((modes.array() > 1e-10 * modes.maxCoeff()).count());
  };
  PolyMesh plane({{0, 0, 0.3}, {1, 0, 0.3}, {1, 1, 0.3}, {0, 1, 0.3}});
  plane.addFacet(0, 1, 2);
  plane.addFacet(0, 2, 3);
  PolyMesh oblique({{0.9, 0.2, 0.1}, {0.1, 0.9, 0.2}, {0.2, 0.1, 0.9}});
  oblique.addFacet(0, 1, 2);
  // A strip of the cylinder x^2 + y^2 = 0.8^2 across the cell.
  std::vector<Vector3d> rim;
  for (int k = 0; k <= 16; ++k) {
    const double t = 0.2 + 1.1 * k / 16.0;
    rim.emplace_back(0.8 * std::cos(t), 0.8 * std::sin(t), 0.0);
    rim.emplace_back(0.8 * std::cos(t), 0.8 * std::sin(t), 1.0);
  }
  PolyMesh arc(rim);
  for (std::size_t k = 0; k < 16; ++k) {
    arc.addFacet(2 * k, 2 * k + 2, 2 * k + 3);
    arc.addFacet(2 * k, 2 * k + 3, 2 * k + 1);
  }
  struct Case {
    const char* name;
    const PolyMesh& piece;
    int traceRank, heldRank;
  };
  for (const Case& c : {Case{"plane z = 0.3", plane, 4, 4}, Case{"oblique", oblique, 0, 1},
                        Case{"circular arc", arc, 8, 1}}) {
    SCOPED_TRACE(c.name);
    const MatrixXd P = penalty(c.piece);
    const MatrixXd H = heldPenalty(P, c.piece, box);
    if (c.traceRank > 0) EXPECT_EQ(rank(P), c.traceRank);
    EXPECT_EQ(rank(H), c.heldRank);
    // The same load for a constant value, so the reactions balance.
    EXPECT_TRUE((H * VectorXd::Ones(8)).isApprox(P * VectorXd::Ones(8), 1e-12));
    EXPECT_GE(Eigen::SelfAdjointEigenSolver<MatrixXd>(P - H).eigenvalues().minCoeff(),
              -1e-12 * P.norm());
  }
  EXPECT_TRUE(heldPenalty(MatrixXd::Zero(8, 8), PolyMesh(), box).isZero());
}

TEST(PlaneNormal, CollinearPointsGiveZeroAndPiecesTheirOwnNormal) {
  QuadratureRule line({Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(2, 0, 0), Vector3d(3, 0, 0)},
                      std::vector<double>{1, 1, 1, 1});
  EXPECT_EQ(getPlaneNormal(line), Vector3d::Zero());
  // A piece whose first facet is a sliver across an otherwise flat z-plane.
  PolyMesh piece({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 1e-3}});
  piece.addFacet(0, 1, 4);
  piece.addFacet(0, 1, 2);
  piece.addFacet(0, 2, 3);
  const Vector3d n = pieceNormal(piece);
  EXPECT_NEAR(std::abs(n.z()), 1.0, 1e-3);
  EXPECT_EQ(pieceNormal(PolyMesh()), Vector3d::Zero());
}

} // namespace
