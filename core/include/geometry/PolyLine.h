// PolyLine: the geometry of beams and wires. A point set whose vertices are
// joined by straight edges, each edge carrying the area of a square
// cross-section. Holds the edge record Zantic::Edge, the readers (PLY, VTU)
// and writers, exploding with per-vertex orientations, volume, boxes,
// sub-sets and refinement, and the per-cell operations of the line domains:
// box tests, the step from cell to cell along an edge, clipping to boxes,
// line quadrature and the bundle of integration lines of thick edges.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "geometry/Interval.h"
#include "geometry/PointSet.h"
#include "geometry/QuadratureRule.h"

namespace Zantic {

/// One straight edge between two vertices of a poly-line. Nothing is checked:
/// the indices may lie beyond the vertex count and a negative area gives a
/// NaN side length.
struct Edge {
  Edge(const std::array<unsigned int, 2>& vertices, const double& area);

  /// Side of the square cross-section, sqrt(area).
  double crossSectionLength() const { return m_side_length; }

  std::array<unsigned int, 2> vertices;
  double area;
  /// Set by the constructor only.
  double m_side_length;
};

} // namespace Zantic

class PolyLine : public PointSet {
public:
  /// A step between neighbouring grid cells, -1, 0 or +1 per axis.
  using GridStep = std::array<short, 3>;

  PolyLine() = default;
  /// Reads a ".ply" or ".vtu" file (exact, case-sensitive extension). An
  /// unopenable file or another extension is fatal. With `explode` the result
  /// is exploded and carries orientation tensors in place of the file's.
  PolyLine(const std::string& path, bool explode);
  PolyLine(const PolyLine& other) = default;
  PolyLine(PolyLine&& other) noexcept = default;
  PolyLine& operator=(const PolyLine& other) = default;
  PolyLine& operator=(PolyLine&& other) noexcept = default;
  ~PolyLine() override;

  /// Append the file's vertices and edges, using its vertex indices as they
  /// are (so the poly-line should be empty), and replace the tensors by the
  /// file's. PLY: faces give the edges (their first two indices), the face
  /// property "area" their areas; errors are logged and rethrown. VTU: cells
  /// give the edges, cell data "area" (required, fatal when missing) the areas.
  void fromPLY(const std::string& path);
  void fromVTU(const std::string& path);

  /// Element "face" (vertex_indices, area) before element "vertex", then the tensors.
  ply::PlyDocument toPLY() const override;
  /// Line cells with cell data "area" and the tensors as point data.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  /// Sum over the edges of length times area.
  double getVolume() const override;

  /// Every edge with two vertices of its own (edge k uses 2k and 2k + 1);
  /// unused vertices are dropped and the tensors are not carried.
  PolyLine explode() const;

  /// Throws std::out_of_range at or beyond edgeCount().
  const Zantic::Edge& edge(size_t i) const { return m_edges.at(i); }
  size_t edgeCount() const { return m_edges.size(); }
  const std::vector<Zantic::Edge>& edges() const { return m_edges; }
  /// No check of the indices.
  void addEdge(unsigned int a, unsigned int b, double area);
  /// The 8 corners of the box as new vertices, lowest first with z fastest,
  /// and its 12 edges, all of the given area.
  void addBox(const interval::Interval<3>& box, double area);

  /// Box of the two end vertices of edge i.
  interval::Interval<3> edgeBounds(size_t i) const;
  /// Union of the edge boxes, each grown by half its edge's side length.
  interval::Interval<3> expandedBounds() const;

  /// The listed edges (in order, repeats kept) with only the vertices they
  /// use, numbered by first use, and those vertices' tensors.
  PolyLine subMesh(const std::vector<size_t>& ids) const;

  /// Splits every edge longer than h into ceil(length / h) equal pieces; the
  /// edge keeps its slot for the last piece, the others are appended. Returns
  /// the number of edges added. An h that is not positive and finite throws
  /// std::invalid_argument.
  size_t refineWithTolerance(double h);
  /// refineWithTolerance(h) until a pass adds fewer than two edges.
  void refine(double h);

  /// Whether edge i meets the closed box (touching counts).
  bool edgeIntersect(const interval::Interval<3>& box, size_t i) const;
  /// The face (or, within 1e-10, the faces) through which edge i leaves the
  /// box, which is expected to hold the part of the edge being walked; zero
  /// when the edge ends inside. Only faces the edge moves towards count, so an
  /// edge lying in a face never steps across it. A box that is not of positive,
  /// finite size throws std::invalid_argument.
  GridStep nextBoxDirection(const interval::Interval<3>& box, size_t i) const;

  /// Clipping to a closed box. Every kept piece gets two new vertices (the
  /// result is exploded), keeps its edge's direction and area, and carries
  /// the tensors of its ends, interpolated where it was cut. A box that is not
  /// of positive, finite size throws std::invalid_argument.
  void trimEdge(const interval::Interval<3>& box, PolyLine& out, size_t i) const;
  PolyLine trimToBox(const interval::Interval<3>& box) const;
  /// The listed edges in list order (a repeated id is clipped twice).
  PolyLine trimSubSetToBox(const interval::Interval<3>& box, const std::vector<size_t>& ids) const;

  /// `order` Gauss-Legendre points on every edge, weights length times area
  /// times the rule's weight, so they sum to getVolume(). With `tensors` the
  /// points carry the interpolated vertex tensors.
  QuadratureRule quadrature(unsigned int order, bool tensors) const;

  /// The square cross-section of each edge as parallel lines: a thin edge
  /// stays one line, a moderately thick one becomes 3 x 3 lines and a thick
  /// one 6 x 6 on a Gauss-Lobatto grid, their areas adding up to the edge's.
  /// Thickness is judged by area over the squared diagonal of expandedBounds().
  PolyLine generateIntegrationLines() const;

private:
  const vec3& vertexOf(const Zantic::Edge& e, int end) const {
    return m_vertices.at(e.vertices[end]);
  }
  /// Gives `out` an empty bundle of this poly-line's shape when it has none
  /// of its own yet; true when tensors are to follow the new vertices.
  bool prepareTensorsOf(PolyLine& out) const;
  void setOrientationTensors();

  std::vector<Zantic::Edge> m_edges;
};
