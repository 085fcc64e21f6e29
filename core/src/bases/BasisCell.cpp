// Basis cells: construction, degree-of-freedom numbers, lock-free matrix
// scatter, vector scatter and load summaries.
#include "bases/BasisCell.h"

#include <algorithm>
#include <cmath>

#include <omp.h>

#include "interface/Logging.h"

namespace {

// The stored value of K(row, col), or nullptr when the pattern lacks it.
// Works on compressed and uncompressed row-major matrices alike.
double* findEntry(BasisCell::SparseMatrix& K, int row, int col) {
  const int* outer = K.outerIndexPtr();
  // Eigen returns null here for a compressed matrix, where a row ends at the next row's start. An
  // uncompressed row may have unused slots behind its entries, so its length must come from this
  // count instead.
  const int* nnz = K.innerNonZeroPtr();
  const int* begin = K.innerIndexPtr() + outer[row];
  const int* end = begin + (nnz ? nnz[row] : outer[row + 1] - outer[row]);
  // The binary search needs the row's columns in increasing order, as Eigen keeps them.
  ZCHECK_DBG(std::is_sorted(begin, end));
  const int* it = std::lower_bound(begin, end, col);
  // lower_bound stops at the first column not less than col, so a larger column there means the
  // entry is absent.
  if (it == end || *it != col) return nullptr;
  // Values and inner indices run in parallel arrays, so the offset is taken from the start of the
  // whole index array, not of the row.
  return K.valuePtr() + (it - K.innerIndexPtr());
}

} // namespace

// The cell keeps its own copy of the bases in local order, while the connectivity records their
// global ids from m_id. m_own_nodes tells this case from the shared list.
BasisCell::BasisCell(const std::vector<BasisFunction>& bases, const interval::Interval<3>& bounds)
    : m_nodes(std::make_shared<const std::vector<BasisFunction>>(bases)), m_own_nodes(true),
      m_bounds(bounds) {
  m_connectivity.reserve(bases.size());
  for (const BasisFunction& b : bases) m_connectivity.push_back(static_cast<std::size_t>(b.m_id));
  setOrder();
}

// The node list is shared with the other cells of a grid, and connectivity selects this cell's
// nodes from it.
BasisCell::BasisCell(std::shared_ptr<const std::vector<BasisFunction>> nodes,
                     std::vector<std::size_t> connectivity, const interval::Interval<3>& bounds)
    : m_nodes(std::move(nodes)), m_connectivity(std::move(connectivity)), m_bounds(bounds) {
  setOrder();
}

void BasisCell::setOrder() {
  if (m_connectivity.empty()) return;
  // The order follows from the count of a tensor-product cell: 8 bases give cbrt 2 and order 1, 27
  // give 3 and order 2. Rounding absorbs a cube root that lands just below the integer.
  const int basis_order =
      static_cast<int>(std::round(std::cbrt(static_cast<double>(m_connectivity.size())))) - 1;
  ZCHECK_S(basis_order < 4, "Only linear, quadratic, cubic bases supported");
  BasisFunction b = node(0);
  b.m_order = basis_order;
  ZCHECK_S(b.m_order < 3, "Maximum order supported is quadratic for now");
  m_order = basis_order;
  m_cell_size = b.m_cell_size;
}

// Returns a completed copy. A grid's nodes are shared by neighbouring cells, so the centre and
// order, which belong to this cell, cannot be stored in them. The zero derivatives make the centre
// a constant for automatic differentiation.
BasisFunction BasisCell::basis(std::size_t b) const {
  BasisFunction f = node(b);
  Eigen::Vector3d const c = m_bounds.centroid();
  for (int a = 0; a < 3; ++a) f.m_center[a] = ADScalar(c[a], Eigen::Vector3d::Zero());
  f.m_order = m_order;
  return f;
}

std::vector<int> BasisCell::global_ids(int dofsPerNode) const {
  std::vector<int> ids;
  // Clamping keeps a negative count from becoming a huge unsigned reservation; the result is then
  // empty. Otherwise ids are interleaved by node: node 5 with 3 components gives 15, 16, 17.
  ids.reserve(m_connectivity.size() * static_cast<std::size_t>(std::max(dofsPerNode, 0)));
  for (std::size_t id : m_connectivity)
    for (int c = 0; c < dofsPerNode; ++c) ids.push_back(static_cast<int>(id) * dofsPerNode + c);
  return ids;
}

void BasisCell::assembleGlobalMatrix(SparseMatrix& K, const Eigen::MatrixXd& Ke) const {
  const int n = static_cast<int>(m_connectivity.size());
  ZCHECK_S(n > 0, "Cannot assemble into a cell without bases");
  // The components per node come from the matrix size: 24 rows over 8 bases give 3. The division
  // truncates, so 25 rows also give 3, and the check below refuses them because 3 * 8 is not 25.
  const int d = static_cast<int>(Ke.rows()) / n;
  ZCHECK_F(d > 0 && Ke.rows() == d * n && Ke.cols() == Ke.rows(),
           "Element matrix of %ld x %ld does not fit a cell of %d bases",
           static_cast<long>(Ke.rows()), static_cast<long>(Ke.cols()), n);
  // Every node is checked before the first addition, so a bad id is refused before this call has
  // changed K.
  for (std::size_t id : m_connectivity)
    ZCHECK_F((static_cast<long>(id) + 1) * d <= K.rows() && K.rows() == K.cols(),
             "Node %u lies outside the global matrix of size %ld", static_cast<unsigned>(id),
             static_cast<long>(K.rows()));
  for (int i = 0; i < n; ++i) {
    const int row0 = static_cast<int>(m_connectivity[i]) * d;
    for (int j = 0; j < n; ++j) {
      const int col0 = static_cast<int>(m_connectivity[j]) * d;
      for (int a = 0; a < d; ++a) {
        for (int b = 0; b < d; ++b) {
          const double add = Ke(i * d + a, j * d + b);
          double* entry = findEntry(K, row0 + a, col0 + b);
          // Neighbouring cells share nodes, so threads may add to the same entry. An atomic
          // addition is enough because the pattern itself does not change.
          if (entry) {
#pragma omp atomic update
            *entry += add;
          } else {
            // coeffRef inserts a missing entry, which can move the arrays other threads are
            // writing to. Growing the pattern is therefore left to serial assembly.
            if (omp_in_parallel())
              ZABORT("Global matrix lacks entry ("
                     << row0 + a << ", " << col0 + b
                     << "); its pattern must be complete before parallel assembly");
            K.coeffRef(row0 + a, col0 + b) += add;
          }
        }
      }
    }
  }
}

void BasisCell::assembleGlobalVector(Eigen::VectorXd& F, const Eigen::VectorXd& fe) const {
  // !(|x| <= 0) also holds for NaN, which must reach the global vector.
  const bool any =
      std::any_of(fe.data(), fe.data() + fe.size(), [](double x) { return !(std::abs(x) <= 0.0); });
  // An empty or all-zero vector returns before the size checks and without taking the lock below.
  if (!any) return;
  const int n = static_cast<int>(m_connectivity.size());
  ZCHECK_S(n > 0, "Cannot assemble into a cell without bases");
  const int d = static_cast<int>(fe.size()) / n;
  ZCHECK_F(d > 0 && fe.size() == d * n,
           "Element vector of size %ld does not fit a cell of %d bases",
           static_cast<long>(fe.size()), n);
  for (std::size_t id : m_connectivity)
    ZCHECK_F((static_cast<long>(id) + 1) * d <= F.size(),
             "Node %u lies outside the global vector of size %ld", static_cast<unsigned>(id),
             static_cast<long>(F.size()));
  for (int b = 0; b < n; ++b) {
    // The lock is taken once per node and covers all its components, since other cells may add to
    // the same rows at the same time.
    Eigen::Index const row = static_cast<Eigen::Index>(m_connectivity[b]) * d;
#pragma omp critical
    {
      for (int c = 0; c < d; ++c) F(row + c) += fe(b * d + c);
    }
  }
}

void BasisCell::collectAppliedLoad(Eigen::Matrix<double, 3, 6>& summary, const Eigen::VectorXd& fe,
                                   const Eigen::Vector3d& point) const {
  // Without explicit positions the lever arms run to the stored node positions.
  collect(summary, fe, nullptr, point);
}

void BasisCell::collectReactionForce(Eigen::Matrix<double, 3, 6>& summary,
                                     const Eigen::VectorXd& fe,
                                     const std::vector<Eigen::Vector3d>& positions,
                                     const Eigen::Vector3d& point) const {
  ZCHECK_F(positions.size() == m_connectivity.size(),
           "Expected %zu reaction positions, received %zu", m_connectivity.size(),
           positions.size());
  collect(summary, fe, &positions, point);
}

// Rows stand for force components; columns 0 to 2 hold forces and 3 to 5 the parts of the moment r
// x f, so summing a column gives the total. A force (0, 0, 10) at r = (2, 0, 0) adds 10 to (2, 2)
// and -20 to (2, 4). Contributions accumulate without locking, so the caller starts from zero and
// gives each thread its own summary.
void BasisCell::collect(Eigen::Matrix<double, 3, 6>& summary, const Eigen::VectorXd& fe,
                        const std::vector<Eigen::Vector3d>* positions,
                        const Eigen::Vector3d& point) const {
  const int n = static_cast<int>(m_connectivity.size());
  ZCHECK_S(n > 0, "Cannot collect loads of a cell without bases");
  const int d = static_cast<int>(fe.size()) / n;
  // More than three components per basis are accepted, but only the first three are read as
  // forces.
  ZCHECK_F(d >= 3 && fe.size() == d * n,
           "Load vector of size %ld does not hold 3 forces per basis of %d",
           static_cast<long>(fe.size()), n);
  for (int b = 0; b < n; ++b) {
    Eigen::Vector3d const f = fe.segment<3>(b * d);
    Eigen::Vector3d const r = (positions ? (*positions)[b] : node(b).m_position) - point;
    summary(0, 0) += f.x();
    summary(1, 1) += f.y();
    summary(2, 2) += f.z();
    summary(0, 4) += r.z() * f.x();
    summary(0, 5) -= r.y() * f.x();
    summary(1, 3) -= r.z() * f.y();
    summary(1, 5) += r.x() * f.y();
    summary(2, 3) += r.y() * f.z();
    summary(2, 4) -= r.x() * f.z();
  }
}
