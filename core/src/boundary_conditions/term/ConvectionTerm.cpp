// Choosing the query of a convection condition.
#include "boundary_conditions/term/ConvectionTerm.h"

#include "boundary_conditions/query/ThermalQueries.h"
#include "interface/BoundaryConditionDescriptors.h"

namespace Zantic::term {

// Builds the convection query for a surface condition and answers null for a missing condition or
// one of another type, a test that must precede the unchecked cast to ConvectionDescriptor.
std::unique_ptr<bcquery::BCQuery<integrators::ConvectionValues>>
ConvectionTerm::bcQueryFromDescriptor(
    const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) const {
  if (!condition || condition->type() != BoundaryConditionType::Convection) return nullptr;
  return std::make_unique<bcquery::Convection>(
      static_cast<const ConvectionDescriptor&>(*condition));
}

} // namespace Zantic::term
