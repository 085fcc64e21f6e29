// Anisotropic material from a stored stiffness.
#include "materials/AnisotropicMaterial.h"

#include <stdexcept>

namespace {

// Refuses a stiffness with NaN or infinite entries before the base class receives it. Both
// constructors pass their matrix through this check in the initialiser list, so a bad one throws
// std::invalid_argument and no material comes into being.
Eigen::Matrix<double, 6, 6> checkedStiffness(const Eigen::Matrix<double, 6, 6>& c) {
  if (!c.allFinite())
    throw std::invalid_argument("Anisotropic material: the stiffness has entries that are not "
                                "finite numbers");
  return c;
}

} // namespace

AnisotropicMaterial::AnisotropicMaterial(const Zantic::AnisotropicMaterialDescriptor& d)
    : StructuralMaterial(d.density,
                         checkedStiffness(Eigen::Map<const StiffnessMatrix>(d.stiffness.data()))) {}

AnisotropicMaterial::AnisotropicMaterial(const StiffnessMatrix& stiffness, double density)
    : StructuralMaterial(density, checkedStiffness(stiffness)) {}
