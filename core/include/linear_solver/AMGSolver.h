// AMGSolver: conjugate gradients preconditioned by one Ruge-Stueben V-cycle,
// for scalar systems such as heat conduction.
#pragma once

#include <memory>
#include <vector>

#include "linear_solver/KrylovMethods.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/RugeStubenAmg.h"

namespace AMGCL {

/// The hierarchy and the matrix CG iterates with are single precision; the
/// result is checked, and refined, against the caller's double matrix, which
/// must outlive the solver.
class AMGSolver : public LinearSolver {
public:
  using LinearSolver::solve;
  explicit AMGSolver(const SolverSetup& setup);
  Zantic::SolutionStats solve(const double* b, double* x) override;
  void setTolerance(double relative) override { m_prm.relTol = relative; }

private:
  linear_solver::KrylovParams m_prm;
  const linear_solver::RowMajorMatrix* m_matrix;
  std::unique_ptr<linear_solver::RugeStubenAmg> m_amg;
  linear_solver::Cg m_cg;
  std::vector<double> m_r, m_d;
};

} // namespace AMGCL
