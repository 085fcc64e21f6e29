// Vector kernels: the ordered sum is exact where the terms allow it, visits
// every entry once, and gives the same bits on any thread count. Block
// products: the Galerkin product made row by row has the bits of the two
// whole products; the product with a transpose by reference has the bits of
// the one with the transpose stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include <omp.h>

#include "linear_solver/SparseKernels.h"

namespace {

TEST(OrderedSum, ExactSumsAndEveryEntryVisitedOnce) {
  // around the chunk sizes and the parallel threshold, and past 512 chunks
  for (std::ptrdiff_t n : {0, 1, 4095, 4096, 4097, 20001, 3000001}) {
    std::vector<int> visits(static_cast<std::size_t>(n), 0);
    const double s = linear_solver::orderedSum(n, [&](std::ptrdiff_t i) {
      ++visits[i];
      return static_cast<double>(i);
    });
    // integers below 2^53: the sum is exact whatever the order
    EXPECT_EQ(s, 0.5 * static_cast<double>(n) * static_cast<double>(n - 1)) << n;
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), n) << n;
  }
}

TEST(OrderedSum, DotHasTheSameBitsOnAnyThreadCount) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::ptrdiff_t const n = 1000003;
  std::vector<double> a(n), b(n);
  for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = u(gen), b[i] = u(gen);
  const int saved = omp_get_max_threads();
  double d[3];
  const int threads[3] = {1, 3, 4};
  for (int t = 0; t < 3; ++t) {
    omp_set_num_threads(threads[t]);
    d[t] = linear_solver::dot(n, a.data(), b.data());
  }
  omp_set_num_threads(saved);
  EXPECT_EQ(d[0], d[1]);
  EXPECT_EQ(d[0], d[2]);
  long double ref = 0.0L;
  for (std::ptrdiff_t i = 0; i < n; ++i) ref += static_cast<long double>(a[i]) * b[i];
  EXPECT_NEAR(d[0], static_cast<double>(ref), 1e-10);
}

// A block matrix of n block rows whose row i couples the rows within
// `reach` of i (as a grid's stencil does), every 16th row `far` couplings
// anywhere as well; values random in T.
template <class T>
linear_solver::BlockCsrMatrix<T> banded(std::ptrdiff_t n, std::ptrdiff_t cols, int reach, int far,
                                        std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<std::ptrdiff_t> any(0, cols - 1);
  linear_solver::BlockCsrMatrix<T> m;
  m.rows = n;
  m.cols = cols;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    std::vector<int> row;
    const std::ptrdiff_t centre = i * cols / n;
    for (std::ptrdiff_t j = centre - reach; j <= centre + reach; ++j)
      if (j >= 0 && j < cols) row.push_back(static_cast<int>(j));
    if (i % 16 == 0)
      for (int f = 0; f < far; ++f) row.push_back(static_cast<int>(any(gen)));
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    for (int j : row) {
      m.col.push_back(j);
      for (int q = 0; q < 9; ++q) m.val.push_back(static_cast<T>(u(gen)));
    }
    m.ptr.push_back(static_cast<std::int64_t>(m.col.size()));
  }
  return m;
}

template <class T>
void expectSameBits(const linear_solver::BlockCsrMatrix<T>& a,
                    const linear_solver::BlockCsrMatrix<T>& b) {
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.cols, b.cols);
  EXPECT_EQ(a.ptr, b.ptr);
  EXPECT_EQ(a.col, b.col);
  ASSERT_EQ(a.val.size(), b.val.size());
  EXPECT_TRUE(std::equal(a.val.begin(), a.val.end(), b.val.begin(),
                         [](T x, T y) { return std::memcmp(&x, &y, sizeof(T)) == 0; }));
}

TEST(GalerkinTripleProduct, HasTheBitsOfTheWholeProducts) {
  // three chunks of coarse rows on a banded fine matrix, with and without
  // couplings far off the band (coarse columns that reach fine rows all
  // over), one chunk on a small one; the prolongation in double and in float
  struct Case {
    std::ptrdiff_t n, nc;
    int far;
    double alpha;
  };
  for (const Case c :
       {Case{13000, 5000, 0, 1.0}, Case{13000, 5000, 1, 1.5}, Case{300, 40, 2, 1.0}}) {
    std::mt19937 gen(11);
    const auto A = banded<float>(c.n, c.n, 3, c.far, gen);
    const auto P = banded<double>(c.n, c.nc, 1, c.far, gen);
    auto check = [&](const auto& Pl) {
      auto whole = linear_solver::blockProduct(
          linear_solver::blockProduct(linear_solver::blockTranspose(Pl), A), Pl);
      for (double& v : whole.val) v /= c.alpha;
      const auto expected = linear_solver::converted<float>(whole);
      expectSameBits(linear_solver::galerkinTripleProduct<float>(A, Pl, c.alpha), expected);
    };
    check(P);
    check(linear_solver::converted<float>(P));
  }
}

TEST(TransposedRowProduct, HasTheBitsOfTheStoredTranspose) {
  // empty columns, and columns far from the band gathered from rows all over
  std::mt19937 gen(3);
  auto P = banded<float>(5000, 1300, 1, 2, gen);
  P.cols = 1400; // the last hundred columns empty
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(3 * static_cast<std::size_t>(P.rows));
  for (float& v : x) v = u(gen);
  const auto R = linear_solver::blockTranspose(P);
  const linear_solver::BlockTransposeIndex t = linear_solver::transposeIndex(P);
  EXPECT_EQ(t.ptr, R.ptr);
  EXPECT_EQ(t.row, R.col);
  std::vector<float> stored(3 * static_cast<std::size_t>(P.cols)), made(stored.size());
  for (std::ptrdiff_t c = 0; c < P.cols; ++c) {
    linear_solver::blockRowProduct(R, x.data(), c, &stored[3 * c]);
    linear_solver::transposedRowProduct(P, t, x.data(), c, &made[3 * c]);
  }
  EXPECT_EQ(0, std::memcmp(stored.data(), made.data(), stored.size() * sizeof(float)));
}

TEST(BlockProductOfRows, RowsMadeOnTheFlyGiveTheBitsOfStoredOnes) {
  std::mt19937 gen(5);
  const auto A = banded<double>(6000, 6000, 2, 1, gen);
  const auto B = banded<double>(6000, 1500, 1, 0, gen);
  // row i of A copied into the thread's scratch on each call
  auto copied = [&A, val = std::vector<double>(),
                 col = std::vector<int>()](std::ptrdiff_t i) mutable {
    const auto row = linear_solver::blockRow(A, i);
    col.assign(row.col, row.col + row.size);
    val.assign(row.val, row.val + 9 * row.size);
    return linear_solver::BlockRow<double>{col.data(), val.data(), row.size};
  };
  const auto made = linear_solver::blockProductOfRows(
      A.rows, B.cols, copied, [&B](std::ptrdiff_t k) { return linear_solver::blockRow(B, k); },
      true);
  expectSameBits(made, linear_solver::blockProduct(A, B));
  // kept in float: the double sums converted
  const auto inFloat = linear_solver::blockProductOfRows<float>(
      A.rows, B.cols, copied, [&B](std::ptrdiff_t k) { return linear_solver::blockRow(B, k); },
      true);
  expectSameBits(inFloat, linear_solver::converted<float>(made));
}

} // namespace
