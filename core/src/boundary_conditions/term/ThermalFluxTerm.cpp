// Choosing the query of a prescribed heat flux.
#include "boundary_conditions/term/ThermalFluxTerm.h"

#include "boundary_conditions/query/ThermalQueries.h"
#include "interface/BoundaryConditionDescriptors.h"

namespace Zantic::term {

// Builds the query of a prescribed heat flux, returning null for an absent condition or another
// type, so that the unchecked cast only ever sees a ConstantFluxDescriptor.
std::unique_ptr<bcquery::BCQuery<double>> ThermalFluxTerm::bcQueryFromDescriptor(
    const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) const {
  if (!condition || condition->type() != BoundaryConditionType::ConstantFlux) return nullptr;
  return std::make_unique<bcquery::ThermalFlux>(
      static_cast<const ConstantFluxDescriptor&>(*condition));
}

} // namespace Zantic::term
