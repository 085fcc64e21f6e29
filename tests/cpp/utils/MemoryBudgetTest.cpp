// The memory budget of a background grid: the available memory as the
// system reports it, and the refusal of a cell count beyond it naming the
// count, the memory it needs and how it arose.
#include <gtest/gtest.h>

#include <string>

#include "QuietLog.h"
#include "utils/MemoryBudget.h"

namespace {

using Zantic::MemoryBudget;

TEST(MemoryBudgetTest, RefusesCellCountsBeyondTheAvailableMemory) {
  QuietLog quiet;
  const auto available = MemoryBudget::availableBytes();
  ASSERT_TRUE(available.has_value()); // Linux reports MemAvailable
  EXPECT_GT(*available, 0.0);
  EXPECT_GT(MemoryBudget::bytesPerCell(2), MemoryBudget::bytesPerCell(1));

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
    EXPECT_NE(text.find("GiB (basis order 1)"), std::string::npos) << text;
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
