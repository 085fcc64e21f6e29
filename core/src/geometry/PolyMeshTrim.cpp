// PolyMesh: cutting by a plane, clipping to a box (directly or through the
// hierarchy), sub-meshes of chosen facets and dropping unused vertices. Per-
// vertex tensors follow: kept vertices keep theirs, cut vertices get the
// bundle's interpolation along their edge.
#include "geometry/PolyMesh.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/HalfOpenBox.h"
#include "geometry/TensorBundle.h"
#include "geometry/VertexPairMap.h"
#include "interface/Logging.h"

namespace {

constexpr size_t kUnmapped = std::numeric_limits<size_t>::max();

// The axis of a normal with exactly one non-zero component, else -1.
int soleAxis(const vec3& n) {
  int axis = -1;
  for (int k = 0; k < 3; ++k) {
    if (n[k] == 0.0) continue;
    if (axis >= 0) return -1;
    axis = k;
  }
  return axis;
}

// A fixed order of the two ends of an edge, by position, so that a cut point
// depends on the edge alone: not on which facet reached it first, nor on the
// vertex numbering, nor on the sign of the plane normal. Clipping a mesh and
// a sub-mesh of it, or two boxes sharing a face, then make the same points.
bool precedes(const vec3& p, const vec3& q) {
  for (int k = 0; k < 3; ++k) {
    if (p[k] < q[k]) return true;
    if (q[k] < p[k]) return false;
  }
  return false;
}

std::unique_ptr<TensorBundle> emptyBundleShapedLike(const TensorBundle& bundle) {
  return TensorBundle::make(bundle.rows(), bundle.cols());
}

// The six cuts of a box: lower faces first, then upper faces, each face
// keeping what lies in it when the box owns that face.
PolyMesh clipToBox(const PolyMesh& source, const interval::Interval<3>& box) {
  const vec3 lo = box.min(), hi = box.max();
  PolyMesh piece = source.trimToPlane(lo, vec3::UnitX(), half_open_box::ownsFace(false));
  piece = piece.trimToPlane(lo, vec3::UnitY(), half_open_box::ownsFace(false));
  piece = piece.trimToPlane(lo, vec3::UnitZ(), half_open_box::ownsFace(false));
  piece = piece.trimToPlane(hi, -vec3::UnitX(), half_open_box::ownsFace(true));
  piece = piece.trimToPlane(hi, -vec3::UnitY(), half_open_box::ownsFace(true));
  piece = piece.trimToPlane(hi, -vec3::UnitZ(), half_open_box::ownsFace(true));
  return piece;
}

} // namespace

PolyMesh PolyMesh::trimToPlane(const vec3& point, const vec3& normal) const {
  return trimToPlane(point, normal, false);
}

PolyMesh PolyMesh::trimToPlane(const vec3& point, const vec3& normal, bool keep_in_plane) const {
  const size_t n = m_vertices.size();
  const vec3 back = -normal;
  // +1 strictly on the kept side, -1 strictly on the other, 0 in the plane.
  std::vector<signed char> side(n);
  for (size_t v = 0; v < n; ++v)
    side[v] = onPositiveSideOfPlane(point, normal, v) ? 1
              : onPositiveSideOfPlane(point, back, v) ? -1
                                                      : 0;

  PolyMesh result;
  result.m_vertices.reserve(n);
  std::vector<size_t> renumbered(n, kUnmapped);
  std::vector<size_t> kept;
  kept.reserve(n);
  for (size_t v = 0; v < n; ++v) {
    if (side[v] <= 0) continue;
    renumbered[v] = result.addVertex(m_vertices[v]);
    kept.push_back(v);
  }
  std::unique_ptr<TensorBundle> bundle = tensors().slice(kept);

  const int axis = soleAxis(normal);
  VertexPairMap made;
  TensorBundle::InterpolationList records;

  // A vertex lying in the plane is not kept, but every facet that reaches it
  // gets the one copy made at its position (keyed by the pair {v, v}, which
  // no edge uses), so the cut stays closed through vertices on the plane.
  auto inPlaneCopy = [&](size_t v) {
    if (made.contains(v, v)) return made.get(v, v);
    const size_t w = result.addVertex(m_vertices[v]);
    records.emplace_back(v, v, 0.0);
    made.insert(v, v, w);
    return w;
  };
  // The cut vertex of the edge between a kept corner and a corner that is not.
  auto cutVertex = [&](size_t i, size_t j) {
    const size_t outer = side[i] > 0 ? j : i;
    if (side[outer] == 0) return inPlaneCopy(outer);
    if (made.contains(i, j)) return made.get(i, j);
    if (precedes(m_vertices[j], m_vertices[i])) std::swap(i, j);
    double t = 0.0;
    vec3 x = findPlaneIntersection(point, normal, i, j, t);
    // An axis-aligned plane gets its points exactly on it, so that later
    // cuts and neighbouring boxes classify them without rounding.
    if (axis >= 0) x[axis] = point[axis];
    const size_t w = result.addVertex(x);
    records.emplace_back(i, j, t);
    made.insert(i, j, w);
    return w;
  };
  // Two cut vertices coincide when a corner lies in the plane; the sliver
  // they would bound has no area and is left out.
  auto addPiece = [&](size_t p, size_t q, size_t r) {
    if (p != q && q != r && r != p) result.addFacet(p, q, r);
  };

  result.m_facets.reserve(m_facets.size());
  for (const facet_struct& facet : m_facets) {
    const size_t a = facet.vertices[0], b = facet.vertices[1], c = facet.vertices[2];
    const int mask = (side.at(a) > 0 ? 1 : 0) + (side.at(b) > 0 ? 2 : 0) + (side.at(c) > 0 ? 4 : 0);
    switch (mask) {
    case 0:
      if (keep_in_plane && side[a] == 0 && side[b] == 0 && side[c] == 0)
        result.addFacet(inPlaneCopy(a), inPlaneCopy(b), inPlaneCopy(c));
      break;
    case 1: {
      const size_t p = cutVertex(b, a);
      const size_t q = cutVertex(c, a);
      addPiece(renumbered[a], p, q);
      break;
    }
    case 2: {
      const size_t p = cutVertex(b, c);
      const size_t q = cutVertex(b, a);
      addPiece(renumbered[b], p, q);
      break;
    }
    case 3: {
      const size_t p = cutVertex(c, b);
      const size_t q = cutVertex(c, a);
      addPiece(renumbered[a], renumbered[b], p);
      addPiece(p, q, renumbered[a]);
      break;
    }
    case 4: {
      const size_t p = cutVertex(c, a);
      const size_t q = cutVertex(b, c);
      addPiece(renumbered[c], p, q);
      break;
    }
    case 5: {
      const size_t p = cutVertex(c, b);
      const size_t q = cutVertex(b, a);
      addPiece(renumbered[c], renumbered[a], q);
      addPiece(q, p, renumbered[c]);
      break;
    }
    case 6: {
      const size_t p = cutVertex(c, a);
      const size_t q = cutVertex(b, a);
      addPiece(renumbered[c], p, q);
      addPiece(q, renumbered[b], renumbered[c]);
      break;
    }
    default: result.addFacet(renumbered[a], renumbered[b], renumbered[c]); break;
    }
  }

  bundle->append(*tensors().interpolateSlice(records));
  result.setTensors(std::move(bundle));
  return result;
}

PolyMesh PolyMesh::trimToBox(const interval::Interval<3>& box) const {
  if (m_bounds.intersect(box).isEmpty()) {
    PolyMesh empty;
    empty.setTensors(emptyBundleShapedLike(tensors()));
    return empty;
  }
  return clipToBox(*this, box);
}

PolyMesh PolyMesh::trimToBoxBVH(const interval::Interval<3>& box) const {
  PolyMesh empty;
  empty.setTensors(emptyBundleShapedLike(tensors()));
  if (m_bounds.intersect(box).isEmpty()) return empty;
  // Candidates by the closed box test, so facets lying in a face are among
  // them; the cuts decide which box owns them.
  const std::vector<size_t> candidates = crossingFacetsBVH(box);
  if (candidates.empty()) return empty;
  return clipToBox(subMesh(candidates), box);
}

PolyMesh PolyMesh::subMesh(const std::vector<size_t>& facets) const {
  PolyMesh result;
  std::unordered_map<size_t, size_t> renumbered;
  renumbered.reserve(3 * facets.size());
  std::vector<size_t> used;
  used.reserve(3 * facets.size());
  result.m_facets.reserve(facets.size());
  for (const size_t f : facets) {
    const facet_struct& facet = m_facets.at(f);
    std::array<size_t, 3> corners{};
    for (int k = 0; k < 3; ++k) {
      const size_t v = facet.vertices[k];
      auto found = renumbered.find(v);
      if (found == renumbered.end()) {
        found = renumbered.emplace(v, result.addVertex(m_vertices.at(v))).first;
        used.push_back(v);
      }
      corners[k] = found->second;
    }
    result.addFacet(corners[0], corners[1], corners[2]);
  }
  result.setTensors(tensors().slice(used));
  return result;
}

void PolyMesh::cullOrphanVertices() {
  std::vector<size_t> renumbered(m_vertices.size(), kUnmapped);
  std::vector<vec3> vertices;
  vertices.reserve(m_vertices.size());
  std::vector<size_t> used;
  used.reserve(m_vertices.size());
  std::vector<facet_struct> facets = m_facets;
  for (facet_struct& facet : facets) {
    for (size_t& v : facet.vertices) {
      size_t& mapped = renumbered.at(v);
      if (mapped == kUnmapped) {
        mapped = vertices.size();
        vertices.push_back(m_vertices[v]);
        used.push_back(v);
      }
      v = mapped;
    }
  }
  // Everything that can throw is done before the mesh changes.
  setTensors(tensors().slice(used));
  m_vertices = std::move(vertices);
  m_facets = std::move(facets);
}
