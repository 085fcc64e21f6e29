// Voxelisation of a triangle mesh: the background-grid cells it occupies.
#include "geometry/Grid.h"
#include "geometry/MeshCellClassifier.h"
#include "geometry/PolyMesh.h"
#include "geometry/VoxelGeometry.h"

VoxelGeometry PolyMesh::voxelize(double cell_size) const {
  const Grid grid(cell_size, bounds());
  MeshCellClassifier classifier(*this, grid);
  classifier.reset();
  return classifier.toVoxels();
}
