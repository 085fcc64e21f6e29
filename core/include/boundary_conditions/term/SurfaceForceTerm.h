// SurfaceForceTerm: the policy that picks the structural surface loads
// (vector force, pressure, hydrostatic pressure, torque, bearing load) out
// of a scenario's boundary conditions for a BoundaryTerm.
#pragma once

#include <memory>

#include <Eigen/Core>

#include "boundary_conditions/query/BCQuery.h"

namespace Zantic {
class AbstractBoundaryConditionDescriptor;
}

namespace Zantic::term {

class SurfaceForceTerm {
public:
  /// Empty for every condition that is not a surface force.
  std::unique_ptr<bcquery::BCQuery<Eigen::Vector3d>> bcQueryFromDescriptor(
      const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) const;
};

} // namespace Zantic::term
