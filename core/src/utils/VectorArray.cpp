// Zantic::VectorArray: construction checks, checked access, concatenation and
// the one-line text form.
#include "utils/VectorArray.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "interface/Logging.h"

namespace Zantic {

namespace {

// Dividing the maximum by dim tests for overflow without forming the product that could wrap.
// Dimension 0 skips the division and gives a count of 0.
std::size_t checkedCount(std::size_t n_tuples, std::size_t dim) {
  if (dim != 0 && n_tuples > std::numeric_limits<std::size_t>::max() / dim)
    throw std::length_error("VectorArray: " + std::to_string(n_tuples) + " tuples of dimension " +
                            std::to_string(dim) + " exceed the addressable size.");
  return n_tuples * dim;
}

} // namespace

// The count is checked while m_data is being initialised, so an overflowing size throws before any
// storage is requested.
VectorArray::VectorArray(std::size_t n_tuples, std::size_t dim)
    : m_data(checkedCount(n_tuples, dim), 0.0), m_dimension(dim) {}

VectorArray::VectorArray(const std::vector<double>& data, std::size_t dim)
    : m_data(data), m_dimension(dim) {
  // With dimension 0 only empty data is a whole multiple; the modulo would
  // divide by zero.
  const bool whole = m_dimension == 0 ? m_data.empty() : m_data.size() % m_dimension == 0;
  // Seven values with dimension 3 fail, since 7 % 3 is 1; six pass and make two tuples.
  if (!whole)
    logging::checkFailed(
        "m_data.size() % m_dimension == 0",
        logging::formatPrintf("Length of data (%zu) must be integer multiple of dimension (%zu)",
                              m_data.size(), m_dimension));
}

std::size_t VectorArray::n_tuples() const {
  return m_dimension == 0 ? 0 : m_data.size() / m_dimension;
}

std::size_t VectorArray::flatIndex(std::size_t index, std::size_t component) const {
  // A component past the width would silently read the next tuple, so both
  // coordinates are checked rather than only the flat position.
  if (component >= m_dimension)
    throw std::out_of_range("VectorArray::get: component " + std::to_string(component) +
                            " out of range for dimension " + std::to_string(m_dimension));
  // With dimension 0 the component test above has already thrown, whatever the index.
  if (index >= n_tuples())
    throw std::out_of_range("VectorArray::get: tuple " + std::to_string(index) +
                            " out of range for " + std::to_string(n_tuples()) + " tuples");
  // Tuples lie one after another: with dimension 3, component 2 of tuple 1 is at 1 * 3 + 2 = 5.
  return index * m_dimension + component;
}

const double& VectorArray::get(std::size_t index, std::size_t component) const {
  return m_data[flatIndex(index, component)];
}

double& VectorArray::get(std::size_t index, std::size_t component) {
  return m_data[flatIndex(index, component)];
}

void VectorArray::set_tuple(std::size_t index, const double* values) {
  if (m_dimension == 0) return;
  std::copy_n(values, m_dimension,
              m_data.begin() + static_cast<std::ptrdiff_t>(index * m_dimension));
}

// Points into the array's own storage, so the pointer must not be used after the array is
// destroyed or assigned to.
const double* VectorArray::get_tuple(std::size_t index) const {
  return m_data.data() + index * m_dimension;
}

VectorArray VectorArray::concatenate(const std::vector<VectorArray>& arrays) {
  if (arrays.empty()) return VectorArray();

  // The first array sets the dimension for all. The others are compared even when they hold no
  // tuples, so a default-constructed array of dimension 0 does not match arrays of dimension 3.
  const std::size_t dim = arrays.front().dimension();
  std::size_t total = 0;
  for (const VectorArray& array : arrays) {
    ZCHECK(dim == array.dimension());
    total += array.n_tuples();
  }

  // Allocated at full size up front; the copies below overwrite the zeros, and `out` moves on to
  // where the next array begins.
  std::vector<double> data(checkedCount(total, dim), 0.0);
  auto out = data.begin();
  for (const VectorArray& array : arrays)
    out = std::copy_n(array.m_data.begin(), array.n_tuples() * dim, out);
  return VectorArray(data, dim);
}

std::ostream& operator<<(std::ostream& os, const VectorArray& array) {
  const std::size_t n = array.n_tuples();
  const std::size_t dim = array.dimension();
  os << "VectorArray [" << n << " x " << dim << "] {";
  for (std::size_t i = 0; i < n; ++i) {
    const double* tuple = array.get_tuple(i);
    os << '[';
    for (std::size_t c = 0; c < dim; ++c) {
      if (c > 0) os << ", ";
      os << tuple[c];
    }
    os << ']';
    // The comma goes between tuples only, so an empty array of dimension 0 prints as "VectorArray
    // [0 x 0] {}".
    if (i + 1 < n) os << ',';
  }
  return os << '}';
}

} // namespace Zantic
