// FRep: the design that a level-set topology optimisation evolves. The part is
// where a narrow-band OpenVDB level set of doubles is negative; beside it the
// design keeps the boundary last extracted from it (points and quads), each
// point's share of the boundary area, and the per-point normal velocities and
// sensitivities that the optimisation loop writes.
//
// Only the grid types are declared here; the OpenVDB tools stay in the source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/VDBRepresentation.h"
#include "interface/EnumTypes.h"

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
namespace math {
template <typename T>
class Vec3;
} // namespace math
} // namespace OPENVDB_VERSION_NAME
} // namespace openvdb

namespace Zantic {
class Model;
class MeshModel;
class MaterialDomain;
class AbstractBoundaryConditionDescriptor;
} // namespace Zantic

/// A level-set design:
///
///   auto design = FRep::fromModel(part, 0.5, 6.0f);  // voxel 0.5, band 6 voxels
///   design->extractBoundary(0.0);                     // m_points, m_quads, m_area
///   design->m_velocities.assign(design->m_points.size(), 0.25);
///   design->advectLevelSetParallel(velocityGrid, 1.0); // grows by a quarter unit
///   design->smooth();                                  // volume kept
///   design->writePLY("design.ply", false);
///
/// Every operation that changes the grid leaves the boundary of the last
/// extraction in place until the next extractBoundary.
class FRep {
public:
  using DoubleGrid = VDBRepresentation::DoubleGrid;
  using DoubleGridPtr = VDBRepresentation::DoubleGridPtr;
  /// OpenVDB's Vec3DGrid.
  using VectorGrid =
      openvdb::Grid<openvdb::tree::Tree<openvdb::tree::RootNode<openvdb::tree::InternalNode<
          openvdb::tree::InternalNode<openvdb::tree::LeafNode<openvdb::math::Vec3<double>, 3>, 4>,
          5>>>>;
  using VectorGridPtr = std::shared_ptr<VectorGrid>;
  using Point = std::array<float, 3>;
  using Quad = std::array<std::uint32_t, 4>;
  using Triangle = std::array<std::uint32_t, 3>;

  /// Signed distances of the mesh, `half_width` voxels deep on either side.
  FRep(const Zantic::MeshModel& mesh, double voxel_size, float half_width);
  /// A deep copy of grid.
  explicit FRep(const DoubleGridPtr& grid);
  FRep(const FRep&) = delete;
  FRep& operator=(const FRep&) = delete;
  ~FRep();

  /// A mesh model gives the mesh constructor, a level-set model a deep copy
  /// of its grid; any other kind throws std::invalid_argument "Geometry type
  /// not supported." after logging the kind.
  static std::unique_ptr<FRep> fromModel(const Zantic::Model& model, double voxel_size,
                                         float half_width);

  DoubleGridPtr deepCopy() const;
  /// The argument is copied first, so it is left as it was.
  void csgUnion(const DoubleGridPtr& other);
  void csgIntersection(const DoubleGridPtr& other);
  void csgDifference(const DoubleGridPtr& other);
  /// Re-initialises the signed distances and the narrow band.
  void track();
  /// Gaussian smoothing, then the volume is restored by shifting the level set
  /// over the boundary area of the last extraction. Without an extracted
  /// boundary (zero area) throws std::runtime_error.
  void smooth();
  /// Moves the boundary by m_velocities (outward positive, world units per
  /// unit time) for time_step. velocity_grid must be empty, with a zero
  /// background and the design's transform; it is left holding the normal
  /// velocities. m_velocities is either empty (no motion) or one value per
  /// point of m_points; any other length throws std::invalid_argument.
  void advectLevelSetParallel(const VectorGridPtr& velocity_grid, double time_step);

  /// Unions into fixed_region the part of the design within `thickness`
  /// voxels of each surface that must stay material: the other domains (when
  /// fix_interfaces is set) and every condition's boundary. Domains given by a
  /// level set are tessellated; other non-mesh domains are skipped with a
  /// warning. The design itself is unchanged.
  void attachFixedSurfaces(
      const DoubleGridPtr& fixed_region, const std::vector<Zantic::MaterialDomain>& domains,
      const std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>& conditions,
      double thickness, bool fix_interfaces) const;
  /// The same for explicit surfaces: points[i] and triangles[i] form one.
  void attachFixedSurfaces(const DoubleGridPtr& fixed_region,
                           const std::vector<std::vector<Point>>& points,
                           const std::vector<std::vector<Triangle>>& triangles,
                           double thickness) const;

  /// Replaces the boundary by the isosurface (quads only) and recomputes the
  /// point areas.
  void extractBoundary(double isovalue);
  /// Each quad adds a quarter of its area to each corner and all of it to m_area.
  void calculatePointAreas();
  double calculateTriArea(std::uint32_t i, std::uint32_t j, std::uint32_t k) const;
  double calculateQuadArea(std::uint32_t q0, std::uint32_t q1, std::uint32_t q2,
                           std::uint32_t q3) const;
  /// Area / voxel size^2 at or below m_degenerate_tolerance.
  bool isDegenTriangle(std::uint32_t i, std::uint32_t j, std::uint32_t k) const;
  void removeDegenQuads();

  /// Enclosed volume in world units; 0 for an empty level set.
  double calculateVolume() const;
  /// Trilinear level-set values at world points, in order.
  std::vector<double> sampleFieldValues(const std::vector<Point>& points) const;

  /// The boundary as triangles (q0, q3, q2) and (q2, q1, q0) per quad,
  /// degenerate ones dropped; every point stays a vertex.
  Zantic::MeshModel toMeshModel() const;
  /// A mesh model of the boundary for a design built from a mesh; for one
  /// built from a level set, a level-set model sharing this design's grid.
  std::unique_ptr<Zantic::Model> toModel() const;
  /// ASCII PLY of the boundary: with quads, degenerate quads are removed for
  /// good and each is written as (q0, q3, q2, q1); without, the triangles of
  /// toMeshModel.
  void writePLY(const std::string& path, bool quads);

  double voxelSize() const;

  std::vector<Point> m_points;
  std::vector<double> m_point_areas;
  std::vector<double> m_velocities;
  std::vector<double> m_sensitivities;
  double m_area = 0.0;
  double m_degenerate_tolerance = 1e-16;
  DoubleGridPtr m_grid;
  std::vector<Quad> m_quads;
  Zantic::GeometryType m_geometry_type;
};
