// Penalised isotropic stiffness.
#include "materials/PenalizedMaterial.h"

#include <cmath>

// Scales the isotropic stiffness by a power of the design density, always starting from the
// unscaled base matrix; updateParameters does this on a copy.
PenalizedMaterial::PenalizedMaterial(const Zantic::PenalizedMaterialDescriptor& d)
    : IsotropicMaterial(d), m_penalized_stiffness(m_stiffness), m_penalty(d.penalty) {
  setDensity(1.0);
}

void PenalizedMaterial::setDensity(double x) {
  m_density *= x;
  // With a penalty of 3, x = 0.5 gives 0.125 times m_stiffness.
  m_penalized_stiffness = std::pow(x, m_penalty) * m_stiffness;
}

std::shared_ptr<Material> PenalizedMaterial::updateParameters(const Eigen::MatrixXd& p) const {
  checkParameterShape(p);
  auto result = std::make_shared<PenalizedMaterial>(*this);
  result->setDensity(p(0, 0));
  return result;
}
