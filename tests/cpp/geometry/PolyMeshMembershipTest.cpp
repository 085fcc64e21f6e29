// Point membership of refined box meshes, whose many vertices and edges sit
// on the query lattice: every membership rule against the box's closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/BVH.h"
#include "geometry/MeshSearch.h"
#include "geometry/PolyMesh.h"

namespace {

struct RefinedBox {
  std::string name;
  vec3 lo, hi;
  int passes; // of refineWithTolerance(0): each halves every edge
  double h;   // lattice step; the refined vertices lie on the lattice
};

// 1 inside, 0 outside, -1 on the surface (closed form of the box).
int boxMembership(const RefinedBox& c, const vec3& p) {
  bool inside = true, closed = true;
  for (int a = 0; a < 3; ++a) {
    inside = inside && p[a] > c.lo[a] && p[a] < c.hi[a];
    closed = closed && p[a] >= c.lo[a] && p[a] <= c.hi[a];
  }
  return inside ? 1 : (closed ? -1 : 0);
}

TEST(PolyMeshMembership, RefinedBoxesOnTheirOwnVertexLattice) {
  const RefinedBox cases[] = {
      {"unit box, two passes", {0, 0, 0}, {1, 1, 1}, 2, 0.125},
      {"offset box, one pass", {-0.5, 0.25, -1}, {0.5, 0.75, 0.5}, 1, 0.125},
      {"slab one step thick", {0, 0, 0}, {1, 1, 0.25}, 2, 0.125},
  };
  for (const RefinedBox& c : cases) {
    SCOPED_TRACE(c.name);
    PolyMesh mesh(c.lo, c.hi);
    for (int i = 0; i < c.passes; ++i) mesh.refineWithTolerance(0.0);
    ASSERT_EQ(mesh.facetCount(), 12u << (2 * c.passes));
    mesh.generateBVH();

    const vec3 lo = c.lo - vec3::Constant(2 * c.h);
    const vec3 extent = c.hi - c.lo;
    const int n[3] = {int(std::lround(extent[0] / c.h)) + 5, int(std::lround(extent[1] / c.h)) + 5,
                      int(std::lround(extent[2] / c.h)) + 5};
    auto node = [&](int i, int j, int k) { return vec3(lo + c.h * vec3(i, j, k)); };

    int checked = 0, insideCount = 0, pairs = 0;
    for (int i = 0; i < n[0]; ++i)
      for (int j = 0; j < n[1]; ++j)
        for (int k = 0; k < n[2]; ++k) {
          const vec3 p = node(i, j, k);
          const int e = boxMembership(c, p);
          if (e < 0) continue;
          const bool in = e == 1;
          ++checked;
          insideCount += in;
          EXPECT_EQ(mesh.PMC(p), in) << "PMC " << p.transpose();
          EXPECT_NEAR(mesh.windingNumber(p), in ? 1.0 : 0.0, 1e-9) << p.transpose();
          // Far ends along an axis, along the lattice diagonal (through
          // vertices) and along a face diagonal.
          const vec3 ends[] = {vec3(p.x() + 9.0, p.y(), p.z()), p + vec3::Constant(8.0),
                               vec3(p.x(), p.y() - 6.0, p.z() + 6.0)};
          for (const vec3& q : ends)
            EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, q), in)
                << p.transpose() << " -> " << q.transpose();
          const int steps[4][3] = {{1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {1, 1, 1}};
          for (const auto& s : steps) {
            const vec3 q = node(i + s[0], j + s[1], k + s[2]);
            const int eq = boxMembership(c, q);
            if (eq < 0) continue;
            EXPECT_EQ(mesh.samePMC(p, q), in == (eq == 1))
                << p.transpose() << " -> " << q.transpose();
            ++pairs;
          }
        }
    EXPECT_GT(insideCount, 0);
    EXPECT_GT(checked, 200);
    EXPECT_GT(pairs, 500);
  }
}

} // namespace
