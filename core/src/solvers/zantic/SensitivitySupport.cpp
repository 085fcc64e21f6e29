// The full-density stiffness of a penalised voxel design.
#include "solvers/zantic/SensitivitySupport.h"

#include "interface/Models.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/PenalizedMaterial.h"

namespace Zantic::sensitivity {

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
