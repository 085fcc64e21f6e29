// Choosing the query of a convection condition.
#include "boundary_conditions/term/ConvectionTerm.h"

#include "boundary_conditions/query/ThermalQueries.h"
#include "interface/BoundaryConditionDescriptors.h"

namespace Zantic::term {

std::unique_ptr<bcquery::BCQuery<integrators::ConvectionValues>>
ConvectionTerm::bcQueryFromDescriptor(std::shared_ptr<AbstractBoundaryConditionDescriptor> const& condition) const {
  if (!condition || condition->type() != BoundaryConditionType::Convection) return nullptr;
  return std::make_unique<bcquery::Convection>(static_cast<ConvectionDescriptor const&>(*condition));
}

} // namespace Zantic::term
