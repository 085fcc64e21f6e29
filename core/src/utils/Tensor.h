// Zantic::Tensor: one dense matrix of doubles handed across the module
// boundary as its values plus a row and a column count.
//
// The tensor does not fix the order of its values; whoever consumes it does
// (the tensor bundles read them column after column).
#pragma once

#include <vector>

namespace Zantic {

class Tensor {
public:
  /// Fails (FatalError) unless values.size() == rows * cols with both counts
  /// non-negative.
  Tensor(const std::vector<double>& values, int rows, int cols);

  int rows() const { return m_rows; }
  int cols() const { return m_cols; }
  const std::vector<double>& raw_data() const { return m_values; }

private:
  std::vector<double> m_values;
  int m_rows;
  int m_cols;
};

} // namespace Zantic
