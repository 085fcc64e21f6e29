// Exactness of the cut-cell geometry where the surface meets cell faces,
// edges and corners: the volume and first moments of every cell, from
// GeometryCell alone and through the mesh cell classifier, against a second
// and independent computation: each convex polyhedron clipped to the cell by
// a plain polygon clipper (Sutherland-Hodgman, caps rebuilt as convex hulls)
// and integrated by the divergence theorem.
#include "geometry/GeometryCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "geometry/Grid.h"
#include "geometry/MeshCellClassifier.h"
#include "geometry/PolyMesh.h"

namespace {

using Box = interval::Interval<3>;
using Polygon = std::vector<vec3>;

// A convex polyhedron as its face polygons, counter-clockwise seen from
// outside. Reference only: nothing of the library is used on it.
struct Polyhedron {
  std::vector<Polygon> faces;
};

// Orders each face counter-clockwise seen from outside (the polyhedron is
// convex, so its centroid of vertices is inside).
Polyhedron orient(std::vector<Polygon> faces) {
  vec3 middle = vec3::Zero();
  int count = 0;
  for (const Polygon& f : faces)
    for (const vec3& p : f) {
      middle += p;
      ++count;
    }
  middle /= count;
  for (Polygon& f : faces) {
    vec3 n = vec3::Zero();
    for (size_t i = 0; i < f.size(); ++i) n += f[i].cross(f[(i + 1) % f.size()]);
    if (n.dot(f[0] - middle) < 0.0) std::reverse(f.begin(), f.end());
  }
  return {faces};
}

Polyhedron boxShape(const vec3& lo, const vec3& hi) {
  auto p = [&](int x, int y, int z) {
    return vec3(x ? hi.x() : lo.x(), y ? hi.y() : lo.y(), z ? hi.z() : lo.z());
  };
  return orient({{p(0, 0, 0), p(0, 1, 0), p(0, 1, 1), p(0, 0, 1)},
                 {p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1)},
                 {p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1)},
                 {p(0, 1, 0), p(1, 1, 0), p(1, 1, 1), p(0, 1, 1)},
                 {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)},
                 {p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)}});
}

Polyhedron tetrahedron(const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
  return orient({{a, b, c}, {a, b, d}, {b, c, d}, {a, c, d}});
}

// |x - c|_1 <= r.
Polyhedron octahedron(const vec3& c, double r) {
  std::vector<Polygon> faces;
  for (int s = 0; s < 8; ++s) {
    const vec3 sx(s & 1 ? r : -r, 0, 0), sy(0, s & 2 ? r : -r, 0), sz(0, 0, s & 4 ? r : -r);
    faces.push_back({c + sx, c + sy, c + sz});
  }
  return orient(faces);
}

// The triangular prism over the triangle abc (in z = 0) from z0 to z1.
Polyhedron prism(const vec3& a, const vec3& b, const vec3& c, double z0, double z1) {
  auto at = [](vec3 p, double z) {
    p.z() = z;
    return p;
  };
  return orient({{at(a, z0), at(b, z0), at(c, z0)},
                 {at(a, z1), at(b, z1), at(c, z1)},
                 {at(a, z0), at(b, z0), at(b, z1), at(a, z1)},
                 {at(b, z0), at(c, z0), at(c, z1), at(b, z1)},
                 {at(c, z0), at(a, z0), at(a, z1), at(c, z1)}});
}

// The closed triangle mesh of a polyhedron (faces fanned into triangles).
PolyMesh meshOf(const std::vector<Polyhedron>& parts) {
  PolyMesh mesh;
  for (const Polyhedron& part : parts)
    for (const Polygon& f : part.faces) {
      std::vector<size_t> ids;
      for (const vec3& p : f) ids.push_back(mesh.addVertex(p));
      for (size_t i = 1; i + 1 < ids.size(); ++i) mesh.addFacet(ids[0], ids[i], ids[i + 1]);
    }
  return mesh;
}

// Keeps sign * (x[axis] - level) >= 0. Faces are clipped one by one; the
// faces lying in the plane are dropped and the cap is rebuilt as the convex
// hull of every vertex left in the plane, which for a convex polyhedron is
// exactly its face there.
Polyhedron clip(const Polyhedron& shape, int axis, double level, double sign) {
  auto distance = [&](const vec3& p) { return sign * (p[axis] - level); };
  Polyhedron out;
  std::vector<vec3> in_plane;
  bool any_strictly_inside = false;
  for (const Polygon& f : shape.faces) {
    Polygon kept;
    for (size_t i = 0; i < f.size(); ++i) {
      const vec3& p = f[i];
      const vec3& q = f[(i + 1) % f.size()];
      const double dp = distance(p), dq = distance(q);
      if (dp >= 0.0) kept.push_back(p);
      if ((dp > 0.0 && dq < 0.0) || (dp < 0.0 && dq > 0.0)) {
        vec3 x = p + (q - p) * (dp / (dp - dq));
        x[axis] = level;
        kept.push_back(x);
      }
    }
    if (kept.size() < 3) {
      for (const vec3& p : kept)
        if (distance(p) == 0.0) in_plane.push_back(p);
      continue;
    }
    bool flat = true;
    for (const vec3& p : kept) {
      if (distance(p) == 0.0)
        in_plane.push_back(p);
      else
        flat = false;
      any_strictly_inside = any_strictly_inside || distance(p) > 0.0;
    }
    if (!flat) out.faces.push_back(kept);
  }
  if (!any_strictly_inside) return {};
  // Convex hull (monotone chain) of the points in the plane, in (u, v).
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  std::sort(in_plane.begin(), in_plane.end(), [&](const vec3& a, const vec3& b) {
    return a[u] < b[u] || (a[u] == b[u] && a[v] < b[v]);
  });
  in_plane.erase(std::unique(in_plane.begin(), in_plane.end()), in_plane.end());
  if (in_plane.size() >= 3) {
    auto cross = [&](const vec3& o, const vec3& a, const vec3& b) {
      return (a[u] - o[u]) * (b[v] - o[v]) - (a[v] - o[v]) * (b[u] - o[u]);
    };
    std::vector<vec3> hull(2 * in_plane.size());
    size_t k = 0;
    for (size_t i = 0; i < in_plane.size(); ++i) {
      while (k >= 2 && cross(hull[k - 2], hull[k - 1], in_plane[i]) <= 0.0) --k;
      hull[k++] = in_plane[i];
    }
    for (size_t i = in_plane.size() - 1, t = k + 1; i-- > 0;) {
      while (k >= t && cross(hull[k - 2], hull[k - 1], in_plane[i]) <= 0.0) --k;
      hull[k++] = in_plane[i];
    }
    hull.resize(k - 1);
    // Counter-clockwise in (u, v) faces +axis; the cap faces -sign * axis.
    if (sign > 0.0) std::reverse(hull.begin(), hull.end());
    if (hull.size() >= 3) out.faces.push_back(hull);
  }
  return out;
}

struct Moments {
  double volume = 0.0;
  vec3 first = vec3::Zero();
};

// Volume and first moments by the divergence theorem over the faces.
Moments integrate(const Polyhedron& shape) {
  Moments m;
  for (const Polygon& f : shape.faces)
    for (size_t i = 1; i + 1 < f.size(); ++i) {
      const double v = f[0].dot(f[i].cross(f[i + 1])) / 6.0;
      m.volume += v;
      m.first += v * (f[0] + f[i] + f[i + 1]) / 4.0;
    }
  return m;
}

Moments reference(const std::vector<Polyhedron>& parts, const Box& cell) {
  Moments total;
  for (Polyhedron shape : parts) {
    for (int axis = 0; axis < 3 && !shape.faces.empty(); ++axis) {
      shape = clip(shape, axis, cell.min()[axis], 1.0);
      if (!shape.faces.empty()) shape = clip(shape, axis, cell.max()[axis], -1.0);
    }
    const Moments m = integrate(shape);
    total.volume += m.volume;
    total.first += m.first;
  }
  return total;
}

// Closed membership (the surface counts as inside, as the classifier flags
// grid nodes on it).
bool closedInside(const std::vector<Polyhedron>& parts, const vec3& p) {
  for (const Polyhedron& shape : parts) {
    bool inside = true;
    for (const Polygon& f : shape.faces) {
      const vec3 n = (f[1] - f[0]).cross(f[2] - f[0]);
      if (n.dot(p - f[0]) > 1e-14 * n.norm()) inside = false;
    }
    if (inside) return true;
  }
  return false;
}

// What a GeometryCell holds, in cell coordinates, read as the mesh query
// reads it: an empty moment vector is the whole cell.
Moments measure(const GeometryCell& cell) {
  Moments m;
  const MomentVector moments = cell.computeMomentVector(1);
  if (moments.empty()) {
    const Box& b = cell.cellBounds();
    m.volume = b.diagonal().prod();
    m.first = m.volume * b.centroid();
    return m;
  }
  // No material: the compact box is then empty, with nothing to map.
  if (moments.moments.isZero(0.0)) return m;
  const Box& box = cell.compactBox();
  const vec3 s = 0.5 * box.diagonal();
  const double jacobian = s.prod();
  m.volume = jacobian * moments.value(0, 0, 0);
  const vec3 ref(moments.value(1, 0, 0), moments.value(0, 1, 0), moments.value(0, 0, 1));
  m.first = jacobian * (box.centroid() * moments.value(0, 0, 0) + s.cwiseProduct(ref));
  return m;
}

std::vector<size_t> facetsTouching(const PolyMesh& mesh, const Box& cell) {
  std::vector<size_t> ids;
  for (size_t f = 0; f < mesh.facetCount(); ++f) {
    const Box b = mesh.facetBoundingBox(f);
    if ((b.min().array() <= cell.max().array()).all() &&
        (b.max().array() >= cell.min().array()).all())
      ids.push_back(f);
  }
  return ids;
}

struct Shape {
  std::string name;
  std::vector<Polyhedron> parts;
};

// Tolerances for cells of unit size.
constexpr double kCellTol = 1e-12;

// Every cell of the unit grid over [-1, 5]^3 built directly from the facets
// touching it and closed-membership corner flags.
void expectExactCells(const Shape& shape, bool compact) {
  const PolyMesh mesh = meshOf(shape.parts);
  Moments total;
  int wrong = 0;
  for (int x = -1; x < 5; ++x)
    for (int y = -1; y < 5; ++y)
      for (int z = -1; z < 5; ++z) {
        const Box cell(vec3(x, y, z), vec3(x + 1, y + 1, z + 1));
        const std::vector<size_t> facets = facetsTouching(mesh, cell);
        const Moments expected = reference(shape.parts, cell);
        Moments got;
        if (!facets.empty()) {
          std::array<bool, 8> flags{};
          for (int c = 0; c < 8; ++c)
            flags[size_t(c)] = closedInside(shape.parts, GeometryCell::corner(cell, c));
          got = measure(GeometryCell(cell, mesh, facets, flags, compact));
        } else if (closedInside(shape.parts, cell.centroid())) {
          got.volume = 1.0;
          got.first = cell.centroid();
        }
        const bool ok = std::abs(got.volume - expected.volume) <= kCellTol &&
                        (got.first - expected.first).cwiseAbs().maxCoeff() <= 8 * kCellTol;
        if (!ok && ++wrong <= 5)
          ADD_FAILURE() << shape.name << (compact ? " compact" : "") << " cell " << x << " " << y
                        << " " << z << ": volume " << got.volume << " expected " << expected.volume
                        << ", first " << got.first.transpose() << " expected "
                        << expected.first.transpose();
        total.volume += got.volume;
        total.first += got.first;
      }
  EXPECT_EQ(wrong, 0) << shape.name;
  Moments whole;
  for (const Polyhedron& p : shape.parts) {
    const Moments m = integrate(p);
    whole.volume += m.volume;
    whole.first += m.first;
  }
  EXPECT_NEAR(total.volume, whole.volume, 1e-12 * whole.volume) << shape.name;
  EXPECT_NEAR((total.first - whole.first).norm(), 0.0, 1e-11 * whole.volume) << shape.name;
}

std::vector<Shape> degenerateShapes() {
  return {
      {"half_cell_box_at_a_corner", {boxShape(vec3(0, 0, 0), vec3(0.5, 0.5, 0.5))}},
      {"box_on_cell_faces", {boxShape(vec3(1, 0, 1), vec3(3, 2, 2))}},
      {"box_faces_edges_and_corners_mixed", {boxShape(vec3(0.5, 1, 0), vec3(2, 2.5, 3))}},
      {"one_cell_box", {boxShape(vec3(1, 1, 1), vec3(2, 2, 2))}},
      {"two_boxes_with_a_one_cell_slot",
       {boxShape(vec3(0, 0, 0), vec3(1, 3, 3)), boxShape(vec3(2, 0, 0), vec3(3, 3, 3))}},
      // x + y + z <= 3 through cell corners, its other faces on grid planes.
      {"tetrahedron_through_corners",
       {tetrahedron(vec3(0, 0, 0), vec3(3, 0, 0), vec3(0, 3, 0), vec3(0, 0, 3))}},
      // x + y <= 3: a plane through cell edges.
      {"prism_through_edges", {prism(vec3(0, 0, 0), vec3(3, 0, 0), vec3(0, 3, 0), 0.5, 2.5)}},
      {"octahedron_through_corners_and_edges", {octahedron(vec3(2, 2, 2), 2.0)}},
      // Material on one side of a diagonal plane through an edge of many cells.
      {"tetrahedron_hinged_on_a_cell_edge",
       {tetrahedron(vec3(1, 1, 0), vec3(1, 1, 3), vec3(3, 0, 1), vec3(0, 3, 2))}},
      // Within a hair of faces, edges and corners, where the sides of the
      // section points are a matter of the last bits.
      {"box_1e-13_off_cell_faces",
       {boxShape(vec3(1 + 1e-13, 1 - 1e-13, 1e-13), vec3(3 - 1e-13, 2 + 1e-13, 2))}},
      {"box_1e-13_off_cell_edges", {boxShape(vec3(1 + 1e-13, 1 - 1e-13, 0.5), vec3(3, 2, 2.5))}},
      {"tetrahedron_1e-15_off_corners",
       {tetrahedron(vec3(0, 0, 0), vec3(3 + 1e-15, 0, 0), vec3(0, 3 - 1e-15, 0),
                    vec3(0, 0, 3 + 2e-15))}},
      {"prism_1e-12_off_edges",
       {prism(vec3(0, 0, 0), vec3(3 + 1e-12, 0, 0), vec3(0, 3, 0), 0.5, 2.5)}},
      {"octahedron_1e-14_off_corners", {octahedron(vec3(2 + 1e-14, 2 - 1e-14, 2), 2.0)}},
  };
}

TEST(GeometryCellExact, DegenerateSectionsMatchTheClippedPolyhedra) {
  for (const Shape& shape : degenerateShapes())
    for (bool compact : {false, true}) expectExactCells(shape, compact);
}

TEST(GeometryCellExact, GenericBoxesAndTetrahedraMatchTheClippedPolyhedra) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> at(0.05, 3.95);
  for (int k = 0; k < 6; ++k) {
    vec3 a(at(rng), at(rng), at(rng)), b(at(rng), at(rng), at(rng));
    expectExactCells({"random_box_" + std::to_string(k), {boxShape(a.cwiseMin(b), a.cwiseMax(b))}},
                     k % 2 == 1);
    const vec3 c(at(rng), at(rng), at(rng)), d(at(rng), at(rng), at(rng));
    expectExactCells({"random_tetrahedron_" + std::to_string(k), {tetrahedron(a, b, c, d)}},
                     k % 2 == 0);
  }
}

// The box [0, 0.5]^3 in the cell [0, 1]^3: its three faces in the cell's
// lower face planes are counted once, and the empty neighbours below them
// get nothing.
TEST(GeometryCellExact, HalfCellBoxAtTheLowerCorner) {
  const std::vector<Polyhedron> parts{boxShape(vec3::Zero(), vec3::Constant(0.5))};
  const PolyMesh mesh = meshOf(parts);
  std::vector<size_t> all(mesh.facetCount());
  for (size_t f = 0; f < all.size(); ++f) all[f] = f;
  const Box cell(vec3::Zero(), vec3::Ones());
  std::array<bool, 8> flags{};
  flags[0] = true; // on the surface
  for (bool compact : {false, true}) {
    const GeometryCell geometry(cell, mesh, all, flags, compact);
    EXPECT_EQ(geometry.fill(), GeometryCell::Fill::Cut);
    const Moments m = measure(geometry);
    EXPECT_NEAR(m.volume, 0.125, 1e-15);
    EXPECT_NEAR((m.first - vec3::Constant(0.125 * 0.25)).norm(), 0.0, 1e-15);
  }
  for (int axis = 0; axis < 3; ++axis) {
    vec3 lo = vec3::Zero();
    lo[axis] = -1.0;
    const Box below(lo, lo + vec3::Ones());
    std::array<bool, 8> touching{};
    for (int c = 0; c < 8; ++c)
      touching[size_t(c)] = closedInside(parts, GeometryCell::corner(below, c));
    const GeometryCell neighbour(below, mesh, all, touching, false);
    EXPECT_EQ(neighbour.fill(), GeometryCell::Fill::Empty) << axis;
    EXPECT_NEAR(measure(neighbour).volume, 0.0, 0.0) << axis;
  }
}

// A mesh that only touches the cell [0, 1]^3 on its upper x face, along its
// upper (x, y) edge, or at its upper corner: nothing in the cell, never a
// whole cell, even with the facets listed and the touched corners flagged
// inside.
TEST(GeometryCellExact, TouchingOnUpperFacesEdgesAndCornersGivesNothing) {
  const std::vector<Shape> shapes = {
      {"face", {boxShape(vec3(1, 0, 0), vec3(2, 1, 1))}},
      {"face_part", {boxShape(vec3(1, 0.25, 0.5), vec3(2, 0.75, 2))}},
      {"edge", {boxShape(vec3(1, 1, -0.5), vec3(2, 2, 1.5))}},
      {"oblique_edge", {prism(vec3(1, 1, 0), vec3(3, 0.5, 0), vec3(3, 3, 0), -1.0, 2.0)}},
      {"corner", {boxShape(vec3(1, 1, 1), vec3(2, 2, 2))}},
      {"corner_oblique",
       {tetrahedron(vec3(1, 1, 1), vec3(3, 1.5, 1.2), vec3(1.4, 3, 1.5), vec3(1.3, 1.6, 3))}},
  };
  const Box cell(vec3::Zero(), vec3::Ones());
  for (const Shape& shape : shapes) {
    const PolyMesh mesh = meshOf(shape.parts);
    std::vector<size_t> all(mesh.facetCount());
    for (size_t f = 0; f < all.size(); ++f) all[f] = f;
    std::array<bool, 8> flags{};
    for (int c = 0; c < 8; ++c)
      flags[size_t(c)] = closedInside(shape.parts, GeometryCell::corner(cell, c));
    const GeometryCell geometry(cell, mesh, all, flags, false);
    EXPECT_EQ(geometry.fill(), GeometryCell::Fill::Empty) << shape.name;
    EXPECT_EQ(measure(geometry).volume, 0.0) << shape.name;
  }
}

// Through the mesh cell classifier: every cell's share from the records the
// classifier gives (inside cells whole, cut cells from GeometryCell), on a
// grid of explicit origin and cell size whose planes the shape's faces lie in.
struct ChainResult {
  Moments total;
  int wrong_cells = 0;
  int cut_cells = 0;
};

ChainResult throughClassifier(const std::vector<Polyhedron>& parts, const Grid& grid,
                              bool compact) {
  const PolyMesh mesh = meshOf(parts);
  MeshCellClassifier classifier(mesh, grid);
  classifier.reset();
  ChainResult result;
  const double h = grid.cellSize();
  std::vector<bool> seen(grid.cellCount(), false);
  for (const CellInfo& info : classifier.cellInfo()) {
    const Box cell = grid.tripletToBounds(info.triplet);
    seen[grid.cellIndex(info.triplet)] = true;
    Moments got;
    if (info.type == CellInfoType::Inside) {
      got.volume = cell.diagonal().prod();
      got.first = got.volume * cell.centroid();
    } else {
      ++result.cut_cells;
      got = measure(GeometryCell(cell, mesh, classifier.facetLists().at(info.facet_list),
                                 info.corner_inside, compact));
    }
    const Moments expected = reference(parts, cell);
    if (std::abs(got.volume - expected.volume) > kCellTol * h * h * h ||
        (got.first - expected.first).cwiseAbs().maxCoeff() >
            8 * kCellTol * h * h * h * (1.0 + cell.max().norm()))
      ++result.wrong_cells;
    result.total.volume += got.volume;
    result.total.first += got.first;
  }
  for (size_t i = 0; i < seen.size(); ++i)
    if (!seen[i] &&
        reference(parts, grid.tripletToBounds(grid.cellTriplet(i))).volume > kCellTol * h * h * h)
      ++result.wrong_cells;
  return result;
}

TEST(GeometryCellExact, PlateOnGridPlanesThroughTheClassifier) {
  // 20 x 10 x 5 cells, every face in a grid plane of a grid with a rounded
  // origin and cell size.
  const Grid grid({26, 16, 11}, vec3(0.1234567, -0.37, 0.0501), 0.1 / 3.0);
  const vec3 lo(grid.nodeCoordinate(0, 3), grid.nodeCoordinate(1, 2), grid.nodeCoordinate(2, 3));
  const vec3 hi(grid.nodeCoordinate(0, 23), grid.nodeCoordinate(1, 12), grid.nodeCoordinate(2, 8));
  const std::vector<Polyhedron> parts{boxShape(lo, hi)};
  const Moments whole = integrate(parts[0]);
  for (bool compact : {false, true}) {
    const ChainResult r = throughClassifier(parts, grid, compact);
    EXPECT_EQ(r.wrong_cells, 0) << "compact " << compact;
    EXPECT_NEAR(r.total.volume, whole.volume, 1e-12 * whole.volume);
    EXPECT_NEAR((r.total.first - whole.first).norm(), 0.0,
                1e-12 * whole.volume * (1.0 + hi.norm()));
  }
}

TEST(GeometryCellExact, BoxesAndCornerSectionsThroughTheClassifier) {
  const Grid grid({9, 9, 9}, vec3(-0.75, 0.25, 1.5), 0.5);
  auto node = [&](double i, double j, double k) {
    return vec3(grid.nodeCoordinate(0, i), grid.nodeCoordinate(1, j), grid.nodeCoordinate(2, k));
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> at(0.3, 7.7);
  const std::vector<Shape> shapes = {
      {"box_on_grid_planes", {boxShape(node(1, 2, 1), node(5, 4, 7))}},
      {"box_on_planes_and_midplanes", {boxShape(node(1.5, 2, 1), node(5, 6.5, 3))}},
      {"random_box",
       {boxShape(node(at(rng), at(rng), at(rng)).cwiseMin(node(1, 1, 1) + vec3::Constant(0.3)),
                 node(at(rng), at(rng), at(rng)).cwiseMax(node(5, 5, 5)))}},
      {"tetrahedron_through_corners",
       {tetrahedron(node(1, 1, 1), node(7, 1, 1), node(1, 7, 1), node(1, 1, 7))}},
      {"octahedron_through_corners_and_edges", {octahedron(node(4, 4, 4), 3.0 * grid.cellSize())}},
      {"prism_through_edges",
       {prism(node(1, 1, 0), node(7, 1, 0), node(1, 7, 0), node(0, 0, 1.5).z(),
              node(0, 0, 6).z())}},
  };
  for (const Shape& shape : shapes) {
    Moments whole;
    for (const Polyhedron& p : shape.parts) {
      const Moments m = integrate(p);
      whole.volume += m.volume;
      whole.first += m.first;
    }
    const ChainResult r = throughClassifier(shape.parts, grid, false);
    EXPECT_EQ(r.wrong_cells, 0) << shape.name;
    EXPECT_NEAR(r.total.volume, whole.volume, 1e-12 * whole.volume) << shape.name;
    EXPECT_NEAR((r.total.first - whole.first).norm(), 0.0, 1e-11 * whole.volume * 10.0)
        << shape.name;
  }
}

// The mesh only touches cells on their upper faces or edges: those cells are
// not cut and hold nothing.
void touchedOnlyOnUpperFacesOrEdges(const Grid& grid) {
  auto node = [&](double i, double j, double k) {
    return vec3(grid.nodeCoordinate(0, i), grid.nodeCoordinate(1, j), grid.nodeCoordinate(2, k));
  };
  // A box filling cells x >= 2, y >= 2: the cells with x = 1 (or y = 1) meet
  // it only on their upper faces, the cell (1, 1, z) only on its upper edge.
  const std::vector<Polyhedron> parts{boxShape(node(2, 2, 1), node(4, 4, 4))};
  const PolyMesh mesh = meshOf(parts);
  MeshCellClassifier classifier(mesh, grid);
  classifier.reset();
  for (short z = 1; z < 4; ++z)
    for (const IndexTriplet t :
         {IndexTriplet{1, 1, z}, IndexTriplet{1, 2, z}, IndexTriplet{2, 1, z}})
      EXPECT_EQ(classifier.cell(t).status, CellClassifier::CellStatus::Outside)
          << t[0] << " " << t[1] << " " << t[2];
  const ChainResult r = throughClassifier(parts, grid, false);
  EXPECT_EQ(r.wrong_cells, 0);
  EXPECT_NEAR(r.total.volume, integrate(parts[0]).volume, 1e-12 * integrate(parts[0]).volume);
}

TEST(GeometryCellExact, CellsTouchedOnUpperFacesOrEdgesAreNotCut) {
  for (const Grid& grid : {Grid({6, 6, 6}, vec3(0.1, -0.2, 0.3), 0.25),
                           Grid({6, 6, 6}, vec3(0.1234567, -0.37, 0.0501), 0.1 / 3.0)})
    touchedOnlyOnUpperFacesOrEdges(grid);
}

} // namespace
