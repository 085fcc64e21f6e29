// Searches of a triangle mesh through the bounding-volume hierarchy over its
// facet boxes: the builder over a mesh, the membership (crossing parity) and
// closest-facet search handlers, and the membership query built on them.
//
// Objects of a mesh hierarchy carry the facet index as their item index; the
// handlers always go through it, never through the object's position in the
// store. The mesh's own queries (distance, bvh::PMC) walk the compact form of
// the tree (geometry/MeshBVH.h) and give the answers of these handlers.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "geometry/AutoDiffTypes.h"
#include "geometry/BVH.h"
#include "geometry/BVHNodes.h"
#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"
#include "geometry/MeshBVH.h"
#include "geometry/PolyMesh.h"

namespace bvh {

using MeshBVH = PolyMesh::MeshBVH;

/// The hierarchy over the facet boxes, at most 3 facets per leaf, built
/// top-down (binned surface-area heuristic, subtrees in parallel); object k is
/// facet k. A mesh without facets gives the empty tree, whose searches find
/// nothing.
MeshBVH fromPolyMesh(const PolyMesh& mesh);

/// Counts the facets that the segment p-q passes through. Contacts within
/// rounding of an edge, a corner or a facet's plane are counted apart, as
/// touchings: while there are any, the crossing count says nothing reliable.
class PMCSearchHandler {
public:
  PMCSearchHandler(const PolyMesh& mesh, const MeshBVH& bvh, const vec3& p, const vec3& q);

  /// Slab test of the closed box against the half-line from p through q (not
  /// bounded by q); a box the line only touches is hit, one behind p is not.
  bool rayBoundingBoxIntersect(const interval::Interval<3>& box) const;

  void leafCallback(nodes::NodeId leaf);
  void parentCallback(nodes::NodeId parent, std::vector<nodes::NodeId>& next);

  std::size_t getIntersectionCount() const { return m_count; }
  std::size_t getTouchingCount() const { return m_touching; }
  /// Odd number of crossings.
  bool isPointInside() const { return m_count % 2 == 1; }

private:
  const PolyMesh& m_mesh;
  const MeshBVH& m_bvh;
  vec3 m_p, m_q, m_d, m_inv;
  int m_sign[3];
  /// Node boxes are widened by this much before the slab test, so that a
  /// segment through a box's edge or corner is not lost to rounding.
  double m_pad = 0.0;
  std::size_t m_count = 0;
  std::size_t m_touching = 0;
};

/// Whether p is inside the closed mesh, by the parity of crossings along a
/// ray out of the facets' box: first along the coordinate axis that leaves it
/// soonest, then along the segment to q (which the caller picks outside the
/// mesh), then in further directions, until one grazes no edge, corner or
/// plane; so the answer is exact for every point off the surface. When every
/// ray grazes (p on the surface within rounding) the segment to q decides.
/// False over an empty tree.
bool PMC(const PolyMesh& mesh, const MeshBVH& bvh, const vec3& p, const vec3& q);

/// The closest facet to x through the compact tree, nearer child first and
/// pruned by the best distance so far; with a hint (range-checked, throws
/// std::out_of_range) that facet is the first candidate. Of equal distances
/// the hint, then the facet a DistanceSearchHandler meets first, wins. False
/// (nothing written) over an empty tree.
bool closestFacet(const MeshBVH& bvh, const PolyMesh& mesh, const vec3& x, const std::size_t* hint,
                  std::size_t& facet, double& distance);

/// The facet closest to x, by breadth-first descent that skips every box
/// farther than the best distance found so far.
class DistanceSearchHandler {
public:
  static constexpr std::size_t kNoFacet = std::numeric_limits<std::size_t>::max();

  /// No candidate: the best distance starts at the largest double.
  DistanceSearchHandler(const MeshBVH& bvh, const PolyMesh& mesh, const ADVec3& x);
  /// The hint facet is the first candidate (count 1); std::out_of_range when
  /// it is not a facet index.
  DistanceSearchHandler(const MeshBVH& bvh, const PolyMesh& mesh, const ADVec3& x,
                        std::size_t hint);

  /// Also skips boxes farther than `bound`. The result does not change as
  /// long as some facet lies within the bound; only less of the tree is seen.
  void setPruningBound(double bound) { m_bound = bound; }

  void leafCallback(nodes::NodeId leaf);
  void parentCallback(nodes::NodeId parent, std::vector<nodes::NodeId>& next);

  /// Unsigned distance with gradient (largest double and zero gradient while
  /// nothing was found).
  const ADScalar& getDistance() const { return m_best; }
  /// kNoFacet while nothing was found.
  std::size_t getClosestObject() const { return m_closest; }
  /// How often the best candidate was replaced (the hint counts as one).
  std::size_t getObjectCount() const { return m_count; }

private:
  const MeshBVH& m_bvh;
  const PolyMesh& m_mesh;
  ADVec3 m_x;
  vec3 m_xv;
  ADScalar m_best;
  double m_bound = std::numeric_limits<double>::max();
  std::size_t m_closest = kNoFacet;
  std::size_t m_count = 0;
};

} // namespace bvh
