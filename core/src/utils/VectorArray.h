// Zantic::VectorArray: a flat array of doubles read as tuples of one fixed
// width (the dimension). Every sampled result comes back as one of these,
// one tuple per point; Python sees the same memory as an n_tuples x dimension
// buffer, so the storage stays one contiguous vector in tuple order.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <vector>

namespace Zantic {

class VectorArray {
public:
  /// No values, dimension 0.
  VectorArray() = default;
  /// n_tuples * dim zeros. Throws std::length_error when the count overflows.
  VectorArray(std::size_t n_tuples, std::size_t dim);
  /// Copies data; fails the check when its size is not a multiple of dim (with
  /// dim 0 only empty data passes).
  VectorArray(const std::vector<double>& data, std::size_t dim);

  /// Zero for an array of dimension 0.
  std::size_t n_tuples() const;
  std::size_t dimension() const { return m_dimension; }
  const std::vector<double>& raw_data() const { return m_data; }

  /// Pointer to the first value, for buffer views over the storage.
  double* data() { return m_data.data(); }
  const double* data() const { return m_data.data(); }

  /// Component `component` of tuple `index`; std::out_of_range unless
  /// index < n_tuples() and component < dimension().
  const double& get(std::size_t index, std::size_t component) const;
  double& get(std::size_t index, std::size_t component);

  /// Unchecked tuple access: the caller guarantees index < n_tuples() and, for
  /// set_tuple, dimension() readable values at `values`.
  void set_tuple(std::size_t index, const double* values);
  const double* get_tuple(std::size_t index) const;

  /// All tuples of `arrays` in order; all must share one dimension. No arrays
  /// give an empty array of dimension 0.
  static VectorArray concatenate(const std::vector<VectorArray>& arrays);

private:
  std::size_t flatIndex(std::size_t index, std::size_t component) const;

  std::vector<double> m_data;
  std::size_t m_dimension = 0;
};

/// One line: "VectorArray [2 x 3] {[1, 2, 3],[4, 5, 6]}".
std::ostream& operator<<(std::ostream& os, const VectorArray& array);

} // namespace Zantic
