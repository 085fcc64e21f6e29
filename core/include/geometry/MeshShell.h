// MeshShell: a thin-walled part as a triangle mid-surface with a constant
// thickness. The wall itself is never meshed: the shell keeps a stack of
// offset surfaces (mid-surface copies moved along the vertex normals to the
// through-thickness Gauss-Lobatto points, each with its weight), and every
// volume integral over the shell is a surface rule over that stack.
// Read from PLY files with a "thickness:" header comment and from VTU files
// with "thickness" field data; written the same way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"
#include "geometry/PolyMesh.h"
#include "geometry/QuadratureRule.h"

class MeshShell : public PolyMesh {
public:
  /// An offset surface and its through-thickness weight.
  using OffsetSurface = std::pair<PolyMesh, double>;

  /// Number of through-thickness layers every shell is built with.
  static constexpr int kLayers = 10;

  /// Copies the mesh as mid-surface; a thickness that is not positive is a
  /// failed check.
  MeshShell(const PolyMesh& mesh, double thickness);
  /// Reads a ".ply" (thickness in a header comment) or ".vtu" (thickness in
  /// the field data) file; other mesh formats carry no thickness and are fatal.
  explicit MeshShell(const std::string& path);

  MeshShell(const MeshShell& other) = default;
  MeshShell(MeshShell&& other) noexcept = default;
  MeshShell& operator=(const MeshShell& other) = default;
  MeshShell& operator=(MeshShell&& other) noexcept = default;
  ~MeshShell() override;

  /// Read only the thickness; the mid-surface comes from the mesh reader.
  /// The last "thickness:" comment wins; a value that is not a number throws
  /// std::invalid_argument (std::out_of_range beyond the double range).
  void fromPLY(const std::string& path);
  void fromVTU(const std::string& path);

  /// -1.0 for a clipped shell, which has no mid-surface of its own.
  double thickness() const { return m_thickness; }
  const std::vector<OffsetSurface>& offsetSurfaces() const { return m_offset_surfaces; }

  /// Replaces the stack by n layers at the n-point Gauss-Lobatto rule across
  /// the wall; n = 1 is the mid-surface itself weighted by the thickness.
  /// A clipped shell cannot regenerate (failed check).
  void generateOffsetSurfaces(int n);
  /// The mid-surface with vertex i moved by distance * normals[i]; same
  /// facets, a clone of the tensors.
  PolyMesh generateOffsetSurface(double distance, const std::vector<vec3>& normals) const;
  /// Unit mean of the normals of the facets around each vertex; zero for a
  /// vertex no facet uses (or whose facet normals cancel), which so stays put.
  std::vector<vec3> vertexNormals() const;

  /// The union of the offset surfaces' boxes (the outer layers enclose the
  /// mid-surface); the empty box without layers.
  interval::Interval<3> bounds() const override;
  /// Projects onto the mid-surface's tensors, then regenerates the layers so
  /// that every one carries them.
  void projectField(const std::function<Eigen::MatrixXd(const vec3&)>& f) override;
  /// The mid-surface grid with field data "thickness" (one double).
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  /// Sum over the layers of weight times area.
  double getVolume() const override;
  /// The mid-surface's document with the header comment "thickness:" and the
  /// thickness to 17 significant digits, so thin walls read back exactly.
  ply::PlyDocument toPLY() const override;
  /// One pass on the mid-surface, then the layers anew; the mesh's count.
  size_t refineWithTolerance(double tolerance) override;

  /// Volume rule: every layer's surface rule (order^2 points per facet)
  /// scaled by the layer's weight, layer after layer.
  QuadratureRule quadrature(unsigned order, bool with_tensors) const;
  /// A shell whose layers are this shell's layers clipped to the box, weights
  /// kept; no mid-surface, thickness -1. Serves bounds and quadrature only.
  MeshShell trimToBox(const interval::Interval<3>& box) const;
  /// The shell over the listed mid-surface facets, same thickness; its layers
  /// are generated from the selection alone.
  MeshShell subMesh(const std::vector<size_t>& facets) const;

private:
  /// Empty mid-surface, no layers, thickness -1: the start of a read or a clip.
  MeshShell();

  double m_thickness = -1.0;
  std::vector<OffsetSurface> m_offset_surfaces;
};
