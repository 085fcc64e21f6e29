// Per-boundary sums of the restraint reactions.
#include "boundary_conditions/mpc/CellSampler.h"

#include <algorithm>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"

namespace Zantic {

// Splits each grid cell's reaction vector among the registered boundary surfaces crossing that
// cell, by the surface area each has inside it, and totals the shares per boundary. Every boundary
// must be registered before summing, which also gives its mesh the BVH that the trimming to cell
// boxes needs. The totals live in a member that summing adds to without resetting, so a second
// call on the same object accumulates.
void CellSampler::addBoundary(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) {
  ZCHECK_S(condition != nullptr && condition->boundary != nullptr, "A restraint without a boundary surface.");
  PolyMesh& mesh = condition->boundary->mutModel();
  std::string name = condition->boundary->instance_id;
  if (name.empty()) name = "boundary-" + std::to_string(boundaries.size());
  if (boundaries.count(name) != 0)
    ZABORT("Two restraint boundaries are named \"" << name
                                                    << "\"; give each restraint boundary its own instance_id.");
  if (!mesh.hasBVH()) mesh.generateBVH();
  // Only the mesh's address is kept, so the descriptor's boundary has to outlive the sampler.
  boundaries.emplace(name, &mesh);
}

std::map<std::string, std::vector<double>> CellSampler::sumForces(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                                                                  const BasisGrid& basisGrid) {
  vtkDoubleArray* reactions =
      grid ? vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray("reaction_force")) : nullptr;
  if (reactions == nullptr) {
    ZLOG(logging::Warning) << "Boundary force not sampled because it is not present in solution.";
    return sums;
  }
  const std::size_t cells = basisGrid.cellCount();
  // The loop below reads tuple i as the reaction of cell i, so the array needs exactly one
  // three-component tuple per cell.
  ZCHECK_S(reactions->GetNumberOfComponents() == 3 && std::size_t(reactions->GetNumberOfTuples()) == cells,
           "The solution's \"reaction_force\" holds " << reactions->GetNumberOfTuples() << " tuples of "
                                                      << reactions->GetNumberOfComponents() << " for " << cells
                                                      << " cells.");
  std::vector<std::pair<const std::string*, double>> crossing;
  for (std::size_t i = 0; i < cells; ++i) {
    crossing.clear();
    double total = 0.0;
    for (const auto& [name, mesh] : boundaries) {
      const PolyMesh piece = mesh->trimToBoxBVH(basisGrid.cell(i).bounds());
      if (piece.facetCount() == 0) continue;
      const double area = piece.getArea();
      crossing.emplace_back(&name, area);
      total += area;
    }
    if (crossing.empty()) continue;
    double reaction[3];
    reactions->GetTypedTuple(vtkIdType(i), reaction);
    // With piece areas 3 and 1 and a reaction of (8, 0, 0), the two boundaries receive 6 and 2 in
    // x, so the shares add up to the cell's reaction.
    for (const auto& [name, area] : crossing) {
      // Pieces without area (a surface touching the cell along an edge) share
      // equally only when no piece has any.
      const double share = total > 0.0 ? area / total : 1.0 / double(crossing.size());
      // A name is recorded when its boundary first receives a share; a boundary that crosses no
      // cell gets no entry.
      auto [entry, fresh] = sums.try_emplace(*name, std::vector<double>(3, 0.0));
      if (fresh) names.push_back(*name);
      for (int c = 0; c < 3; ++c) entry->second[std::size_t(c)] += share * reaction[c];
    }
  }
  return sums;
}

} // namespace Zantic
