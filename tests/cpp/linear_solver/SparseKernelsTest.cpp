// Vector kernels: the ordered sum is exact where the terms allow it, visits
// every entry once, and gives the same bits on any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

} // namespace
