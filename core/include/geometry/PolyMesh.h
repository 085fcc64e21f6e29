// PolyMesh: the triangle-mesh representation. Facets (three vertex indices and
// a unit normal) over the vertices of a PointSet, with measures, point
// membership, distance to one facet, facet-box tests, appending, transforming,
// file readers (PLY, STL, VTU, CSV) and its PLY and VTK forms. On request it
// holds a bounding-volume hierarchy over its facet boxes; the hierarchy type
// is only declared here so that this header stays light.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "geometry/AutoDiffTypes.h"
#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"
#include "geometry/PointSet.h"

namespace bvh {
class MeshBVH;
} // namespace bvh

class SurfaceQuadratureRule;
class VoxelGeometry;

/// A triangle mesh with its measures, membership and searches:
///
///   PolyMesh mesh("bracket.ply");                      // PLY, VTU, STL or CSV
///   const double volume = mesh.getVolume();            // fatal for an inward mesh
///   const bool inside = mesh.PMC(vec3(0.1, 0.2, 0.3)); // exact off the surface
///   mesh.generateBVH();                                // for distance() and the box searches
///   mesh.writePLY("copy.ply");
class PolyMesh : public PointSet {
public:
  struct facet_struct {
    /// Corner order fixes the orientation: counter-clockwise seen from outside.
    std::array<size_t, 3> vertices{{0, 0, 0}};
    /// Unit normal at the time the facet was added; zero for a degenerate facet.
    vec3 normal = vec3::Zero();
  };

  using MeshBVH = bvh::MeshBVH;

  /// How a segment meets one facet, judged with rounding in mind.
  enum class Crossing {
    None,     // clear of the facet
    Interior, // through the facet's interior, away from its edges and plane
    Touching  // within rounding of an edge, a corner, or the facet's plane
  };

  PolyMesh();
  explicit PolyMesh(const std::vector<vec3>& vertices);
  /// The closed box with opposite corners a and b, facets facing outward
  /// whatever the order of the corners.
  PolyMesh(const vec3& a, const vec3& b);
  /// Reads ".ply", ".vtu", ".stl" or ".csv", chosen by the exact text after
  /// the last '.'.
  explicit PolyMesh(const std::string& path);

  PolyMesh(const PolyMesh& other);
  PolyMesh(PolyMesh&& other) noexcept;
  /// Both assignments leave the target with the source's hierarchy or none:
  /// a hierarchy never outlives the facets it was built over.
  PolyMesh& operator=(const PolyMesh& other);
  PolyMesh& operator=(PolyMesh&& other) noexcept;
  ~PolyMesh() override;

  /// Fatal when an index is at or beyond the vertex count. Drops the hierarchy.
  size_t addFacet(size_t i, size_t j, size_t k);
  /// Appends other's vertices and facets (renumbered), and its tensors when
  /// both meshes carry some.
  void append(const PolyMesh& other);

  const std::vector<facet_struct>& facets() const { return m_facets; }
  size_t facetCount() const { return m_facets.size(); }
  /// Throws std::out_of_range for a bad index.
  const facet_struct& facet(size_t f) const { return m_facets.at(f); }

  /// Enclosed volume by the divergence theorem; fatal when negative (an
  /// inward-facing mesh), std::invalid_argument naming the vertex when a
  /// coordinate is not finite. 0 without facets.
  double getVolume() const override;
  /// Throws std::invalid_argument when the total is not positive or a
  /// coordinate is not finite.
  double getArea() const;
  double facetArea(size_t f) const;
  double facetArea(const facet_struct& facet) const;
  vec3 facetCentroid(size_t f) const;
  vec3 facetCentroid(const facet_struct& facet) const;
  /// NaN without facets.
  vec3 getAreaWeightedCentroid() const;
  /// Weights (u, v, w) of the corners of facet f for p's projection on its plane.
  vec3 barycentricCoordinates(const vec3& p, size_t f) const;
  interval::Interval<3> facetBoundingBox(size_t f) const;
  /// Separating-axis test; a facet that only touches the box does not meet it.
  bool facetIntersectsBox(size_t f, const interval::Interval<3>& box) const;

  /// Whether the closed segment p-q passes through facet f's open interior
  /// (a hit on an edge or a corner does not count).
  bool rayTriangleIntersect(const vec3& p, const vec3& q, size_t f) const;
  /// The same question answered with rounding in mind: Touching when the
  /// segment comes within rounding of an edge, a corner or (with an end point)
  /// the facet's plane, so that a parity count can tell when to look again.
  Crossing segmentCrossing(const vec3& p, const vec3& q, size_t f) const;
  /// Whether p is inside, by the parity of facet crossings of a ray from p.
  /// Rays that graze an edge, a corner or a facet's plane are replaced, so the
  /// answer is exact for every point off the surface.
  bool PMC(const vec3& p) const;
  /// Whether p and q lie on the same side of the surface (an even number of
  /// crossings on the way from p to q). A segment grazing an edge or a corner
  /// is replaced by a path through a nearby point.
  bool samePMC(const vec3& p, const vec3& q) const;
  /// The same over the listed facets only: all a short path can meet when
  /// the caller knows which facets lie near it.
  bool samePMC(const vec3& p, const vec3& q, const std::vector<size_t>& facets) const;
  /// Generalised winding number: about 1 inside a closed outward mesh, 0
  /// outside, 0.5 on an edge or a corner.
  double windingNumber(const vec3& p) const;

  /// What keeps a closed mesh from bounding a solid, one text per finding,
  /// empty for a solid: a volume by the divergence theorem that is not
  /// positive, edges where neighbouring facets run the same way (facets
  /// turned inside out), facets repeated over the same corners, and facets
  /// without the solid just behind them and space just in front by the
  /// crossing parity (shells overlapping or nested alike). Vertices are
  /// welded by position. An open mesh (an edge of one facet) and one with a
  /// non-finite vertex are not judged: the classification warns about the
  /// first, the measures refuse the second.
  std::vector<std::string> solidFaults() const;

  /// Unsigned distance to facet f, with gradient following x's derivatives.
  ADScalar distanceToFacet(const ADVec3& x, const size_t& f) const;
  /// Its value alone, for searches that need the gradient of the winner only;
  /// f is not range-checked.
  double distanceToFacetValue(const vec3& x, size_t f) const;
  /// The distance from x to the triangle a, b, c with stored normal n, and
  /// the closest point; `flat` tells a facet without a usable normal.
  static double facetClosestPoint(const vec3& x, const vec3& a, const vec3& b, const vec3& c,
                                  const vec3& n, vec3& closest, bool& flat);

  /// A new mesh with every vertex mapped by the homogeneous matrix m; no
  /// hierarchy.
  PolyMesh transform(const Eigen::Matrix4d& m) const;

  ply::PlyDocument toPLY() const override;
  /// One triangle cell per facet over single-precision points; tensors as
  /// point data.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;

  /// Readers behind the file constructor, each filling this empty mesh.
  void fromPLY(const std::string& path);
  void fromSTL(const std::string& path);
  void fromVTU(const std::string& path);
  void fromCSV(const std::string& path);

  /// The hierarchy over the facet boxes, built on request by the mesh
  /// searches; present only while it matches the facets.
  bool hasBVH() const { return m_bvh != nullptr; }
  /// Fatal without a hierarchy.
  const MeshBVH& getBVH() const;

  /// Mesh searches through the hierarchy, defined beside the hierarchy code.
  void generateBVH();
  ADScalar distance(const ADVec3& x) const;
  ADScalar distance(const ADVec3& x, size_t& facet) const;
  std::vector<size_t> crossingFacetsBVH(const interval::Interval<3>& box) const;
  VoxelGeometry voxelize(double cell_size) const;

  /// Trimming, sub-meshes and refinement. New meshes never carry a hierarchy;
  /// tensors follow their vertices, cut vertices and midpoints get the
  /// bundle's interpolation along their edge.
  ///
  /// The part where (x - point) . normal > 0 (normal need not be unit); a
  /// vertex in the plane counts as outside. Facets on both sides of a cut edge
  /// share its cut vertex, and all facets reaching a vertex in the plane share
  /// one copy of it. With keep_in_plane, facets lying in the plane are kept too.
  PolyMesh trimToPlane(const vec3& point, const vec3& normal) const;
  PolyMesh trimToPlane(const vec3& point, const vec3& normal, bool keep_in_plane) const;
  /// The part inside the box, owning what lies in its lower faces but not its
  /// upper ones (geometry/HalfOpenBox.h), so that boxes tiling space clip
  /// every piece of surface exactly once.
  PolyMesh trimToBox(const interval::Interval<3>& box) const;
  /// The same triangles as trimToBox, cut from the facets the hierarchy
  /// reports (vertices numbered by first use); fatal without a hierarchy
  /// unless the box misses the mesh's bounds.
  PolyMesh trimToBoxBVH(const interval::Interval<3>& box) const;
  /// The listed facets (repeats repeat) with the vertices they use, numbered
  /// by first use. Throws std::out_of_range for a bad facet index.
  PolyMesh subMesh(const std::vector<size_t>& facets) const;
  /// Drops, in place, the vertices no facet uses; keeps the bounding box and
  /// the hierarchy.
  void cullOrphanVertices();
  /// One pass of edge-midpoint subdivision over the facets present at the
  /// start: splits every edge longer than |tolerance| times the bounding-box
  /// diagonal. Returns the number of facets added.
  virtual size_t refineWithTolerance(double tolerance);
  /// Passes of refineWithTolerance until one adds at most one facet, at most
  /// a number that grows with log2(1 / tolerance). Throws
  /// std::invalid_argument, leaving the mesh as it is, unless tolerance is
  /// positive and finite and the facet count it leads to stays within
  /// kRefineFacetBudget (estimated before any pass: a facet whose longest edge
  /// is L times the diagonal takes about log2(L / tolerance) halvings, each
  /// making four facets of one).
  void refine(double tolerance);
  static constexpr size_t kRefineFacetBudget = 20000000;
  /// The facet count refine(tolerance) is expected to reach (see refine).
  double refinedFacetEstimate(double tolerance) const;

  /// Surface rule over every facet: order x order points per facet, each with
  /// its facet's unit normal and, when tensors is set, the vertex tensors
  /// interpolated to it. Ordered facet by facet.
  SurfaceQuadratureRule quadrature(unsigned order, bool tensors) const;
  /// The order of quadrature() that integrates every polynomial of total
  /// degree `degree` over a facet exactly: the collapsed n x n rule is exact
  /// to degree 2 n - 2. A product of Lagrange bases of order p per axis is of
  /// total degree 3 p on a facet oblique to all three axes.
  static unsigned exactQuadratureOrder(unsigned degree) { return (degree + 3) / 2; }
  /// The surface rule of the part of the mesh in box, clipped by trimToBox so
  /// that cells tiling space count every piece once; no tensors.
  SurfaceQuadratureRule quadratureWithinCell(const interval::Interval<3>& box,
                                             unsigned order) const;

protected:
  /// Throws std::invalid_argument naming the first non-finite vertex, or
  /// saying that `measure` overflowed when every vertex is finite.
  [[noreturn]] void refuseNonFinite(const char* measure) const;

  std::vector<facet_struct> m_facets;
  std::unique_ptr<MeshBVH> m_bvh;
};
