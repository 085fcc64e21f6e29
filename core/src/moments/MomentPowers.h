// The per-point table of coordinate powers x^e, y^e, z^e (e = 0..n) that the
// moment sums read, built by repeated multiplication. Sized once and refilled
// per point, so the sums over rule points do not allocate; the usual orders
// fit in the table itself, so making one per cell does not allocate either.
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>

namespace moment_powers {

class PowerTable {
public:
  explicit PowerTable(unsigned highest) : m_count(static_cast<std::size_t>(highest) + 1) {
    if (m_count > kInline) {
      m_heap.resize(3 * m_count);
      m_data = m_heap.data();
    } else {
      m_data = m_inline;
    }
  }
  PowerTable(const PowerTable&) = delete;
  PowerTable& operator=(const PowerTable&) = delete;

  void fill(const Eigen::Vector3d& p) {
    double* x = m_data;
    double* y = m_data + m_count;
    double* z = m_data + 2 * m_count;
    x[0] = y[0] = z[0] = 1.0;
    for (std::size_t e = 1; e < m_count; ++e) {
      x[e] = x[e - 1] * p.x();
      y[e] = y[e - 1] * p.y();
      z[e] = z[e - 1] * p.z();
    }
  }

  double x(Eigen::Index e) const { return m_data[e]; }
  double y(Eigen::Index e) const { return m_data[static_cast<Eigen::Index>(m_count) + e]; }
  double z(Eigen::Index e) const { return m_data[2 * static_cast<Eigen::Index>(m_count) + e]; }
  /// The powers z^0 .. z^n in a row, for loops over the z exponent.
  const double* zRow() const { return m_data + 2 * m_count; }

private:
  static constexpr std::size_t kInline = 16;
  std::size_t m_count;
  double* m_data;
  double m_inline[3 * kInline];
  std::vector<double> m_heap;
};

} // namespace moment_powers
