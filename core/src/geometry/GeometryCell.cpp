// GeometryCell: clipping a mesh to one cell, the material's boundary edges on
// the cell faces, and the exact moments of the material in the cell.
#include "geometry/GeometryCell.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <Eigen/Geometry>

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

const std::array<std::array<int, 4>, 6> GeometryCell::face_incidence = {
    {{{0, 2, 6, 4}}, {{0, 1, 3, 2}}, {{0, 4, 5, 1}}, {{1, 5, 7, 3}}, {{4, 6, 7, 5}}, {{2, 3, 7, 6}}}};

namespace {

struct FacePlane {
  int axis;
  int u;
  int v;
  Eigen::Vector3d point;
  Eigen::Vector3d normal;
};

FacePlane facePlane(interval::Interval<3> const& box, int face) {
  FacePlane plane;
  plane.axis = face % 3;
  plane.u = (plane.axis + 1) % 3;
  plane.v = (plane.axis + 2) % 3;
  const bool upper = face >= 3;
  plane.point = upper ? box.max() : box.min();
  plane.normal = Eigen::Vector3d::Zero();
  plane.normal[plane.axis] = upper ? -1.0 : 1.0;
  return plane;
}

// A border or facet hit on one face: -1 for a point inside the face.
struct Hit {
  int border;
  Eigen::Vector3d point;
};

} // namespace

Eigen::Vector3d GeometryCell::corner(interval::Interval<3> const& box, int c) {
  const auto& bits = corner_map[static_cast<std::size_t>(c)];
  Eigen::Vector3d p;
  for (int d = 0; d < 3; ++d) p[d] = bits[static_cast<std::size_t>(d)] ? box.max()[d] : box.min()[d];
  return p;
}

GeometryCell::GeometryCell(interval::Interval<3> const& cell_bounds, PolyMesh const& mesh)
    : m_compact_box(cell_bounds), m_cell_bounds(cell_bounds), m_mesh(&mesh) {}

GeometryCell::GeometryCell(interval::Interval<3> const& cell_bounds, PolyMesh const& mesh,
                           std::vector<std::size_t> const& facet_ids,
                           std::array<bool, 8> const& corner_inside, bool compact)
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

void GeometryCell::setup(PolyMesh const& sub_mesh, bool compact) {
  m_clipped_mesh = sub_mesh.trimToBox(m_cell_bounds);
  m_edges = extractEdges(sub_mesh);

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

std::vector<GeometryCell::edge_struct> GeometryCell::extractEdges(PolyMesh const& sub_mesh) const {
  std::vector<edge_struct> edges;
  const Eigen::Vector3d lo = m_cell_bounds.min();
  const Eigen::Vector3d hi = m_cell_bounds.max();
  // Border hits closer than this are one point (a section through a corner).
  const double merge = 1e-12 * m_cell_bounds.diagonalSize();
  std::array<std::array<std::vector<Eigen::Vector3d>, 4>, 6> crossings;

  constexpr std::array<std::array<int, 2>, 3> triangle_edges = {{{{0, 1}}, {{1, 2}}, {{2, 0}}}};
  std::vector<Hit> result;
  result.reserve(4);

  for (int f = 0; f < 6; ++f) {
    const FacePlane plane = facePlane(m_cell_bounds, f);
    const int u = plane.u;
    const int v = plane.v;
    const auto& cycle = face_incidence[static_cast<std::size_t>(f)];
    auto strictlyInside = [&](Eigen::Vector3d const& p) {
      return p[u] > lo[u] && p[u] < hi[u] && p[v] > lo[v] && p[v] < hi[v];
    };

    for (const PolyMesh::facet_struct& facet : sub_mesh.facets()) {
      std::array<bool, 3> side{};
      for (int i = 0; i < 3; ++i)
        side[static_cast<std::size_t>(i)] =
            sub_mesh.onPositiveSideOfPlane(plane.point, plane.normal, facet.vertices[static_cast<std::size_t>(i)]);
      if (side[0] == side[1] && side[1] == side[2]) continue;

      std::array<Eigen::Vector3d, 2> cut;
      int found = 0;
      for (const auto& te : triangle_edges) {
        if (side[static_cast<std::size_t>(te[0])] == side[static_cast<std::size_t>(te[1])]) continue;
        double t = 0.0;
        cut[static_cast<std::size_t>(found++)] = sub_mesh.findPlaneIntersection(
            plane.point, plane.normal, facet.vertices[static_cast<std::size_t>(te[0])],
            facet.vertices[static_cast<std::size_t>(te[1])], t);
      }
      const Eigen::Vector3d& p = cut[0];
      const Eigen::Vector3d& q = cut[1];

      result.clear();
      if (strictlyInside(p)) result.push_back({-1, p});
      if (strictlyInside(q)) result.push_back({-1, q});
      if (result.size() < 2) {
        const Eigen::Vector2d d(q[u] - p[u], q[v] - p[v]);
        for (int k = 0; k < 4; ++k) {
          const Eigen::Vector3d A = corner(m_cell_bounds, cycle[static_cast<std::size_t>(k)]);
          const Eigen::Vector3d B = corner(m_cell_bounds, cycle[static_cast<std::size_t>((k + 1) % 4)]);
          const Eigen::Vector2d e(B[u] - A[u], B[v] - A[v]);
          // p + s d = A + r e in the face's (u, v) plane.
          const double det = e[0] * d[1] - d[0] * e[1];
          if (det == 0.0) continue;
          const Eigen::Vector2d w(A[u] - p[u], A[v] - p[v]);
          const double s = (e[0] * w[1] - w[0] * e[1]) / det;
          const double r = (d[0] * w[1] - w[0] * d[1]) / det;
          if (s < 0.0 || s > 1.0 || r < 0.0 || r > 1.0) continue;
          Eigen::Vector3d point = p;
          point[u] = p[u] + s * d[0];
          point[v] = p[v] + s * d[1];
          const bool repeated = std::any_of(result.begin(), result.end(), [&](Hit const& h) {
            return (h.point - point).norm() <= merge;
          });
          if (!repeated) result.push_back({k, point});
        }
      }
      // A single hit is a section that only touches the face: no length.
      if (result.size() < 2) continue;
      ZCHECK_F(result.empty() || result.size() == 2, "Unexpected result.size(): %zu", result.size());

      const Eigen::Vector3d& a = result[0].point;
      const Eigen::Vector3d& b = result[1].point;
      if (!((b - a).norm() > 0.0)) continue;
      for (const Hit& h : result)
        if (h.border != -1) crossings[static_cast<std::size_t>(f)][static_cast<std::size_t>(h.border)].push_back(h.point);
      const Eigen::Vector3d d = b - a;
      if (d.cross(plane.normal).dot(facet.normal) < 0.0)
        edges.push_back({a, b, plane.normal});
      else
        edges.push_back({b, a, plane.normal});
    }
  }

  std::vector<Eigen::Vector3d> list;
  for (int f = 0; f < 6; ++f) {
    const FacePlane plane = facePlane(m_cell_bounds, f);
    const auto& cycle = face_incidence[static_cast<std::size_t>(f)];
    for (int k = 0; k < 4; ++k) {
      const int ca = cycle[static_cast<std::size_t>(k)];
      const int cb = cycle[static_cast<std::size_t>((k + 1) % 4)];
      const Eigen::Vector3d A = corner(m_cell_bounds, ca);
      const Eigen::Vector3d B = corner(m_cell_bounds, cb);
      int sort_index = -1;
      if (A.y() != B.y())
        sort_index = 1;
      else if (A.z() != B.z())
        sort_index = 2;
      else if (A.x() != B.x())
        sort_index = 0;
      ZCHECK_F(sort_index >= 0, "Unexpected sort_index: %i", sort_index);

      std::vector<Eigen::Vector3d>& border = crossings[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)];
      std::sort(border.begin(), border.end(), [sort_index](Eigen::Vector3d const& x, Eigen::Vector3d const& y) {
        return x[sort_index] < y[sort_index];
      });
      if (A[sort_index] > B[sort_index]) std::reverse(border.begin(), border.end());
      list.clear();
      list.push_back(A);
      list.insert(list.end(), border.begin(), border.end());
      list.push_back(B);
      const std::size_t m = list.size();

      const bool inside_a = m_corner_inside[static_cast<std::size_t>(ca)];
      const bool inside_b = m_corner_inside[static_cast<std::size_t>(cb)];
      if (inside_a == inside_b || m % 2 == 1) {
        for (std::size_t i = inside_a ? 0 : 1; i + 1 < m; i += 2) edges.push_back({list[i], list[i + 1], plane.normal});
      } else if (m == 2) {
        ZLOG(1) << "Inconsistent edge PMC between [" << A.transpose() << "] and [" << B.transpose()
                << "] for cell at Interval([" << m_cell_bounds.min().transpose() << "], ["
                << m_cell_bounds.max().transpose() << "])";
      } else if (inside_a) {
        edges.push_back({list[0], list[1], plane.normal});
      } else {
        edges.push_back({list[m - 2], list[m - 1], plane.normal});
      }
    }
  }
  return edges;
}

MomentVector GeometryCell::computeMomentVector(unsigned const& order) const {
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

std::vector<double> reciprocals(unsigned highest) {
  std::vector<double> r(highest + 1);
  for (unsigned e = 0; e <= highest; ++e) r[e] = 1.0 / (e + 1.0);
  return r;
}
} // namespace

MomentVector GeometryCell::computeMomentVectorSurface(unsigned order) const {
  MomentVector moments(order);
  const SurfaceQuadratureRule rule = m_clipped_mesh.quadrature(std::max(order + 1, exactPoints(order)), false);
  const unsigned m = order + 1;
  const std::vector<double> inv = reciprocals(order);
  moment_powers::PowerTable P(order + 1);
  double* out = moments.moments.data();
  for (std::size_t q = 0; q < rule.size(); ++q) {
    const QuadraturePoint& point = rule.points()[q];
    const Eigen::Vector3d& n = rule.normal(q);
    P.fill(point.position);
    const double w = point.weight / 3.0;
    std::size_t r = 0;
    for (unsigned i = 0; i < m; ++i)
      for (unsigned j = 0; j < m; ++j)
        for (unsigned k = 0; k < m; ++k) {
          const double value = n.y() * P.x(i) * P.y(j + 1) * P.z(k) * inv[j] +
                               n.x() * P.x(i + 1) * P.y(j) * P.z(k) * inv[i] +
                               n.z() * P.x(i) * P.y(j) * P.z(k + 1) * inv[k];
          out[r++] += value * w;
        }
  }
  return moments;
}

MomentVector GeometryCell::computeMomentVectorEdges(unsigned order) const {
  MomentVector moments(order);
  std::vector<double> s;
  std::vector<double> wg;
  GaussLegendreQuadrature(0.0, 1.0, std::max(order + 2, exactPoints(order)), s, wg);
  const unsigned m = order + 1;
  const std::vector<double> inv = reciprocals(order);
  moment_powers::PowerTable P(order + 1);
  double* out = moments.moments.data();
  for (const edge_struct& e : m_edges) {
    const Eigen::Vector3d d = e.b - e.a;
    const double length = d.norm();
    const Eigen::Vector3d t = d.squaredNorm() > 0.0 ? Eigen::Vector3d(d / length) : d;
    const Eigen::Vector3d c = t.cross(e.n);
    const double zx = c.z() * e.n.x();
    const double xy = c.x() * e.n.y();
    const double yz = c.y() * e.n.z();
    for (std::size_t g = 0; g < s.size(); ++g) {
      P.fill(e.a + (length * s[g]) * t);
      const double w = length * wg[g] / 3.0;
      std::size_t r = 0;
      for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < m; ++j)
          for (unsigned k = 0; k < m; ++k) {
            const double value = zx * P.x(i + 1) * P.y(j) * P.z(k + 1) * inv[i] * inv[k] +
                                 xy * P.x(i + 1) * P.y(j + 1) * P.z(k) * inv[i] * inv[j] +
                                 yz * P.x(i) * P.y(j + 1) * P.z(k + 1) * inv[j] * inv[k];
            out[r++] += value * w;
          }
    }
  }
  return moments;
}

void GeometryCell::writeVTK(std::array<short, 3> const& triplet) const {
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

  vtk::writeGrid(PolyMesh(m_cell_bounds.min(), m_cell_bounds.max()).toVTK(), "geometry_cell_bounds_" + name);
  vtk::writeGrid(PolyMesh(m_compact_box.min(), m_compact_box.max()).toVTK(), "geometry_cell_compact_box_" + name);
}
