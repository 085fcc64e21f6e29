// Tests of the free geometric helpers: triangle solid angles (single
// triangles and whole closed meshes), the differentiable point-segment
// distance, orthonormal frames and the ray/box slab method.
#include "geometry/GeometricPrimitives.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Triangle = std::array<vec3, 3>;

// Outward-oriented unit cube [0,1]^3 as 12 triangles; vertex i sits at
// (i & 1, (i >> 1) & 1, (i >> 2) & 1).
std::vector<Triangle> cubeMesh() {
  std::vector<vec3> v;
  for (int i = 0; i < 8; ++i) v.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
  // Corners run counter-clockwise as seen from outside, so the cross product of the first two
  // edges points outward. For {0, 2, 3, 1} the corners are (0,0,0), (0,1,0), (1,1,0), (1,0,0), and
  // (0,1,0) x (1,1,0) = (0,0,-1), out of the face z = 0. Reordering a row may flip the sign of its
  // solid angles.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<Triangle> tris;
  for (const auto& q : quads) {
    // Both halves share the diagonal q[0]-q[2] and keep the winding of the quad.
    tris.push_back({v[q[0]], v[q[1]], v[q[2]]});
    tris.push_back({v[q[0]], v[q[2]], v[q[3]]});
  }
  return tris;
}

// Outward-oriented octahedron |x| + |y| + |z| <= 1.
std::vector<Triangle> octahedronMesh() {
  std::vector<Triangle> tris;
  for (int sx : {-1, 1})
    for (int sy : {-1, 1})
      for (int sz : {-1, 1}) {
        const vec3 x(sx, 0, 0), y(0, sy, 0), z(0, 0, sz);
        // The corners x, y, z in this order wind outward when the product of the signs is
        // positive. A negative product mirrors the triangle, and swapping two corners turns it
        // back: (-1, 1, 1) is stored as y, x, z.
        if (sx * sy * sz > 0)
          tris.push_back({x, y, z});
        else
          tris.push_back({y, x, z});
      }
  return tris;
}

// Every facet's normal must point away from the mesh's centre for the
// orientation the solid-angle sums below rely on.
void expectOutward(const std::vector<Triangle>& tris, const vec3& centre) {
  // The unnormalised normal is enough because just the sign of the dot product counts. The check
  // suits convex meshes with the centre inside, and a triangle of zero area fails it, since the
  // comparison is strict.
  for (const auto& t : tris) {
    const vec3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    EXPECT_GT(n.dot((t[0] + t[1] + t[2]) / 3.0 - centre), 0.0);
  }
}

// Signed angles of an outward-oriented closed mesh add up to 4*pi from inside and cancel to 0 from
// outside. The point must not lie on a triangle's edge or corner, where one NaN term would spoil
// the sum.
double meshSolidAngle(const std::vector<Triangle>& tris, const vec3& q) {
  double sum = 0.0;
  for (const auto& t : tris) sum += triSolidAngle(t[0], t[1], t[2], q);
  return sum;
}

// A differentiable point whose derivative vectors are the rows of jac.
ADVec3 seeded(const vec3& q, const Eigen::Matrix3d& jac) {
  ADVec3 x;
  // Row i holds the derivatives of coordinate i with respect to the parameters u; it is transposed
  // because the derivative vector is a column. By the chain rule the distance then has the
  // gradient jac^T * (gradient with respect to the point).
  for (int i = 0; i < 3; ++i) x[i] = ADScalar(q[i], jac.row(i).transpose());
  return x;
}

double distanceValue(const vec3& q, const vec3& a, const vec3& b) {
  vec3 closest;
  // The seeds affect the derivatives but not the value, so identity serves here whatever jac the
  // caller is testing.
  return point_segment_distance(seeded(q, Eigen::Matrix3d::Identity()), a, b, closest).value();
}

// Central differences of the distance along u, where the point is q + jac * u.
Eigen::Vector3d finiteDifferenceGradient(const vec3& q, const Eigen::Matrix3d& jac, const vec3& a,
                                         const vec3& b) {
  // The truncation error shrinks with h^2 while rounding grows as h shrinks, roughly 1e-16 / 1e-6
  // = 1e-10 for values near 1. Both stay well below the 1e-7 tolerance used with this result.
  const double h = 1e-6;
  Eigen::Vector3d g;
  for (int k = 0; k < 3; ++k) {
    // Moving u[k] by h moves the point by h times column k, which matches the rows handed out by
    // seeded().
    const vec3 step = h * jac.col(k);
    g[k] = (distanceValue(q + step, a, b) - distanceValue(q - step, a, b)) / (2 * h);
  }
  return g;
}

} // namespace

TEST(GeometricPrimitivesTest, SolidAngleOfSingleTriangles) {
  const vec3 ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  // One octant of the sphere: 4*pi / 8.
  EXPECT_NEAR(triSolidAngle(ex, ey, ez), kPi / 2, 1e-14);
  // Swapping two corners reverses the orientation and so flips the sign but not the size.
  EXPECT_NEAR(triSolidAngle(ey, ex, ez), -kPi / 2, 1e-14);
  EXPECT_NEAR(triSolidAngle(ex, ez, ey), -kPi / 2, 1e-14);

  // The viewpoint form subtracts q from the corners.
  const vec3 q(3, -2, 5);
  EXPECT_NEAR(triSolidAngle(vec3(ex + q), vec3(ey + q), vec3(ez + q), q), kPi / 2, 1e-14);

  // Small triangle far away: close to area * cos(angle) / r^2.
  const double r = 100.0, s = 0.01;
  const vec3 c(0, 0, r);
  const double small =
      triSolidAngle(vec3(c + vec3(s, 0, 0)), vec3(c + vec3(0, s, 0)), vec3(c + vec3(-s, -s, 0)));
  // The edges from the first corner give a cross product of length 3 * s^2, so the area is 1.5e-4
  // and the expected angle 1.5e-8. The centroid lies on the z axis, straight ahead of the origin,
  // so the cosine is 1. The tolerance is relative because the angle itself is tiny.
  const double area = 0.5 * vec3(-s, s, 0).cross(vec3(-2 * s, -s, 0)).norm();
  EXPECT_NEAR(small, area / (r * r), 1e-6 * area / (r * r));
}

// Just off the plane, a point over the interior sees nearly 2*pi in size, with opposite signs on
// the two sides. On the plane itself the expected value is exactly 0, inside and outside the
// triangle alike, while edges and corners give NaN.
TEST(GeometricPrimitivesTest, SolidAngleInPlaneIsZeroOnBoundaryNaN) {
  const Triangle t = {vec3(0, 0, 0), vec3(2, 0, 0), vec3(0, 2, 0)};
  struct Case {
    std::string name;
    vec3 q;
    bool nan;
  };
  const std::vector<Case> cases = {
      {"in plane, inside", vec3(0.5, 0.5, 0), false},
      {"in plane, outside", vec3(3, 3, 0), false},
      {"on an edge", vec3(1, 0, 0), true},
      {"on the hypotenuse", vec3(1, 1, 0), true},
      {"at a corner", vec3(2, 0, 0), true},
  };
  for (const auto& c : cases) {
    const double w = triSolidAngle(t[0], t[1], t[2], c.q);
    // NaN compares unequal even to itself, so it needs its own check instead of an expected value
    // in the table.
    if (c.nan)
      EXPECT_TRUE(std::isnan(w)) << c.name << ": " << w;
    else
      EXPECT_EQ(w, 0.0) << c.name;
  }
}

TEST(GeometricPrimitivesTest, SolidAngleSumOverClosedMeshes) {
  struct Case {
    std::string name;
    std::vector<Triangle> mesh;
    vec3 q;
    double expected;
  };
  const auto cube = cubeMesh();
  const auto octa = octahedronMesh();
  // Checked before the sums, so that a wrongly wound triangle is reported as such and not just as
  // a wrong total.
  expectOutward(cube, vec3(0.5, 0.5, 0.5));
  expectOutward(octa, vec3(0, 0, 0));
  const std::vector<Case> cases = {
      {"cube centre", cube, vec3(0.5, 0.5, 0.5), 4 * kPi},
      {"cube off-centre", cube, vec3(0.3, 0.6, 0.2), 4 * kPi},
      {"cube near a corner", cube, vec3(0.01, 0.99, 0.02), 4 * kPi},
      {"cube outside along x", cube, vec3(2, 0.5, 0.5), 0.0},
      {"cube outside oblique", cube, vec3(-0.5, 1.7, 0.3), 0.0},
      {"cube far", cube, vec3(30, -20, 50), 0.0},
      {"octahedron centre", octa, vec3(0, 0, 0), 4 * kPi},
      {"octahedron off-centre", octa, vec3(0.2, 0.1, -0.3), 4 * kPi},
      {"octahedron outside near a face", octa, vec3(0.6, 0.6, 0.1), 0.0},
      {"octahedron outside beyond a vertex", octa, vec3(1.5, 0.2, 0.1), 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(meshSolidAngle(c.mesh, c.q), c.expected, 1e-12) << c.name;
}

TEST(GeometricPrimitivesTest, PointSegmentDistanceValuesAndClosestPoints) {
  struct Case {
    std::string name;
    vec3 q, a, b;
    double distance;
    vec3 closest;
  };
  const vec3 o(0, 0, 0), e(2, 0, 0);
  const vec3 p(1, 2, 3);
  const std::vector<Case> cases = {
      {"beside the start", vec3(0, 1, 0), o, e, 1.0, o},
      {"before the start", vec3(-1, 0, 0), o, e, 1.0, o},
      {"beyond the end", vec3(3, 0, 4), o, e, std::sqrt(17.0), e},
      {"over the middle", vec3(1, 2, 2), o, e, std::sqrt(8.0), vec3(1, 0, 0)},
      // d = (1,2,2), s = 5/9, closest = (14,19,19)/9, q - closest = (-14,26,-19)/9.
      {"oblique", vec3(0, 5, 0), vec3(1, 1, 1), vec3(2, 3, 3), std::sqrt(1233.0) / 9.0,
       vec3(14, 19, 19) / 9.0},
      // Ends within 1e-12 per axis: a point segment at its first end.
      {"degenerate", vec3(1, 2, 5), p, vec3(p + vec3(1e-13, -1e-13, 0)), 2.0, p},
  };
  for (const auto& c : cases) {
    // A value far from the expected points, so the check on closest fails if the call leaves it
    // unwritten.
    vec3 closest = vec3::Constant(-999);
    const ADScalar d =
        point_segment_distance(seeded(c.q, Eigen::Matrix3d::Identity()), c.a, c.b, closest);
    EXPECT_NEAR(d.value(), c.distance, 1e-14) << c.name;
    EXPECT_LT((closest - c.closest).norm(), 1e-14) << c.name << ": " << closest.transpose();
    // With unit seeds the gradient is the unit vector from the closest point.
    const vec3 expected = (c.q - c.closest) / c.distance;
    EXPECT_LT((d.derivatives() - expected).norm(), 1e-14) << c.name;
  }
}

TEST(GeometricPrimitivesTest, PointSegmentDistanceGradientMatchesFiniteDifferences) {
  Eigen::Matrix3d general;
  // Filled row by row. The matrix is not symmetric, so mixing up rows and columns would change the
  // gradient, which the identity seeds could not reveal.
  general << 1.0, 0.5, -2.0, 0.0, 3.0, 1.0, -1.5, 0.25, 2.0;
  struct Case {
    std::string name;
    vec3 q, a, b;
  };
  // With d = b - a = (3,1,1) and |d|^2 = 11, the first three points project to 4.3/11, -5.9/11 and
  // 19.5/11. They lie well away from 0 and 1, so the small steps of the finite differences never
  // cross from one case to another.
  const std::vector<Case> cases = {
      {"interior projection", vec3(0.3, -1.2, 2.1), vec3(-1, 0, 0.5), vec3(2, 1, 1.5)},
      {"clamped to the start", vec3(-3, 0.4, 0.2), vec3(-1, 0, 0.5), vec3(2, 1, 1.5)},
      {"clamped to the end", vec3(4, 2, 3), vec3(-1, 0, 0.5), vec3(2, 1, 1.5)},
      {"degenerate", vec3(0.5, 0.5, -1), vec3(1, 1, 1), vec3(1, 1, 1)},
  };
  for (const auto& c : cases) {
    // Identity() yields an Eigen expression of another type; the conversion gives both list
    // elements the same type, which the braced list needs.
    for (const Eigen::Matrix3d& jac : {Eigen::Matrix3d(Eigen::Matrix3d::Identity()), general}) {
      vec3 closest;
      const ADScalar d = point_segment_distance(seeded(c.q, jac), c.a, c.b, closest);
      Eigen::Vector3d const fd = finiteDifferenceGradient(c.q, jac, c.a, c.b);
      EXPECT_LT((d.derivatives() - fd).norm(), 1e-7 * (1 + fd.norm()))
          << c.name << ": " << d.derivatives().transpose() << " vs " << fd.transpose();
    }
  }
}

TEST(GeometricPrimitivesTest, PointOnSegmentHasZeroDistanceAndNaNGradient) {
  vec3 closest;
  const ADScalar d = point_segment_distance(seeded(vec3(1, 0, 0), Eigen::Matrix3d::Identity()),
                                            vec3(0, 0, 0), vec3(2, 0, 0), closest);
  EXPECT_EQ(d.value(), 0.0);
  EXPECT_EQ(closest, vec3(1, 0, 0));
  // The gradient is the offset from the closest point divided by the distance, here 0/0. Code that
  // uses the derivatives must deal with zero distance itself.
  EXPECT_TRUE(d.derivatives().array().isNaN().all());
}

TEST(GeometricPrimitivesTest, OrthonormalFrame) {
  const std::vector<vec3> normals = {
      vec3(0, 0, 1),
      vec3(0, 0, -1),
      vec3(1, 0, 0),
      vec3(1, 0, -0.0), // negative zero takes the negative branch
      vec3(0, -1, 0),
      vec3(1, 2, 3).normalized(),
      vec3(-3, 0.5, -2).normalized(),
      vec3(1e-9, -1e-9, -1).normalized(), // next to the branch's pole
      vec3(-1e-9, 1e-9, 1).normalized(),
  };
  for (const vec3& n : normals) {
    vec3 b1, b2;
    build_orthonormal_frame(n, b1, b2);
    Eigen::Matrix3d frame;
    frame << n, b1, b2;
    // The product with the transpose tests unit lengths and right angles but accepts a mirrored
    // frame; the determinant and the cross product below pin down the handedness.
    EXPECT_LT((frame.transpose() * frame - Eigen::Matrix3d::Identity()).norm(), 1e-14)
        << n.transpose();
    EXPECT_NEAR(frame.determinant(), 1.0, 1e-14) << n.transpose();
    EXPECT_LT((b1.cross(b2) - n).norm(), 1e-14) << n.transpose();
  }

  vec3 b1, b2;
  // Exact results at both poles. b1 is the same for each, so b2 has to change sign to keep b1 x b2
  // = n: (1,0,0) x (0,-1,0) = (0,0,-1).
  build_orthonormal_frame(vec3(0, 0, -1), b1, b2);
  EXPECT_EQ(b1, vec3(1, 0, 0));
  EXPECT_EQ(b2, vec3(0, -1, 0));
  build_orthonormal_frame(vec3(0, 0, 1), b1, b2);
  EXPECT_EQ(b1, vec3(1, 0, 0));
  EXPECT_EQ(b2, vec3(0, 1, 0));
}

TEST(GeometricPrimitivesTest, SlabMethodKnownRays) {
  const interval::Interval<3> cube(vec3(0, 0, 0), vec3(1, 1, 1));
  const interval::Interval<3> brick(vec3(1, -1, 0), vec3(3, 2, 4));
  struct Case {
    std::string name;
    interval::Interval<3> box;
    vec3 o, d;
    bool hit;
    double tmin, tmax;
  };
  // The range covers the whole line, so tmin and tmax may be negative, and it is measured in
  // multiples of d, which need not have unit length. In "brick oblique" x gives [1,3], y [-2,4]
  // and z [-1,3], which intersect in [1,3]. Faces belong to the box, even for a line running
  // within one. The zeros in the rows for misses are not compared.
  const std::vector<Case> cases = {
      {"along x", cube, vec3(-1, 0.5, 0.5), vec3(1, 0, 0), true, 1, 2},
      {"against x", cube, vec3(2, 0.5, 0.5), vec3(-1, 0, 0), true, 1, 2},
      {"negative zero components", cube, vec3(-1, 0.5, 0.5), vec3(1, -0.0, -0.0), true, 1, 2},
      {"diagonal", cube, vec3(-1, -1, -1), vec3(1, 1, 1), true, 1, 2},
      {"origin inside", cube, vec3(0.5, 0.5, 0.5), vec3(0, 0, 2), true, -0.25, 0.25},
      {"box behind the origin", cube, vec3(3, 0.5, 0.5), vec3(1, 0, 0), true, -3, -2},
      {"in the face y = 1", cube, vec3(-1, 1, 0.5), vec3(1, 0, 0), true, 1, 2},
      {"in the face y = 0", cube, vec3(-1, 0, 0.5), vec3(2, 0, 0), true, 0.5, 1},
      {"along an edge", cube, vec3(0, 1, -2), vec3(0, 0, 1), true, 2, 3},
      {"through a corner only", cube, vec3(2, 0, 0), vec3(-1, 1, 0), true, 1, 1},
      {"brick oblique", brick, vec3(0, 0, 1), vec3(1, 0.5, 1), true, 1, 3},
      {"parallel, beside", cube, vec3(-1, 2, 0.5), vec3(1, 0, 0), false, 0, 0},
      {"parallel, just off a face", cube, vec3(-1, 1 + 1e-12, 0.5), vec3(1, 0, 0), false, 0, 0},
      {"oblique miss", cube, vec3(2, 0, 0.5), vec3(1, 1, 0), false, 0, 0},
      {"zero direction outside", cube, vec3(2, 0.5, 0.5), vec3(0, 0, 0), false, 0, 0},
  };
  for (const auto& c : cases) {
    double tmin = 0, tmax = 0;
    slabMethod(c.box, c.o, c.d, tmin, tmax);
    ASSERT_FALSE(std::isnan(tmin) || std::isnan(tmax)) << c.name;
    if (c.hit) {
      EXPECT_DOUBLE_EQ(tmin, c.tmin) << c.name;
      EXPECT_DOUBLE_EQ(tmax, c.tmax) << c.name;
    } else {
      // A miss shows as an empty range. For "oblique miss" x gives [-2,-1] and y gives [0,1], so
      // tmin = 0 exceeds tmax = -1.
      EXPECT_GT(tmin, tmax) << c.name;
    }
  }

  // A zero direction from inside: the whole line (a point) is in range.
  double tmin = 0, tmax = 0;
  slabMethod(cube, vec3(0.5, 0.5, 0.5), vec3(0, 0, 0), tmin, tmax);
  EXPECT_LE(tmin, 0.0);
  EXPECT_GE(tmax, 0.0);
}

TEST(GeometricPrimitivesTest, SlabMethodAgreesWithSampledContainment) {
  const interval::Interval<3> box(vec3(-0.5, 0, 0.2), vec3(1.5, 1, 0.7));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-2, 2), aim(-0.5, 1.5);
  const double step = 1e-3;
  int hits = 0;
  for (int line = 0; line < 40; ++line) {
    const vec3 o(coord(rng), coord(rng), coord(rng));
    // Aimed at a region around the box, so that both hits and misses occur.
    const vec3 target(aim(rng), aim(rng), aim(rng));
    // With unit length t is a distance. Origins lie within 3.5 of zero and the box within 2, so t
    // from -10 to 10 covers any crossing.
    const vec3 d = (target - o).normalized();
    // Starting inverted makes first > last mean that no sample fell inside the box.
    double first = 1e300, last = -1e300;
    for (double t = -10; t <= 10; t += step) {
      if (box.contains(vec3(o + t * d))) {
        first = std::min(first, t);
        last = std::max(last, t);
      }
    }
    double tmin, tmax;
    slabMethod(box, o, d, tmin, tmax);
    if (first > last) {
      // Missed by the samples: any true overlap is shorter than a step.
      EXPECT_LT(tmax - tmin, step) << "line " << line;
    } else {
      ++hits;
      // The first sample inside comes less than one step after the true entry, and the last one
      // less than a step before the exit, so step bounds both differences.
      EXPECT_NEAR(tmin, first, step) << "line " << line;
      EXPECT_NEAR(tmax, last, step) << "line " << line;
    }
  }
  EXPECT_GT(hits, 5); // the sample exercises both outcomes
  EXPECT_LT(hits, 40);
}
