// The memory budget of a background grid: the available memory as the
// system reports it, and the refusal of a cell count beyond it naming the
// count, the memory it needs and how it arose.
#include <gtest/gtest.h>

#include <string>

#include "FatalText.h"
#include "QuietLog.h"
#include "utils/MemoryBudget.h"

namespace {

using Zantic::MemoryBudget;
using Zantic::SolverType;

TEST(MemoryBudgetTest, RefusesCellCountsBeyondTheAvailableMemory) {
  QuietLog quiet;
  const auto available = MemoryBudget::availableBytes();
  ASSERT_TRUE(available.has_value()); // Linux reports MemAvailable
  EXPECT_GT(*available, 0.0);
  EXPECT_GT(MemoryBudget::bytesPerCell(2), MemoryBudget::bytesPerCell(1));
  EXPECT_GT(MemoryBudget::bytesPerCell(1, Zantic::SolverType::MKL_PardisoLDLT),
            5.0 * MemoryBudget::bytesPerCell(1, Zantic::SolverType::AMGCL_amg_rigid_body));

  EXPECT_NO_THROW(MemoryBudget::checkCellCount(1000.0, 2, "a small grid"));
  try {
    MemoryBudget::checkCellCount(1e15, 1, "cell size 1e-05");
    ADD_FAILURE() << "nothing thrown";
  } catch (const Zantic::OutOfMemoryError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("The background grid of cell size 1e-05 would hold at least 1e+15 "
                        "active cells"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("GiB (basis order 1) with an iterative solver; only "), std::string::npos)
        << text;
  }
}

// A grid the multigrid's footprint lets through but a direct factorisation's
// does not is refused with the direct solver only, with the advice.
TEST(MemoryBudgetTest, TheCellBudgetFollowsTheConfiguredSolver) {
  QuietLog quiet;
  const auto available = MemoryBudget::available();
  ASSERT_TRUE(available.has_value());
  const double cells =
      2.0 * available->bytes / MemoryBudget::bytesPerCell(1, SolverType::MKL_PardisoLDLT);
  EXPECT_NO_THROW(
      MemoryBudget::checkCellCount(cells, 1, "a plate", SolverType::AMGCL_amg_rigid_body));
  for (SolverType direct : {SolverType::MKL_PardisoLDLT, SolverType::MKL_PardisoLLT,
                            SolverType::MKL_PardisoLU, SolverType::Eigen_SparseLU}) {
    const std::string text = thrownText<Zantic::OutOfMemoryError>(
        [&] { MemoryBudget::checkCellCount(cells, 1, "a plate", direct); });
    EXPECT_NE(text.find("GiB (basis order 1) with a direct solver; only "), std::string::npos)
        << text;
    EXPECT_NE(text.find("about a sixth of the memory"), std::string::npos) << text;
  }
}

// Heat conduction has one unknown per node: a grid that fits it is not
// refused by the displacement's footprint (a tube of 2e4 order-2 cells took
// 1 GB with the direct solver, where the structural figure asked 5.4 GB), and
// the advice names the scalar multigrid.
TEST(MemoryBudgetTest, AScalarFieldIsBudgetedByItsOwnFootprint) {
  QuietLog quiet;
  const auto available = MemoryBudget::available();
  ASSERT_TRUE(available.has_value());
  for (int order : {1, 2}) {
    const double structural = MemoryBudget::bytesPerCell(order, SolverType::MKL_PardisoLDLT);
    const double scalar = MemoryBudget::bytesPerCell(order, SolverType::MKL_PardisoLDLT, 1);
    EXPECT_LT(scalar, 0.25 * structural) << "order " << order;
    const double cells = 2.0 * available->bytes / structural;
    EXPECT_NO_THROW(
        MemoryBudget::checkCellCount(cells, order, "a tube", SolverType::MKL_PardisoLDLT, 1));
    const std::string text = thrownText<Zantic::OutOfMemoryError>([&] {
      MemoryBudget::checkCellCount(2.0 * available->bytes / scalar, order, "a tube",
                                   SolverType::MKL_PardisoLDLT, 1);
    });
    EXPECT_NE(text.find("Solver.AMGCL_amg)"), std::string::npos) << text;
    EXPECT_EQ(text.find("rigid_body"), std::string::npos) << text;
  }
}

TEST(MemoryBudgetTest, BadAllocNamesTheStep) {
  try {
    Zantic::buildingStep("laying the grid", []() -> int { throw std::bad_alloc(); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const Zantic::OutOfMemoryError& e) {
    EXPECT_STREQ(e.what(), "Out of memory while laying the grid");
  }
  // An error that already names its step keeps its text.
  EXPECT_THROW(
      Zantic::buildingStep("outer", []() -> int { throw Zantic::OutOfMemoryError("inner"); }),
      Zantic::OutOfMemoryError);
  EXPECT_EQ(Zantic::buildingStep("step", [] { return 3; }), 3);
}

} // namespace
