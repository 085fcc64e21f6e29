// Conversion of a flexible remote load (a force and a moment applied at a
// distant point and carried by a deformable surface) into one vector load
// per facet of its refined surface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "interface/BoundaryConditionDescriptors.h"

namespace Zantic {

/// The facet loads have exactly the remote load's resultant force and its
/// moment about the surface's area-weighted centroid, and among all such
/// loads the most even traction (least area-weighted squared traction).
/// They keep the remote load's unit system and load cases. `load` must be a
/// FlexibleRemoteLoadDescriptor and is left unchanged. A surface without
/// facets, a facet of zero area, or facet centroids on one line (which cannot
/// carry a moment about that line) is a fatal error naming `name`.
std::vector<VectorForceDescriptor>
convertRemoteLoadToVectorLoads(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& load,
                               const std::string& name = "flexible_remote_load");

namespace remote_load {

/// The forces f_i minimising sum |f_i|^2 / a_i subject to sum f_i = force and
/// sum arms_i x f_i = moment. They have the form f_i = a_i (u + w x arms_i),
/// so only a 6x6 system is solved, whatever the facet count. Empty when the
/// constraints are dependent: fewer than two facets, or all arm tips on one
/// straight line.
std::optional<std::vector<Eigen::Vector3d>> facetForces(const std::vector<Eigen::Vector3d>& arms,
                                                        const std::vector<double>& areas,
                                                        const Eigen::Vector3d& force,
                                                        const Eigen::Vector3d& moment);

} // namespace remote_load
} // namespace Zantic
