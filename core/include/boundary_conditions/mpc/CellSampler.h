// CellSampler: the reaction force of the restraints, split by restraint
// boundary. Each cell's reaction (the "reaction_force" field data of a
// solution grid) goes to the boundaries whose surfaces cross the cell; a cell
// crossed by several boundaries gives each the share of its reaction that
// the boundary's surface area in the cell has of their total.
//
//   Zantic::CellSampler sampler;
//   for (const auto& condition : restraints) sampler.addBoundary(condition);
//   const auto sums = sampler.sumForces(solutionGrid, basisGrid);
//   // sampler.names: the boundaries in the order of their first contribution
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

class BasisGrid;
class PolyMesh;
class vtkUnstructuredGrid;

namespace Zantic {
class AbstractBoundaryConditionDescriptor;

struct CellSampler {
  /// Boundary name to its surface (owned by the boundary-condition descriptor).
  std::map<std::string, const PolyMesh*> boundaries;
  /// Boundary name to its summed reaction force.
  std::map<std::string, std::vector<double>> sums;
  /// Boundary names in the order in which they first received a reaction.
  std::vector<std::string> names;

  /// Registers the condition's boundary under its model's instance_id, or
  /// "boundary-N" (N the number registered so far) when that is empty; builds
  /// the surface's bounding-volume hierarchy when missing. A name already
  /// registered is an error (Zantic::FatalError): two boundaries under one
  /// name would merge their reactions.
  void addBoundary(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition);

  /// Adds the per-cell reactions of grid's "reaction_force" field data to the
  /// boundaries crossing each cell and returns a copy of the sums. The sums
  /// are kept: a second call adds the reactions again.
  std::map<std::string, std::vector<double>> sumForces(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                                                       const BasisGrid& basisGrid);
};

} // namespace Zantic
