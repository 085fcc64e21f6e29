// BasisCell: one active background cell with its Lagrange basis functions in
// local (VTK Lagrange hexahedron) order, and the scatter of element matrices,
// element vectors and nodal loads into global quantities.
//
// Degrees of freedom: with d components per node, node id n and component c
// have the global number n d + c; basis b and component c of an element have
// the local number b d + c (basis-major).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "bases/BasisFunction.h"
#include "geometry/Interval.h"

class BasisCell {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
  using LocalIndex = BasisFunction::LocalIndex;

  /// Copies the node records (in local order); each basis gets the cell's
  /// centre and order, the order being cbrt(n) - 1. More than 64 bases, or 64
  /// (order 3), are fatal consistency checks. An empty list gives a cell
  /// without bases.
  BasisCell(const std::vector<BasisFunction>& bases, const interval::Interval<3>& bounds);
  /// The cell of a grid: the node ids of its bases in local order into the
  /// grid's node records, which the cells share instead of each holding a
  /// copy (the same checks).
  BasisCell(std::shared_ptr<const std::vector<BasisFunction>> nodes,
            std::vector<std::size_t> connectivity, const interval::Interval<3>& bounds);

  /// The bases in local order, each with the cell's centre and order, made on
  /// access from the node records: a view with size(), [] and iteration.
  class Bases {
  public:
    class iterator {
    public:
      iterator(const BasisCell* cell, std::size_t b) : m_cell(cell), m_b(b) {}
      BasisFunction operator*() const { return m_cell->basis(m_b); }
      iterator& operator++() { return ++m_b, *this; }
      bool operator!=(const iterator& o) const { return m_b != o.m_b; }

    private:
      const BasisCell* m_cell;
      std::size_t m_b;
    };
    explicit Bases(const BasisCell* cell) : m_cell(cell) {}
    std::size_t size() const { return m_cell->size(); }
    bool empty() const { return size() == 0; }
    BasisFunction operator[](std::size_t b) const { return m_cell->basis(b); }
    iterator begin() const { return {m_cell, 0}; }
    iterator end() const { return {m_cell, size()}; }

  private:
    const BasisCell* m_cell;
  };
  Bases bases() const { return Bases(this); }
  /// Local basis b, with the cell's centre and order.
  BasisFunction basis(std::size_t b) const;
  const std::vector<std::size_t>& connectivity() const { return m_connectivity; }
  const interval::Interval<3>& bounds() const { return m_bounds; }
  std::size_t size() const { return m_connectivity.size(); }
  /// Per-axis order of the bases; 0 for a cell without bases.
  int order() const { return m_order; }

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
  void setOrder();
  /// The node record of local basis b.
  const BasisFunction& node(std::size_t b) const {
    return (*m_nodes)[m_own_nodes ? b : m_connectivity[b]];
  }

  /// Node records: the grid's (indexed by node id) or the cell's own (by
  /// local index).
  std::shared_ptr<const std::vector<BasisFunction>> m_nodes;
  bool m_own_nodes = false;
  std::vector<std::size_t> m_connectivity;
  interval::Interval<3> m_bounds;
  int m_order = 0;
  double m_cell_size = 0.0;
};

inline void BasisCell::evaluate(const Eigen::Vector3d& x, const std::vector<LocalIndex>& table,
                                Eigen::Ref<Eigen::Matrix<double, 4, Eigen::Dynamic>> out) const {
  if (m_connectivity.empty()) return;
  const int p = m_order;
  const double s = 2.0 / m_cell_size;
  Eigen::Vector3d const centre = m_bounds.centroid();
  // f[a][l], df[a][l]: factor of local index l on axis a and its x-derivative.
  double f[3][4], df[3][4];
  for (int a = 0; a < 3; ++a) {
    const double xi = s * (x[a] - centre[a]);
    for (int l = 0; l <= p; ++l) {
      f[a][l] = lagrange::factor(p, l, xi, df[a][l]);
      df[a][l] *= s;
    }
  }
  Eigen::Index const n = static_cast<Eigen::Index>(m_connectivity.size());
  for (Eigen::Index b = 0; b < n; ++b) {
    const LocalIndex& l = table[static_cast<std::size_t>(b)];
    const double fx = f[0][l[0]], fy = f[1][l[1]], fz = f[2][l[2]];
    out(0, b) = fx * fy * fz;
    out(1, b) = df[0][l[0]] * fy * fz;
    out(2, b) = fx * df[1][l[1]] * fz;
    out(3, b) = fx * fy * df[2][l[2]];
  }
}
