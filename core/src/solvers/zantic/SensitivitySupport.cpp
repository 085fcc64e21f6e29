// The adjoint solve and the full-density stiffness of a penalised voxel design.
#include "solvers/zantic/SensitivitySupport.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/PenalizedMaterial.h"
#include "materials/StructuralMaterial.h"
#include "utils/ProgressBar.h"

namespace Zantic::sensitivity {

// Gives the sensitivity code its adjoint vector, the design's constant stiffness and the nodal
// displacement gradients. The adjoint solve runs on a solver the caller passes in and overwrites
// lambda. Both stiffness functions rebuild a material from the design's descriptor and cast it to
// the kind they need: the voxel one answers with an empty optional when the design does not fit,
// the stress one aborts. The functions share no state, so they can be called in any order.
void solveAdjoint(LinearSolver& solver, const Eigen::VectorXd& r, double tolerance,
                  Eigen::VectorXd& lambda, SolutionStats* stats) {
  Timer timer("Solve for Adjoint");
  // Sized to r and zeroed, so nothing the caller left in lambda reaches the solve.
  lambda = Eigen::VectorXd::Zero(r.size());
  const SolutionStats solved = solver.solve(r, lambda);
  ZLOG(logging::Info) << solved;
  // With a tolerance of 1e-6, an error of 1e-5 still passes and 2e-5 warns.
  if (!converged(solved, tolerance)) {
    ZLOG(logging::Warning) << "Adjoint solve did not converge: " << solved << " (tolerance "
                           << tolerance << "); the sensitivities use the solution it returned";
  }
  // Filled in after a missed tolerance too, so the caller can judge the result itself.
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

Elasticity stressDesignStiffness(const MaterialDomain& design) {
  // A voxel design is per-point by nature (its densities); its stress
  // measure uses the full-density material, as the penalised one at 1.
  if (design.model().type() != GeometryType::Voxel) {
    // One matrix is returned for the whole design, so the stiffness may vary neither with position
    // nor with orientation.
    ZCHECK(!design.isSpatiallyVariable());
    ZCHECK(!design.isOrientationDependent());
  }
  const std::shared_ptr<Material> material = Material::fromDescriptor(design.materialDescriptor());
  const auto* structural = dynamic_cast<const StructuralMaterial*>(material.get());
  if (structural == nullptr)
    ZABORT("The maximum-stress sensitivity needs a structural design material, found "
           << material->kindName());
  return structural->stiffness();
}

Eigen::Matrix<double, 9, Eigen::Dynamic>
nodalDisplacementGradients(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                           std::size_t node_count) {
  // Nine rows and no columns yet; returned like this when the test below fails, so callers can
  // check cols().
  Eigen::Matrix<double, 9, Eigen::Dynamic> nodal;
  vtkDataArray* derivatives =
      grids.empty() ? nullptr : grids.front()->GetPointData()->GetArray("displacement_derivatives");
  // GetTuple writes one double per component, so nine components are required to fill a column
  // exactly, and the tuple count must match the columns allocated.
  if (derivatives != nullptr && derivatives->GetNumberOfComponents() == 9 &&
      derivatives->GetNumberOfTuples() == vtkIdType(node_count)) {
    nodal.resize(9, Eigen::Index(node_count));
    // Eigen stores columns contiguously, so each tuple lands directly in its node's column.
    for (vtkIdType i = 0; i < derivatives->GetNumberOfTuples(); ++i)
      derivatives->GetTuple(i, nodal.col(Eigen::Index(i)).data());
  }
  return nodal;
}

} // namespace Zantic::sensitivity
