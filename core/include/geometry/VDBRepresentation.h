// VDBRepresentation: a part given as a narrow-band level set of doubles on a
// sparse OpenVDB grid (negative inside, positive outside, zero on the
// surface). Answers inside and value queries by trilinear interpolation, finds
// the background-grid cells that hold solid, measures its volume, tessellates
// its zero surface and reads and writes .vdb files; it can also be built from a
// closed triangle mesh.
//
// OpenVDB's headers are heavy, so this header only forward-declares the grid
// and sampler types; code that touches the grid itself includes
// <openvdb/openvdb.h>.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <openvdb/version.h>

#include "geometry/Grid.h"
#include "geometry/Representation.h"

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
namespace tree {
template <typename T, std::uint32_t Log2Dim>
class LeafNode;
template <typename ChildNodeType, std::uint32_t Log2Dim>
class InternalNode;
template <typename ChildType>
class RootNode;
template <typename RootNodeType>
class Tree;
} // namespace tree
template <typename TreeType>
class Grid;
namespace math {
class CoordBBox;
}
namespace tools {
template <typename GridOrTreeType, typename SamplerType>
class GridSampler;
struct BoxSampler;
} // namespace tools
} // namespace OPENVDB_VERSION_NAME
} // namespace openvdb

class PolyMesh;

/// Cells of the background grid, ordered by i, then j, then k.
using IndexTripletSet = std::set<IndexTriplet>;

class VDBRepresentation : public Representation {
public:
  /// OpenVDB's standard double grid (openvdb::DoubleGrid, a 5-4-3 tree).
  using DoubleGrid =
      openvdb::Grid<openvdb::tree::Tree<openvdb::tree::RootNode<openvdb::tree::InternalNode<
          openvdb::tree::InternalNode<openvdb::tree::LeafNode<double, 3>, 4>, 5>>>>;
  using DoubleGridPtr = std::shared_ptr<DoubleGrid>;
  using Sampler = openvdb::tools::GridSampler<DoubleGrid, openvdb::tools::BoxSampler>;

  /// Takes the grid over as it is (no sign filling, no change of class). A
  /// null grid is a failed check.
  explicit VDBRepresentation(DoubleGridPtr grid);
  /// Signed distances of a closed mesh on voxels of a fiftieth of its box
  /// diagonal, three voxels deep on either side of the surface. A mesh
  /// without facets gives an empty level set.
  explicit VDBRepresentation(const PolyMesh& mesh);

  /// Copies share the grid, as does every holder of the grid.
  VDBRepresentation(const VDBRepresentation& other);
  VDBRepresentation(VDBRepresentation&& other) noexcept;
  VDBRepresentation& operator=(const VDBRepresentation& other);
  VDBRepresentation& operator=(VDBRepresentation&& other) noexcept;
  ~VDBRepresentation() override;

  /// Reads the first grid (by name) of a ".vdb" file and prepares it as a
  /// level set: a float grid is widened to doubles, inactive regions get the
  /// sign of the band, and the band is renormalised once. Fatal for another
  /// extension, a file without grids or a grid of another value type; a file
  /// OpenVDB cannot read throws OpenVDB's IoError.
  static DoubleGridPtr readVDB(const std::string& path);

  /// World box spanned by the centres of the active voxels, as cached at
  /// construction; the empty box when nothing is active.
  interval::Interval<3> bounds() const override;
  /// Trilinear interpolation of the level set at a world point; no per-call
  /// state, safe to call from many threads.
  double ImplicitValue(const vec3& p) const;
  /// ImplicitValue(p) < iso.
  bool PMC(const vec3& p, double iso) const;
  /// Index box covering a world box: floor of the lower, ceiling of the upper
  /// corner's index position.
  openvdb::math::CoordBBox boxInIndexSpace(const interval::Interval<3>& box) const;
  std::uint64_t activeVoxelCount() const;
  void computeBounds();
  /// The cells of `grid` that hold part of the solid: those around inside and
  /// near-surface values of the tree, and those with the cell centre or a point
  /// of a 5 x 5 x 5 lattice over the cell inside. Only cells of the grid.
  IndexTripletSet nonEmptyCells(const Grid& grid) const;
  /// Volume enclosed by the zero surface (0 for an empty grid). OpenVDB throws
  /// its RuntimeError for a grid not classed as a level set or with non-uniform
  /// voxels.
  double getVolume() const override;
  /// The zero iso-surface as triangles: each quad of OpenVDB's mesher becomes
  /// two facets sharing its first diagonal.
  PolyMesh tessellate(double adaptivity) const;
  /// The grid alone, with its name and metadata, in a new OpenVDB file.
  void writeVDB(const std::string& path) const;

  /// Forms of tessellate(0.0)'s mesh.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  ply::PlyDocument toPLY() const override;

  /// A level set has no projection points: these are fatal.
  size_t tensorCapacity() const override;
  vec3 projectionPoint(const size_t& i) const override;
  std::vector<vec3> projectionPoints() const override;

  const DoubleGridPtr& grid() const { return m_grid; }

private:
  void buildSampler();

  DoubleGridPtr m_grid;
  interval::Interval<3> m_bounds;
  std::shared_ptr<const Sampler> m_sampler;
};
