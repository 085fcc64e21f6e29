// VTK grids of lattice cells: one hexahedron with eight points of its own per
// cell, shared by voxel sets and the background cell complex.
#pragma once

#include <vector>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "geometry/Grid.h"

class vtkUnstructuredGrid;

/// Cell t spans origin + t*h to origin + (t+1)*h; cells keep their order.
vtkSmartPointer<vtkUnstructuredGrid> cellsToHexahedra(const std::vector<IndexTriplet>& cells,
                                                      const Eigen::Vector3d& origin, double h);
