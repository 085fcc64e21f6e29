// VoxelGeometry: a sparse set of equal cubic voxels on a regular lattice (an
// origin, one edge length and a list of index triplets), with an optional
// tensor per voxel. Read from VTK images (.vti) and its own text format
// (.txt); written as an image (dense sets), a mesh of hexahedra, a point
// cloud of centroids or text. Also integrates over the part of the voxels
// inside one background cell.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "geometry/GeometryTypes.h"
#include "geometry/Grid.h"
#include "geometry/Interval.h"
#include "geometry/PointSet.h"
#include "geometry/QuadratureRule.h"
#include "geometry/Representation.h"

class vtkImageData;
class vtkUnstructuredGrid;

namespace Zantic {
class Tensor;
}

class VoxelGeometry : public Representation {
public:
  /// An empty set on the lattice with this origin and voxel edge length.
  VoxelGeometry(const vec3& origin, const double& voxel_size);
  /// Reads a ".vti" or ".txt" file, chosen by the exact text after the last
  /// '.'. An unopenable file, a path without '.' or another extension is
  /// fatal; the text reader's errors are listed at fromTXT.
  explicit VoxelGeometry(const std::string& path);

  VoxelGeometry(const VoxelGeometry& other) = default;
  VoxelGeometry(VoxelGeometry&& other) noexcept = default;
  VoxelGeometry& operator=(const VoxelGeometry& other) = default;
  VoxelGeometry& operator=(VoxelGeometry&& other) noexcept = default;
  ~VoxelGeometry() override;

  /// Duplicates are not detected.
  void addVoxel(const IndexTriplet& t);
  /// Also appends the tensor to the bundle, its values read row after row.
  void addVoxel(const IndexTriplet& t, const Zantic::Tensor& tensor);

  const vec3& origin() const { return m_origin; }
  double voxelSize() const { return m_voxel_size; }
  const std::vector<IndexTriplet>& voxels() const { return m_voxels; }

  /// The triplet need not belong to the set.
  vec3 centroid(const IndexTriplet& t) const;
  interval::Interval<3> voxelBounds(const IndexTriplet& t) const;
  /// Corners with x fastest, then z, then y: (x0,y0,z0), (x1,y0,z0),
  /// (x0,y0,z1), (x1,y0,z1), (x0,y1,z0), (x1,y1,z0), (x0,y1,z1), (x1,y1,z1).
  std::array<vec3, 8> getCorners(const IndexTriplet& t) const;

  /// Box of all voxels; an empty set gives the reversed box from
  /// origin + 32767 h to origin - 32767 h.
  interval::Interval<3> bounds() const override;
  /// The centroids as a point cloud (see toPoints).
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  /// Voxel count times h^3; duplicates count twice.
  double getVolume() const override;
  size_t tensorCapacity() const override;
  /// Centroid of voxel i; std::out_of_range past the list.
  vec3 projectionPoint(const size_t& i) const override;
  /// The centroids as a point cloud (see toPoints).
  ply::PlyDocument toPLY() const override;
  std::vector<vec3> projectionPoints() const override;

  /// True when the voxels fill their index box exactly once, listed in the
  /// cell order of a VTK image (x fastest, then y, then z). Empty is not dense.
  bool isDense() const;
  /// One image cell per voxel, tensors in the cell data. Fatal unless dense.
  vtkSmartPointer<vtkImageData> toUniformGrid() const;
  /// One VTK hexahedron with eight points of its own per voxel, in voxel
  /// order; tensors in the cell data.
  vtkSmartPointer<vtkUnstructuredGrid> toVTKMesh() const;
  /// Centroids in voxel order with a copy of the tensors.
  PointSet toPoints() const;
  /// The distinct corner points of all voxels, in the point order of a VTK
  /// image (by k, then j, then i, ascending).
  std::vector<vec3> nodes() const;

  /// Keeps, in order, the voxels for which keep is true, with their tensors
  /// unchanged. Fatal on a set without tensors.
  VoxelGeometry
  filter(const std::function<bool(const IndexTriplet&, const Zantic::Tensor&)>& keep) const;
  /// The same for a set without tensors; fatal on a set with tensors.
  VoxelGeometry filter(const std::function<bool(const IndexTriplet&)>& keep) const;

  /// One value per voxel from 1 x 1 tensors (0.0 where a voxel has none);
  /// empty for any other shape.
  std::vector<double> densities() const;

  /// Gauss-Legendre rule of `order` points per axis on the part of every
  /// voxel inside `cell` whose overlap has a positive extent (beyond machine
  /// epsilon) on all three axes; weights add up to the overlap volume. Points
  /// come voxel by voxel, x fastest within a voxel. With `with_tensors` every
  /// point carries its voxel's tensor (std::out_of_range for a voxel without
  /// one).
  QuadratureRule quadratureWithinCell(const interval::Interval<3>& cell, unsigned int order,
                                      bool with_tensors) const;

  /// Readers behind the file constructor. Each replaces origin, voxel size,
  /// voxels and tensors by the file's; on failure the set is unchanged.
  /// fromVTI: unequal or non-positive spacing and a VTK read error are fatal.
  /// fromTXT: a token that is not a number throws std::invalid_argument, a
  /// number beyond its conversion's range or a line with too few tokens
  /// std::out_of_range, a voxel index outside the 16-bit range
  /// std::invalid_argument.
  void fromVTI(const std::string& path);
  void fromTXT(const std::string& path);

  /// The text form read by fromTXT: voxel size; origin; tensor rows and
  /// columns; then per voxel "i j k " and its tensor values row after row,
  /// each followed by a space. 17 significant digits. An unwritable file is
  /// fatal; a shaped bundle with fewer tensors than voxels throws
  /// std::out_of_range before the file is touched.
  void writeTxt(const std::string& path) const;

private:
  vec3 m_origin;
  double m_voxel_size;
  std::vector<IndexTriplet> m_voxels;
};
