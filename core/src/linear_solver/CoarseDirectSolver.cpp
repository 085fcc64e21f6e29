// Coarsest-level solves: Eigen's simplicial LDL^T with AMD ordering.
#include "linear_solver/CoarseDirectSolver.h"

#include <Eigen/SparseCholesky>

namespace linear_solver {

// Factorises the coarsest matrix once, in the constructor, and keeps the factors behind a pointer,
// so that each solve costs only the substitutions.
struct CoarseDirectSolver::Impl {
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt;
};

CoarseDirectSolver::CoarseDirectSolver(const Eigen::SparseMatrix<double>& a)
    : m_impl(std::make_unique<Impl>()), m_rows(static_cast<std::size_t>(a.rows())) {
  if (m_rows) m_impl->ldlt.compute(a);
}

CoarseDirectSolver::~CoarseDirectSolver() = default;

void CoarseDirectSolver::solve(const std::vector<double>& b, std::vector<double>& x) const {
  // With no rows nothing was factorised, so x keeps whatever the caller had in it.
  if (!m_rows) return;
  Eigen::Map<Eigen::VectorXd const> bm(b.data(), static_cast<Eigen::Index>(m_rows));
  Eigen::VectorXd const sol = m_impl->ldlt.solve(bm);
  x.assign(sol.data(), sol.data() + m_rows);
}

} // namespace linear_solver
