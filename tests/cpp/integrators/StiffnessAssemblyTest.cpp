// Elasticity assembled over blocks of cells: the patch test (a linear
// displacement imposed on the boundary is reproduced inside, with cut cells
// whose rules are mapped to the material's box or fitted to its moments),
// and the same global matrix from 1 and 8 threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <Eigen/SparseLU>

#include "ElementFixtures.h"
#include "bases/CreateBasisValuesCoef.h"
#include "integrators/Stiffness.h"
#include "moments/MomentFitter.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using namespace element_fixtures;
using namespace Zantic::integrators;
using SparseMatrix = BasisGrid::SparseMatrix;

const Box kReference(Vector3d(-1, -1, -1), Vector3d(1, 1, 1));

// Material of the block: everything below y = top. Cells reaching above it
// are cut: even x columns map the Gauss rule onto the material's box, odd
// ones keep the cell's points and fit the weights to the material's moments.
QuadratureRule materialRule(const Box& cell, double top, unsigned p, const MomentFitter& fitter,
                            int column) {
  if (cell.max().y() <= top) return gauss(cell, p + 1);
  Box material(cell.min(), cell.max());
  Vector3d hi = cell.max();
  hi.y() = top;
  material = Box(cell.min(), hi);
  if (column % 2 == 0) return gauss(material, p + 1);
  // Moments of x^i y^j z^k over the material's image in [-1, 1]^3.
  const double yTop = -1 + 2 * (top - cell.min().y()) / (cell.max().y() - cell.min().y());
  auto m1 = [](unsigned e, double a, double b) {
    return (std::pow(b, e + 1) - std::pow(a, e + 1)) / (e + 1);
  };
  Eigen::VectorXd b((p + 1) * (p + 1) * (p + 1));
  for (unsigned i = 0; i <= p; ++i)
    for (unsigned j = 0; j <= p; ++j)
      for (unsigned k = 0; k <= p; ++k)
        b[(i * (p + 1) + j) * (p + 1) + k] = m1(i, -1, 1) * m1(j, -1, yTop) * m1(k, -1, 1);
  QuadratureRule r(fitter.points(p), fitter.factorization(p).solve(b));
  r.map(kReference, cell);
  return r;
}

struct Assembly {
  SparseMatrix K;
  SparseMatrix magnitude; // sum of |element entries|, the scale of rounding
};

// Global elasticity matrix over the block's cells on `threads` threads,
// scattered with the cells' atomic updates.
Assembly assemble(const Block& block, const Matrix6& D, double top, int threads) {
  const BasisGrid& basis = *block.basis;
  const unsigned p = unsigned(basis.order()) + 1;
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(p);
  Assembly a{basis.initializeMatrix(3), basis.initializeMatrix(3)};
  const RefConstantCoef<const ElasticityMatrix&> stiffness(D);
  Zantic::OmpExceptionCatcher catcher;
  const long cells = long(basis.cellCount());
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (long c = 0; c < cells; ++c)
    catcher.run([&] {
      std::size_t const cell = std::size_t(c);
      QuadratureRule const rule = materialRule(block.cells.cellBounds(cell), top, p, fitter,
                                               block.cells.getIndexTriplet(cell)[0]);
      auto const values = Zantic::createBasisValuesCoef(basis, cell, rule);
      std::size_t const n = basis.cell(cell).size();
      Eigen::MatrixXd const Ke = elementMatrix(StiffnessMPC{rule, *values, n, stiffness}, n);
      basis.cell(cell).assembleGlobalMatrix(a.K, Ke);
      basis.cell(cell).assembleGlobalMatrix(a.magnitude, Ke.cwiseAbs());
    });
  catcher.rethrow();
  return a;
}

// Stress with sigma . e_y = 0, so that the cut faces y = top are free of
// traction under the linear field it comes from.
struct LinearField {
  Eigen::Matrix3d H;
  Vector3d c;
  explicit LinearField(const Matrix6& D) {
    Vector6 sigma;
    sigma << 1.0, 0.0, 0.5, 0.0, 0.3, 0.0;
    const Vector6 eps = D.ldlt().solve(sigma);
    Eigen::Matrix3d W; // a small rotation on top
    W << 0, -0.02, 0.01, 0.02, 0, -0.03, -0.01, 0.03, 0;
    H = gradientOf(eps) + W;
    c = Vector3d(0.1, -0.2, 0.05);
  }
  Vector3d at(const Vector3d& x) const { return H * x + c; }
};

TEST(StiffnessAssembly, PatchTestReproducesLinearFieldWithCutCells) {
  const Matrix6 D = isotropic(1.0, 0.3);
  for (int order : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    const double top = 2.5;
    const Block block(3, 3, 3, order);
    const BasisGrid& basis = *block.basis;
    const SparseMatrix K = assemble(block, D, top, 4).K;

    const LinearField field(D);
    const std::vector<BasisFunction>& nodes = basis.nodes();
    Eigen::Index const dofs = 3 * Eigen::Index(nodes.size());
    Eigen::VectorXd exact(dofs);
    std::vector<bool> fixed(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const Vector3d& x = nodes[k].m_position;
      exact.segment<3>(3 * Eigen::Index(k)) = field.at(x);
      // Every face of the block but the cut top is prescribed.
      fixed[k] =
          x.x() < 1e-9 || x.x() > 3 - 1e-9 || x.z() < 1e-9 || x.z() > 3 - 1e-9 || x.y() < 1e-9;
    }
    std::vector<Eigen::Index> freeDof(std::size_t(dofs), -1);
    Eigen::Index nFree = 0;
    for (Eigen::Index d = 0; d < dofs; ++d)
      if (!fixed[std::size_t(d / 3)]) freeDof[std::size_t(d)] = nFree++;
    ASSERT_GT(nFree, 0);

    // K_ff u_f = -K_fc u_c
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(nFree);
    for (int r = 0; r < K.outerSize(); ++r) {
      Eigen::Index const fr = freeDof[std::size_t(r)];
      if (fr < 0) continue;
      for (SparseMatrix::InnerIterator it(K, r); it; ++it) {
        Eigen::Index const fc = freeDof[std::size_t(it.col())];
        if (fc >= 0)
          entries.emplace_back(int(fr), int(fc), it.value());
        else
          rhs[fr] -= it.value() * exact[it.col()];
      }
    }
    Eigen::SparseMatrix<double> Kff(nFree, nFree);
    Kff.setFromTriplets(entries.begin(), entries.end());
    Eigen::SparseLU<Eigen::SparseMatrix<double>> lu(Kff);
    ASSERT_EQ(lu.info(), Eigen::Success);
    Eigen::VectorXd const uf = lu.solve(rhs);

    double worst = 0.0;
    for (Eigen::Index d = 0; d < dofs; ++d)
      if (freeDof[std::size_t(d)] >= 0)
        worst = std::max(worst, std::abs(uf[freeDof[std::size_t(d)]] - exact[d]));
    EXPECT_LT(worst, 1e-10 * exact.cwiseAbs().maxCoeff());
  }
}

TEST(StiffnessAssembly, OneAndEightThreadsAgreeToRounding) {
  const Matrix6 D = isotropic(210e3, 0.3);
  for (int order : {1, 2}) {
    const Block block(6, 5, 4, order, 0.1, Vector3d(-0.3, 0.2, 1.0));
    const double top = 0.2 + 0.47;
    const Assembly one = assemble(block, D, top, 1);
    const Assembly eight = assemble(block, D, top, 8);
    ASSERT_EQ(one.K.nonZeros(), eight.K.nonZeros());
    const double* a = one.K.valuePtr();
    const double* b = eight.K.valuePtr();
    const double* s = one.magnitude.valuePtr();
    double worst = 0.0;
    for (Eigen::Index e = 0; e < one.K.nonZeros(); ++e)
      if (s[e] > 0.0) worst = std::max(worst, std::abs(a[e] - b[e]) / s[e]);
    EXPECT_LT(worst, 1e-13) << "order " << order;
    EXPECT_GT(one.K.cwiseAbs().sum(), 0.0);
  }
}

} // namespace
