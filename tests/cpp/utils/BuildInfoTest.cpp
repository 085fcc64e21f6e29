/*
 * Checks that the build reports a 40-digit lowercase hex commit, a branch ref, version 2.0.4, and
 * MKL, VDB and OpenMP but no MFEM.
 */
#include <gtest/gtest.h>

#include <regex>

#include "utils/BuildInfo.h"

TEST(BuildInfoTest, FactsOfTheBuild) {
  EXPECT_TRUE(std::regex_match(Zantic::gitCommit(), std::regex("[0-9a-f]{40}")));
  EXPECT_EQ(Zantic::gitRefspec().rfind("refs/heads/", 0), 0u);
  EXPECT_EQ(Zantic::gitDescribe(), "2.0.4");
  EXPECT_TRUE(Zantic::mklPresent());
  EXPECT_FALSE(Zantic::mfemPresent());
  EXPECT_TRUE(Zantic::vdbPresent());
  EXPECT_TRUE(Zantic::openmpPresent());
}
