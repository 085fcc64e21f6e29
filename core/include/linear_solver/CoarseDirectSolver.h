// Sparse LDL^T factorisation of the coarsest multigrid level.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/SparseCore>

namespace linear_solver {

class CoarseDirectSolver {
public:
  explicit CoarseDirectSolver(const Eigen::SparseMatrix<double>& a);
  ~CoarseDirectSolver();
  /// x = A^-1 b (in place allowed).
  void solve(const std::vector<double>& b, std::vector<double>& x) const;
  std::size_t rows() const { return m_rows; }

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::size_t m_rows;
};

} // namespace linear_solver
