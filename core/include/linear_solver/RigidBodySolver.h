// The multigrid solvers of elasticity: 3x3-block aggregation multigrid with
// the rigid-body modes of the setup's node positions as near-null space (divided by
// the setup's basis factors where the basis has them), one W-cycle per Krylov
// iteration; the Krylov method iterates with the caller's double matrix.
#pragma once

#include <memory>

#include "linear_solver/AggregationAmg.h"
#include "linear_solver/KrylovMethods.h"
#include "linear_solver/LinearSolver.h"

namespace AMGCL {

/// T: precision of the hierarchy; Method: Cg or BiCgStab. The matrix is the
/// setup's scalar one (copied into the hierarchy's precision for its finest
/// level) or its symmetric block one (read in place by every level's
/// products, the finest level's included). Throws std::runtime_error "Matrix
/// size is not divisible by block size!" for a scalar matrix whose rows or
/// columns are not a multiple of 3.
template <class T, class Method>
class BlockAmgSolver : public LinearSolver {
public:
  using LinearSolver::solve;
  explicit BlockAmgSolver(const SolverSetup& setup);
  ~BlockAmgSolver() override;
  Zantic::SolutionStats solve(const double* b, double* x) override;
  void setTolerance(double relative) override { m_prm.relTol = relative; }

private:
  linear_solver::KrylovParams m_prm;
  const linear_solver::RowMajorMatrix* blockMatrix;
  const linear_solver::SymmetricBlockMatrix* m_symmetric;
  int size;
  std::unique_ptr<linear_solver::AggregationAmg<T>> m_amg;
  Method m_method;
};

/// Single-precision hierarchy, conjugate gradients.
using RigidBodySolver = BlockAmgSolver<float, linear_solver::Cg>;
/// Double-precision hierarchy, conjugate gradients.
using RigidBodyF64Solver = BlockAmgSolver<double, linear_solver::Cg>;
/// Single-precision hierarchy, BiCGStab preconditioned from the right.
using BucklingSolver = BlockAmgSolver<float, linear_solver::BiCgStab>;

extern template class BlockAmgSolver<float, linear_solver::Cg>;
extern template class BlockAmgSolver<double, linear_solver::Cg>;
extern template class BlockAmgSolver<float, linear_solver::BiCgStab>;

} // namespace AMGCL
