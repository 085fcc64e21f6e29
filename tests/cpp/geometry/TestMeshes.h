// Small meshes shared by the geometry tests: a unit cube listed by hand (so
// that file fixtures do not depend on the box constructor) and sphere meshes
// from a subdivided icosahedron.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "geometry/GeometryTypes.h"
#include "geometry/PolyMesh.h"

namespace testmeshes {

// Corner k of the unit cube is (k & 1, (k >> 1) & 1, (k >> 2) & 1).
inline std::vector<vec3> unitCubeVertices() {
  std::vector<vec3> v;
  for (int k = 0; k < 8; ++k) v.emplace_back(k & 1, (k >> 1) & 1, (k >> 2) & 1);
  return v;
}

// Twelve triangles, counter-clockwise seen from outside.
inline std::vector<std::array<size_t, 3>> unitCubeTriangles() {
  return {{{0, 2, 1}}, {{1, 2, 3}}, {{4, 5, 6}}, {{5, 7, 6}}, {{0, 1, 4}}, {{1, 5, 4}},
          {{2, 6, 3}}, {{3, 6, 7}}, {{0, 4, 2}}, {{2, 4, 6}}, {{1, 3, 5}}, {{3, 7, 5}}};
}

// The six faces as quads, counter-clockwise seen from outside.
inline std::vector<std::array<size_t, 4>> unitCubeQuads() {
  return {{{0, 2, 3, 1}}, {{4, 5, 7, 6}}, {{0, 1, 5, 4}},
          {{2, 6, 7, 3}}, {{0, 4, 6, 2}}, {{1, 3, 7, 5}}};
}

inline PolyMesh unitCube() {
  PolyMesh mesh(unitCubeVertices());
  for (const auto& t : unitCubeTriangles()) mesh.addFacet(t[0], t[1], t[2]);
  return mesh;
}

// A closed sphere mesh: the icosahedron with every triangle split into four
// `subdivisions` times, vertices pushed onto the sphere. Facets face outward;
// 20 * 4^subdivisions facets.
inline PolyMesh icosphere(int subdivisions, double radius = 1.0,
                          const vec3& centre = vec3::Zero()) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<vec3> v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  for (vec3& p : v) p.normalize();
  std::vector<std::array<size_t, 3>> f = {{{0, 11, 5}},  {{0, 5, 1}},  {{0, 1, 7}},  {{0, 7, 10}},
                                          {{0, 10, 11}}, {{1, 5, 9}},  {{5, 11, 4}}, {{11, 10, 2}},
                                          {{10, 7, 6}},  {{7, 1, 8}},  {{3, 9, 4}},  {{3, 4, 2}},
                                          {{3, 2, 6}},   {{3, 6, 8}},  {{3, 8, 9}},  {{4, 9, 5}},
                                          {{2, 4, 11}},  {{6, 2, 10}}, {{8, 6, 7}},  {{9, 8, 1}}};

  for (int level = 0; level < subdivisions; ++level) {
    std::map<std::pair<size_t, size_t>, size_t> midpoints;
    auto midpoint = [&](size_t a, size_t b) {
      const auto key = std::minmax(a, b);
      auto it = midpoints.find(key);
      if (it != midpoints.end()) return it->second;
      v.push_back((v[a] + v[b]).normalized());
      midpoints.emplace(key, v.size() - 1);
      return v.size() - 1;
    };
    std::vector<std::array<size_t, 3>> finer;
    finer.reserve(4 * f.size());
    for (const auto& tri : f) {
      const size_t ab = midpoint(tri[0], tri[1]);
      const size_t bc = midpoint(tri[1], tri[2]);
      const size_t ca = midpoint(tri[2], tri[0]);
      finer.push_back({{tri[0], ab, ca}});
      finer.push_back({{tri[1], bc, ab}});
      finer.push_back({{tri[2], ca, bc}});
      finer.push_back({{ab, bc, ca}});
    }
    f.swap(finer);
  }

  PolyMesh mesh;
  for (const vec3& p : v) mesh.addVertex(centre + radius * p);
  for (auto tri : f) {
    // Orient outward whatever the table's winding.
    const vec3 n = (v[tri[1]] - v[tri[0]]).cross(v[tri[2]] - v[tri[0]]);
    if (n.dot(v[tri[0]] + v[tri[1]] + v[tri[2]]) < 0.0) std::swap(tri[1], tri[2]);
    mesh.addFacet(tri[0], tri[1], tri[2]);
  }
  return mesh;
}

// Distance from the centre to the nearest facet plane: points of the sphere
// mesh closer to the centre than this are inside it, points farther than the
// radius outside.
inline double inscribedRadius(const PolyMesh& mesh, const vec3& centre) {
  double r = std::numeric_limits<double>::max();
  for (size_t f = 0; f < mesh.facetCount(); ++f) {
    const vec3& a = mesh.vertices()[mesh.facet(f).vertices[0]];
    r = std::min(r, std::abs((a - centre).dot(mesh.facet(f).normal)));
  }
  return r;
}

// The single triangle abc, facet 0.
inline PolyMesh triangle(const vec3& a, const vec3& b, const vec3& c) {
  PolyMesh mesh(std::vector<vec3>{a, b, c});
  mesh.addFacet(0, 1, 2);
  return mesh;
}

// Sum of facet areas; unlike getArea it is 0 for an empty mesh.
inline double area(const PolyMesh& mesh) {
  double sum = 0.0;
  for (size_t f = 0; f < mesh.facetCount(); ++f) sum += mesh.facetArea(f);
  return sum;
}

// An affine field that a tensor interpolation must reproduce exactly.
inline Eigen::MatrixXd affine(const vec3& x) {
  Eigen::Matrix3d a;
  a << 1, -2, 3, 0.5, 4, -1, 2, 0, 0.25;
  return a * x + vec3(0.3, -1.0, 2.0);
}

} // namespace testmeshes
