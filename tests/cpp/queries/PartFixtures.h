// Parts with cut cells for the solver tests and benchmarks: a slab with a
// cylindrical through-hole along z (the plate with a hole, or a cantilever
// with one) and an L-bracket whose base flange carries a bolt hole, as
// closed, outward-oriented triangle meshes without T-junctions, with the
// faces and the hole wall as boundary models for restraints and loads.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "geometry/PolyMesh.h"
#include "interface/Models.h"

namespace partfixtures {

using Eigen::Vector3d;

/// Triangles on shared vertices (equal coordinates give one vertex); every
/// face is given with its outward normal and turned to face it.
class MeshBuilder {
public:
  /// A convex planar polygon, fanned from its first corner.
  void polygon(const std::vector<Vector3d>& loop, const Vector3d& outward) {
    for (std::size_t i = 1; i + 1 < loop.size(); ++i)
      triangle(loop[0], loop[i], loop[i + 1], outward);
  }
  void quad(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d,
            const Vector3d& outward) {
    polygon({a, b, c, d}, outward);
  }
  void triangle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& outward) {
    if ((b - a).cross(c - a).norm() < 1e-14 * (b - a).squaredNorm()) return; // collinear
    const bool flip = (b - a).cross(c - a).dot(outward) < 0.0;
    m_tris.push_back({vertex(a), vertex(flip ? c : b), vertex(flip ? b : c)});
  }
  PolyMesh mesh() const {
    PolyMesh m(m_vertices);
    for (const auto& t : m_tris) m.addFacet(t[0], t[1], t[2]);
    return m;
  }

private:
  std::size_t vertex(const Vector3d& p) {
    const auto key = std::make_tuple(p.x(), p.y(), p.z());
    auto [it, added] = m_index.emplace(key, m_vertices.size());
    if (added) m_vertices.push_back(p);
    return it->second;
  }
  std::map<std::tuple<double, double, double>, std::size_t> m_index;
  std::vector<Vector3d> m_vertices;
  std::vector<std::array<std::size_t, 3>> m_tris;
};

/// The rectangle [x0, x1] x [y0, y1] around a circle of centre (cx, cy) and
/// radius r: matching points of the circle and of the rectangle's boundary
/// at the same angles (a regular polygon of `segments` sides plus the four
/// corners), counter-clockwise.
struct HoledRectangle {
  double x0, x1, y0, y1, cx, cy, r;
  std::vector<Eigen::Vector2d> circle, outline;

  HoledRectangle(double x0, double x1, double y0, double y1, double cx, double cy, double r,
                 int segments)
      : x0(x0), x1(x1), y0(y0), y1(y1), cx(cx), cy(cy), r(r) {
    const double pi = std::acos(-1.0);
    std::vector<std::pair<double, int>> angles; // angle, corner (-1: none)
    for (int i = 0; i < segments; ++i) angles.emplace_back(2.0 * pi * i / segments, -1);
    const Eigen::Vector2d corners[4] = {{x1, y1}, {x0, y1}, {x0, y0}, {x1, y0}};
    for (int c = 0; c < 4; ++c) {
      double a = std::atan2(corners[c].y() - cy, corners[c].x() - cx);
      angles.emplace_back(a < 0.0 ? a + 2.0 * pi : a, c);
    }
    std::sort(angles.begin(), angles.end());
    for (const auto& [a, c] : angles) {
      const Eigen::Vector2d d(std::cos(a), std::sin(a));
      circle.emplace_back(cx + r * d.x(), cy + r * d.y());
      if (c >= 0) {
        outline.push_back(corners[c]);
        continue;
      }
      double t = std::numeric_limits<double>::infinity();
      if (d.x() > 1e-15) t = std::min(t, (x1 - cx) / d.x());
      if (d.x() < -1e-15) t = std::min(t, (x0 - cx) / d.x());
      if (d.y() > 1e-15) t = std::min(t, (y1 - cy) / d.y());
      if (d.y() < -1e-15) t = std::min(t, (y0 - cy) / d.y());
      Eigen::Vector2d p(cx + t * d.x(), cy + t * d.y());
      // exactly on the edge it was projected to
      if (std::abs(p.x() - x0) < 1e-12 * (x1 - x0)) p.x() = x0;
      if (std::abs(p.x() - x1) < 1e-12 * (x1 - x0)) p.x() = x1;
      if (std::abs(p.y() - y0) < 1e-12 * (y1 - y0)) p.y() = y0;
      if (std::abs(p.y() - y1) < 1e-12 * (y1 - y0)) p.y() = y1;
      outline.push_back(p);
    }
  }
  std::size_t size() const { return circle.size(); }
  /// The ring at height z, facing `up` (+z or -z).
  void cap(MeshBuilder& b, double z, const Vector3d& up) const {
    for (std::size_t i = 0; i < size(); ++i) {
      const std::size_t j = (i + 1) % size();
      b.quad(at(circle[i], z), at(circle[j], z), at(outline[j], z), at(outline[i], z), up);
    }
  }
  /// Outline points on the edge x = x (or y = y) in increasing order of the other coordinate.
  std::vector<Eigen::Vector2d> onEdge(int axis, double value) const {
    std::vector<Eigen::Vector2d> p;
    for (const auto& q : outline)
      if (q[axis] == value) p.push_back(q);
    std::sort(p.begin(), p.end(),
              [axis](const auto& a, const auto& b) { return a[1 - axis] < b[1 - axis]; });
    return p;
  }
  static Vector3d at(const Eigen::Vector2d& p, double z) { return {p.x(), p.y(), z}; }
};

/// A part, its restraint surface and its load surface.
struct Part {
  PolyMesh mesh;
  std::shared_ptr<Zantic::MeshModel> fixed, loaded;
  Vector3d loadDirection;
};

inline std::shared_ptr<Zantic::MeshModel> model(const MeshBuilder& b, const std::string& id) {
  auto m = std::make_shared<Zantic::MeshModel>(b.mesh());
  m->instance_id = id;
  return m;
}

/// The slab [0, lx] x [0, ly] x [0, lz] with a hole of radius r along z at
/// (cx, cy): x = 0 fixed, the x = lx face loaded along `load` (the plate in
/// tension with +x, the cantilever with -z).
inline Part holedSlab(double lx, double ly, double lz, double cx, double cy, double r,
                      const Vector3d& load, int segments = 48) {
  const HoledRectangle h(0, lx, 0, ly, cx, cy, r, segments);
  MeshBuilder b;
  h.cap(b, 0.0, -Vector3d::UnitZ());
  h.cap(b, lz, Vector3d::UnitZ());
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::size_t j = (i + 1) % h.size();
    const Eigen::Vector2d mid = 0.5 * (h.outline[i] + h.outline[j]);
    const Vector3d n = mid.x() == 0    ? Vector3d(-1, 0, 0)
                       : mid.x() == lx ? Vector3d(1, 0, 0)
                       : mid.y() == 0  ? Vector3d(0, -1, 0)
                                       : Vector3d(0, 1, 0);
    b.quad(h.at(h.outline[i], 0), h.at(h.outline[j], 0), h.at(h.outline[j], lz),
           h.at(h.outline[i], lz), n);
    const Eigen::Vector2d cm = 0.5 * (h.circle[i] + h.circle[j]);
    b.quad(h.at(h.circle[i], 0), h.at(h.circle[j], 0), h.at(h.circle[j], lz), h.at(h.circle[i], lz),
           Vector3d(cx - cm.x(), cy - cm.y(), 0));
  }
  MeshBuilder root, end;
  root.quad({0, 0, 0}, {0, ly, 0}, {0, ly, lz}, {0, 0, lz}, -Vector3d::UnitX());
  end.quad({lx, 0, 0}, {lx, ly, 0}, {lx, ly, lz}, {lx, 0, lz}, Vector3d::UnitX());
  return {b.mesh(), model(root, "root"), model(end, "end"), load};
}

/// An L-bracket: the base flange [0, lx] x [0, w] x [0, t] with a bolt hole of
/// radius r along z at (cx, w / 2), and the upright [0, t] x [0, w] x [t, hz]
/// at x = 0. The bolt hole's wall is fixed; the upright's top face is pushed
/// along +x.
inline Part lBracket(double lx, double w, double t, double hz, double cx, double r,
                     int segments = 48) {
  const HoledRectangle h(t, lx, 0, w, cx, 0.5 * w, r, segments);
  MeshBuilder b, bolt, top;
  const Vector3d X = Vector3d::UnitX(), Y = Vector3d::UnitY(), Z = Vector3d::UnitZ();
  h.cap(b, 0.0, -Z);
  h.cap(b, t, Z);
  const auto inner = h.onEdge(0, t); // the joint line x = t, increasing y
  {
    std::vector<Vector3d> strip = {{0, 0, 0}};
    for (const auto& p : inner) strip.push_back(h.at(p, 0));
    strip.push_back({0, w, 0});
    b.polygon(strip, -Z);
    std::vector<Vector3d> face = {{t, 0, hz}};
    for (const auto& p : inner) face.push_back(h.at(p, t));
    face.push_back({t, w, hz});
    b.polygon(face, X);
  }
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::size_t j = (i + 1) % h.size();
    const Eigen::Vector2d mid = 0.5 * (h.outline[i] + h.outline[j]);
    const Eigen::Vector2d cm = 0.5 * (h.circle[i] + h.circle[j]);
    for (MeshBuilder* m : {&b, &bolt})
      m->quad(h.at(h.circle[i], 0), h.at(h.circle[j], 0), h.at(h.circle[j], t),
              h.at(h.circle[i], t), Vector3d(h.cx - cm.x(), h.cy - cm.y(), 0));
    if (mid.x() == t) continue; // the joint with the upright
    const Vector3d n = mid.x() == lx ? X : mid.y() == 0 ? Vector3d(-Y) : Y;
    b.quad(h.at(h.outline[i], 0), h.at(h.outline[j], 0), h.at(h.outline[j], t),
           h.at(h.outline[i], t), n);
  }
  b.polygon({{0, 0, 0}, {t, 0, 0}, {t, 0, t}, {t, 0, hz}, {0, 0, hz}}, -Y);
  b.polygon({{0, w, 0}, {t, w, 0}, {t, w, t}, {t, w, hz}, {0, w, hz}}, Y);
  b.quad({0, 0, 0}, {0, w, 0}, {0, w, hz}, {0, 0, hz}, -X);
  b.quad({0, 0, hz}, {t, 0, hz}, {t, w, hz}, {0, w, hz}, Z);
  top.quad({0, 0, hz}, {t, 0, hz}, {t, w, hz}, {0, w, hz}, Z);
  return {b.mesh(), model(bolt, "bolt"), model(top, "top"), X};
}

} // namespace partfixtures
