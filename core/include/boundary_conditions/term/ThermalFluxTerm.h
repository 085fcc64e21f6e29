// ThermalFluxTerm: the policy that picks the prescribed heat fluxes out of a
// scenario's boundary conditions for a BoundaryTerm.
#pragma once

#include <memory>

#include "boundary_conditions/query/BCQuery.h"

namespace Zantic {
class AbstractBoundaryConditionDescriptor;
}

namespace Zantic::term {

class ThermalFluxTerm {
public:
  /// Empty for every condition that is not a constant flux.
  std::unique_ptr<bcquery::BCQuery<double>> bcQueryFromDescriptor(
      const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) const;
};

} // namespace Zantic::term
