// Coefficients of the thermal surface conditions.
#include "boundary_conditions/query/ThermalQueries.h"

#include "interface/BoundaryConditionDescriptors.h"

namespace Zantic::bcquery {

Convection::Convection(ConvectionDescriptor const& descriptor)
    : m_values{descriptor.coefficient, descriptor.environment_temperature} {}

std::unique_ptr<integrators::Coef<integrators::ConvectionValues>>
Convection::surfaceCoef(SurfaceQuadratureRule const&) const {
  return std::make_unique<integrators::ConstantCoef<integrators::ConvectionValues>>(m_values);
}

ThermalFlux::ThermalFlux(ConstantFluxDescriptor const& descriptor) : m_flux(descriptor.magnitude) {}

std::unique_ptr<integrators::Coef<double>> ThermalFlux::surfaceCoef(SurfaceQuadratureRule const&) const {
  return std::make_unique<integrators::ConstantCoef<double>>(m_flux);
}

} // namespace Zantic::bcquery
