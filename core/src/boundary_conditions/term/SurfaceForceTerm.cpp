// Choosing the force query of a structural surface load.
#include "boundary_conditions/term/SurfaceForceTerm.h"

#include "boundary_conditions/query/ForceQueries.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"

namespace Zantic::term {

namespace {

// Maps a structural surface condition to the query that evaluates its force. The condition's type
// tag picks both the descriptor cast and the query class, so the two must agree in each case; the
// cast itself checks nothing. Null comes back for a missing condition and for types that are not
// surface forces.
template <typename Descriptor>
const Descriptor& as(const AbstractBoundaryConditionDescriptor& condition) {
  return static_cast<const Descriptor&>(condition);
}

// Call it only for loads whose query needs the surface mesh; a condition without a boundary fails
// the check here.
const PolyMesh& boundaryOf(const AbstractBoundaryConditionDescriptor& condition) {
  ZCHECK_S(condition.boundary != nullptr, "Boundary condition without a boundary mesh");
  return condition.boundary->model();
}

} // namespace

std::unique_ptr<bcquery::BCQuery<Eigen::Vector3d>> SurfaceForceTerm::bcQueryFromDescriptor(
    const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) const {
  if (!condition) return nullptr;
  const AbstractBoundaryConditionDescriptor& c = *condition;
  switch (c.type()) {
  case BoundaryConditionType::VectorForce:
    return std::make_unique<bcquery::VectorForce>(as<VectorForceDescriptor>(c), boundaryOf(c));
  // Pressure and hydrostatic loads are built from the descriptor alone, so a missing boundary mesh
  // is not noticed at this point.
  case BoundaryConditionType::PressureForce:
    return std::make_unique<bcquery::PressureForce>(as<PressureForceDescriptor>(c));
  case BoundaryConditionType::HydrostaticForce:
    return std::make_unique<bcquery::HydrostaticForce>(as<HydrostaticForceDescriptor>(c));
  case BoundaryConditionType::TorqueForce:
    return std::make_unique<bcquery::TorqueForce>(as<TorqueForceDescriptor>(c), boundaryOf(c));
  case BoundaryConditionType::BearingForce:
    return std::make_unique<bcquery::BearingForce>(as<BearingForceDescriptor>(c), boundaryOf(c));
  default: return nullptr;
  }
}

} // namespace Zantic::term
