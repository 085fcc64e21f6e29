// Block aggregation multigrid: the hierarchy (its set-up in the order of its
// steps, whose policies live in SmoothedAggregation, ChebyshevSmoother and
// BlockGaussSeidel) and the cycle.
#include "linear_solver/AggregationAmg.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include <Eigen/Dense>

#include "linear_solver/BlockMatrixAdaptors.h"
#include "linear_solver/CoarseDirectSolver.h"
#include "utils/Interruption.h"

namespace linear_solver {

std::vector<double> rigidBodyModes(const std::vector<double>& coords) {
  if (coords.size() % 3 != 0)
    throw std::runtime_error("Coordinate vector size should be divisible by ndim");
  std::size_t const n = coords.size() / 3;
  std::vector<double> B(coords.size() * 6, 0.0);
  Eigen::Vector3d c = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < n; ++i)
    c += Eigen::Vector3d(coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]);
  if (n) c /= static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = coords[3 * i] - c[0], y = coords[3 * i + 1] - c[1],
                 z = coords[3 * i + 2] - c[2];
    double* r0 = &B[(3 * i) * 6];
    double* r1 = &B[(3 * i + 1) * 6];
    double* r2 = &B[(3 * i + 2) * 6];
    r0[0] = 1.0;
    r1[1] = 1.0;
    r2[2] = 1.0;
    // rotations about x, y and z
    r1[3] = -z, r2[3] = y;
    r0[4] = z, r2[4] = -x;
    r0[5] = -y, r1[5] = x;
  }
  // Gram-Schmidt over the columns (translations first).
  std::size_t const m = coords.size();
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < k; ++j) {
      double d = 0.0;
      for (std::size_t i = 0; i < m; ++i) d += B[i * 6 + k] * B[i * 6 + j];
      for (std::size_t i = 0; i < m; ++i) B[i * 6 + k] -= d * B[i * 6 + j];
    }
    double nn = 0.0;
    for (std::size_t i = 0; i < m; ++i) nn += B[i * 6 + k] * B[i * 6 + k];
    nn = std::sqrt(nn);
    if (nn > 0.0)
      for (std::size_t i = 0; i < m; ++i) B[i * 6 + k] /= nn;
  }
  return B;
}

template <class T>
template <class F>
decltype(auto) AggregationAmg<T>::onMatrix(const Level& L, F&& f) const {
  if (m_top && &L == &m_levels.front()) return f(*m_top);
  return f(L.A);
}

template <class T>
std::ptrdiff_t AggregationAmg<T>::blockRows(const Level& L) const {
  return onMatrix(L, [](const auto& A) { return rowsOf(A); });
}

// Step 5, the point smoother of a level (see ChebyshevSmoother), and its work.
template <class T>
void AggregationAmg<T>::setupPointSmoother(Level& L) const {
  onMatrix(L, [&](const auto& A) { L.smoother.setup(A, m_prm.eigenvalueSteps); });
  L.r.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0));
  L.d.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0));
}

// Step 4, the coarse operator of the level below L.
template <class T>
BlockCsrMatrix<T> AggregationAmg<T>::coarseOperator(const Level& L, double alpha) const {
  return onMatrix(L,
                  [&](const auto& A) { return aggregation::galerkinProduct(A, L.P, L.Pt, alpha); });
}

// Step 6, the restriction of a level once its coarse operator is made: R = P^T
// stored, or P^T left to the transpose index the Galerkin product used.
template <class T>
void AggregationAmg<T>::keepRestriction(Level& L) const {
  if (!m_prm.storedRestriction) return;
  L.R = blockTranspose(L.P, L.Pt);
  L.Pt = BlockTransposeIndex();
}

// Step 7, coarse solve: the coarsest level as a scalar double matrix,
// factorised once (sparse LDL^T).
template <class T>
void AggregationAmg<T>::setupCoarseSolve() {
  const Level& L = m_levels.back();
  std::vector<Eigen::Triplet<double>> trip;
  const std::ptrdiff_t n = blockRows(L);
  onMatrix(L, [&](const auto& A) {
    trip.reserve(9 * blocksOf(A));
    auto rowOf = rowReader(A);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const auto row = rowOf(i);
      for (std::int64_t k = 0; k < row.size; ++k)
        for (int q = 0; q < 9; ++q)
          if (row.val[9 * k + q] != 0)
            trip.emplace_back(static_cast<int>(3 * i + q / 3), 3 * row.col[k] + q % 3,
                              double(row.val[9 * k + q]));
    }
  });
  Eigen::SparseMatrix<double> S(3 * n, 3 * n);
  S.setFromTriplets(trip.begin(), trip.end());
  m_coarse = std::make_unique<CoarseDirectSolver>(S);
}

template <class T>
AggregationAmg<T>::AggregationAmg(const RowMajorMatrix& a, std::vector<double> nullspace,
                                  int nullCols, const AggregationParams& prm,
                                  const NodeInterpolation* orderOne, const NodeBlocks* blocks)
    : m_prm(prm) {
  if (nullCols != 6)
    throw std::invalid_argument("The block multigrid needs six near-null-space vectors");
  m_scale = jacobiScaling(a);
  m_levels.emplace_back();
  m_levels.back().A = toBlocks<T>(a, m_scale);
  build(a.rows(), std::move(nullspace), orderOne, blocks);
}

// The caller's matrix unscaled: with D the block diagonal and S the Jacobi
// scaling, the block smoothers of S A S and of A are the same iteration in
// other unknowns (D^-1 A and (S D S)^-1 S A S are similar), and the
// aggregates, the tentative prolongation (Q R of B and of S^-1 B span the same
// space on each aggregate) and hence the coarse spaces are those of S A S;
// only the strength test would differ, and with the default threshold of zero
// it does not. Single precision loses nothing by the scale: its exponent
// covers it.
template <class T>
AggregationAmg<T>::AggregationAmg(const SymmetricBlockMatrix& a, std::vector<double> nullspace,
                                  int nullCols, const AggregationParams& prm,
                                  const NodeInterpolation* orderOne, const NodeBlocks* blocks)
    : m_prm(prm), m_top(&a) {
  if (nullCols != 6)
    throw std::invalid_argument("The block multigrid needs six near-null-space vectors");
  m_levels.emplace_back();
  m_product.assign(static_cast<std::size_t>(a.rows()), 0.0);
  build(a.rows(), std::move(nullspace), orderOne, blocks);
}

// The set-up, in the order of its steps (SmoothedAggregation.h): for a
// quadratic basis the linear level first, then per level the aggregates,
// the point smoother (whose eigenvalue estimate the smoothed prolongation
// reads), the tentative and the smoothed prolongation, the coarse operator
// and the restriction; last the coarse solve and the finest level's block
// smoother.
template <class T>
void AggregationAmg<T>::build(std::ptrdiff_t rows, std::vector<double> nullspace,
                              const NodeInterpolation* orderOne, const NodeBlocks* blocks) {
  const AggregationParams& prm = m_prm;
  // Each step of the set-up takes a while on a fine level: a stop asked
  // meanwhile is seen between them.
  Zantic::interruptionPoint();
  std::vector<double> B; // (3 n_l) x 6
  if (orderOne && 3 * orderOne->fineNodes() == rows &&
      static_cast<std::size_t>(blockRows(m_levels.back())) > prm.coarseEnough) {
    // the finest level's point smoother is set up at the end, once the
    // block smoother shows whether it is needed
    Level& L = m_levels.back();
    L.P = aggregation::orderOneProlongation<T>(*orderOne, m_scale, nullspace, B);
    std::vector<double>().swap(nullspace);
    L.Pt = transposeIndex(L.P);
    Zantic::interruptionPoint();
    Level C;
    C.A = coarseOperator(L, 1.0);
    keepRestriction(L);
    m_levels.push_back(std::move(C));
  } else {
    // the near-null space of S A S is S^-1 B
    B.swap(nullspace);
    for (std::size_t r = 0; r < m_scale.size(); ++r)
      for (int c = 0; c < 6; ++c) B[6 * r + c] /= m_scale[r];
  }
  double eps = prm.strongCoupling;
  while (static_cast<std::size_t>(blockRows(m_levels.back())) > prm.coarseEnough) {
    Zantic::interruptionPoint();
    Level& L = m_levels.back();
    std::ptrdiff_t const n = blockRows(L);
    aggregation::Aggregates ag;
    const int naggs =
        onMatrix(L, [&](const auto& A) { return aggregation::aggregate(A, eps, ag.agg); });
    if (naggs == 0) break;
    Zantic::interruptionPoint();
    aggregation::groupMembers(ag, naggs);
    if (ag.coarseStart.back() >= n) break;
    setupPointSmoother(L);
    Zantic::interruptionPoint();
    std::vector<double> Bc;
    BlockCsrMatrix<double> P0 = aggregation::tentativeProlongation(ag, n, B, Bc);
    // the coarse near-null space replaces the fine one at once
    B.swap(Bc);
    std::vector<double>().swap(Bc);
    ag = aggregation::Aggregates();
    Zantic::interruptionPoint();
    if (prm.smoothProlongation)
      L.P = onMatrix(L, [&](const auto& A) {
        return aggregation::smoothedProlongation(A, L.smoother.invDiag, L.smoother.lambdaMax, P0);
      });
    else
      L.P = converted<T>(P0);
    P0 = BlockCsrMatrix<double>();
    L.Pt = transposeIndex(L.P);
    Zantic::interruptionPoint();
    Level C;
    C.A = coarseOperator(L, prm.smoothProlongation ? 1.0 : prm.overInterpolation);
    keepRestriction(L);
    m_levels.push_back(std::move(C));
    // coarse levels couple more loosely: halve the threshold, as AMGCL does
    eps *= 0.5;
  }
  for (Level& L : m_levels) {
    L.f.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0));
    L.x.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0));
  }
  setupCoarseSolve();
  if (blocks && blocks->count() > 0 && m_levels.size() > 1) {
    Zantic::interruptionPoint();
    onMatrix(m_levels.front(), [&](const auto& A) { m_blocks.setup(A, *blocks); });
  }
  Level& L = m_levels.front();
  if (m_levels.size() > 1 && L.smoother.empty()) {
    if (m_blocks.solvable > 0 && m_blocks.coversAll)
      L.r.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0)); // the restriction's residual
    else
      setupPointSmoother(L);
  }
}

template <class T>
AggregationAmg<T>::~AggregationAmg() = default;

template <class T>
void AggregationAmg<T>::smooth(const Level& L) const {
  onMatrix(L, [&](const auto& A) {
    L.smoother.sweep(A, m_prm.chebyshevDegree, m_prm.chebyshevRatio, L.f.data(), L.x.data(),
                     L.r.data(), L.d.data(), m_product.data());
  });
}

template <class T>
void AggregationAmg<T>::blockSweep(const Level& L, bool backward) const {
  onMatrix(L, [&](const auto& A) { m_blocks.sweep(A, L.f.data(), L.x.data(), backward); });
}

// The restriction of the residual f - A x of level L to the right-hand side
// of C, whose iterate starts from zero.
template <class T>
void AggregationAmg<T>::restrictResidual(const Level& L, const Level& C) const {
  std::ptrdiff_t const n = blockRows(L), nc = C.A.rows;
  T* r = L.r.data();
  onMatrix(L, [&](const auto& A) {
    using M = std::decay_t<decltype(A)>;
    // the symmetric matrix's whole product reads each stored block once
    if constexpr (std::is_same_v<M, SymmetricBlockMatrix>)
      A.multiplyInto(L.x.data(), m_product.data());
#pragma omp parallel if (blocksOf(A) > static_cast <std::size_t>(::linear_solver::parallelRows))
    {
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<M, SymmetricBlockMatrix>)
          for (int c = 0; c < 3; ++c) r[3 * i + c] = static_cast<T>(m_product[3 * i + c]);
        else
          rowProductOf(A, L.x.data(), i, r + 3 * i);
        for (int c = 0; c < 3; ++c) r[3 * i + c] = L.f[3 * i + c] - r[3 * i + c];
      }
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < nc; ++i) {
        if (m_prm.storedRestriction)
          blockRowProduct(L.R, r, i, &C.f[3 * i]);
        else
          transposedRowProduct(L.P, L.Pt, r, i, &C.f[3 * i]);
        for (int c = 0; c < 3; ++c) C.x[3 * i + c] = T(0);
      }
    }
  });
}

template <class T>
void AggregationAmg<T>::cycle(std::size_t l) const {
  const Level& L = m_levels[l];
  if (l + 1 == m_levels.size()) {
    std::vector<double> f(L.f.begin(), L.f.end()), x;
    m_coarse->solve(f, x);
    std::copy(x.begin(), x.end(), L.x.begin());
    return;
  }
  const Level& C = m_levels[l + 1];
  const bool blocks = l == 0 && m_blocks.solvable > 0;
  // where the blocks cover every node the point smoother adds little to them
  const bool points = !(blocks && m_blocks.coversAll);
  for (int s = 0; s < m_prm.preSweeps; ++s) {
    if (points) smooth(L);
    if (blocks) blockSweep(L, false);
  }
  restrictResidual(L, C);
  std::ptrdiff_t const n = blockRows(L);
  for (int c = 0; c < m_prm.cyclesPerLevel; ++c) cycle(l + 1);
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    T y[3];
    blockRowProduct(L.P, C.x.data(), i, y);
    for (int c = 0; c < 3; ++c) L.x[3 * i + c] += y[c];
  }
  for (int s = 0; s < m_prm.postSweeps; ++s) {
    if (blocks) blockSweep(L, true);
    if (points) smooth(L);
  }
}

template <class T>
void AggregationAmg<T>::apply(const double* r, double* z) const {
  const Level& L = m_levels.front();
  std::ptrdiff_t const n3 = 3 * blockRows(L);
  const double* s = m_scale.empty() ? nullptr : m_scale.data();
#pragma omp parallel for schedule(static) if (n3 > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n3; ++i) {
    L.f[i] = static_cast<T>(s ? s[i] * r[i] : r[i]);
    L.x[i] = T(0);
  }
  cycle(0);
#pragma omp parallel for schedule(static) if (n3 > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n3; ++i)
    z[i] = s ? s[i] * static_cast<double>(L.x[i]) : static_cast<double>(L.x[i]);
}

template <class T>
std::size_t AggregationAmg<T>::bytes() const {
  std::size_t b = 0;
  for (const auto& L : m_levels)
    b += L.A.bytes() + L.P.bytes() + L.R.bytes() + L.Pt.bytes() + L.smoother.bytes() +
         (L.f.size() + L.x.size() + L.r.size() + L.d.size()) * sizeof(T);
  b += m_blocks.bytes();
  return b + (m_scale.size() + m_product.size()) * sizeof(double);
}

template <class T>
std::string AggregationAmg<T>::describe() const {
  std::ostringstream os;
  auto entries = [this](const Level& L) {
    return 9 * onMatrix(L, [](const auto& A) { return blocksOf(A); });
  };
  double rows0 = 3.0 * double(blockRows(m_levels.front())),
         nnz0 = double(entries(m_levels.front()));
  double rows = 0, nnz = 0;
  for (const auto& L : m_levels) rows += 3.0 * double(blockRows(L)), nnz += double(entries(L));
  os << "Number of levels:    " << m_levels.size() << "\nOperator complexity: " << std::fixed
     << std::setprecision(2) << (nnz0 > 0 ? nnz / nnz0 : 0.0)
     << "\nGrid complexity:     " << (rows0 > 0 ? rows / rows0 : 0.0)
     << "\nMemory footprint:    " << bytes() / 1048576.0
     << " M\n\nlevel     unknowns       nonzeros      memory\n"
     << "---------------------------------------------\n";
  for (std::size_t l = 0; l < m_levels.size(); ++l) {
    const auto& L = m_levels[l];
    os << std::setw(5) << l << std::setw(13) << 3 * blockRows(L) << std::setw(15) << entries(L)
       << std::setw(10) << L.A.bytes() / 1048576.0 << " M"
       << (l == 0 && m_top ? " (the caller's matrix)" : "")
       << (l + 1 == m_levels.size() ? " (direct)" : "") << "\n";
  }
  return os.str();
}

template class AggregationAmg<float>;
template class AggregationAmg<double>;

} // namespace linear_solver
