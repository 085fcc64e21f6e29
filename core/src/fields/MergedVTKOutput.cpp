// Appending the domains' step grids of an assembly and writing the merged
// result and mode files.
#include "fields/MergedVTKOutput.h"

#include <stdexcept>

#include <vtkAppendFilter.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include "fields/FieldGeometry.h"
#include "fields/FieldGeometryCollection.h"
#include "interface/Logging.h"
#include "utils/vtkIO.h"

namespace merged_vtk {

namespace {

// The "." may lie in a directory name: "out.d/result" gives "out".
std::string fileStem(const std::string& filename) {
  // Only the last dot counts: "run.v2.vtu" gives "run.v2", and a name without a dot is returned
  // whole.
  const auto dot = filename.rfind('.');
  return dot == std::string::npos ? filename : filename.substr(0, dot);
}

// The first value of a double field array; an empty one gives 0 and stops the
// search, an array of another kind counts as absent.
double stepEigenvalue(vtkUnstructuredGrid* grid) {
  vtkFieldData* field_data = grid->GetFieldData();
  if (field_data == nullptr) return 0.0;
  for (const char* name : {"frequency", "critical_load_factor"}) {
    // SafeDownCast returns null both for a missing array and for one of another type, so
    // "critical_load_factor" is tried in either case. When both arrays exist as doubles,
    // "frequency" wins.
    auto* values = vtkDoubleArray::SafeDownCast(field_data->GetAbstractArray(name));
    if (values == nullptr) continue;
    return values->GetNumberOfValues() > 0 ? values->GetValue(0) : 0.0;
  }
  return 0.0;
}

// A second handle on the values under another name, so renaming never
// touches the merged grid the array came from.
vtkSmartPointer<vtkDataArray> renamedShare(vtkDataArray* array, const std::string& name) {
  // NewInstance returns a reference the caller owns, and Take adopts it without adding another,
  // which would leak the array. The name is set after the shallow copy so that the copy cannot
  // overwrite it.
  auto share = vtkSmartPointer<vtkDataArray>::Take(array->NewInstance());
  share->ShallowCopy(array);
  share->SetName(name.c_str());
  return share;
}

} // namespace

// Compares all step counts with the first domain's before building any grid, so a mismatch throws
// without partial output. Then each step runs its own append filter over one shallow copy per
// domain, in the order of geometries().
std::vector<vtkSmartPointer<vtkUnstructuredGrid>>
mergeGeometrySteps(const FieldGeometryCollection& collection,
                   const Zantic::UnitSystemType& unit_system) {
  const auto& geometries = collection.geometries();
  if (geometries.empty()) {
    Zantic::warn("Attempting to write merged VTK output for an empty assembly.");
    return {};
  }
  const std::size_t n_steps = geometries.front().indexedData().size();
  if (n_steps == 0) {
    Zantic::warn("Attempting to write merged VTK output, but there are no sampled output steps.");
    return {};
  }
  for (const auto& geometry : geometries)
    if (geometry.indexedData().size() != n_steps)
      throw std::invalid_argument("--single-file-vtk-output requires all assembly parts to have "
                                  "the same number of output steps.");

  // The checks above guarantee that a first domain and a first step exist. The labels are built
  // once, and every merged grid shares the same array.
  const auto units =
      FieldGeometry::unitsArray(geometries.front().indexedData().front(), unit_system);

  std::vector<vtkSmartPointer<vtkUnstructuredGrid>> merged;
  merged.reserve(n_steps);
  for (std::size_t step = 0; step < n_steps; ++step) {
    auto append = vtkSmartPointer<vtkAppendFilter>::New();
    // Coincident points of neighbouring domains stay separate, so each domain keeps its own values
    // there: two domains of 100 points give 200.
    append->MergePointsOff();
    // The filter holds only weak references to its inputs' data.
    std::vector<vtkSmartPointer<vtkUnstructuredGrid>> inputs;
    inputs.reserve(geometries.size());
    for (const auto& geometry : geometries) {
      auto input = vtkSmartPointer<vtkUnstructuredGrid>::New();
      input->ShallowCopy(geometry.indexedData()[step]);
      append->AddInputData(input);
      inputs.push_back(input);
    }
    append->Update();

    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    // The filter's output is copied into a grid of its own, which outlives the filter created for
    // this step.
    grid->ShallowCopy(append->GetOutput());
    // A new container keeps the added units out of the first domain's own field data; only the
    // arrays are shared.
    auto field_data = vtkSmartPointer<vtkFieldData>::New();
    if (vtkFieldData* first = geometries.front().indexedData()[step]->GetFieldData())
      field_data->ShallowCopy(first);
    field_data->AddArray(units);
    grid->SetFieldData(field_data);
    merged.push_back(grid);
  }
  return merged;
}

void writeMergedVTK(const FieldGeometryCollection& collection, const std::string& filename,
                    const Zantic::UnitSystemType& unit_system) {
  const std::string stem = fileStem(filename);
  const auto merged = mergeGeometrySteps(collection, unit_system);
  // An empty result has already been reported by a warning, so no file is written.
  if (merged.empty()) return;
  if (merged.size() == 1)
    vtk::writeGrid(merged.front(), stem);
  else
    vtk::writeDynamicGrid(merged, stem);
}

// Builds one grid on the points and cells of step 1 and attaches the later displacements to it by
// point index. This relies on every step having the same points in the same order.
void writeMergedModesVTK(const FieldGeometryCollection& collection, const std::string& filename,
                         const Zantic::UnitSystemType& unit_system) {
  const std::string stem = fileStem(filename);
  const auto merged = mergeGeometrySteps(collection, unit_system);
  if (merged.empty()) return;

  vtkUnstructuredGrid* first = merged.front();
  auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
  // CopyStructure takes points and cells but no arrays, so the cell data is shared separately and
  // the point arrays are added one by one below.
  out->CopyStructure(first);
  out->GetCellData()->ShallowCopy(first->GetCellData());
  out->SetFieldData(vtkSmartPointer<vtkFieldData>::New());
  // Step 1's point arrays keep their order; its displacement becomes the
  // first of the numbered ones.
  vtkPointData* first_points = first->GetPointData();
  // Going through abstract arrays also keeps those that are not numeric, such as strings; only a
  // numeric "displacement" is renamed.
  for (int a = 0; a < first_points->GetNumberOfArrays(); ++a) {
    vtkAbstractArray* array = first_points->GetAbstractArray(a);
    const char* name = array->GetName();
    auto* values = vtkDataArray::SafeDownCast(array);
    if (name != nullptr && std::string(name) == "displacement" && values != nullptr)
      out->GetPointData()->AddArray(renamedShare(values, "displacement_1"));
    else
      out->GetPointData()->AddArray(array);
  }

  auto eigenvalues = vtkSmartPointer<vtkDoubleArray>::New();
  eigenvalues->SetNumberOfComponents(1);
  eigenvalues->SetName("eigenvalues");
  // k counts from 1 to match the array names, so step k is merged[k - 1].
  for (std::size_t k = 1; k <= merged.size(); ++k) {
    vtkUnstructuredGrid* grid = merged[k - 1];
    // The loop above has already added step 1's displacement under its new name.
    if (k > 1)
      if (vtkDataArray* displacement = grid->GetPointData()->GetArray("displacement"))
        out->GetPointData()->AddArray(
            renamedShare(displacement, "displacement_" + std::to_string(k)));
    // A value is added even when the step has no displacement, so entry k - 1 belongs to
    // "displacement_<k>" without shifting: with three steps, entry 2 goes with "displacement_3".
    eigenvalues->InsertNextValue(stepEigenvalue(grid));
  }
  out->GetFieldData()->AddArray(eigenvalues);
  // The series writer is used here with a list of one grid, whereas writeMergedVTK passes a single
  // step to writeGrid.
  vtk::writeDynamicGrid({out}, stem);
}

} // namespace merged_vtk

// This member and the two below only forward to the free functions, which read the collection
// through geometries() alone.
std::vector<vtkSmartPointer<vtkUnstructuredGrid>>
FieldGeometryCollection::mergeGeometrySteps(const Zantic::UnitSystemType& unit_system) const {
  return merged_vtk::mergeGeometrySteps(*this, unit_system);
}

void FieldGeometryCollection::writeMergedVTK(const std::string& filename,
                                             const Zantic::UnitSystemType& unit_system) const {
  merged_vtk::writeMergedVTK(*this, filename, unit_system);
}

void FieldGeometryCollection::writeMergedModesVTK(const std::string& filename,
                                                  const Zantic::UnitSystemType& unit_system) const {
  merged_vtk::writeMergedModesVTK(*this, filename, unit_system);
}
