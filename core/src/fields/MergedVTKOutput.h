// Merged VTK output of an assembly: per output step, the step grids of all
// domains appended into one unstructured grid, written as one file per step
// or, for modal and buckling results, as one file that gathers every step's
// displacement with one eigenvalue per step.
#pragma once

#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "utils/UnitTypes.h"

class FieldGeometryCollection;
class vtkUnstructuredGrid;

namespace merged_vtk {

/// One grid per output step, in step order: the domains' step grids appended
/// in assembly order (points not merged; point and cell arrays only where all
/// domains have them), with the first domain's field data of that step and
/// the "units" labels of the first domain's first step. Empty (with a
/// warning) for an assembly without domains or a first domain without steps;
/// std::invalid_argument when the domains' step counts differ.
std::vector<vtkSmartPointer<vtkUnstructuredGrid>>
mergeGeometrySteps(const FieldGeometryCollection& collection,
                   const Zantic::UnitSystemType& unit_system);

/// The merged steps after the stem of `filename` (everything before its last
/// "."): one file for a single step, a numbered series for several.
void writeMergedVTK(const FieldGeometryCollection& collection, const std::string& filename,
                    const Zantic::UnitSystemType& unit_system);

/// One file after the stem: the first merged step with its "displacement"
/// renamed "displacement_1", the displacement of every further step k as
/// "displacement_<k>", and as its only field data the double array
/// "eigenvalues", one value per step ("frequency", else
/// "critical_load_factor", else 0).
void writeMergedModesVTK(const FieldGeometryCollection& collection, const std::string& filename,
                         const Zantic::UnitSystemType& unit_system);

} // namespace merged_vtk
