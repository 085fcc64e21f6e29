// The per-point table of coordinate powers x^e, y^e, z^e (e = 0..n) that the
// moment sums read, built by repeated multiplication. Sized once and refilled
// per point, so the sums over rule points do not allocate.
#pragma once

#include <Eigen/Core>

namespace moment_powers {

class PowerTable {
public:
  explicit PowerTable(unsigned highest) : m_table(3, static_cast<Eigen::Index>(highest) + 1) {}

  void fill(const Eigen::Vector3d& p) {
    m_table.col(0).setOnes();
    for (Eigen::Index e = 1; e < m_table.cols(); ++e)
      m_table.col(e) = m_table.col(e - 1).cwiseProduct(p);
  }

  double x(Eigen::Index e) const { return m_table(0, e); }
  double y(Eigen::Index e) const { return m_table(1, e); }
  double z(Eigen::Index e) const { return m_table(2, e); }

private:
  Eigen::Matrix<double, 3, Eigen::Dynamic> m_table;
};

} // namespace moment_powers
