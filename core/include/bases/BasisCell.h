// BasisCell: one active background cell with its Lagrange basis functions in
// local (VTK Lagrange hexahedron) order, and the scatter of element matrices,
// element vectors and nodal loads into global quantities.
//
// Degrees of freedom: with d components per node, node id n and component c
// have the global number n d + c; basis b and component c of an element have
// the local number b d + c (basis-major).
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "bases/BasisFunction.h"
#include "geometry/Interval.h"

class BasisCell {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
  using LocalIndex = BasisFunction::LocalIndex;

  /// Copies the node records (in local order) and gives each the cell's centre
  /// and order, the order being cbrt(n) - 1. More than 64 bases, or 64 (order
  /// 3), are fatal consistency checks. An empty list gives a cell without bases.
  BasisCell(const std::vector<BasisFunction>& bases, const interval::Interval<3>& bounds);

  const std::vector<BasisFunction>& bases() const { return m_bases; }
  const std::vector<std::size_t>& connectivity() const { return m_connectivity; }
  const interval::Interval<3>& bounds() const { return m_bounds; }
  std::size_t size() const { return m_bases.size(); }
  /// Per-axis order of the bases; 0 for a cell without bases.
  int order() const { return m_bases.empty() ? 0 : m_bases.front().m_order; }

  /// For each basis in local order, for c in 0..dofsPerNode-1: id * dofsPerNode + c.
  std::vector<int> global_ids(int dofsPerNode) const;

  /// Adds the element matrix (d n x d n, basis-major) into K, one atomic update
  /// per entry, so that threads may assemble concurrently into a matrix whose
  /// pattern holds every coupling of the cell (BasisGrid::initializeMatrix).
  /// An entry missing from the pattern is inserted when called outside an
  /// active parallel region; inside one that would reallocate the matrix under
  /// the other threads, so it is fatal instead.
  void assembleGlobalMatrix(SparseMatrix& K, const Eigen::MatrixXd& Ke) const;

  /// Adds the element vector into F under the unnamed OpenMP critical section,
  /// entered once per basis. An element vector without a non-zero entry (NaN
  /// counts as non-zero) returns at once, without taking the lock.
  void assembleGlobalVector(Eigen::VectorXd& F, const Eigen::VectorXd& fe) const;

  /// Sums the nodal forces of an element load vector (d >= 3 components per
  /// node, the first three read) and their moments about `point` into the
  /// 3 x 6 summary: (i, i) += f_i and (i, 3 + k) += (r x f_i e_i)_k for k != i,
  /// r running from `point` to the node. Takes no lock.
  void collectAppliedLoad(Eigen::Matrix<double, 3, 6>& summary, const Eigen::VectorXd& fe,
                          const Eigen::Vector3d& point) const;
  /// The same with positions[b] as the point where the force of basis b acts.
  void collectReactionForce(Eigen::Matrix<double, 3, 6>& summary, const Eigen::VectorXd& fe,
                            const std::vector<Eigen::Vector3d>& positions,
                            const Eigen::Vector3d& point) const;

  /// Values (row 0) and gradients (rows 1-3) of every basis at x, basis b in
  /// column b, `table` giving the local index of each basis. The axis factors
  /// are computed once per call; `out` must have size() columns.
  void evaluate(const Eigen::Vector3d& x, const std::vector<LocalIndex>& table,
                Eigen::Ref<Eigen::Matrix<double, 4, Eigen::Dynamic>> out) const;

private:
  void collect(Eigen::Matrix<double, 3, 6>& summary, const Eigen::VectorXd& fe,
               const std::vector<Eigen::Vector3d>* positions, const Eigen::Vector3d& point) const;

  std::vector<BasisFunction> m_bases;
  std::vector<std::size_t> m_connectivity;
  interval::Interval<3> m_bounds;
};

inline void BasisCell::evaluate(const Eigen::Vector3d& x, const std::vector<LocalIndex>& table,
                                Eigen::Ref<Eigen::Matrix<double, 4, Eigen::Dynamic>> out) const {
  if (m_bases.empty()) return;
  const BasisFunction& first = m_bases.front();
  const int p = first.m_order;
  const double s = 2.0 / first.m_cell_size;
  // f[a][l], df[a][l]: factor of local index l on axis a and its x-derivative.
  double f[3][4], df[3][4];
  for (int a = 0; a < 3; ++a) {
    const double xi = s * (x[a] - first.m_center[a].value());
    for (int l = 0; l <= p; ++l) {
      f[a][l] = lagrange::factor(p, l, xi, df[a][l]);
      df[a][l] *= s;
    }
  }
  Eigen::Index const n = static_cast<Eigen::Index>(m_bases.size());
  for (Eigen::Index b = 0; b < n; ++b) {
    const LocalIndex& l = table[static_cast<std::size_t>(b)];
    const double fx = f[0][l[0]], fy = f[1][l[1]], fz = f[2][l[2]];
    out(0, b) = fx * fy * fz;
    out(1, b) = df[0][l[0]] * fy * fz;
    out(2, b) = fx * df[1][l[1]] * fz;
    out(3, b) = fx * fy * df[2][l[2]];
  }
}
