// The check that no two restraints prescribe different values on the same
// piece of the part's surface: the solve would otherwise average them and
// answer a question nobody asked.
#pragma once

#include "interface/EnumTypes.h"
#include "interface/ScenarioDescriptors.h"

namespace Zantic {

/// Distance, in cells, within which two restraint surfaces count as one: the
/// cut cells cannot tell apart surfaces nearer than this, and it leaves room
/// for the chord error of two meshings of one curved face.
constexpr double kRestraintOverlapCells = 0.02;

/// Throws std::invalid_argument naming every pair of restraints (index, kind,
/// instance_id) whose surfaces overlap with area, whose load cases meet, and
/// that prescribe different values of one component there: fixed and
/// fixed-vector displacements component by component (a fixed elastic
/// restraint is zero in each), a sliding one against the normal component of
/// a fully given vector, fixed temperatures (or potentials) by value. Equal
/// values are fine. Overlap is measured by sampling each surface at half a
/// cell and asking the other's hierarchy for the distance: samples within
/// kRestraintOverlapCells of the other surface, on facets facing alike, that
/// cover more than a tenth of a cell face (or half the sampled surface) are
/// an overlap; surfaces meeting along an edge are not. Physics without
/// restraints of these kinds are left alone.
void checkRestraintConflicts(const BoundaryConditionList& conditions, PhysicsType physics,
                             double cell_size);

} // namespace Zantic
