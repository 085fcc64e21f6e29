// PolyMesh: construction, facet bookkeeping, measures, point membership,
// distance to one facet, facet-box tests, appending and transforming.
#include "geometry/PolyMesh.h"

#include "geometry/MembershipRays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "geometry/BVH.h"
#include "geometry/GeometricPrimitives.h"
#include "geometry/MeshBVH.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"

namespace {

// Bound on the rounding of an orientation determinant, relative to the
// magnitudes that enter it (some hundred units of round-off).
constexpr double kOrientRounding = 1e-13;
// Barycentric slack within which a point in a facet's plane counts as on it.
constexpr double kBarycentricSlack = 1e-9;
// Size of the detour that replaces a grazing segment, relative to its length:
// small, so the path stays close to the segment the caller chose.
constexpr double kDetour = 1e-3;

// Sign of the orientation det[b - a, c - a, d - a], or 0 when its magnitude
// is within rounding. Differences carry an absolute error of the size of the
// coordinates, hence the coordinate magnitude in the bound.
int orientationSign(const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
  const vec3 ab = b - a, ac = c - a, ad = d - a;
  const double value = ab.cross(ac).dot(ad);
  const double m = std::max({a.cwiseAbs().maxCoeff(), b.cwiseAbs().maxCoeff(),
                             c.cwiseAbs().maxCoeff(), d.cwiseAbs().maxCoeff()});
  const double lb = ab.norm(), lc = ac.norm(), ld = ad.norm();
  const double bound = kOrientRounding * (lb * lc * ld + m * (lb * lc + lb * ld + lc * ld));
  if (value > bound) return 1;
  if (value < -bound) return -1;
  return 0;
}

// Weights of a, b, c for p's projection on the plane of the triangle.
vec3 barycentric(const vec3& a, const vec3& b, const vec3& c, const vec3& p) {
  const vec3 e1 = b - a, e2 = c - a, w = p - a;
  const double d00 = e1.dot(e1), d01 = e1.dot(e2), d11 = e2.dot(e2);
  const double d20 = w.dot(e1), d21 = w.dot(e2);
  const double denom = d00 * d11 - d01 * d01;
  const double v = (d11 * d20 - d01 * d21) / denom;
  const double ww = (d00 * d21 - d01 * d20) / denom;
  return vec3(1.0 - v - ww, v, ww);
}

// A fixed sequence of well-spread directions: the same rays on every call
// and every thread, so membership is reproducible.
double pointSegmentDistance(const vec3& p, const vec3& a, const vec3& b) {
  const vec3 d = b - a;
  const double squared = d.squaredNorm();
  const double s = squared > 0.0 ? std::clamp((p - a).dot(d) / squared, 0.0, 1.0) : 0.0;
  return (p - (a + s * d)).norm();
}

// Whether the viewpoint (the origin of the corner vectors a, b, c) lies on an
// edge or a corner within rounding; `magnitude` is the viewpoint's size.
bool onTriangleBoundary(const vec3& a, const vec3& b, const vec3& c, double magnitude) {
  const vec3 origin = vec3::Zero();
  const double scale = std::max({a.norm(), b.norm(), c.norm(), magnitude});
  const double tolerance = 1e-12 * scale;
  return pointSegmentDistance(origin, a, b) <= tolerance ||
         pointSegmentDistance(origin, b, c) <= tolerance ||
         pointSegmentDistance(origin, c, a) <= tolerance;
}

} // namespace

PolyMesh::PolyMesh() = default;

PolyMesh::PolyMesh(const std::vector<vec3>& vertices) : PointSet(vertices) {}

PolyMesh::PolyMesh(const vec3& a_in, const vec3& b_in) {
  vec3 a = a_in, b = b_in;
  if ((b.x() - a.x()) * (b.y() - a.y()) * (b.z() - a.z()) < 0.0) std::swap(a, b);
  const vec3& lo = a;
  const vec3& hi = b;
  m_vertices.reserve(8);
  addVertex(vec3(lo.x(), lo.y(), lo.z()));
  addVertex(vec3(hi.x(), lo.y(), lo.z()));
  addVertex(vec3(lo.x(), lo.y(), hi.z()));
  addVertex(vec3(hi.x(), lo.y(), hi.z()));
  addVertex(vec3(lo.x(), hi.y(), lo.z()));
  addVertex(vec3(hi.x(), hi.y(), lo.z()));
  addVertex(vec3(lo.x(), hi.y(), hi.z()));
  addVertex(vec3(hi.x(), hi.y(), hi.z()));
  static constexpr size_t kFacets[12][3] = {{2, 6, 4}, {2, 4, 0}, {1, 5, 7}, {1, 7, 3},
                                            {3, 7, 6}, {3, 6, 2}, {0, 4, 5}, {0, 5, 1},
                                            {3, 2, 0}, {3, 0, 1}, {6, 7, 5}, {6, 5, 4}};
  m_facets.reserve(12);
  for (const auto& f : kFacets) addFacet(f[0], f[1], f[2]);
}

PolyMesh::PolyMesh(const PolyMesh& other)
    : PointSet(other), m_facets(other.m_facets),
      m_bvh(other.m_bvh ? std::make_unique<MeshBVH>(*other.m_bvh) : nullptr) {}

PolyMesh::PolyMesh(PolyMesh&& other) noexcept
    : m_facets(std::move(other.m_facets)), m_bvh(std::move(other.m_bvh)) {
  Representation::operator=(std::move(other));
  m_vertices = std::move(other.m_vertices);
  m_bounds = other.m_bounds;
}

PolyMesh& PolyMesh::operator=(const PolyMesh& other) {
  if (this == &other) return *this;
  std::unique_ptr<MeshBVH> tree = other.m_bvh ? std::make_unique<MeshBVH>(*other.m_bvh) : nullptr;
  PointSet::operator=(other);
  m_facets = other.m_facets;
  m_bvh = std::move(tree);
  return *this;
}

PolyMesh& PolyMesh::operator=(PolyMesh&& other) noexcept {
  if (this == &other) return *this;
  Representation::operator=(std::move(other));
  m_vertices = std::move(other.m_vertices);
  m_bounds = other.m_bounds;
  m_facets = std::move(other.m_facets);
  m_bvh = std::move(other.m_bvh);
  return *this;
}

PolyMesh::~PolyMesh() = default;

size_t PolyMesh::addFacet(size_t i, size_t j, size_t k) {
  m_bvh.reset();
  const size_t largest = std::max({i, j, k});
  if (largest >= m_vertices.size()) ZABORT("Vertex out of bounds: " << largest);
  vec3 n = (m_vertices[j] - m_vertices[i]).cross(m_vertices[k] - m_vertices[i]);
  const double squared = n.squaredNorm();
  if (squared > 0.0) n /= std::sqrt(squared);
  m_facets.push_back(facet_struct{{{i, j, k}}, n});
  return m_facets.size() - 1;
}

void PolyMesh::append(const PolyMesh& other) {
  if (&other == this) {
    const PolyMesh copy(other);
    append(copy);
    return;
  }
  const size_t offset = m_vertices.size();
  m_vertices.reserve(offset + other.m_vertices.size());
  for (const vec3& v : other.m_vertices) addVertex(v);
  m_facets.reserve(m_facets.size() + other.m_facets.size());
  for (const facet_struct& f : other.m_facets)
    addFacet(f.vertices[0] + offset, f.vertices[1] + offset, f.vertices[2] + offset);
  if (other.hasTensors() && hasTensors()) m_tensors->append(other.tensors());
}

void PolyMesh::refuseNonFinite(const char* measure) const {
  for (std::size_t i = 0; i < m_vertices.size(); ++i)
    if (!m_vertices[i].allFinite()) {
      std::ostringstream os;
      os << "Invalid mesh: non-finite vertex coordinate (vertex " << i << ": " << m_vertices[i].x()
         << ", " << m_vertices[i].y() << ", " << m_vertices[i].z() << ")";
      throw std::invalid_argument(os.str());
    }
  throw std::invalid_argument(std::string("Invalid mesh: its ") + measure +
                              " is not finite (coordinates too large)");
}

double PolyMesh::getVolume() const {
  if (m_facets.empty()) return 0.0;
  double volume = 0.0;
  for (const facet_struct& f : m_facets) {
    const vec3& a = m_vertices.at(f.vertices[0]);
    const vec3& b = m_vertices.at(f.vertices[1]);
    const vec3& c = m_vertices.at(f.vertices[2]);
    volume += (b - a).cross(c - a).z() / 2.0 * (a.z() + b.z() + c.z()) / 3.0;
  }
  // A NaN coordinate would otherwise read as a negative volume.
  if (!std::isfinite(volume)) refuseNonFinite("volume");
  ZCHECK_S(volume >= 0.0, "Invalid mesh because it has negative volume");
  return volume;
}

double PolyMesh::getArea() const {
  double area = 0.0;
  for (const facet_struct& f : m_facets) area += facetArea(f);
  if (std::isnan(area) || std::isinf(area)) refuseNonFinite("area");
  if (!(area > 0.0))
    throw std::invalid_argument("Invalid mesh because mesh area must be positive.");
  return area;
}

double PolyMesh::facetArea(size_t f) const { return facetArea(m_facets.at(f)); }

double PolyMesh::facetArea(const facet_struct& facet) const {
  const vec3& a = m_vertices.at(facet.vertices[0]);
  const vec3& b = m_vertices.at(facet.vertices[1]);
  const vec3& c = m_vertices.at(facet.vertices[2]);
  return 0.5 * (b - a).cross(c - a).norm();
}

vec3 PolyMesh::facetCentroid(size_t f) const { return facetCentroid(m_facets.at(f)); }

vec3 PolyMesh::facetCentroid(const facet_struct& facet) const {
  return (m_vertices.at(facet.vertices[0]) + m_vertices.at(facet.vertices[1]) +
          m_vertices.at(facet.vertices[2])) /
         3.0;
}

vec3 PolyMesh::getAreaWeightedCentroid() const {
  vec3 weighted = vec3::Zero();
  double total = 0.0;
  for (const facet_struct& f : m_facets) {
    const double area = facetArea(f);
    weighted += area * facetCentroid(f);
    total += area;
  }
  return weighted / total;
}

vec3 PolyMesh::barycentricCoordinates(const vec3& p, size_t f) const {
  const facet_struct& facet = m_facets.at(f);
  return barycentric(m_vertices.at(facet.vertices[0]), m_vertices.at(facet.vertices[1]),
                     m_vertices.at(facet.vertices[2]), p);
}

interval::Interval<3> PolyMesh::facetBoundingBox(size_t f) const {
  const facet_struct& facet = m_facets.at(f);
  interval::Interval<3> box(m_vertices.at(facet.vertices[0]));
  box.enclose(m_vertices.at(facet.vertices[1]));
  box.enclose(m_vertices.at(facet.vertices[2]));
  return box;
}

bool PolyMesh::facetIntersectsBox(size_t f, const interval::Interval<3>& box) const {
  const facet_struct& facet = m_facets.at(f);
  // The coordinate axes first, against the bounds themselves: a facet in a
  // box's face plane, or beyond it, only touches the box whatever the
  // rounding of its centre and half extent, so that boxes sharing a face
  // (with bit-identical bounds) never both see such a facet.
  for (int k = 0; k < 3; ++k) {
    const double p0 = m_vertices.at(facet.vertices[0])[k], p1 = m_vertices.at(facet.vertices[1])[k],
                 p2 = m_vertices.at(facet.vertices[2])[k];
    if (std::min({p0, p1, p2}) >= box.max()[k] || std::max({p0, p1, p2}) <= box.min()[k])
      return false;
  }
  const vec3 c = box.centroid();
  const vec3 h = 0.5 * box.diagonal();
  const vec3 a = m_vertices.at(facet.vertices[0]) - c;
  const vec3 b = m_vertices.at(facet.vertices[1]) - c;
  const vec3 cc = m_vertices.at(facet.vertices[2]) - c;
  const vec3 f0 = b - a, f1 = cc - b, f2 = a - cc;
  const vec3 ex = vec3::UnitX(), ey = vec3::UnitY(), ez = vec3::UnitZ();
  const vec3 axes[13] = {ex,           ey,           ez,           facet.normal, f0.cross(ex),
                         f1.cross(ex), f2.cross(ex), f0.cross(ey), f1.cross(ey), f2.cross(ey),
                         f0.cross(ez), f1.cross(ez), f2.cross(ez)};
  for (const vec3& axis : axes) {
    if (axis.squaredNorm() <= 2.220446049250313e-16) continue;
    const double p0 = axis.dot(a), p1 = axis.dot(b), p2 = axis.dot(cc);
    const double r =
        std::abs(axis.x()) * h.x() + std::abs(axis.y()) * h.y() + std::abs(axis.z()) * h.z();
    if (std::min({p0, p1, p2}) >= r || std::max({p0, p1, p2}) <= -r) return false;
  }
  return true;
}

bool PolyMesh::rayTriangleIntersect(const vec3& p, const vec3& q, size_t f) const {
  const facet_struct& facet = m_facets.at(f);
  const vec3& n = facet.normal;
  const vec3 d = q - p;
  const double denominator = n.dot(d);
  if (denominator == 0.0) return false;
  const vec3& a = m_vertices.at(facet.vertices[0]);
  const double t = n.dot(a - p) / denominator;
  if (t < 0.0 || t > 1.0) return false;
  const vec3 x = p + t * d;
  const vec3 uvw =
      barycentric(a, m_vertices.at(facet.vertices[1]), m_vertices.at(facet.vertices[2]), x);
  const double v = uvw[1], w = uvw[2];
  return v > 0.0 && w > 0.0 && v + w < 1.0;
}

PolyMesh::Crossing PolyMesh::segmentCrossing(const vec3& p, const vec3& q, size_t f) const {
  const facet_struct& facet = m_facets.at(f);
  const vec3& a = m_vertices.at(facet.vertices[0]);
  const vec3& b = m_vertices.at(facet.vertices[1]);
  const vec3& c = m_vertices.at(facet.vertices[2]);
  // A facet without area has nothing for a segment to pass through; its
  // neighbours see any contact with its edges.
  if (facet.normal.isZero(0.0)) return Crossing::None;

  // Boxes are exact, so disjoint boxes mean no contact at all.
  const vec3 segLo = p.cwiseMin(q), segHi = p.cwiseMax(q);
  const vec3 triLo = a.cwiseMin(b).cwiseMin(c), triHi = a.cwiseMax(b).cwiseMax(c);
  if ((segHi.array() < triLo.array()).any() || (triHi.array() < segLo.array()).any())
    return Crossing::None;

  const int sp = orientationSign(a, b, c, p);
  const int sq = orientationSign(a, b, c, q);
  if (sp * sq > 0) return Crossing::None;

  if (sp == 0 || sq == 0) {
    // The segment meets the plane only at an end point, or lies in it: the
    // boxes overlap, so a segment in the plane may run over the facet.
    if (sp == 0 && sq == 0) return Crossing::Touching;
    const vec3 uvw = barycentric(a, b, c, sp == 0 ? p : q);
    return uvw.minCoeff() >= -kBarycentricSlack ? Crossing::Touching : Crossing::None;
  }

  // The segment crosses the plane; the line's side of each edge tells
  // whether the crossing point is inside.
  const int s[3] = {orientationSign(p, q, a, b), orientationSign(p, q, b, c),
                    orientationSign(p, q, c, a)};
  const bool anyPositive = s[0] > 0 || s[1] > 0 || s[2] > 0;
  const bool anyNegative = s[0] < 0 || s[1] < 0 || s[2] < 0;
  if (anyPositive && anyNegative) return Crossing::None;
  if (s[0] != 0 && s[1] != 0 && s[2] != 0) return Crossing::Interior;
  return Crossing::Touching;
}

namespace {

// Number of facets the segment passes through, or false when it comes within
// rounding of an edge, a corner or a plane, where no count can be trusted.
// `facets` lists the facets to count (all when null).
bool cleanCrossingCount(const PolyMesh& mesh, const vec3& p, const vec3& q, size_t& count,
                        const std::vector<size_t>* facets = nullptr) {
  count = 0;
  const size_t n = facets ? facets->size() : mesh.facetCount();
  for (size_t k = 0; k < n; ++k) {
    switch (mesh.segmentCrossing(p, q, facets ? (*facets)[k] : k)) {
    case PolyMesh::Crossing::None: break;
    case PolyMesh::Crossing::Interior: ++count; break;
    case PolyMesh::Crossing::Touching: return false;
    }
  }
  return true;
}

size_t plainCrossingCount(const PolyMesh& mesh, const vec3& p, const vec3& q,
                          const std::vector<size_t>* facets = nullptr) {
  size_t count = 0;
  const size_t n = facets ? facets->size() : mesh.facetCount();
  for (size_t k = 0; k < n; ++k)
    if (mesh.rayTriangleIntersect(p, q, facets ? (*facets)[k] : k)) ++count;
  return count;
}

// Whether p and q lie on the same side of the given facets (all when null).
bool sameSide(const PolyMesh& mesh, const vec3& p, const vec3& q,
              const std::vector<size_t>* facets) {
  size_t count = 0;
  if (cleanCrossingCount(mesh, p, q, count, facets)) return count % 2 == 0;
  // Go round the grazed edge through a point close to the segment; on a
  // closed surface every path gives the same parity.
  const vec3 middle = 0.5 * (p + q);
  const double offset = kDetour * (q - p).norm();
  for (int detour = 1; detour < membership::kMaxRays; ++detour) {
    const vec3 r = middle + offset * membership::retryDirection(detour);
    size_t first = 0, second = 0;
    if (cleanCrossingCount(mesh, p, r, first, facets) &&
        cleanCrossingCount(mesh, r, q, second, facets))
      return (first + second) % 2 == 0;
  }
  // An end point lies on the surface within rounding.
  return plainCrossingCount(mesh, p, q, facets) % 2 == 0;
}

} // namespace

bool PolyMesh::PMC(const vec3& p) const {
  if (m_facets.empty()) return false;
  // The box of the vertices as they are now: translate and scale leave the
  // stored box behind, and the rays must end outside the mesh.
  interval::Interval<3> box;
  for (const vec3& v : m_vertices) box.enclose(v);
  // Beyond one of the box's planes a point is joined to the outside by a
  // path that crosses nothing.
  if (!box.contains(p)) return false;

  const vec3 first = 1.5 * box.max() - 0.5 * box.min();
  const double reach = 2.0 * ((p - box.centroid()).norm() + box.diagonalSize());
  size_t count = 0;
  for (int ray = 0; ray < membership::kMaxRays; ++ray) {
    const vec3 q = ray == 0 ? first : vec3(p + reach * membership::retryDirection(ray));
    if (cleanCrossingCount(*this, p, q, count)) return count % 2 == 1;
  }
  // Every ray grazed something: p lies on the surface within rounding, where
  // either answer is as good.
  return plainCrossingCount(*this, p, first) % 2 == 1;
}

bool PolyMesh::samePMC(const vec3& p, const vec3& q) const {
  if (m_facets.empty() || p == q) return true;
  return sameSide(*this, p, q, nullptr);
}

bool PolyMesh::samePMC(const vec3& p, const vec3& q, const std::vector<size_t>& facets) const {
  if (facets.empty() || p == q) return true;
  return sameSide(*this, p, q, &facets);
}

double PolyMesh::windingNumber(const vec3& p) const {
  if (m_facets.empty()) return 0.0;
  double sum = 0.0;
  for (const facet_struct& f : m_facets) {
    const vec3 a = m_vertices.at(f.vertices[0]) - p;
    const vec3 b = m_vertices.at(f.vertices[1]) - p;
    const vec3 c = m_vertices.at(f.vertices[2]) - p;
    double angle = triSolidAngle(a, b, c);
    if (std::isnan(angle)) {
      // The solid-angle formula gives up whenever its denominator vanishes.
      // That happens on the facet's boundary, where the winding number is
      // one half, but also where the facet fills half the view (and for
      // facets small against the cut-off); there the angle is still defined.
      if (onTriangleBoundary(a, b, c, p.cwiseAbs().maxCoeff())) return 0.5;
      const double la = a.norm(), lb = b.norm(), lc = c.norm();
      const double x = la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la;
      angle = 2.0 * std::atan2(a.dot(b.cross(c)), x);
    }
    sum += angle;
  }
  if (std::isnan(sum)) return 0.5;
  return sum / 12.5663706144;
}

namespace {

// The closest point of segment a-b to q, computed exactly as
// point_segment_distance does, so that both give the same distances.
vec3 segmentClosest(const vec3& q, const vec3& a, const vec3& b) {
  const vec3 d = b - a;
  if ((d.array().abs() <= 1e-12).all()) return a;
  double s = (q - a).dot(d) / d.squaredNorm();
  s = std::min(1.0, std::max(0.0, s));
  return a + s * d;
}

} // namespace

double PolyMesh::facetClosestPoint(const vec3& xv, const vec3& a, const vec3& b, const vec3& c,
                                   const vec3& n, vec3& closest, bool& flat) {
  // Barycentric coordinates relative to c.
  const vec3 e0 = a - c, e1 = b - c, w = xv - c;
  const double d00 = e0.dot(e0), d11 = e1.dot(e1), d01 = e0.dot(e1);
  double denom = d00 * d11 - d01 * d01;
  if (denom < 1e-30) denom = 1e-30;
  const double la = (d11 * e0.dot(w) - d01 * e1.dot(w)) / denom;
  const double lb = (d00 * e1.dot(w) - d01 * e0.dot(w)) / denom;
  const double lc = 1.0 - la - lb;

  const bool zeroNormal = (n.array().abs() <= 1e-12).all();
  const bool coincident =
      ((a - b).array().abs() <= 1e-12).all() && ((b - c).array().abs() <= 1e-12).all();
  const bool projectsInside = la >= 0.0 && lb >= 0.0 && lc >= 0.0 && !zeroNormal;
  flat = zeroNormal || coincident;

  // Of two candidates the second wins a tie, as the edge scans below need.
  double best = 0.0;
  auto consider = [&](const vec3& p, bool first) {
    const double d = (xv - p).norm();
    if (first || d <= best) {
      best = d;
      closest = p;
    }
  };
  if (projectsInside) {
    consider(la * a + lb * b + lc * c, true);
  } else if (coincident) {
    consider(a, true);
  } else if (zeroNormal) {
    consider(segmentClosest(xv, a, c), true);
    consider(segmentClosest(xv, a, b), false);
    consider(segmentClosest(xv, b, c), false);
  } else if (la > 0.0) {
    consider(segmentClosest(xv, a, c), true);
    consider(segmentClosest(xv, a, b), false);
  } else if (lb > 0.0) {
    consider(segmentClosest(xv, b, c), true);
    consider(segmentClosest(xv, a, b), false);
  } else {
    consider(segmentClosest(xv, b, c), true);
    consider(segmentClosest(xv, a, c), false);
  }
  return best;
}

double PolyMesh::distanceToFacetValue(const vec3& x, size_t f) const {
  const facet_struct& facet = m_facets[f];
  vec3 closest;
  bool flat;
  return facetClosestPoint(x, m_vertices[facet.vertices[0]], m_vertices[facet.vertices[1]],
                           m_vertices[facet.vertices[2]], facet.normal, closest, flat);
}

ADScalar PolyMesh::distanceToFacet(const ADVec3& x, const size_t& f) const {
  const facet_struct& facet = m_facets.at(f);
  const vec3& a = m_vertices.at(facet.vertices[0]);
  const vec3& b = m_vertices.at(facet.vertices[1]);
  const vec3& c = m_vertices.at(facet.vertices[2]);
  const vec3 xv(x[0].value(), x[1].value(), x[2].value());

  vec3 closest;
  bool flat = false;
  const double value = facetClosestPoint(xv, a, b, c, facet.normal, closest, flat);
  // d|x - p|/dx = (x - p)/|x - p|, chained through x's own derivatives.
  const vec3 diff = xv - closest;
  Eigen::Vector3d grad =
      diff[0] * x[0].derivatives() + diff[1] * x[1].derivatives() + diff[2] * x[2].derivatives();
  grad /= value;
  ADScalar result(value, grad);

  // On the surface the direction is undefined: point into the material.
  if (result.value() <= 1e-5 || result.derivatives().array().isNaN().any()) {
    if (flat)
      result.derivatives() = Eigen::Vector3d::Zero();
    else
      result.derivatives() = -facet.normal;
  }
  return result;
}

PolyMesh PolyMesh::transform(const Eigen::Matrix4d& m) const {
  PolyMesh result;
  result.m_vertices.reserve(m_vertices.size());
  for (const vec3& v : m_vertices) {
    const Eigen::Vector4d h = m * Eigen::Vector4d(v.x(), v.y(), v.z(), 1.0);
    result.addVertex(vec3(h[0] / h[3], h[1] / h[3], h[2] / h[3]));
  }
  result.m_facets.reserve(m_facets.size());
  for (const facet_struct& f : m_facets)
    result.addFacet(f.vertices[0], f.vertices[1], f.vertices[2]);
  result.setTensors(tensors().transform(m.topLeftCorner<3, 3>()));
  return result;
}

const PolyMesh::MeshBVH& PolyMesh::getBVH() const {
  if (!m_bvh) ZABORT("PolyMesh did not have bvh");
  return *m_bvh;
}
