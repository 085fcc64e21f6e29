// GeometryCell: clipping a mesh to one cell, the material's boundary edges on
// the cell faces, and the exact moments of the material in the cell.
#include "geometry/GeometryCell.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <Eigen/Geometry>

#include "geometry/MeshSearch.h"
#include "geometry/PolyLine.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "interface/Logging.h"
#include "moments/MomentFitter.h"
#include "moments/MomentPowers.h"
#include "queries/CellComplex.h"
#include "utils/quadrature_typedefs.h"
#include "utils/vtkIO.h"

#include <vtkUnstructuredGrid.h>

const std::array<std::array<int, 3>, 8> GeometryCell::corner_map = {{{{0, 0, 0}},
                                                                     {{1, 0, 0}},
                                                                     {{0, 0, 1}},
                                                                     {{1, 0, 1}},
                                                                     {{0, 1, 0}},
                                                                     {{1, 1, 0}},
                                                                     {{0, 1, 1}},
                                                                     {{1, 1, 1}}}};

const std::array<std::array<int, 4>, 6> GeometryCell::face_incidence = {{{{0, 2, 6, 4}},
                                                                         {{0, 1, 3, 2}},
                                                                         {{0, 4, 5, 1}},
                                                                         {{1, 5, 7, 3}},
                                                                         {{4, 6, 7, 5}},
                                                                         {{2, 3, 7, 6}}}};

namespace {

struct FacePlane {
  int axis;
  int u;
  int v;
  bool upper;
  double level; // the plane's coordinate along axis
  Eigen::Vector3d point;
  Eigen::Vector3d normal;
};

FacePlane facePlane(const interval::Interval<3>& box, int face) {
  FacePlane plane;
  plane.axis = face % 3;
  plane.u = (plane.axis + 1) % 3;
  plane.v = (plane.axis + 2) % 3;
  plane.upper = face >= 3;
  plane.point = plane.upper ? box.max() : box.min();
  plane.level = plane.point[plane.axis];
  plane.normal = Eigen::Vector3d::Zero();
  plane.normal[plane.axis] = plane.upper ? -1.0 : 1.0;
  return plane;
}

// Strictly on the cell's side of a face plane. A vertex in the plane is not:
// sections are taken a vanishing distance inside the cell, so a facet lying
// in a face gives no section there and a vertex in it ends one exactly.
bool cellSide(const FacePlane& plane, const Eigen::Vector3d& p) {
  return plane.upper ? p[plane.axis] < plane.level : p[plane.axis] > plane.level;
}

// A fixed order of the ends of a mesh edge, so that the two facets sharing
// it compute bit-identical section points.
bool precedes(const Eigen::Vector3d& p, const Eigen::Vector3d& q) {
  for (int k = 0; k < 3; ++k) {
    if (p[k] < q[k]) return true;
    if (q[k] < p[k]) return false;
  }
  return false;
}

// Where the mesh edge a-b meets the plane x[axis] = level: an end lying in
// the plane is returned as it is, any other point lies exactly in the plane.
Eigen::Vector3d sectionPoint(Eigen::Vector3d a, Eigen::Vector3d b, int axis, double level) {
  if (a[axis] == level) return a;
  if (b[axis] == level) return b;
  if (precedes(b, a)) std::swap(a, b);
  const double t = (level - a[axis]) / (b[axis] - a[axis]);
  Eigen::Vector3d x = a + t * (b - a);
  x[axis] = level;
  return x;
}

// Distance from p to the closed triangle abc, by its closest-point regions
// (Ericson, Real-Time Collision Detection, 5.1.5).
double pointTriangleDistance(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                             const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  const Eigen::Vector3d ab = b - a, ac = c - a, ap = p - a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0 && d2 <= 0.0) return ap.norm();
  const Eigen::Vector3d bp = p - b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0 && d4 <= d3) return bp.norm();
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return (p - (a + ab * (d1 / (d1 - d3)))).norm();
  const Eigen::Vector3d cp = p - c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0 && d5 <= d6) return cp.norm();
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return (p - (a + ac * (d2 / (d2 - d6)))).norm();
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    return (p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))))).norm();
  const double denom = 1.0 / (va + vb + vc);
  return (p - (a + ab * (vb * denom) + ac * (vc * denom))).norm();
}

// One breakpoint of a face's border walk: a corner or a section's end on
// the border, at perimeter position s (border k covers [k, k + 1]). Along
// the walk the covered multiplicity changes by `delta` there.
struct BorderPoint {
  double s;
  int delta;
  Eigen::Vector3d point;
};

// Pieces of the border walk shorter than this (in units of a border's
// length) carry no weight in deciding which multiplicity is "uncovered".
constexpr double kNegligiblePiece = 1e-12;
// Distance, relative to the cell diagonal, within which a corner counts as
// lying on the surface: its inside flag then says nothing about the cell.
constexpr double kOnSurface = 1e-8;
// Length, relative to the cell diagonal, below which an edge is not kept:
// its share of any moment is below the rounding of the others.
constexpr double kNegligibleEdge = 1e-14;

} // namespace

Eigen::Vector3d GeometryCell::corner(const interval::Interval<3>& box, int c) {
  const auto& bits = corner_map[static_cast<std::size_t>(c)];
  Eigen::Vector3d p;
  for (int d = 0; d < 3; ++d)
    p[d] = bits[static_cast<std::size_t>(d)] ? box.max()[d] : box.min()[d];
  return p;
}

GeometryCell::GeometryCell(const interval::Interval<3>& cell_bounds, const PolyMesh& mesh)
    : m_compact_box(cell_bounds), m_cell_bounds(cell_bounds), m_mesh(&mesh) {}

GeometryCell::GeometryCell(const interval::Interval<3>& cell_bounds, const PolyMesh& mesh,
                           const std::vector<std::size_t>& facet_ids,
                           const std::array<bool, 8>& corner_inside, bool compact)
    : m_compact_box(cell_bounds), m_cell_bounds(cell_bounds), m_corner_inside(corner_inside),
      m_mesh(&mesh), m_cut(true) {
  setup(mesh.subMesh(facet_ids), compact);
}

Eigen::Vector3d GeometryCell::normalizationScale() const {
  const Eigen::Vector3d reference = MomentFitter::moment_reference_bounds.diagonal();
  Eigen::Vector3d s = m_compact_box.diagonal().cwiseQuotient(reference);
  // A flat box holds no volume; a unit factor keeps its coordinates finite.
  for (int d = 0; d < 3; ++d)
    if (!(s[d] > 0.0)) s[d] = 1.0;
  return s;
}

bool GeometryCell::degenerate() const {
  return (m_compact_box.diagonal().array() <= std::numeric_limits<double>::epsilon()).any();
}

GeometryCell::Fill GeometryCell::fill() const {
  if (!m_cut) return Fill::Full;
  if (degenerate()) return Fill::Empty;
  if (m_clipped_mesh.facetCount() == 0) return m_edges.empty() ? Fill::Empty : Fill::Full;
  return Fill::Cut;
}

PolyMesh GeometryCell::withoutFacePlaneFacets(const PolyMesh& clipped) const {
  // A facet lying in a face plane bounds the material in the cell only where
  // the material lies on the cell's side of it, and there the face coverage
  // (the edges) already holds that area; counting the facet as well would
  // count it twice, or as negative volume when the material lies beyond.
  const Eigen::Vector3d lo = m_cell_bounds.min(), hi = m_cell_bounds.max();
  std::vector<std::size_t> kept;
  kept.reserve(clipped.facetCount());
  const auto& vertices = clipped.vertices();
  for (std::size_t f = 0; f < clipped.facetCount(); ++f) {
    const auto& ids = clipped.facet(f).vertices;
    const Eigen::Vector3d& a = vertices[ids[0]];
    const Eigen::Vector3d& b = vertices[ids[1]];
    const Eigen::Vector3d& c = vertices[ids[2]];
    bool in_face = false;
    for (int d = 0; d < 3 && !in_face; ++d)
      in_face = a[d] == b[d] && b[d] == c[d] && (a[d] == lo[d] || a[d] == hi[d]);
    if (!in_face) kept.push_back(f);
  }
  if (kept.size() == clipped.facetCount()) return clipped;
  return clipped.subMesh(kept);
}

void GeometryCell::setup(const PolyMesh& sub_mesh, bool compact) {
  m_clipped_mesh = withoutFacePlaneFacets(sub_mesh.trimToBox(m_cell_bounds));
  m_edges = extractEdges(sub_mesh);
  // Kept for the cell's lifetime (every cut cell of the grid): no growth slack.
  m_edges.shrink_to_fit();

  if (compact) {
    interval::Interval<3> box = m_clipped_mesh.bounds();
    for (const edge_struct& e : m_edges) {
      box.enclose(e.a);
      box.enclose(e.b);
    }
    m_compact_box = box;
  } else {
    m_compact_box = m_cell_bounds;
  }

  const Eigen::Vector3d c = m_compact_box.centroid();
  const Eigen::Vector3d s = normalizationScale();
  const Eigen::Vector3d r = MomentFitter::moment_reference_bounds.centroid();
  m_clipped_mesh.translate(-c);
  m_clipped_mesh.scale(s.cwiseInverse());
  m_clipped_mesh.translate(r);
  for (edge_struct& e : m_edges) {
    e.a = (e.a - c).cwiseQuotient(s) + r;
    e.b = (e.b - c).cwiseQuotient(s) + r;
  }
}

namespace {

using Facet = PolyMesh::facet_struct;
using Edge = GeometryCell::edge_struct;

// Membership of a point in a whole closed mesh: its hierarchy's ray count
// when it has one.
bool meshContains(const PolyMesh& mesh, const Eigen::Vector3d& p) {
  if (mesh.hasBVH()) {
    const interval::Interval<3> box = mesh.bounds();
    const Eigen::Vector3d far = 1.5 * box.max() - 0.5 * box.min() + Eigen::Vector3d::Constant(1.0);
    return bvh::PMC(mesh, mesh.getBVH(), p, far);
  }
  return mesh.PMC(p);
}

// Which side of the surface the material next to the cell's corners, faces
// and interior lies on (rule 4): a corner's inside flag where it can be
// trusted, else a probe a vanishing step into the cell. Answers are cached
// for the cell.
class CellSides {
public:
  CellSides(const PolyMesh& sub_mesh, const PolyMesh& whole_mesh,
            const interval::Interval<3>& bounds, const std::array<bool, 8>& corner_inside)
      : m_sub_mesh(sub_mesh), m_whole_mesh(whole_mesh), m_bounds(bounds),
        m_corner_inside(corner_inside), m_on_surface(kOnSurface * bounds.diagonalSize()) {
    m_trusted.fill(-1);
  }

  // Whether a corner's inside flag can be trusted for the material next to
  // it: when no facet passes within rounding of the corner. (The classifier
  // flags nodes on the surface as inside, whichever side the cell is on.)
  bool trusted(int c) {
    int& known = m_trusted[static_cast<std::size_t>(c)];
    if (known < 0) known = facetNearCorner(c) ? 0 : 1;
    return known == 1;
  }

  // Whether the material reaches into the cell next to the corners in
  // `corners`, from their trusted flags; an outside flag wins a conflict.
  // False when none of them is trusted.
  bool fromCorners(const int* corners, int count, int& answer) {
    int in = -1, out = -1;
    for (int k = 0; k < count; ++k) {
      const int c = corners[k];
      if (!trusted(c)) continue;
      if (m_corner_inside[static_cast<std::size_t>(c)]) {
        if (in < 0) in = c;
      } else if (out < 0) {
        out = c;
      }
    }
    if (in >= 0 && out >= 0) {
      ZLOG(1) << "Inconsistent edge PMC between [" << GeometryCell::corner(m_bounds, in).transpose()
              << "] and [" << GeometryCell::corner(m_bounds, out).transpose()
              << "] for cell at Interval([" << m_bounds.min().transpose() << "], ["
              << m_bounds.max().transpose() << "])";
    }
    if (out >= 0)
      answer = 0;
    else if (in >= 0)
      answer = 1;
    return in >= 0 || out >= 0;
  }

  // The material next to `start`, a vanishing step along `direction` into
  // the cell: a point short of every facet along that ray decides it.
  bool probe(const Eigen::Vector3d& start, const Eigen::Vector3d& direction) {
    const Eigen::Vector3d point = start + 0.5 * reach(start, direction) * direction;
    // Counted from a corner whose side is known, across the facets near the
    // cell only; the whole mesh decides when every corner lies on the surface.
    for (int c = 0; c < 8; ++c)
      if (trusted(c)) {
        const bool same = m_sub_mesh.samePMC(point, GeometryCell::corner(m_bounds, c));
        return same == m_corner_inside[static_cast<std::size_t>(c)];
      }
    return meshContains(m_whole_mesh, point);
  }

  // The same question for the cell as a whole, when no surface enters it.
  int wholeCell() {
    if (m_whole < 0) {
      static const int all[8] = {0, 1, 2, 3, 4, 5, 6, 7};
      int answer = 0;
      if (!fromCorners(all, 8, answer))
        answer = meshContains(m_whole_mesh, m_bounds.centroid()) ? 1 : 0;
      m_whole = answer;
    }
    return m_whole;
  }

private:
  bool facetNearCorner(int c) const {
    const auto& vertices = m_sub_mesh.vertices();
    const Eigen::Vector3d p = GeometryCell::corner(m_bounds, c);
    const double tol =
        m_on_surface + 64.0 * std::numeric_limits<double>::epsilon() * p.cwiseAbs().maxCoeff();
    for (const Facet& facet : m_sub_mesh.facets()) {
      const Eigen::Vector3d& a = vertices[facet.vertices[0]];
      const Eigen::Vector3d& b = vertices[facet.vertices[1]];
      const Eigen::Vector3d& f = vertices[facet.vertices[2]];
      // The facet's box first: most facets of a cell pass far from a corner.
      const Eigen::Vector3d below = a.cwiseMin(b).cwiseMin(f) - p;
      const Eigen::Vector3d above = p - a.cwiseMax(b).cwiseMax(f);
      if ((below.array() > tol).any() || (above.array() > tol).any()) continue;
      if (pointTriangleDistance(p, a, b, f) <= tol) return true;
    }
    return false;
  }

  // The ray parameter, at most 1, of the first facet that the ray from
  // `start` along `direction` meets, leaving out the facets through the
  // start (Moeller-Trumbore ray-triangle intersection).
  double reach(const Eigen::Vector3d& start, const Eigen::Vector3d& direction) const {
    const auto& vertices = m_sub_mesh.vertices();
    double reach = 1.0;
    const double through =
        8.0 * std::numeric_limits<double>::epsilon() * (1.0 + start.cwiseAbs().maxCoeff());
    for (const Facet& facet : m_sub_mesh.facets()) {
      const Eigen::Vector3d& a = vertices[facet.vertices[0]];
      // Facets through the start say nothing about the side it is left on;
      // for a facet in an axis plane the plane test is exact.
      const Eigen::Vector3d& b = vertices[facet.vertices[1]];
      const Eigen::Vector3d& c = vertices[facet.vertices[2]];
      int plane_axis = -1;
      for (int k = 0; k < 3 && plane_axis < 0; ++k)
        if (a[k] == b[k] && b[k] == c[k]) plane_axis = k;
      if ((plane_axis < 0 || start[plane_axis] == a[plane_axis]) &&
          pointTriangleDistance(start, a, b, c) <= through)
        continue;
      const Eigen::Vector3d e1 = b - a;
      const Eigen::Vector3d e2 = c - a;
      const Eigen::Vector3d pv = direction.cross(e2);
      const double det = e1.dot(pv);
      if (det == 0.0) continue;
      const Eigen::Vector3d tv = start - a;
      const double bu = tv.dot(pv) / det;
      const Eigen::Vector3d qv = tv.cross(e1);
      const double bv = direction.dot(qv) / det;
      const double t = e2.dot(qv) / det;
      if (bu < -1e-9 || bv < -1e-9 || bu + bv > 1.0 + 1e-9) continue;
      if (t > 0.0 && t < reach) reach = t;
    }
    return reach;
  }

  const PolyMesh& m_sub_mesh;
  const PolyMesh& m_whole_mesh;
  const interval::Interval<3>& m_bounds;
  const std::array<bool, 8>& m_corner_inside;
  const double m_on_surface;
  std::array<int, 8> m_trusted{};
  int m_whole = -1;
};

// Does any facet reach strictly into the cell? Without one, every face's
// border is covered alike, by the cell's single state.
bool surfaceEntersCell(const PolyMesh& sub_mesh, const interval::Interval<3>& bounds) {
  const auto& vertices = sub_mesh.vertices();
  for (const Facet& facet : sub_mesh.facets()) {
    interval::Interval<3> box;
    for (std::size_t k : facet.vertices) box.enclose(vertices[k]);
    if ((box.max().array() > bounds.min().array()).all() &&
        (box.min().array() < bounds.max().array()).all())
      return true;
  }
  return false;
}

// A face of the cell with its corner cycle: the border walk's positions.
struct FaceBorder {
  FaceBorder(const interval::Interval<3>& bounds, int face)
      : plane(facePlane(bounds, face)), lo(bounds.min()), hi(bounds.max()) {
    const auto& cycle = GeometryCell::face_incidence[static_cast<std::size_t>(face)];
    for (int k = 0; k < 4; ++k)
      corners[static_cast<std::size_t>(k)] =
          GeometryCell::corner(bounds, cycle[static_cast<std::size_t>(k)]);
  }

  bool onBorder(const Eigen::Vector3d& p) const {
    const int u = plane.u, v = plane.v;
    return p[u] == lo[u] || p[u] == hi[u] || p[v] == lo[v] || p[v] == hi[v];
  }

  // Position along the walk of a point on the border.
  double perimeter(const Eigen::Vector3d& p) const {
    for (int k = 0; k < 4; ++k) {
      const Eigen::Vector3d& A = corners[static_cast<std::size_t>(k)];
      const Eigen::Vector3d& B = corners[static_cast<std::size_t>((k + 1) % 4)];
      const int along = A[plane.u] != B[plane.u] ? plane.u : plane.v;
      const int across = along == plane.u ? plane.v : plane.u;
      if (p[across] != A[across]) continue;
      const double r = std::clamp((p[along] - A[along]) / (B[along] - A[along]), 0.0, 1.0);
      const double s = k + r;
      return s >= 4.0 ? 0.0 : s;
    }
    return 0.0; // not reached for points on the border
  }

  FacePlane plane;
  Eigen::Vector3d lo;
  Eigen::Vector3d hi;
  std::array<Eigen::Vector3d, 4> corners;
};

// The section of a facet with a face plane (rule 2), oriented so that
// (b - a) x n points into the material; false for a facet the plane does not
// cut or cuts in a point.
bool facetSection(const FacePlane& plane, const PolyMesh& mesh, const Facet& facet,
                  Eigen::Vector3d& a, Eigen::Vector3d& b) {
  constexpr std::array<std::array<int, 2>, 3> triangle_edges = {{{{0, 1}}, {{1, 2}}, {{2, 0}}}};
  const auto& vertices = mesh.vertices();
  std::array<bool, 3> side{};
  for (int i = 0; i < 3; ++i)
    side[static_cast<std::size_t>(i)] =
        cellSide(plane, vertices[facet.vertices[static_cast<std::size_t>(i)]]);
  if (side[0] == side[1] && side[1] == side[2]) return false;

  std::array<Eigen::Vector3d, 2> cut;
  int found = 0;
  for (const auto& te : triangle_edges) {
    if (side[static_cast<std::size_t>(te[0])] == side[static_cast<std::size_t>(te[1])]) continue;
    cut[static_cast<std::size_t>(found++)] = sectionPoint(
        vertices[facet.vertices[static_cast<std::size_t>(te[0])]],
        vertices[facet.vertices[static_cast<std::size_t>(te[1])]], plane.axis, plane.level);
  }
  a = cut[0];
  b = cut[1];
  if (!((b - a).cross(plane.normal).dot(facet.normal) < 0.0)) std::swap(a, b);
  return !(a == b);
}

// The part p-q of the section a-b inside the face's open rectangle (rule 3;
// Liang-Barsky clipping against the two in-plane axes). An end where the
// section enters or leaves lies exactly on that border. False when nothing
// of it is inside.
bool clipToOpenFace(const FaceBorder& face, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                    Eigen::Vector3d& p, Eigen::Vector3d& q) {
  const Eigen::Vector3d& lo = face.lo;
  const Eigen::Vector3d& hi = face.hi;
  const int u = face.plane.u, v = face.plane.v;
  const Eigen::Vector3d d = b - a;
  double t0 = 0.0, t1 = 1.0;
  int enter = -1, leave = -1;
  double enter_at = 0.0, leave_at = 0.0;
  for (int w : {u, v}) {
    if (d[w] == 0.0) {
      if (!(a[w] > lo[w] && a[w] < hi[w])) return false;
      continue;
    }
    const double tl = (lo[w] - a[w]) / d[w];
    const double th = (hi[w] - a[w]) / d[w];
    const double in = d[w] > 0.0 ? tl : th;
    const double out = d[w] > 0.0 ? th : tl;
    if (in > t0) {
      t0 = in;
      enter = w;
      enter_at = d[w] > 0.0 ? lo[w] : hi[w];
    }
    if (out < t1) {
      t1 = out;
      leave = w;
      leave_at = d[w] > 0.0 ? hi[w] : lo[w];
    }
  }
  if (!(t0 < t1)) return false;
  auto clampToFace = [&](Eigen::Vector3d x) {
    for (int w : {u, v}) x[w] = std::clamp(x[w], lo[w], hi[w]);
    return x;
  };
  p = a;
  q = b;
  if (enter >= 0) {
    p = clampToFace(a + t0 * d);
    p[enter] = enter_at;
  }
  if (leave >= 0) {
    q = clampToFace(a + t1 * d);
    q[leave] = leave_at;
  }
  p[face.plane.axis] = q[face.plane.axis] = face.plane.level;
  return !(p == q);
}

// The facet sections inside one face as edges, and where they meet its
// border as the walk's crossings.
void addFaceSections(const PolyMesh& sub_mesh, const FaceBorder& face, double negligible,
                     std::vector<Edge>& edges, std::vector<BorderPoint>& crossings) {
  for (const Facet& facet : sub_mesh.facets()) {
    Eigen::Vector3d a, b, p, q;
    if (!facetSection(face.plane, sub_mesh, facet, a, b)) continue;
    if (!clipToOpenFace(face, a, b, p, q)) continue;
    if ((q - p).norm() > negligible) edges.push_back({p, q, face.plane.normal});
    // Walking the border, the covered part ends where a section leaves it
    // and starts again where one arrives.
    if (face.onBorder(p)) crossings.push_back({face.perimeter(p), -1, p});
    if (face.onBorder(q)) crossings.push_back({face.perimeter(q), +1, q});
  }
}

// The border pieces of one face (rule 3): the walk round the face, with the
// covered multiplicity fixed by the crossings up to one constant; that
// constant makes the least covered pieces 0, or, where the border is covered
// alike all round, comes from the side of the material next to it (rule 4).
// `walk` and `value` are scratch.
void addBorderPieces(const interval::Interval<3>& bounds, int f, const FaceBorder& face,
                     const std::vector<BorderPoint>& hits, CellSides& sides, bool surface_inside,
                     double negligible, std::vector<Edge>& edges, std::vector<BorderPoint>& walk,
                     std::vector<int>& value) {
  const auto& cycle = GeometryCell::face_incidence[static_cast<std::size_t>(f)];
  walk.clear();
  for (int k = 0; k < 4; ++k) {
    const Eigen::Vector3d& A = face.corners[static_cast<std::size_t>(k)];
    const Eigen::Vector3d& B = face.corners[static_cast<std::size_t>((k + 1) % 4)];
    int sort_index = -1;
    if (A.y() != B.y())
      sort_index = 1;
    else if (A.z() != B.z())
      sort_index = 2;
    else if (A.x() != B.x())
      sort_index = 0;
    ZCHECK_F(sort_index >= 0, "Unexpected sort_index: %i", sort_index);
    walk.push_back({double(k), 0, A});
  }
  walk.insert(walk.end(), hits.begin(), hits.end());
  std::stable_sort(walk.begin(), walk.end(),
                   [](const BorderPoint& x, const BorderPoint& y) { return x.s < y.s; });

  // value[i]: multiplicity on the piece from walk[i] to the next point,
  // counted from 0 on the piece leaving corner 0 before any crossing.
  const std::size_t m = walk.size();
  value.assign(m, 0);
  int running = 0;
  int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
  for (std::size_t i = 0; i < m; ++i) {
    running += walk[i].delta;
    value[i] = running;
    const double end = i + 1 < m ? walk[i + 1].s : 4.0;
    if (end - walk[i].s > kNegligiblePiece) {
      low = std::min(low, running);
      high = std::max(high, running);
    }
  }
  int offset = -low;
  if (low == high) {
    // Covered alike all round: the material next to the border decides,
    // known from a trusted corner of the face, or else from a point just
    // inside the cell near its first corner.
    int covered = 0;
    if (!surface_inside) {
      covered = sides.wholeCell();
    } else if (!sides.fromCorners(cycle.data(), 4, covered)) {
      const Eigen::Vector3d start = GeometryCell::corner(bounds, cycle[0]);
      const Eigen::Vector3d towards =
          (bounds.centroid() - start).cwiseProduct(Eigen::Vector3d(1.0, 1.0731, 0.9413));
      covered = sides.probe(start, towards) ? 1 : 0;
    }
    offset = covered - low;
  }
  for (std::size_t i = 0; i < m; ++i) {
    const Eigen::Vector3d& a = walk[i].point;
    const Eigen::Vector3d& b = i + 1 < m ? walk[i + 1].point : walk[0].point;
    const double end = i + 1 < m ? walk[i + 1].s : 4.0;
    if (!(end > walk[i].s) || !((b - a).norm() > negligible)) continue;
    const int w = value[i] + offset;
    for (int c = 0; c < std::abs(w); ++c) {
      if (w > 0)
        edges.push_back({a, b, face.plane.normal});
      else
        edges.push_back({b, a, face.plane.normal});
    }
  }
}

} // namespace

// The material's boundary on the six faces: every face's facet sections
// first, then every face's border pieces, which need the sections' crossings.
std::vector<GeometryCell::edge_struct> GeometryCell::extractEdges(const PolyMesh& sub_mesh) const {
  std::vector<edge_struct> edges;
  CellSides sides(sub_mesh, *m_mesh, m_cell_bounds, m_corner_inside);
  const bool surface_inside = surfaceEntersCell(sub_mesh, m_cell_bounds);
  // Pieces shorter than this are rounding (a section through a corner that
  // misses it by the last bits); they still count as crossings, but are not
  // kept as edges.
  const double negligible = kNegligibleEdge * m_cell_bounds.diagonalSize();

  std::array<std::vector<BorderPoint>, 6> crossings;
  for (int f = 0; f < 6; ++f)
    addFaceSections(sub_mesh, FaceBorder(m_cell_bounds, f), negligible, edges,
                    crossings[static_cast<std::size_t>(f)]);

  std::vector<BorderPoint> walk;
  std::vector<int> value;
  for (int f = 0; f < 6; ++f)
    addBorderPieces(m_cell_bounds, f, FaceBorder(m_cell_bounds, f),
                    crossings[static_cast<std::size_t>(f)], sides, surface_inside, negligible,
                    edges, walk, value);
  return edges;
}

MomentVector GeometryCell::computeMomentVector(const unsigned& order) const {
  if (!m_cut) return MomentVector();
  if (degenerate()) return MomentVector(order);
  if (m_clipped_mesh.facetCount() == 0) {
    // The surface stays out of the cell: covered faces mean the whole cell.
    return m_edges.empty() ? MomentVector(order) : MomentVector();
  }
  if (order == 0) return MomentVector();
  MomentVector edges = computeMomentVectorEdges(order);
  const MomentVector surface = computeMomentVectorSurface(order);
  edges.check(surface);
  edges += surface;
  return edges;
}

namespace {
// Points per direction that integrate the moment integrands exactly. On a
// facet or an edge the integrand of moment (i, j, k) has total degree up to
// 3p + 1 (surface) or 3p + 2 (edge) once all three coordinates vary, as they
// do on an oblique facet; a collapsed n x n rule on a triangle is exact to
// degree 2n - 2 and an n-point line rule to 2n - 1. Axis-aligned pieces
// would need fewer, but the count is per cell and not on the hot path.
unsigned exactPoints(unsigned order) { return (3 * order + 4) / 2; }

// 1 / (e + 1) for e = 0..highest, kept per thread: the moment sums of every
// cut cell read them, and a cell should not allocate for them.
const double* reciprocals(unsigned highest) {
  thread_local std::vector<double> r;
  if (r.size() < highest + 1) {
    r.resize(highest + 1);
    for (unsigned e = 0; e <= highest; ++e) r[e] = 1.0 / (e + 1.0);
  }
  return r.data();
}

// The n-point Gauss-Legendre rule on [0, 1], kept per thread for the last n
// asked: every cut cell of a scenario asks the same.
struct LineRule {
  unsigned n = 0;
  std::vector<double> s, w;
};
const LineRule& lineRule(unsigned n) {
  thread_local LineRule rule;
  if (rule.n != n) {
    GaussLegendreQuadrature(0.0, 1.0, n, rule.s, rule.w);
    rule.n = n;
  }
  return rule;
}
} // namespace

// The products are grouped as in the plain sum
//   n_y x^i y^(j+1) z^k / (j+1) + n_x x^(i+1) y^j z^k / (i+1) + n_z x^i y^j z^(k+1) / (k+1)
// evaluated left to right; the factors that do not change with k are taken
// out of the k loop in that same grouping, so the bits are those of the
// plain sum.
MomentVector GeometryCell::computeMomentVectorSurface(unsigned order) const {
  MomentVector moments(order);
  const SurfaceQuadratureRule rule =
      m_clipped_mesh.quadrature(std::max(order + 1, exactPoints(order)), false);
  const unsigned m = order + 1;
  const double* inv = reciprocals(order);
  moment_powers::PowerTable P(order + 1);
  const double* pz = P.zRow();
  double* out = moments.moments.data();
  for (std::size_t q = 0; q < rule.size(); ++q) {
    const QuadraturePoint& point = rule.points()[q];
    const Eigen::Vector3d& n = rule.normal(q);
    P.fill(point.position);
    const double w = point.weight / 3.0;
    const double nx = n.x(), ny = n.y(), nz = n.z();
    std::size_t r = 0;
    for (unsigned i = 0; i < m; ++i) {
      const double yi = ny * P.x(i), xi = nx * P.x(i + 1), zi = nz * P.x(i);
      const double invi = inv[i];
      for (unsigned j = 0; j < m; ++j) {
        const double a = yi * P.y(j + 1), b = xi * P.y(j), c = zi * P.y(j);
        const double invj = inv[j];
        double* o = out + r;
        for (unsigned k = 0; k < m; ++k) {
          const double value = a * pz[k] * invj + b * pz[k] * invi + c * pz[k + 1] * inv[k];
          o[k] += value * w;
        }
        r += m;
      }
    }
  }
  return moments;
}

// Grouped as the plain sum
//   zx x^(i+1) y^j z^(k+1) / (i+1) / (k+1) + xy x^(i+1) y^(j+1) z^k / (i+1) / (j+1)
//   + yz x^i y^(j+1) z^(k+1) / (j+1) / (k+1),
// left to right, with the factors that do not change with k taken out of the
// k loop in that grouping (see computeMomentVectorSurface).
MomentVector GeometryCell::computeMomentVectorEdges(unsigned order) const {
  MomentVector moments(order);
  const LineRule& line = lineRule(std::max(order + 2, exactPoints(order)));
  const unsigned m = order + 1;
  const double* inv = reciprocals(order);
  moment_powers::PowerTable P(order + 1);
  const double* pz = P.zRow();
  double* out = moments.moments.data();
  for (const edge_struct& e : m_edges) {
    const Eigen::Vector3d d = e.b - e.a;
    const double length = d.norm();
    const Eigen::Vector3d t = d.squaredNorm() > 0.0 ? Eigen::Vector3d(d / length) : d;
    const Eigen::Vector3d c = t.cross(e.n);
    const double zx = c.z() * e.n.x();
    const double xy = c.x() * e.n.y();
    const double yz = c.y() * e.n.z();
    for (std::size_t g = 0; g < line.s.size(); ++g) {
      P.fill(e.a + (length * line.s[g]) * t);
      const double w = length * line.w[g] / 3.0;
      std::size_t r = 0;
      for (unsigned i = 0; i < m; ++i) {
        const double zi = zx * P.x(i + 1), xi = xy * P.x(i + 1), yi = yz * P.x(i);
        const double invi = inv[i];
        for (unsigned j = 0; j < m; ++j) {
          const double a = zi * P.y(j), b = xi * P.y(j + 1), cc = yi * P.y(j + 1);
          const double invj = inv[j];
          double* o = out + r;
          for (unsigned k = 0; k < m; ++k) {
            const double value = a * pz[k + 1] * invi * inv[k] + b * pz[k] * invi * invj +
                                 cc * pz[k + 1] * invj * inv[k];
            o[k] += value * w;
          }
          r += m;
        }
      }
    }
  }
  return moments;
}

void GeometryCell::writeVTK(const std::array<short, 3>& triplet) const {
  const Eigen::Vector3d c = m_compact_box.centroid();
  const Eigen::Vector3d s = normalizationScale();
  const Eigen::Vector3d r = MomentFitter::moment_reference_bounds.centroid();
  const std::string name = toString(triplet);

  PolyMesh clipped(m_clipped_mesh);
  clipped.translate(-r);
  clipped.scale(s);
  clipped.translate(c);
  vtk::writeGrid(clipped.toVTK(), "clipped_mesh_" + name);

  PolyLine line;
  for (const edge_struct& e : m_edges) {
    const std::size_t a = line.addVertex((e.a - r).cwiseProduct(s) + c);
    const std::size_t b = line.addVertex((e.b - r).cwiseProduct(s) + c);
    line.addEdge(static_cast<unsigned>(a), static_cast<unsigned>(b), 1.0);
  }
  vtk::writeGrid(line.toVTK(), "line_" + name);

  vtk::writeGrid(PolyMesh(m_cell_bounds.min(), m_cell_bounds.max()).toVTK(),
                 "geometry_cell_bounds_" + name);
  vtk::writeGrid(PolyMesh(m_compact_box.min(), m_compact_box.max()).toVTK(),
                 "geometry_cell_compact_box_" + name);
}
