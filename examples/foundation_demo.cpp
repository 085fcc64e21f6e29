// Converts a few values between unit systems and writes a small VTK grid.
//
// Built with the project (target foundation_demo); run by examples/quickstart.py
// or directly:  build/examples/foundation_demo [output.vtu]
#include <iostream>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include "interface/Logging.h"
#include "utils/DimensionalValue.h"
#include "utils/vtkIO.h"

using Zantic::UnitSystemType;
using Zantic::UnitType;

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "foundation_demo.vtu";
  try {
    // Steel in SI, seen from the other unit systems.
    const DimensionalValue youngs(2.1e11, UnitType::Pressure, UnitSystemType::MeterKilogramSecond);
    const DimensionalValue density(7850.0, Zantic::Density, UnitSystemType::MeterKilogramSecond);
    for (auto system : {UnitSystemType::MillimeterMegagramSecond, UnitSystemType::InchPoundSecond,
                        UnitSystemType::FootPoundSecond, UnitSystemType::CentimeterGramSecond}) {
      youngs.Convert(system).write(std::cout) << "    ";
      density.Convert(system).write(std::cout) << "\n";
    }
    std::cout << "standard gravity in in/s^2: "
              << DimensionalValue::EarthG(UnitSystemType::InchPoundSecond) << "\n";

    // One tetrahedron with a displacement field.
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->InsertNextPoint(0, 0, 0);
    points->InsertNextPoint(1, 0, 0);
    points->InsertNextPoint(0, 1, 0);
    points->InsertNextPoint(0, 0, 1);
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(points);
    vtkIdType ids[4] = {0, 1, 2, 3};
    grid->InsertNextCell(VTK_TETRA, 4, ids);
    auto displacement = vtkSmartPointer<vtkDoubleArray>::New();
    displacement->SetName("displacement");
    displacement->SetNumberOfComponents(3);
    for (vtkIdType i = 0; i < 4; ++i)
      displacement->InsertNextTuple3(0.0, 0.0, -1e-3 * static_cast<double>(i));
    grid->GetPointData()->AddArray(displacement);
    vtk::writeGrid(grid, out);
    std::cout << vtk::gridReport(vtk::readGrid(out)) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "foundation_demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
