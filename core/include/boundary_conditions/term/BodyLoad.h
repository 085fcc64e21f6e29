// Body-load coefficients: the acceleration at every point of a cell's rule
// from a structural scenario's internal conditions, linear accelerations
// (body_load) and rotations about an axis (rotational_load).
//
// Directions and rotation axes are unit directions: a descriptor's direction
// is normalised, so only its magnitude scales the load, and a zero direction
// or axis is an error.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "coef/Coef.h"

class QuadratureRule;

namespace Zantic {
class AbstractInternalConditionDescriptor;
}

namespace Zantic::term {

using InternalConditions = std::vector<std::shared_ptr<AbstractInternalConditionDescriptor>>;

/// Throws std::invalid_argument for what bodyLoadCoef refuses: the first
/// constant_heat or acceleration_field condition in list order, else the
/// first body load or rotation with a zero direction or axis. Scenarios call
/// it once before their loop over cells.
void checkBodyLoads(const InternalConditions& conditions);

/// Acceleration per point: a constant when only linear accelerations are
/// present (zero without any), one vector per point with a rotation.
/// Throws as checkBodyLoads, before any coefficient is made.
std::unique_ptr<integrators::Coef<Eigen::Vector3d>>
bodyLoadCoef(const QuadratureRule& rule, const InternalConditions& conditions);

} // namespace Zantic::term
