// Zantic::Tensor construction and its size check.
#include "utils/Tensor.h"

#include <cstdint>

#include "interface/Logging.h"

namespace Zantic {

Tensor::Tensor(const std::vector<double>& values, int rows, int cols)
    : m_values(values), m_rows(rows), m_cols(cols) {
  // The product is formed in 64 bits so that large counts cannot wrap, and a
  // negative count never passes by pairing with another negative one.
  const std::int64_t expected =
      static_cast<std::int64_t>(m_rows) * static_cast<std::int64_t>(m_cols);
  if (m_rows < 0 || m_cols < 0 || static_cast<std::uint64_t>(expected) != m_values.size())
    Zantic::abort("Dimension of tensor data must equal the number of rows * cols");
}

} // namespace Zantic
