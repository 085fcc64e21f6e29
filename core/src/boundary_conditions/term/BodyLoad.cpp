// Accelerations of linear body loads and rotations at a rule's points.
#include "boundary_conditions/term/BodyLoad.h"

#include <sstream>
#include <stdexcept>

#include <Eigen/Geometry>

#include "geometry/QuadratureRule.h"
#include "interface/InternalConditionDescriptors.h"

namespace Zantic::term {

namespace {

// Sums the body loads and rotations of a domain into one acceleration coefficient for a quadrature
// rule. bodyLoadCoef first has checkBodyLoads reject unusable conditions, then adds up the linear
// loads as a single constant vector. As soon as it meets a rotation it hands the whole list to
// bodyLoadCoefLookup, which stores one vector per quadrature point, since a rotation's
// acceleration depends on position. Both routes normalize directions, so the check for zero
// vectors has to come first.
Eigen::Vector3d toVector(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

[[noreturn]] void zeroDirection(std::size_t index, const char* kind, const char* what) {
  std::ostringstream os;
  os << "Internal condition " << index << " (" << kind << ") has a zero " << what << ".";
  throw std::invalid_argument(os.str());
}

// The linear acceleration magnitude * unit direction.
Eigen::Vector3d linearAcceleration(const BodyLoadDescriptor& load) {
  // Only the direction's orientation counts, not its length: magnitude 10 along (0, 0, -2) gives
  // (0, 0, -10).
  return load.magnitude * toVector(load.direction).normalized();
}

// The per-point variant, taken whenever a rotation is present.
std::unique_ptr<integrators::Coef<Eigen::Vector3d>>
bodyLoadCoefLookup(const QuadratureRule& rule, const InternalConditions& conditions) {
  const std::vector<QuadraturePoint>& points = rule.points();
  // Entry i belongs to points[i] and starts at zero, so several rotations and linear loads add up
  // in any order.
  std::vector<Eigen::Vector3d> b(points.size(), Eigen::Vector3d::Zero());
  for (const auto& condition : conditions) {
    switch (condition->type()) {
    case InternalConditionType::RotationalLoad: {
      const auto& rotation = static_cast<const RotationalLoadDescriptor&>(*condition);
      Eigen::Vector3d const a = toVector(rotation.axis).normalized();
      Eigen::Vector3d const o = toVector(rotation.origin);
      const double w2 = rotation.angular_velocity * rotation.angular_velocity;
      const double alpha = rotation.angular_acceleration;
      for (std::size_t i = 0; i < points.size(); ++i) {
        Eigen::Vector3d const d = points[i].position - o;
        // r: from the axis to the point; a x r is tangential with |a x r| = |r|.
        Eigen::Vector3d const r = d - d.dot(a) * a;
        // With axis z through the origin, a point at (2, 0, 5) has r = (2, 0, 0) and a x r = (0,
        // 2, 0); angular velocity 3 and acceleration 4 then add (18, 8, 0).
        b[i] += w2 * r + alpha * a.cross(r);
      }
      break;
    }
    case InternalConditionType::BodyLoad: {
      Eigen::Vector3d const g =
          linearAcceleration(static_cast<const BodyLoadDescriptor&>(*condition));
      for (Eigen::Vector3d& v : b) v += g;
      break;
    }
    default: break;
    }
  }
  return std::make_unique<integrators::LookupCoef<Eigen::Vector3d>>(std::move(b));
}

} // namespace

void checkBodyLoads(const InternalConditions& conditions) {
  for (const auto& condition : conditions) {
    switch (condition->type()) {
    case InternalConditionType::ConstantHeat:
      throw std::invalid_argument("Constant Heat not support by Structural Scenarios");
    case InternalConditionType::AccelerationField:
      throw std::invalid_argument("Acceleration field is supported in rOro-based scenarios only.");
    default: break;
    }
  }
  // A second pass, so an unsupported type anywhere in the list is reported ahead of a zero vector.
  // The index k goes into the message to point at the offending condition.
  for (std::size_t k = 0; k < conditions.size(); ++k) {
    const AbstractInternalConditionDescriptor& condition = *conditions[k];
    if (condition.type() == InternalConditionType::BodyLoad) {
      if (toVector(static_cast<const BodyLoadDescriptor&>(condition).direction).squaredNorm() ==
          0.0)
        zeroDirection(k, "body_load", "direction");
    } else if (condition.type() == InternalConditionType::RotationalLoad) {
      if (toVector(static_cast<const RotationalLoadDescriptor&>(condition).axis).squaredNorm() ==
          0.0)
        zeroDirection(k, "rotational_load", "axis");
    }
  }
}

std::unique_ptr<integrators::Coef<Eigen::Vector3d>>
bodyLoadCoef(const QuadratureRule& rule, const InternalConditions& conditions) {
  checkBodyLoads(conditions);
  Eigen::Vector3d a = Eigen::Vector3d::Zero();
  // The sum gathered so far is dropped when a rotation turns up, because the lookup route starts
  // again over all conditions. An empty list ends as a constant zero acceleration.
  for (const auto& condition : conditions) {
    if (condition->type() == InternalConditionType::RotationalLoad)
      return bodyLoadCoefLookup(rule, conditions);
    if (condition->type() == InternalConditionType::BodyLoad)
      a += linearAcceleration(static_cast<const BodyLoadDescriptor&>(*condition));
  }
  return std::make_unique<integrators::ConstantCoef<Eigen::Vector3d>>(a);
}

} // namespace Zantic::term
