// Mesh searches through the facet-box hierarchy: building it over a mesh, the
// membership and closest-facet handlers, and the PolyMesh operations that use
// them (generateBVH, distance, crossingFacetsBVH).
#include "geometry/MeshSearch.h"

#include <omp.h>

#include "geometry/MembershipRays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/BVHTopDownBuilder.h"
#include "interface/Logging.h"

namespace bvh {

namespace {

using Box = interval::Interval<3>;

// The box of all facets, from the compact root.
Box rootBox(const MeshBVH& tree) {
  const FlatNode& root = tree.flatNodes().front();
  return Box(vec3(root.lo[0], root.lo[1], root.lo[2]), vec3(root.hi[0], root.hi[1], root.hi[2]));
}

// A stack of node indices that lives on the call's own stack; a tree deeper
// than its room (only trees grown by insertion get there) spills to the heap.
template <typename T>
class SmallStack {
public:
  void push(T const& value) {
    if (m_size < kRoom)
      m_inline[m_size] = value;
    else
      m_spill.push_back(value);
    ++m_size;
  }
  T pop() {
    --m_size;
    if (m_size < kRoom) return m_inline[m_size];
    T const value = m_spill.back();
    m_spill.pop_back();
    return value;
  }
  bool empty() const { return m_size == 0; }

private:
  static constexpr std::size_t kRoom = 128;
  std::array<T, kRoom> m_inline;
  std::vector<T> m_spill;
  std::size_t m_size = 0;
};

struct Pending {
  std::uint32_t node;
  double distance2; // squared distance from the query point to the box
};

double boxDistance2(const FlatNode& node, const vec3& x) {
  double d2 = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double t = std::max(node.lo[a] - x[a], x[a] - node.hi[a]);
    if (t > 0.0) d2 += t * t;
  }
  return d2;
}

// Exact overlap of the closed boxes of a node and of a segment.
bool overlapsSegmentBox(const FlatNode& node, const vec3& lo, const vec3& hi) {
  for (int a = 0; a < 3; ++a)
    if (node.hi[a] < lo[a] || hi[a] < node.lo[a]) return false;
  return true;
}

// Crossings of the segment p-q with the facets of the compact tree; false
// when it grazed something. An axis-parallel segment is its own box, so the
// exact box test is all it needs; others also pass a widened slab test.
bool flatParity(const PolyMesh& mesh, const MeshBVH& tree, const vec3& p, const vec3& q, double pad,
                bool& inside) {
  const auto& nodes = tree.flatNodes();
  const auto& items = tree.slotItems();
  const vec3 lo = p.cwiseMin(q), hi = p.cwiseMax(q);
  const vec3 d = q - p;
  const int zeros = (d.array() == 0.0).count();
  const bool axis_parallel = zeros >= 2;
  vec3 inv;
  int sign[3];
  for (int a = 0; a < 3; ++a) {
    inv[a] = 1.0 / d[a];
    sign[a] = inv[a] < 0.0 ? 1 : 0;
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto slab = [&](const FlatNode& node) {
    double const* corner[2] = {node.lo, node.hi};
    auto entry = [&](int a) {
      double const t = (corner[sign[a]][a] - (sign[a] ? -pad : pad) - p[a]) * inv[a];
      return std::isnan(t) ? -inf : t;
    };
    auto exit = [&](int a) {
      double const t = (corner[1 - sign[a]][a] + (sign[a] ? -pad : pad) - p[a]) * inv[a];
      return std::isnan(t) ? inf : t;
    };
    double tmin = entry(0), tmax = exit(0);
    double const tymin = entry(1), tymax = exit(1);
    if (tmin > tymax || tymin > tmax) return false;
    tmin = std::max(tmin, tymin);
    tmax = std::min(tmax, tymax);
    double const tzmin = entry(2), tzmax = exit(2);
    if (tmin > tzmax || tzmin > tmax) return false;
    tmax = std::min(tmax, tzmax);
    return tmax > 0.0;
  };

  std::size_t count = 0;
  SmallStack<std::uint32_t> stack;
  stack.push(0);
  while (!stack.empty()) {
    const FlatNode& node = nodes[stack.pop()];
    if (!overlapsSegmentBox(node, lo, hi)) continue;
    if (!axis_parallel && !slab(node)) continue;
    if (node.leaf) {
      for (std::uint32_t s = node.first; s < node.first + node.count; ++s) {
        switch (mesh.segmentCrossing(p, q, items[s])) {
        case PolyMesh::Crossing::None: break;
        case PolyMesh::Crossing::Interior: ++count; break;
        case PolyMesh::Crossing::Touching: return false;
        }
      }
    } else {
      for (std::uint32_t c = node.first + node.count; c-- > node.first;) stack.push(c);
    }
  }
  inside = count % 2 == 1;
  return true;
}

// The plain count along p-q, grazings and all.
bool plainParity(const PolyMesh& mesh, const MeshBVH& tree, const vec3& p, const vec3& q) {
  PMCSearchHandler handler(mesh, tree, p, q);
  tree.breadthFirstTraverse(handler);
  return handler.isPointInside();
}

// Collects the facets whose boxes meet a query box.
class BoxSearchHandler {
public:
  BoxSearchHandler(const MeshBVH& tree, const Box& box) : m_store(tree.store()), m_box(box) {}

  void leafCallback(nodes::NodeId id) {
    for (std::uint64_t k : m_store.getLeafNode(id).m_objects) {
      const auto& object = m_store.getObject(k);
      if (object.interval.nonEmptyIntersection(m_box)) m_facets.push_back(object.index);
    }
  }
  void parentCallback(nodes::NodeId id, std::vector<nodes::NodeId>& next) {
    for (nodes::NodeId child : m_store.getParentNode(id).m_children)
      if (m_store.getNode(child).m_interval.nonEmptyIntersection(m_box)) next.push_back(child);
  }

  std::vector<std::size_t>& facets() { return m_facets; }

private:
  const nodes::NodeStore<3>& m_store;
  Box m_box;
  std::vector<std::size_t> m_facets;
};

} // namespace

MeshBVH fromPolyMesh(const PolyMesh& mesh) {
  std::size_t const n = mesh.facetCount();
  std::vector<nodes::Object<3>> objects(n);
  std::int64_t const count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(static) if (count > 4096 && !omp_in_parallel())
  for (std::int64_t f = 0; f < count; ++f)
    objects[f] = nodes::Object<3>(mesh.facetBoundingBox(f), f);
  FlatTree flat = TopDownBuilder(3).build(objects);
  return MeshBVH(std::move(objects), std::move(flat));
}

// ------------------------------------------------------------ membership

PMCSearchHandler::PMCSearchHandler(const PolyMesh& mesh, const MeshBVH& bvh, const vec3& p,
                                   const vec3& q)
    : m_mesh(mesh), m_bvh(bvh), m_p(p), m_q(q), m_d(q - p) {
  for (int axis = 0; axis < 3; ++axis) {
    m_inv[axis] = 1.0 / m_d[axis];
    m_sign[axis] = m_inv[axis] < 0.0 ? 1 : 0;
  }
  if (!bvh.empty()) {
    const Box all = rootBox(bvh);
    const double scale =
        std::max({p.cwiseAbs().maxCoeff(), q.cwiseAbs().maxCoeff(), all.min().cwiseAbs().maxCoeff(),
                  all.max().cwiseAbs().maxCoeff()});
    m_pad = 1e-10 * scale;
  }
}

bool PMCSearchHandler::rayBoundingBoxIntersect(const Box& box) const {
  const auto& corner = box.bounds();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // A ray parallel to an axis that starts in one of the slab's planes gives
  // 0 * inf; it runs along the closed slab, so the slab does not limit it.
  auto entry = [&](int axis) {
    double const t = (corner(axis, m_sign[axis]) - m_p[axis]) * m_inv[axis];
    return std::isnan(t) ? -inf : t;
  };
  auto exit = [&](int axis) {
    double const t = (corner(axis, 1 - m_sign[axis]) - m_p[axis]) * m_inv[axis];
    return std::isnan(t) ? inf : t;
  };
  double tmin = entry(0), tmax = exit(0);
  const double tymin = entry(1), tymax = exit(1);
  if (tmin > tymax || tymin > tmax) return false;
  tmin = std::max(tmin, tymin);
  tmax = std::min(tmax, tymax);
  const double tzmin = entry(2), tzmax = exit(2);
  if (tmin > tzmax || tzmin > tmax) return false;
  tmax = std::min(tmax, tzmax);
  return tmax > 0.0;
}

void PMCSearchHandler::leafCallback(nodes::NodeId leaf) {
  const auto& store = m_bvh.store();
  for (std::uint64_t k : store.getLeafNode(leaf).m_objects) {
    switch (m_mesh.segmentCrossing(m_p, m_q, store.getObject(k).index)) {
    case PolyMesh::Crossing::None: break;
    case PolyMesh::Crossing::Interior: ++m_count; break;
    case PolyMesh::Crossing::Touching: ++m_touching; break;
    }
  }
}

void PMCSearchHandler::parentCallback(nodes::NodeId parent, std::vector<nodes::NodeId>& next) {
  const auto& store = m_bvh.store();
  for (nodes::NodeId child : store.getParentNode(parent).m_children) {
    Box box = store.getNode(child).m_interval;
    box.offset(m_pad);
    if (rayBoundingBoxIntersect(box)) next.push_back(child);
  }
}

bool PMC(const PolyMesh& mesh, const MeshBVH& bvh, const vec3& p, const vec3& q) {
  if (bvh.empty()) return false;
  const Box all = rootBox(bvh);
  // Beyond one of the planes of the facets' box, a point reaches the outside
  // without crossing anything.
  if (!all.contains(p)) return false;
  const double scale = std::max({p.cwiseAbs().maxCoeff(), q.cwiseAbs().maxCoeff(),
                                 all.min().cwiseAbs().maxCoeff(), all.max().cwiseAbs().maxCoeff()});
  const double pad = 1e-10 * scale;

  // Along the axis that leaves the box soonest: fewest boxes on the way.
  int axis = 0;
  bool up = true;
  double shortest = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 3; ++a) {
    const double below = p[a] - all.min()[a], above = all.max()[a] - p[a];
    if (above < shortest) {
      shortest = above;
      axis = a;
      up = true;
    }
    if (below < shortest) {
      shortest = below;
      axis = a;
      up = false;
    }
  }
  const double margin = std::max(0.25 * all.diagonalSize(), 1e-3 * scale) + 1e-300;
  vec3 out = p;
  out[axis] = up ? all.max()[axis] + margin : all.min()[axis] - margin;
  bool inside = false;
  if (flatParity(mesh, bvh, p, out, pad, inside)) return inside;
  if (flatParity(mesh, bvh, p, q, pad, inside)) return inside;
  // Long enough to leave the box from anywhere inside it.
  const double reach = 2.0 * ((p - all.centroid()).norm() + all.diagonalSize());
  for (int ray = 1; ray < membership::kMaxRays; ++ray)
    if (flatParity(mesh, bvh, p, p + reach * membership::retryDirection(ray), pad, inside))
      return inside;
  // Every ray grazed something: p lies on the surface within rounding, where
  // either answer is as good.
  return plainParity(mesh, bvh, p, q);
}

// ------------------------------------------------------------- distance

DistanceSearchHandler::DistanceSearchHandler(const MeshBVH& bvh, const PolyMesh& mesh,
                                             const ADVec3& x)
    : m_bvh(bvh), m_mesh(mesh), m_x(x), m_xv(x[0].value(), x[1].value(), x[2].value()),
      m_best(std::numeric_limits<double>::max(), Eigen::Vector3d::Zero()) {}

DistanceSearchHandler::DistanceSearchHandler(const MeshBVH& bvh, const PolyMesh& mesh,
                                             const ADVec3& x, std::size_t hint)
    : DistanceSearchHandler(bvh, mesh, x) {
  if (hint >= mesh.facetCount())
    throw std::out_of_range("facet " + std::to_string(hint) + " is not among the mesh's " +
                            std::to_string(mesh.facetCount()) + " facets");
  m_best = mesh.distanceToFacet(x, hint);
  m_closest = hint;
  m_count = 1;
}

void DistanceSearchHandler::leafCallback(nodes::NodeId leaf) {
  const auto& store = m_bvh.store();
  for (std::uint64_t k : store.getLeafNode(leaf).m_objects) {
    std::size_t const f = store.getObject(k).index;
    const ADScalar d = m_mesh.distanceToFacet(m_x, f);
    // Strictly smaller: of equal distances the one seen first stays.
    if (d.value() < m_best.value()) {
      m_best = d;
      m_closest = f;
      ++m_count;
    }
  }
}

void DistanceSearchHandler::parentCallback(nodes::NodeId parent, std::vector<nodes::NodeId>& next) {
  const auto& store = m_bvh.store();
  const auto& children = store.getParentNode(parent).m_children;
  for (nodes::NodeId child : children) store.getNode(child);
  const double limit = std::min(m_best.value(), m_bound);
  for (nodes::NodeId child : children)
    if (limit >= store.getNode(child).m_interval.distance(m_xv)) next.push_back(child);
}

bool closestFacet(const MeshBVH& tree, const PolyMesh& mesh, const vec3& x, const std::size_t* hint,
                  std::size_t& facet, double& distance) {
  std::size_t const facets = mesh.facetCount();
  double best = std::numeric_limits<double>::max();
  // Ranks count from 1: the hint, rank 0, keeps every tie.
  std::uint64_t best_rank = std::numeric_limits<std::uint64_t>::max();
  std::size_t best_facet = DistanceSearchHandler::kNoFacet;
  if (hint) {
    if (*hint >= facets)
      throw std::out_of_range("facet " + std::to_string(*hint) + " is not among the mesh's " +
                              std::to_string(facets) + " facets");
    best = mesh.distanceToFacetValue(x, *hint);
    best_rank = 0;
    best_facet = *hint;
  }
  const auto& nodes = tree.flatNodes();
  if (nodes.empty()) {
    if (!hint) return false;
    facet = best_facet;
    distance = best;
    return true;
  }
  const auto& items = tree.slotItems();
  const auto& ranks = tree.slotRanks();

  // Boxes are pruned a little beyond the best distance, so that rounding in
  // box distances never drops a facet at exactly that distance.
  const FlatNode& root = nodes[0];
  double scale = x.cwiseAbs().maxCoeff();
  for (int a = 0; a < 3; ++a) scale = std::max({scale, std::abs(root.lo[a]), std::abs(root.hi[a])});
  const double slack = 1e-12 * scale;
  auto limitOf = [slack](double value) {
    double const l = value + 1e-12 * value + slack;
    return l * l;
  };
  double limit2 = hint ? limitOf(best) : std::numeric_limits<double>::infinity();

  SmallStack<Pending> stack;
  stack.push({0, boxDistance2(root, x)});
  while (!stack.empty()) {
    const Pending top = stack.pop();
    if (top.distance2 > limit2) continue;
    const FlatNode& node = nodes[top.node];
    if (node.leaf) {
      for (std::uint32_t s = node.first; s < node.first + node.count; ++s) {
        std::size_t const f = items[s];
        if (f >= facets) mesh.facet(f); // throws: the tree is not this mesh's
        const double d = mesh.distanceToFacetValue(x, f);
        std::uint64_t const rank = std::uint64_t(ranks[s]) + 1;
        if (d < best || (d == best && rank < best_rank)) {
          best = d;
          best_rank = rank;
          best_facet = f;
          limit2 = limitOf(best);
        }
      }
      continue;
    }
    if (node.count == 2) {
      const double d0 = boxDistance2(nodes[node.first], x),
                   d1 = boxDistance2(nodes[node.first + 1], x);
      // The nearer child is taken next.
      const Pending near{d0 <= d1 ? node.first : node.first + 1, std::min(d0, d1)};
      const Pending far{d0 <= d1 ? node.first + 1 : node.first, std::max(d0, d1)};
      if (far.distance2 <= limit2) stack.push(far);
      if (near.distance2 <= limit2) stack.push(near);
      continue;
    }
    // Wider parents (trees grown by insertion): farthest pushed first.
    std::array<Pending, 16> children;
    for (std::uint32_t start = 0; start < node.count; start += 16) {
      std::uint32_t const n = std::min<std::uint32_t>(16, node.count - start);
      for (std::uint32_t c = 0; c < n; ++c) {
        std::uint32_t const child = node.first + start + c;
        children[c] = {child, boxDistance2(nodes[child], x)};
      }
      std::sort(children.begin(), children.begin() + n,
                [](const Pending& a, const Pending& b) { return a.distance2 > b.distance2; });
      for (std::uint32_t c = 0; c < n; ++c)
        if (children[c].distance2 <= limit2) stack.push(children[c]);
    }
  }
  if (best_facet == DistanceSearchHandler::kNoFacet) return false;
  facet = best_facet;
  distance = best;
  return true;
}

} // namespace bvh

// ------------------------------------------------------ PolyMesh operations

void PolyMesh::generateBVH() { m_bvh = std::make_unique<MeshBVH>(bvh::fromPolyMesh(*this)); }

ADScalar PolyMesh::distance(const ADVec3& x) const {
  const MeshBVH& tree = getBVH();
  const vec3 xv(x[0].value(), x[1].value(), x[2].value());
  size_t facet = 0;
  double value = 0.0;
  if (!bvh::closestFacet(tree, *this, xv, nullptr, facet, value))
    return ADScalar(std::numeric_limits<double>::max(), Eigen::Vector3d::Zero());
  // The gradient of the winner only.
  return distanceToFacet(x, facet);
}

ADScalar PolyMesh::distance(const ADVec3& x, size_t& facet) const {
  const MeshBVH& tree = getBVH();
  const vec3 xv(x[0].value(), x[1].value(), x[2].value());
  const size_t hint = facet;
  double value = 0.0;
  bvh::closestFacet(tree, *this, xv, &hint, facet, value);
  return distanceToFacet(x, facet);
}

std::vector<size_t> PolyMesh::crossingFacetsBVH(const interval::Interval<3>& box) const {
  if (m_facets.empty()) return {};
  const MeshBVH& tree = getBVH();
  bvh::BoxSearchHandler handler(tree, box);
  tree.breadthFirstTraverse(handler);
  return std::move(handler.facets());
}
