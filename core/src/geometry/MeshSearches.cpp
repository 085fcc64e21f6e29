// Mesh searches through the facet-box hierarchy: building it over a mesh, the
// membership and closest-facet handlers, and the PolyMesh operations that use
// them (generateBVH, distance, crossingFacetsBVH).
#include "geometry/MeshSearch.h"

#include "geometry/MembershipRays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/BVHInsertBuilder.h"
#include "interface/Logging.h"

namespace bvh {

namespace {

using Box = interval::Interval<3>;

// Facets of a mesh come in spatial order, which makes the insertion builder
// nest almost every new facet one level deeper than the last. A fixed
// shuffle gives a shallow tree and the same tree on every run.
std::vector<std::size_t> insertionOrder(std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // mt19937_64's output is fixed by the standard, unlike std::shuffle's use
  // of it; the modulo bias is irrelevant here.
  std::mt19937_64 rng(0x5EEDF00DULL);
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
  return order;
}

Box const& rootBox(MeshBVH const& tree) { return tree.store().getNode(tree.root()).m_interval; }

// Runs one membership handler along p-q; false when the segment grazed
// something, so that its count cannot be trusted.
bool cleanParity(PolyMesh const& mesh, MeshBVH const& tree, vec3 const& p, vec3 const& q,
                 bool& inside) {
  PMCSearchHandler handler(mesh, tree, p, q);
  tree.breadthFirstTraverse(handler);
  inside = handler.isPointInside();
  return handler.getTouchingCount() == 0;
}

// An upper bound on the distance from x to the mesh, from the facets of the
// leaf reached by always stepping into the nearest child box; it lets the
// breadth-first search prune from its first level on.
double greedyBound(MeshBVH const& tree, PolyMesh const& mesh, ADVec3 const& x, vec3 const& xv) {
  auto const& store = tree.store();
  nodes::NodeId id = tree.root();
  while (id.type == nodes::NodeType::Parent) {
    auto const& children = store.getParentNode(id).m_children;
    ZCHECK(!children.empty());
    nodes::NodeId best = children[0];
    double bestDistance = std::numeric_limits<double>::max();
    double bestCentre = std::numeric_limits<double>::max();
    for (nodes::NodeId child : children) {
      Box const& box = store.getNode(child).m_interval;
      double const d = box.distance(xv);
      // Among boxes that hold x, the one centred nearest is the likelier.
      double const c = (box.centroid() - xv).squaredNorm();
      if (d < bestDistance || (d == bestDistance && c < bestCentre)) {
        best = child;
        bestDistance = d;
        bestCentre = c;
      }
    }
    id = best;
  }
  double bound = std::numeric_limits<double>::max();
  for (std::uint64_t k : store.getLeafNode(id).m_objects)
    bound = std::min(bound, mesh.distanceToFacet(x, store.getObject(k).index).value());
  // A little slack, so that rounding in box distances cannot prune the box
  // of a facet at exactly this distance.
  Box const& all = rootBox(tree);
  double const scale = std::max({xv.cwiseAbs().maxCoeff(), all.min().cwiseAbs().maxCoeff(),
                                 all.max().cwiseAbs().maxCoeff()});
  return bound + 1e-12 * (bound + scale);
}

// The closest facet through the tree, starting from the hint when there is
// one; never looks at boxes beyond the greedy bound.
DistanceSearchHandler closestFacet(MeshBVH const& tree, PolyMesh const& mesh, ADVec3 const& x,
                                   std::size_t const* hint) {
  vec3 const xv(x[0].value(), x[1].value(), x[2].value());
  DistanceSearchHandler handler =
      hint ? DistanceSearchHandler(tree, mesh, x, *hint) : DistanceSearchHandler(tree, mesh, x);
  if (tree.empty()) return handler;
  DistanceSearchHandler bounded = handler;
  bounded.setPruningBound(greedyBound(tree, mesh, x, xv));
  tree.breadthFirstTraverse(bounded);
  if (bounded.getClosestObject() != DistanceSearchHandler::kNoFacet) return bounded;
  // The bound was too tight after all (it cannot be, short of a facet with a
  // non-finite distance): search without it.
  tree.breadthFirstTraverse(handler);
  return handler;
}

// Collects the facets whose boxes meet a query box.
class BoxSearchHandler {
public:
  BoxSearchHandler(MeshBVH const& tree, Box const& box) : m_store(tree.store()), m_box(box) {}

  void leafCallback(nodes::NodeId id) {
    for (std::uint64_t k : m_store.getLeafNode(id).m_objects) {
      auto const& object = m_store.getObject(k);
      if (object.interval.nonEmptyIntersection(m_box)) m_facets.push_back(object.index);
    }
  }
  void parentCallback(nodes::NodeId id, std::vector<nodes::NodeId>& next) {
    for (nodes::NodeId child : m_store.getParentNode(id).m_children)
      if (m_store.getNode(child).m_interval.nonEmptyIntersection(m_box)) next.push_back(child);
  }

  std::vector<std::size_t>& facets() { return m_facets; }

private:
  nodes::NodeStore<3> const& m_store;
  Box m_box;
  std::vector<std::size_t> m_facets;
};

} // namespace

MeshBVH fromPolyMesh(PolyMesh const& mesh) {
  InsertBuilder<3> builder(3);
  std::size_t const n = mesh.facetCount();
  if (n == 0) return builder.release();
  std::vector<std::size_t> const order = insertionOrder(n);
  builder.insertFirstObject(nodes::Object<3>(mesh.facetBoundingBox(order[0]), order[0]));
  for (std::size_t i = 1; i < n; ++i)
    builder.insertObject(nodes::Object<3>(mesh.facetBoundingBox(order[i]), order[i]));
  return builder.release();
}

// ------------------------------------------------------------ membership

PMCSearchHandler::PMCSearchHandler(PolyMesh const& mesh, MeshBVH const& bvh, vec3 const& p,
                                   vec3 const& q)
    : m_mesh(mesh), m_bvh(bvh), m_p(p), m_q(q), m_d(q - p) {
  for (int axis = 0; axis < 3; ++axis) {
    m_inv[axis] = 1.0 / m_d[axis];
    m_sign[axis] = m_inv[axis] < 0.0 ? 1 : 0;
  }
  if (!bvh.empty()) {
    Box const& all = rootBox(bvh);
    double const scale =
        std::max({p.cwiseAbs().maxCoeff(), q.cwiseAbs().maxCoeff(),
                  all.min().cwiseAbs().maxCoeff(), all.max().cwiseAbs().maxCoeff()});
    m_pad = 1e-10 * scale;
  }
}

bool PMCSearchHandler::rayBoundingBoxIntersect(Box const& box) const {
  auto const& corner = box.bounds();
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
  double const tymin = entry(1), tymax = exit(1);
  if (tmin > tymax || tymin > tmax) return false;
  tmin = std::max(tmin, tymin);
  tmax = std::min(tmax, tymax);
  double const tzmin = entry(2), tzmax = exit(2);
  if (tmin > tzmax || tzmin > tmax) return false;
  tmax = std::min(tmax, tzmax);
  return tmax > 0.0;
}

void PMCSearchHandler::leafCallback(nodes::NodeId leaf) {
  auto const& store = m_bvh.store();
  for (std::uint64_t k : store.getLeafNode(leaf).m_objects) {
    switch (m_mesh.segmentCrossing(m_p, m_q, store.getObject(k).index)) {
    case PolyMesh::Crossing::None:
      break;
    case PolyMesh::Crossing::Interior:
      ++m_count;
      break;
    case PolyMesh::Crossing::Touching:
      ++m_touching;
      break;
    }
  }
}

void PMCSearchHandler::parentCallback(nodes::NodeId parent, std::vector<nodes::NodeId>& next) {
  auto const& store = m_bvh.store();
  for (nodes::NodeId child : store.getParentNode(parent).m_children) {
    Box box = store.getNode(child).m_interval;
    box.offset(m_pad);
    if (rayBoundingBoxIntersect(box)) next.push_back(child);
  }
}

bool PMC(PolyMesh const& mesh, MeshBVH const& bvh, vec3 const& p, vec3 const& q) {
  if (bvh.empty()) return false;
  Box const& all = rootBox(bvh);
  // Beyond one of the planes of the facets' box, a point reaches the outside
  // without crossing anything.
  if (!all.contains(p)) return false;

  bool inside = false;
  if (cleanParity(mesh, bvh, p, q, inside)) return inside;
  bool const firstAnswer = inside;
  // Long enough to leave the box from anywhere inside it.
  double const reach = 2.0 * ((p - all.centroid()).norm() + all.diagonalSize());
  for (int ray = 1; ray < membership::kMaxRays; ++ray)
    if (cleanParity(mesh, bvh, p, p + reach * membership::retryDirection(ray), inside)) return inside;
  // Every ray grazed something: p lies on the surface within rounding, where
  // either answer is as good.
  return firstAnswer;
}

// ------------------------------------------------------------- distance

DistanceSearchHandler::DistanceSearchHandler(MeshBVH const& bvh, PolyMesh const& mesh,
                                             ADVec3 const& x)
    : m_bvh(bvh), m_mesh(mesh), m_x(x), m_xv(x[0].value(), x[1].value(), x[2].value()),
      m_best(std::numeric_limits<double>::max(), Eigen::Vector3d::Zero()) {}

DistanceSearchHandler::DistanceSearchHandler(MeshBVH const& bvh, PolyMesh const& mesh,
                                             ADVec3 const& x, std::size_t hint)
    : DistanceSearchHandler(bvh, mesh, x) {
  if (hint >= mesh.facetCount())
    throw std::out_of_range("facet " + std::to_string(hint) + " is not among the mesh's " +
                            std::to_string(mesh.facetCount()) + " facets");
  m_best = mesh.distanceToFacet(x, hint);
  m_closest = hint;
  m_count = 1;
}

void DistanceSearchHandler::leafCallback(nodes::NodeId leaf) {
  auto const& store = m_bvh.store();
  for (std::uint64_t k : store.getLeafNode(leaf).m_objects) {
    std::size_t const f = store.getObject(k).index;
    ADScalar const d = m_mesh.distanceToFacet(m_x, f);
    // Strictly smaller: of equal distances the one seen first stays.
    if (d.value() < m_best.value()) {
      m_best = d;
      m_closest = f;
      ++m_count;
    }
  }
}

void DistanceSearchHandler::parentCallback(nodes::NodeId parent,
                                           std::vector<nodes::NodeId>& next) {
  auto const& store = m_bvh.store();
  auto const& children = store.getParentNode(parent).m_children;
  for (nodes::NodeId child : children) store.getNode(child);
  double const limit = std::min(m_best.value(), m_bound);
  for (nodes::NodeId child : children)
    if (limit >= store.getNode(child).m_interval.distance(m_xv)) next.push_back(child);
}

} // namespace bvh

// ------------------------------------------------------ PolyMesh operations

void PolyMesh::generateBVH() { m_bvh = std::make_unique<MeshBVH>(bvh::fromPolyMesh(*this)); }

ADScalar PolyMesh::distance(const ADVec3& x) const {
  return bvh::closestFacet(getBVH(), *this, x, nullptr).getDistance();
}

ADScalar PolyMesh::distance(const ADVec3& x, size_t& facet) const {
  const bvh::DistanceSearchHandler handler = bvh::closestFacet(getBVH(), *this, x, &facet);
  facet = handler.getClosestObject();
  return handler.getDistance();
}

std::vector<size_t> PolyMesh::crossingFacetsBVH(const interval::Interval<3>& box) const {
  if (m_facets.empty()) return {};
  const MeshBVH& tree = getBVH();
  bvh::BoxSearchHandler handler(tree, box);
  tree.breadthFirstTraverse(handler);
  return std::move(handler.facets());
}
