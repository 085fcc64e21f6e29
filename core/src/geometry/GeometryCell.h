// GeometryCell: what a closed triangle mesh leaves of one background cell.
// Holds the mesh clipped to the cell, the boundary edges of the material on
// the six cell faces, and the box into whose reference coordinates both are
// normalised; from these it integrates every monomial over the material in
// the cell exactly, by the divergence theorem applied twice (volume to
// surface plus faces, faces to edges).
//
// Corners are numbered by bits: bit 0 sets x, bit 1 sets z, bit 2 sets y to
// the box maximum. Faces 0..2 are the lower x, y, z faces, 3..5 the upper
// ones; each walks its corners so that (border direction) x (inward normal)
// points into the face.
//
// Exactness where the surface meets faces, edges and corners of the cell
// (cell bounds bit-identical between neighbours, as Grid gives them):
//  1. The surface part integrates the clipped mesh without the facets that
//     lie in a face plane; the area such a facet bounds is the face
//     coverage's (rule 2), and it is counted there once, and only on the
//     side the material lies on.
//  2. A face is covered where the material lies just inside the cell: its
//     sections are taken a vanishing distance inside (a vertex in the face
//     plane is on the outer side), so a facet in the plane gives none and a
//     vertex in it ends one exactly.
//  3. Sections are clipped to the open face rectangle; a section lying on a
//     border is the border's business. The border pieces follow from a walk
//     round the face: the covered multiplicity drops by one where a section
//     leaves the border and rises where one arrives, and is 0 on the least
//     covered pieces.
//  4. A face whose border is covered alike all round takes its state from a
//     corner whose flag can be trusted (no facet within rounding of it),
//     else from a point just inside the cell next to its first corner; a
//     cell that no facet enters takes one state from its corners, else from
//     its centre. Corner flags are never trusted on the surface, where the
//     classifier flags nodes inside whatever side the cell is on.
//  5. Edges shorter than rounding are left out; their crossings still count.
//  Under these rules a surface that only touches the cell (on a face, an
//  edge or a corner) leaves it empty, never whole.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "geometry/Interval.h"
#include "geometry/PolyMesh.h"
#include "moments/MomentVector.h"

class GeometryCell {
public:
  /// A piece of material boundary on a cell face: from a to b on the face with
  /// inward unit normal n; (b - a) x n points into the covered part of the face.
  struct edge_struct {
    Eigen::Vector3d a;
    Eigen::Vector3d b;
    Eigen::Vector3d n;
  };

  /// (x, y, z) bits of each corner.
  static const std::array<std::array<int, 3>, 8> corner_map;
  /// Corner cycle of each face.
  static const std::array<std::array<int, 4>, 6> face_incidence;

  /// A cell entirely inside the material: no geometry, an empty moment vector.
  GeometryCell(const interval::Interval<3>& cell_bounds, const PolyMesh& mesh);
  /// A cut cell from the facets touching it and the inside flags of its
  /// corners. With `compact`, the reference box shrinks to the material's
  /// boundary inside the cell.
  GeometryCell(const interval::Interval<3>& cell_bounds, const PolyMesh& mesh,
               const std::vector<std::size_t>& facet_ids, const std::array<bool, 8>& corner_inside,
               bool compact);

  /// Clipping, edge extraction and normalisation into reference coordinates.
  void setup(const PolyMesh& sub_mesh, bool compact);
  /// The material's boundary pieces on the cell faces, in cell coordinates.
  std::vector<edge_struct> extractEdges(const PolyMesh& sub_mesh) const;

  /// Integrals of x^i y^j z^k over the material, in the reference coordinates
  /// of the compact box. Empty (the whole box) at order 0 and for a cell whose
  /// material the mesh does not cut (inside cells, cut cells without clipped
  /// facets but with covered faces); all zeros when the cell holds no volume.
  MomentVector computeMomentVector(const unsigned& order) const;
  MomentVector computeMomentVectorSurface(unsigned order) const;
  MomentVector computeMomentVectorEdges(unsigned order) const;

  /// What the cell holds: nothing, the whole cell (an empty moment vector), or
  /// a part that the moments describe.
  enum class Fill { Empty, Full, Cut };
  Fill fill() const;

  /// Debug files "clipped_mesh_", "line_", "geometry_cell_bounds_" and
  /// "geometry_cell_compact_box_", each followed by the triplet's text.
  void writeVTK(const std::array<short, 3>& triplet) const;

  const interval::Interval<3>& compactBox() const { return m_compact_box; }
  const interval::Interval<3>& cellBounds() const { return m_cell_bounds; }
  const std::array<bool, 8>& cornerInside() const { return m_corner_inside; }
  /// In reference coordinates.
  const PolyMesh& clippedMesh() const { return m_clipped_mesh; }
  const std::vector<edge_struct>& edges() const { return m_edges; }
  const PolyMesh& mesh() const { return *m_mesh; }

  /// Position of corner c of a box.
  static Eigen::Vector3d corner(const interval::Interval<3>& box, int c);

private:
  /// Reference coordinates = (x - centre) / scale + reference centre.
  Eigen::Vector3d normalizationScale() const;
  /// A compact box without extent on some axis holds no volume.
  bool degenerate() const;
  /// The clipped mesh without the facets that lie in a face plane of the cell.
  PolyMesh withoutFacePlaneFacets(const PolyMesh& clipped) const;

  interval::Interval<3> m_compact_box;
  interval::Interval<3> m_cell_bounds;
  std::array<bool, 8> m_corner_inside{};
  PolyMesh m_clipped_mesh;
  const PolyMesh* m_mesh = nullptr;
  std::vector<edge_struct> m_edges;
  /// Set by the cut-cell constructor; a cell without it is entirely inside.
  bool m_cut = false;
};
