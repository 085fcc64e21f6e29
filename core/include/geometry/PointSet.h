// PointSet: an ordered list of vertices with their bounding box, the first
// concrete representation and the base of the poly-line and the triangle mesh
// (which inherit its storage, box, projection points and file readers). Also
// holds the plane tests used when meshes are trimmed or cut by grid cells.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "geometry/Representation.h"

class vtkPoints;

class PointSet : public Representation {
public:
  PointSet() = default;
  explicit PointSet(const std::vector<vec3>& vertices);
  /// Reads a ".ply" or ".vtu" file, chosen by the exact text after the last '.'.
  explicit PointSet(const std::string& path);
  PointSet(const PointSet& other) = default;
  PointSet(PointSet&& other) noexcept = default;
  PointSet& operator=(const PointSet& other) = default;
  PointSet& operator=(PointSet&& other) noexcept = default;
  ~PointSet() override;

  /// Appends v, grows the box and returns the new vertex's index.
  size_t addVertex(const vec3& v);
  const std::vector<vec3>& vertices() const { return m_vertices; }
  size_t vertexCount() const { return m_vertices.size(); }

  /// The stored box: grown by addVertex only, so translate, scale and trim
  /// leave it as it was.
  interval::Interval<3> bounds() const override;
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  double getVolume() const override;
  size_t tensorCapacity() const override;
  /// Throws std::out_of_range at or beyond the vertex count.
  vec3 projectionPoint(const size_t& i) const override;
  ply::PlyDocument toPLY() const override;
  std::vector<vec3> projectionPoints() const override;

  /// vtk::writeGrid of the virtual toVTK(), so subclasses write their own grid.
  void toVTU(const std::string& path) const;
  /// One line "x y z" per vertex, 17 significant digits; no tensors. A file that
  /// cannot be written is fatal, naming the file.
  void toFile(const std::string& path) const;

  void translate(const vec3& t);
  /// Component-wise.
  void scale(const vec3& s);
  /// Keeps, in order, the vertices for which keep is true, and their tensors.
  void trim(const std::function<bool(const vec3&)>& keep);

  /// (v_i - p) . n > 0; a vertex on the plane is not on the positive side.
  /// Throws std::out_of_range for a bad index.
  bool onPositiveSideOfPlane(const vec3& p, const vec3& n, const size_t& i) const;
  /// Crossing of the segment v_i v_j with the plane through p with normal n;
  /// its parameter along the segment goes to t. The vertices must lie on
  /// opposite sides of the plane. Throws std::out_of_range for a bad index.
  vec3 findPlaneIntersection(const vec3& p, const vec3& n, const size_t& i, const size_t& j,
                             double& t) const;

  /// Readers behind the file constructor: each appends the file's points and
  /// replaces the tensors by the file's bundle.
  void fromPLY(const std::string& path);
  void fromVTU(const std::string& path);

protected:
  /// The vertices as double-precision VTK points, in vertex order.
  vtkSmartPointer<vtkPoints> verticesToVTK() const;
  /// Appends the points of a grid read from a file (none when null), in order.
  void appendVertices(vtkPoints* points);

  std::vector<vec3> m_vertices;
  interval::Interval<3> m_bounds;
};
