// The structural surface loads as boundary-condition queries: each turns a
// surface rule on its boundary into the traction (force per unit area) at
// every point. Whole-boundary totals (area, polar moment, scaled area) are
// fixed at construction so that a cell sees only its own piece.
#pragma once

#include <memory>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "boundary_conditions/query/BCQuery.h"

class PolyMesh;

namespace Zantic {
class VectorForceDescriptor;
class PressureForceDescriptor;
class HydrostaticForceDescriptor;
class TorqueForceDescriptor;
class BearingForceDescriptor;
} // namespace Zantic

namespace Zantic::bcquery {

using ForceQuery = BCQuery<Eigen::Vector3d>;
using ForceCoef = integrators::Coef<Eigen::Vector3d>;

/// A total force spread evenly over the boundary's area.
class VectorForce : public ForceQuery {
public:
  /// Fatal for a boundary of zero area.
  VectorForce(const VectorForceDescriptor& descriptor, const PolyMesh& boundary);
  std::unique_ptr<ForceCoef> surfaceCoef(const SurfaceQuadratureRule& rule) const override;
  const Eigen::Vector3d& traction() const { return m_traction; }

private:
  Eigen::Vector3d m_traction;
};

/// Pushes against the surface normal.
class PressureForce : public ForceQuery {
public:
  explicit PressureForce(const PressureForceDescriptor& descriptor);
  std::unique_ptr<ForceCoef> surfaceCoef(const SurfaceQuadratureRule& rule) const override;

private:
  double m_pressure;
};

/// Liquid pressure growing linearly with depth below z = height.
class HydrostaticForce : public ForceQuery {
public:
  explicit HydrostaticForce(const HydrostaticForceDescriptor& descriptor);
  std::unique_ptr<ForceCoef> surfaceCoef(const SurfaceQuadratureRule& rule) const override;

private:
  double m_height;
  double m_weight_density;
};

/// Tangential traction proportional to the distance from the axis, scaled so
/// that its moment about the axis over the whole boundary is the magnitude.
class TorqueForce : public ForceQuery {
public:
  /// Fatal for a boundary of zero polar moment about the axis.
  TorqueForce(const TorqueForceDescriptor& descriptor, const PolyMesh& boundary);
  std::unique_ptr<ForceCoef> surfaceCoef(const SurfaceQuadratureRule& rule) const override;

private:
  Eigen::Vector3d m_axis;
  Eigen::Vector3d m_origin;
  double m_scale;
};

/// A load along `direction` carried by the part of the boundary facing
/// against it, weighted by how squarely it faces; integrates to
/// magnitude * unit direction over the whole boundary.
class BearingForce : public ForceQuery {
public:
  /// The direction is normalised. Fatal for a zero direction and when no
  /// facet faces against it.
  BearingForce(const BearingForceDescriptor& descriptor, const PolyMesh& boundary);
  std::unique_ptr<ForceCoef> surfaceCoef(const SurfaceQuadratureRule& rule) const override;

private:
  Eigen::Vector3d m_direction;
  Eigen::Vector3d m_force_per_scaled_area;
};

} // namespace Zantic::bcquery
