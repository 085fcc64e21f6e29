/*
 * Sizes raw coordinate, offset and connectivity buffers up front, fills them in parallel, then
 * wraps them as one unstructured grid; each write position follows from the cell's index alone, so
 * the threads share no counter.
 */
#include "geometry/CellHexahedra.h"

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

vtkSmartPointer<vtkUnstructuredGrid> cellsToHexahedra(const std::vector<IndexTriplet>& cells,
                                                      const Eigen::Vector3d& origin, double h) {
  // Hexahedron corner order: the lower face counter-clockwise, then the upper.
  static constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const vtkIdType n = static_cast<vtkIdType>(cells.size());

  auto coords = vtkSmartPointer<vtkDoubleArray>::New();
  coords->SetNumberOfComponents(3);
  coords->SetNumberOfTuples(8 * n);
  auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
  // One entry more than there are cells, because a cell's point ids run from its own offset up to
  // the next.
  offsets->SetNumberOfTuples(n + 1);
  auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
  connectivity->SetNumberOfTuples(8 * n);
  double* xyz = coords->GetPointer(0);
  vtkIdType* off = offsets->GetPointer(0);
  vtkIdType* conn = connectivity->GetPointer(0);

#pragma omp parallel for schedule(static)
  for (vtkIdType c = 0; c < n; ++c) {
    const IndexTriplet& t = cells[static_cast<size_t>(c)];
    double lo[3];
    for (int a = 0; a < 3; ++a) lo[a] = origin[a] + t[a] * h;
    for (int k = 0; k < 8; ++k) {
      // Cell c owns points 8c to 8c + 7, so cell 2 writes 16 to 23 and no two iterations touch the
      // same entry.
      const vtkIdType p = 8 * c + k;
      for (int a = 0; a < 3; ++a) xyz[3 * p + a] = kCorner[k][a] ? lo[a] + h : lo[a];
      conn[p] = p;
    }
    off[c] = 8 * c;
  }
  // Closes the last cell; for an empty list this is the sole offset, 0.
  off[n] = 8 * n;

  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetData(coords);
  auto cellArray = vtkSmartPointer<vtkCellArray>::New();
  cellArray->SetData(offsets, connectivity);
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(points);
  grid->SetCells(VTK_HEXAHEDRON, cellArray);
  return grid;
}
