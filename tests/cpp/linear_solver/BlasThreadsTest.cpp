// The BLAS thread count: set for a scope and given back as found, also when
// the scope ends by an exception; nested scopes give back their outer count.
#include "linear_solver/BlasThreads.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(BlasThreadsTest, AScopeGivesTheCountBackHoweverItEnds) {
  const int host = BlasThreads::current();
  if (host == 0) GTEST_SKIP() << "the BLAS is not OpenBLAS";
  const int other = host == 1 ? 2 : 1;
  {
    BlasThreads outer(other);
    EXPECT_EQ(BlasThreads::current(), other);
    {
      BlasThreads inner(host);
      EXPECT_EQ(BlasThreads::current(), host);
    }
    EXPECT_EQ(BlasThreads::current(), other);
  }
  EXPECT_EQ(BlasThreads::current(), host);
  try {
    BlasThreads scope(other);
    throw std::runtime_error("factorisation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(BlasThreads::current(), host);
  EXPECT_EQ(BlasThreads::forFactorisation(1000, 1e6), 1); // small: one thread
  EXPECT_GE(BlasThreads::forFactorisation(1000000, 1e13), 1);
}

} // namespace
