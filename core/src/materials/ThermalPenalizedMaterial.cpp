// Penalised thermal conductivity.
#include "materials/ThermalPenalizedMaterial.h"

#include <cmath>

// Derives density and conductivity from a design density x, taking conductivity from the nominal
// value on each call. updateParameters changes a copy, so the source material keeps its own state.
ThermalPenalizedMaterial::ThermalPenalizedMaterial(
    const Zantic::ThermalPenalizedMaterialDescriptor& d)
    : ThermalMaterial(d), m_penalized_conductivity(m_conductivity), m_penalty(d.penalty) {
  setDensity(1.0);
}

void ThermalPenalizedMaterial::setDensity(double x) {
  m_density *= x;
  // With nominal conductivity 10 and penalty 3, x = 0.5 gives 0.125 * 10 = 1.25.
  m_penalized_conductivity = std::pow(x, m_penalty) * m_conductivity;
}

std::shared_ptr<Material>
ThermalPenalizedMaterial::updateParameters(const Eigen::MatrixXd& p) const {
  checkParameterShape(p);
  auto result = std::make_shared<ThermalPenalizedMaterial>(*this);
  result->setDensity(p(0, 0));
  return result;
}
