// The adjoint solve and the full-density stiffness of a penalised voxel design.
#include "solvers/zantic/SensitivitySupport.h"

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/PenalizedMaterial.h"
#include "utils/ProgressBar.h"

namespace Zantic::sensitivity {

void solveAdjoint(LinearSolver& solver, const Eigen::VectorXd& r, double tolerance,
                  Eigen::VectorXd& lambda, SolutionStats* stats) {
  Timer timer("Solve for Adjoint");
  lambda = Eigen::VectorXd::Zero(r.size());
  const SolutionStats solved = solver.solve(r, lambda);
  ZLOG(logging::Info) << solved;
  if (!converged(solved, tolerance)) {
    ZLOG(logging::Warning) << "Adjoint solve did not converge: " << solved << " (tolerance "
                           << tolerance << "); the sensitivities use the solution it returned";
  }
  if (stats != nullptr) *stats = solved;
  ZLOG(logging::Info) << timer;
}

std::optional<Zantic::integrators::RefConstantCoef<const Elasticity&>>
voxelDesignStiffness(const MaterialDomain& design) {
  if (design.model().type() != GeometryType::Voxel) return std::nullopt;
  const std::shared_ptr<Material> material = Material::fromDescriptor(design.materialDescriptor());
  // A fresh penalised material is at density 1: its stiffness is E0.
  const auto* penalized = dynamic_cast<const PenalizedMaterial*>(material.get());
  if (penalized == nullptr) return std::nullopt;
  return Zantic::integrators::RefConstantCoef<const Elasticity&>(penalized->stiffness());
}

} // namespace Zantic::sensitivity
