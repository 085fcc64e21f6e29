// ConvectionTerm: the policy that picks the convection conditions out of a
// scenario's boundary conditions for a BoundaryTerm.
#pragma once

#include <memory>

#include "boundary_conditions/query/BCQuery.h"
#include "integrators/ConvectionValues.h"

namespace Zantic {
class AbstractBoundaryConditionDescriptor;
}

namespace Zantic::term {

class ConvectionTerm {
public:
  /// Empty for every condition that is not a convection.
  std::unique_ptr<bcquery::BCQuery<integrators::ConvectionValues>> bcQueryFromDescriptor(
      const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) const;
};

} // namespace Zantic::term
