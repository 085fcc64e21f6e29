// The solver factory and the text form of solution statistics.
#include "linear_solver/LinearSolver.h"

#include <ostream>
#include <stdexcept>
#include <string>

#include "linear_solver/AMGSolver.h"
#include "linear_solver/BaseSolver.h"
#include "linear_solver/PardisoSolvers.h"
#include "linear_solver/RigidBodySolver.h"
#include "linear_solver/SparseLUSolver.h"

namespace Zantic {

std::ostream& operator<<(std::ostream& os, const SolutionStats& s) {
  return os << "Error: " << s.error << ", Iterations: " << s.iters;
}

} // namespace Zantic

// Lists the types that can be built from setup.blockMatrix alone, which factory lets through
// without compressed rows. A type added here needs a constructor that copes with a null
// setup.matrix.
bool LinearSolver::readsNodeBlocks(Zantic::SolverType type) {
  using Zantic::SolverType;
  return type == SolverType::AMGCL_amg_rigid_body || type == SolverType::AMGCL_amg_rigid_body_f64 ||
         type == SolverType::AMGCL_amg_bicgstab;
}

// Never returns null: a missing matrix or an unknown type throws std::invalid_argument, and what a
// constructor throws passes through to the caller.
std::unique_ptr<LinearSolver> LinearSolver::factory(const SolverSetup& setup) {
  using Zantic::SolverType;
  const SolverSettings s = solverSettings(setup);
  // Has to come before the switch, because constructors such as those of the Pardiso solvers
  // dereference setup.matrix unchecked. With neither matrix set, the block types are refused here
  // too.
  if (!setup.matrix && !(setup.blockMatrix && readsNodeBlocks(s.type)))
    throw std::invalid_argument("Linear solver type " +
                                std::to_string(static_cast<unsigned>(s.type)) +
                                " needs the matrix in compressed rows");
  switch (s.type) {
  case SolverType::AMGCL_cg: return std::make_unique<AMGCL::CgSolver>(setup);
  case SolverType::AMGCL_ilu0_cg: return std::make_unique<AMGCL::Ilu0CgSolver>(setup);
  case SolverType::AMGCL_damped_jacobi_cg: {
    // Starts from the defaults for this setup, so that only the damping differs from them.
    AMGCL::DampedJacobiCgSolver::Params prm = AMGCL::DampedJacobiCgSolver::defaults(setup);
    prm.damping = 0.72;
    return std::make_unique<AMGCL::DampedJacobiCgSolver>(prm, setup);
  }
  case SolverType::AMGCL_amg: return std::make_unique<AMGCL::AMGSolver>(setup);
  case SolverType::AMGCL_amg_rigid_body: return std::make_unique<AMGCL::RigidBodySolver>(setup);
  case SolverType::AMGCL_amg_rigid_body_f64:
    return std::make_unique<AMGCL::RigidBodyF64Solver>(setup);
  case SolverType::AMGCL_amg_bicgstab: return std::make_unique<AMGCL::BucklingSolver>(setup);
  case SolverType::Eigen_SparseLU: return std::make_unique<SparseLUSolver>(setup);
  case SolverType::MKL_PardisoLDLT: return std::make_unique<PardisoLDLTSolver>(setup);
  case SolverType::MKL_PardisoLLT: return std::make_unique<PardisoLLTSolver>(setup);
  case SolverType::MKL_PardisoLU: return std::make_unique<PardisoLUSolver>(setup);
  case SolverType::AMGCL_ilu0_lgmres: return std::make_unique<AMGCL::Ilu0LgmresSolver>(setup);
  }
  // Reached when the type matches no case, since the switch has no default label; a new enumerator
  // without a case ends here at run time.
  throw std::invalid_argument("Unknown linear solver type " +
                              std::to_string(static_cast<unsigned>(s.type)));
}
