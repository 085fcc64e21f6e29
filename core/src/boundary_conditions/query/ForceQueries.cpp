// Tractions of the structural surface loads.
#include "boundary_conditions/query/ForceQueries.h"

#include <array>
#include <cmath>
#include <vector>

#include "geometry/PolyMesh.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "utils/DimensionalValue.h"

namespace Zantic::bcquery {

namespace {

// Converts structural surface loads into traction vectors at the points of a surface quadrature
// rule. Loads given as a total (vector, torque, bearing) are divided in their constructors by a
// measure of the whole boundary: its area, its polar moment or its projected area. Pressure and
// hydrostatic loads are already per area and need no boundary. Each load then builds a coefficient
// for a given rule; apart from the constant vector force these are tables indexed by quadrature
// point, so they fit only the rule they were built from.
Eigen::Vector3d toVector(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

// A zero vector has no direction and stays zero.
Eigen::Vector3d normalisedOrZero(Eigen::Vector3d v) {
  const double n2 = v.dot(v);
  if (n2 > 0.0) v /= std::sqrt(n2);
  return v;
}

// From the axis through `origin` with unit direction `axis` to p.
Eigen::Vector3d perpendicular(const Eigen::Vector3d& p, const Eigen::Vector3d& origin,
                              const Eigen::Vector3d& axis) {
  // Removing the axial part leaves the lever arm, which is correct only for an axis of unit
  // length.
  Eigen::Vector3d const d = p - origin;
  return d - d.dot(axis) * axis;
}

using Values = std::vector<Eigen::Vector3d>;

std::unique_ptr<ForceCoef> lookup(Values values) {
  return std::make_unique<integrators::LookupCoef<Eigen::Vector3d>>(std::move(values));
}

// The total force would be divided by nothing: refused, naming the load.
double loadedArea(const PolyMesh& boundary, const char* kind) {
  double area = 0.0;
  for (std::size_t f = 0; f < boundary.facetCount(); ++f) area += boundary.facetArea(f);
  if (!(area > 0.0)) ZABORT(kind << " boundary has zero area");
  return area;
}

} // namespace

// A total of 100 over an area of 4 becomes a uniform traction of 25 along the direction.
VectorForce::VectorForce(const VectorForceDescriptor& descriptor, const PolyMesh& boundary)
    : m_traction(descriptor.magnitude * normalisedOrZero(toVector(descriptor.direction)) /
                 loadedArea(boundary, "vector_force")) {}

std::unique_ptr<ForceCoef> VectorForce::surfaceCoef(const SurfaceQuadratureRule&) const {
  return std::make_unique<integrators::ConstantCoef<Eigen::Vector3d>>(m_traction);
}

PressureForce::PressureForce(const PressureForceDescriptor& descriptor)
    : m_pressure(descriptor.magnitude) {}

std::unique_ptr<ForceCoef> PressureForce::surfaceCoef(const SurfaceQuadratureRule& rule) const {
  Values values(rule.size());
  // A positive pressure pushes against the surface normal, hence the minus sign.
  for (std::size_t i = 0; i < rule.size(); ++i) values[i] = -m_pressure * rule.normal(i);
  return lookup(std::move(values));
}

HydrostaticForce::HydrostaticForce(const HydrostaticForceDescriptor& descriptor)
    : m_height(descriptor.height),
      m_weight_density(descriptor.density * DimensionalValue::EarthG(descriptor.getUnits())) {}

std::unique_ptr<ForceCoef> HydrostaticForce::surfaceCoef(const SurfaceQuadratureRule& rule) const {
  Values values(rule.size());
  for (std::size_t i = 0; i < rule.size(); ++i) {
    // Pressure grows with depth below the fluid height along z: with height 10, a point at z = 4
    // carries 6 times the weight density. Points above the surface come out negative and get no
    // traction instead of suction.
    const double p = (m_height - rule.point(i).position.z()) * m_weight_density;
    values[i] = p < 0.0 ? Eigen::Vector3d::Zero().eval() : (-p * rule.normal(i)).eval();
  }
  return lookup(std::move(values));
}

// The traction is m_scale times axis cross arm, whose moment about the axis is m_scale times the
// squared arm. Dividing the torque by the integral of the squared arm therefore makes the total
// moment equal the requested magnitude. The integrand is quadratic on a flat facet, within reach
// of order 3.
TorqueForce::TorqueForce(const TorqueForceDescriptor& descriptor, const PolyMesh& boundary)
    : m_axis(normalisedOrZero(toVector(descriptor.axis))), m_origin(toVector(descriptor.origin)) {
  double polar_moment = 0.0;
  for (const auto& q : boundary.quadrature(3, false))
    polar_moment += q.weight * perpendicular(q.position, m_origin, m_axis).squaredNorm();
  if (!(polar_moment > 0.0)) ZABORT("torque_force boundary has zero polar moment about its axis");
  m_scale = descriptor.magnitude / polar_moment;
}

std::unique_ptr<ForceCoef> TorqueForce::surfaceCoef(const SurfaceQuadratureRule& rule) const {
  Values values(rule.size());
  for (std::size_t i = 0; i < rule.size(); ++i)
    values[i] = m_scale * m_axis.cross(perpendicular(rule.point(i).position, m_origin, m_axis));
  return lookup(std::move(values));
}

BearingForce::BearingForce(const BearingForceDescriptor& descriptor, const PolyMesh& boundary)
    : m_direction(normalisedOrZero(toVector(descriptor.direction))) {
  // Only the magnitude scales the load, as for the vector force.
  if (m_direction.squaredNorm() == 0.0) ZABORT("bearing_force direction is zero");
  double scaled_area = 0.0;
  for (std::size_t f = 0; f < boundary.facetCount(); ++f) {
    const double facing = boundary.facet(f).normal.dot(m_direction);
    // Only facets whose normal points against the load direction bear it, so this sum is zero or
    // negative.
    if (facing < 0.0) scaled_area += boundary.facetArea(f) * facing;
  }
  ZCHECK_F(scaled_area != 0.0, "Zero Scaled Area");
  // The negative sum cancels the negative facing factor applied per point. For one facet of area 2
  // facing the load squarely, the sum is -2; a magnitude of 10 gives -5 here, a traction of 5
  // along the direction, and 10 in total.
  m_force_per_scaled_area = descriptor.magnitude * m_direction / scaled_area;
}

std::unique_ptr<ForceCoef> BearingForce::surfaceCoef(const SurfaceQuadratureRule& rule) const {
  Values values(rule.size());
  for (std::size_t i = 0; i < rule.size(); ++i) {
    const double facing = rule.normal(i).dot(m_direction);
    values[i] =
        facing < 0.0 ? (facing * m_force_per_scaled_area).eval() : Eigen::Vector3d::Zero().eval();
  }
  return lookup(std::move(values));
}

} // namespace Zantic::bcquery
