// Tests of Zantic::Tensor: counts kept as given, values kept in the given
// order, and the size check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatalText.h"
#include "utils/FatalError.h"
#include "utils/Tensor.h"

using Zantic::Tensor;

TEST(TensorTest, KeepsCountsAndValues) {
  const Tensor t({1, 2, 3, 4, 5, 6}, 2, 3);
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(t.cols(), 3);
  EXPECT_EQ(t.raw_data(), (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // A copy is independent of its source's lifetime.
  Tensor copy = t;
  const Tensor moved = std::move(copy);
  EXPECT_EQ(moved.rows(), 2);
  EXPECT_EQ(moved.cols(), 3);
  EXPECT_EQ(moved.raw_data(), t.raw_data());
}

TEST(TensorTest, EmptyTensorsWithAZeroCountAreValid) {
  for (auto [rows, cols] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{3, 0}}) {
    const Tensor t({}, rows, cols);
    EXPECT_EQ(t.rows(), rows);
    EXPECT_EQ(t.cols(), cols);
    EXPECT_TRUE(t.raw_data().empty());
  }
}

struct BadShape {
  std::vector<double> values;
  int rows;
  int cols;
};

TEST(TensorTest, SizeDifferentFromRowsTimesColsIsFatal) {
  const std::vector<BadShape> cases = {
      {{1, 2, 3}, 2, 2},            // too few values
      {{1, 2, 3, 4, 5}, 2, 2},      // too many
      {{1}, 0, 1},                  // values for an empty shape
      {{1, 2, 3, 4, 5, 6}, -2, -3}, // negative counts whose product matches
      {{}, -1, 0},                  // negative count with an empty product
      {{}, 65536, 65536},           // product beyond 32 bits must not wrap to 0
  };
  for (const BadShape& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    EXPECT_EQ(fatalText([&] { Tensor t(c.values, c.rows, c.cols); }),
              "ABORT: Dimension of tensor data must equal the number of rows * cols");
  }
}
