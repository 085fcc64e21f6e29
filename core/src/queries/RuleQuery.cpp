// Inspection grids of a cell's volume rule.
#include "queries/RuleQuery.h"

#include <string>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "queries/QueryInterface.h"

namespace {

// Builds a grid of points without cells. `n` comes from the caller, which passes the reference
// rule's size; null `weights` means that only positions are wanted.
vtkSmartPointer<vtkUnstructuredGrid> pointGrid(const QuadratureRule& real_rule, std::size_t n,
                                               const vtkSmartPointer<vtkDoubleArray>& weights) {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which would round the coordinates.
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(static_cast<vtkIdType>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const QuadraturePoint& q = real_rule.point(i); // throws when the real rule is shorter
    points->SetPoint(static_cast<vtkIdType>(i), q.position.x(), q.position.y(), q.position.z());
    if (weights) weights->InsertNextValue(q.weight);
  }
  grid->SetPoints(points);
  return grid;
}

} // namespace

vtkSmartPointer<vtkUnstructuredGrid> RuleQuery::toVTK() const {
  auto weights = vtkSmartPointer<vtkDoubleArray>::New();
  weights->SetName("quadrature_weight");
  weights->SetNumberOfComponents(1);
  vtkSmartPointer<vtkUnstructuredGrid> grid = pointGrid(m_real_rule, size(), weights);
  grid->GetPointData()->AddArray(weights);

  for (const auto& [type, values] : m_properties) {
    // The first value sets the component count below, so an empty list has to be skipped.
    if (values.empty()) continue;
    std::string name = type.name();
    // The array name is the implementation's type name, so it varies between compilers; a leading
    // '*' is dropped.
    if (!name.empty() && name.front() == '*') name.erase(0, 1);
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name.c_str());
    array->SetNumberOfComponents(static_cast<int>(values.front()->toVector().size()));
    array->Allocate(static_cast<vtkIdType>(size()) * array->GetNumberOfComponents());
    for (const auto& value : values) {
      const std::vector<double> tuple = value->toVector();
      // VTK reads as many doubles as the array has components, so each value of a class must have
      // the length of the first. Tuples follow point order.
      array->InsertNextTuple(tuple.data());
    }
    grid->GetPointData()->AddArray(array);
  }
  m_query_interface->solutionStructure().toVTK(grid);
  return grid;
}

vtkSmartPointer<vtkUnstructuredGrid> RuleQuery::pointsToVTK() const {
  return pointGrid(m_real_rule, size(), nullptr);
}
