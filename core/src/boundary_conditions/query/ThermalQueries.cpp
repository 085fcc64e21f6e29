// Coefficients of the thermal surface conditions.
#include "boundary_conditions/query/ThermalQueries.h"

#include "interface/BoundaryConditionDescriptors.h"

namespace Zantic::bcquery {

// Takes the film coefficient and environment temperature, or the flux magnitude, from a descriptor
// and offers them as surface coefficients for integration.
Convection::Convection(const ConvectionDescriptor& descriptor)
    : m_values{descriptor.coefficient, descriptor.environment_temperature} {}

// The rule is ignored because the same pair of values holds at every point, so one constant
// coefficient fits a rule of any size.
std::unique_ptr<integrators::Coef<integrators::ConvectionValues>>
Convection::surfaceCoef(const SurfaceQuadratureRule&) const {
  return std::make_unique<integrators::ConstantCoef<integrators::ConvectionValues>>(m_values);
}

ThermalFlux::ThermalFlux(const ConstantFluxDescriptor& descriptor) : m_flux(descriptor.magnitude) {}

std::unique_ptr<integrators::Coef<double>>
ThermalFlux::surfaceCoef(const SurfaceQuadratureRule&) const {
  return std::make_unique<integrators::ConstantCoef<double>>(m_flux);
}

} // namespace Zantic::bcquery
