// Which solver types belong to the direct-solver back end.
#include <gtest/gtest.h>

#include <set>

#include "interface/StringConversion.h"
#include "linear_solver/SolverSupport.h"

namespace {

using Zantic::SolverType;

// Walks the codes 0 to 11 and expects a yes for exactly the types in the set, so a missed Pardiso
// type fails as surely as another type wrongly accepted.
TEST(SolverSupportTest, OnlyThePardisoTypesAreMKLSolvers) {
  const std::set<SolverType> pardiso = {SolverType::MKL_PardisoLDLT, SolverType::MKL_PardisoLLT,
                                        SolverType::MKL_PardisoLU};
  for (int code = 0; code <= 11; ++code) {
    const auto type = static_cast<SolverType>(code);
    EXPECT_EQ(Zantic::isMKLSolver(type), pardiso.count(type) == 1) << Zantic::toString(type);
  }
}

} // namespace
