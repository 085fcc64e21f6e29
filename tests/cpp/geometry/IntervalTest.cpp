// Tests of interval::Interval: construction, emptiness, containment, overlap,
// measures, distances and the in-place modifiers.
#include "geometry/Interval.h"
#include "geometry/GeometryTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using interval::Interval;
using Box = Interval<3>;

namespace {

// A reset box keeps kMax in its lower corner and -kMax in its upper one, so plain min and max
// against the first finite point replace both.
constexpr double kMax = std::numeric_limits<double>::max();
// The emptiness limit is absolute and inclusive: an extent of exactly kEps still counts as none, 2
// * kEps does not.
constexpr double kEps = std::numeric_limits<double>::epsilon();

Box box(const vec3& lo, const vec3& hi) { return Box(lo, hi); }
Box unitCube() { return box(vec3(0, 0, 0), vec3(1, 1, 1)); }

// Corners are compared exactly, not within a tolerance, so cases that do arithmetic should use
// values such as halves that doubles hold exactly.
void expectBox(const Box& b, const vec3& lo, const vec3& hi) {
  EXPECT_EQ(b.min(), lo) << "lower corner " << b.min().transpose();
  EXPECT_EQ(b.max(), hi) << "upper corner " << b.max().transpose();
}

} // namespace

TEST(IntervalTest, DefaultBoxIsReversedToLargestDoubles) {
  const Box b;
  expectBox(b, vec3::Constant(kMax), vec3::Constant(-kMax));
  EXPECT_TRUE(b.isEmpty());
  // The extent here is -kMax - kMax, which overflows to minus infinity. It must still count as
  // zero measure.
  EXPECT_TRUE(b.measureZero());

  // Starting from a used box shows that reset() drops the old corners rather than merging with
  // them.
  Box r = unitCube();
  r.reset();
  expectBox(r, vec3::Constant(kMax), vec3::Constant(-kMax));
}

TEST(IntervalTest, FirstEncloseGivesExactlyThePointOrBox) {
  const vec3 p(0.3, -2.5, 7.0);
  Box b;
  b.enclose(p);
  expectBox(b, p, p);

  const Box c = box(vec3(-1, 2, 3), vec3(4, 5, 6));
  Box e;
  e.enclose(c);
  expectBox(e, c.min(), c.max());
  // The empty box is neutral for unite() on either side, so a union can be accumulated from Box()
  // without a special first step.
  expectBox(Box().unite(c), c.min(), c.max());
  expectBox(c.unite(Box()), c.min(), c.max());
  expectBox(Box().add(p), p, p);
}

TEST(IntervalTest, ConstructorsStoreCornersUnchanged) {
  const vec3 lo(1, 2, 3), hi(4, 5, 6);

  Eigen::Matrix<double, 3, 2> m;
  // Eigen's comma initialiser fills row by row, so the columns become (1, 2, 3) and (4, 5, 6), the
  // lower and the upper corner.
  m << 1, 4, 2, 5, 3, 6;
  expectBox(Box(m), lo, hi);
  expectBox(Box(vec3(7, 8, 9)), vec3(7, 8, 9), vec3(7, 8, 9));
  // An Eigen expression as the point.
  expectBox(Box(lo + hi), vec3(5, 7, 9), vec3(5, 7, 9));
  // No reordering of reversed corners.
  expectBox(Box(hi, lo), hi, lo);

  // Lower x, y, z, then upper x, y, z.
  const Box b(lo, hi);
  // Both calls must refer to the same storage for the two pointers to form a range. The six
  // doubles lie together, column by column, which is what code reading the raw pointer relies on.
  const std::vector<double> raw(b.bounds().data(), b.bounds().data() + 6);
  EXPECT_EQ(raw, (std::vector<double>{1, 2, 3, 4, 5, 6}));

  Box copy(b);
  Box assigned;
  assigned = b;
  copy.translate(vec3(1, 1, 1));
  expectBox(b, lo, hi); // the copy is independent
  expectBox(assigned, lo, hi);
}

// A box is empty when no axis has an extent above epsilon, and has zero measure when at least one
// axis has none. Extents (1, 1, 0) are therefore flat but not empty, and (1, -1, 1) behaves the
// same way.
TEST(IntervalTest, EmptinessAndZeroMeasure) {
  struct Case {
    std::string name;
    Box b;
    bool empty;
    bool zero;
  };
  const std::vector<Case> cases = {
      {"default", Box(), true, true},
      {"point", Box(vec3(1, 2, 3)), true, true},
      {"flat in z", box(vec3(0, 0, 1), vec3(1, 1, 1)), false, true},
      {"line along x", box(vec3(0, 0, 0), vec3(1, 0, 0)), false, true},
      {"unit cube", unitCube(), false, false},
      {"extent epsilon", box(vec3(0, 0, 0), vec3::Constant(kEps)), true, true},
      {"extent 2 epsilon", box(vec3(0, 0, 0), vec3::Constant(2 * kEps)), false, false},
      {"reversed", box(vec3(1, 1, 1), vec3(0, 0, 0)), true, true},
      {"reversed in y only", box(vec3(0, 1, 0), vec3(1, 0, 1)), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.b.isEmpty(), c.empty) << c.name;
    EXPECT_EQ(c.b.measureZero(), c.zero) << c.name;
  }
}

TEST(IntervalTest, ContainsIsClosed) {
  const Box b = box(vec3(0, 0, 0), vec3(1, 2, 3));
  struct PointCase {
    vec3 p;
    bool inside;
  };
  // Points on a face or corner count as inside, and there is no tolerance: -1e-12 along one axis
  // is already outside.
  const std::vector<PointCase> points = {
      {vec3(0.5, 1, 1.5), true}, {vec3(0, 1, 1), true},       {vec3(1, 2, 3), true},
      {vec3(0, 0, 0), true},     {vec3(-1e-12, 1, 1), false}, {vec3(0.5, 2.0001, 1), false},
      {vec3(0.5, 1, -3), false},
  };
  for (const auto& c : points) EXPECT_EQ(b.contains(c.p), c.inside) << c.p.transpose();

  struct BoxCase {
    Box inner;
    bool inside;
  };
  const std::vector<BoxCase> boxes = {
      {b, true},
      {box(vec3(0.2, 0.2, 0.2), vec3(0.8, 1.8, 2.8)), true},
      {box(vec3(0, 0, 0), vec3(1, 1, 1)), true}, // shares three faces
      {Box(vec3(1, 2, 3)), true},                // the upper corner
      {box(vec3(0.5, 0.5, 0.5), vec3(1.5, 1, 1)), false},
      {box(vec3(-1, -1, -1), vec3(2, 3, 4)), false},
  };
  for (const auto& c : boxes) EXPECT_EQ(b.contains(c.inner), c.inside) << c.inner.bounds();
  // Comparing bounds gives this result: kMax >= 0 for the lower corner and -kMax <= 1 for the
  // upper. Testing the two corners as points would refuse the empty box.
  EXPECT_TRUE(b.contains(Box())); // the empty box lies in every box
}

// For disjoint boxes the result depends on which box is asked. Cube [0, 1] against [2, 3] gives x
// = 2, the reverse gives x = 1, so only the yes/no test is repeated with the boxes swapped.
TEST(IntervalTest, IntersectionOfBoxes) {
  struct Case {
    std::string name;
    Box a, b;
    bool meet;
    vec3 lo, hi; // a.intersect(b)
  };
  const Box cube = unitCube();
  const std::vector<Case> cases = {
      {"overlap", box(vec3(0, 0, 0), vec3(2, 2, 2)), box(vec3(1, -1, 0.5), vec3(3, 1, 1.5)), true,
       vec3(1, 0, 0.5), vec3(2, 1, 1.5)},
      {"contained", cube, box(vec3(0.25, 0.25, 0.25), vec3(0.5, 0.5, 0.5)), true,
       vec3(0.25, 0.25, 0.25), vec3(0.5, 0.5, 0.5)},
      {"shared face", cube, box(vec3(1, 0, 0), vec3(2, 1, 1)), true, vec3(1, 0, 0), vec3(1, 1, 1)},
      {"shared corner", cube, box(vec3(1, 1, 1), vec3(2, 2, 2)), true, vec3(1, 1, 1),
       vec3(1, 1, 1)},
      // Disjoint along x: flat on the other box's bound nearest to this one.
      {"other above", cube, box(vec3(2, 0, 0), vec3(3, 1, 1)), false, vec3(2, 0, 0), vec3(2, 1, 1)},
      {"other below", box(vec3(2, 0, 0), vec3(3, 1, 1)), cube, false, vec3(1, 0, 0), vec3(1, 1, 1)},
      {"disjoint in y and z", cube, box(vec3(0.5, -3, 4), vec3(2, -2, 5)), false, vec3(0.5, -2, 4),
       vec3(1, -2, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.nonEmptyIntersection(c.b), c.meet) << c.name;
    EXPECT_EQ(c.b.nonEmptyIntersection(c.a), c.meet) << c.name << " (swapped)";
    const Box r = c.a.intersect(c.b);
    expectBox(r, c.lo, c.hi);
    // A plain max of lower and min of upper corners would give the reversed range 2 to 1 for a
    // gap. The result must stay ordered.
    EXPECT_TRUE((r.min().array() <= r.max().array()).all()) << c.name;
    // Boxes sharing a face also meet in zero measure, so only nonEmptyIntersection() tells
    // touching from disjoint.
    if (!c.meet) EXPECT_TRUE(r.measureZero()) << c.name;
  }
}

TEST(IntervalTest, UnionAndAdd) {
  const Box a = box(vec3(0, 0, 0), vec3(1, 1, 1));
  const Box b = box(vec3(-1, 0.5, 2), vec3(0.5, 3, 4));
  expectBox(a.unite(b), vec3(-1, 0, 0), vec3(1, 3, 4));

  // add() returns a grown copy, whereas enclose() changes the box itself.
  const Box grown = a.add(vec3(2, -1, 0.5));
  expectBox(grown, vec3(0, -1, 0), vec3(2, 1, 1));
  expectBox(a, vec3(0, 0, 0), vec3(1, 1, 1)); // add() leaves the box alone

  Box e = a;
  e.enclose(vec3(0.5, 0.5, 0.5)); // inside: unchanged
  expectBox(e, vec3(0, 0, 0), vec3(1, 1, 1));
}

// The surface of the 1 x 2 x 3 box is 2 * (2 + 6 + 3) = 22, and extents (1, 2, 2) have the
// diagonal sqrt(9) = 3.
TEST(IntervalTest, MeasuresOfKnownBoxes) {
  const Box b = box(vec3(0, 0, 0), vec3(1, 2, 3));
  EXPECT_DOUBLE_EQ(b.measure(), 6.0);
  EXPECT_DOUBLE_EQ(b.boundaryMeasure(), 22.0);
  EXPECT_EQ(b.centroid(), vec3(0.5, 1, 1.5));
  EXPECT_EQ(b.diagonal(), vec3(1, 2, 3));
  EXPECT_DOUBLE_EQ(box(vec3(1, 1, 1), vec3(2, 3, 3)).diagonalSize(), 3.0);
  EXPECT_DOUBLE_EQ(box(vec3(0, 0, 0), vec3(2, 5, 0)).boundaryMeasure(), 20.0); // flat: both sides

  const Interval<2> square(Eigen::Vector2d(0, 0), Eigen::Vector2d(1, 2));
  EXPECT_DOUBLE_EQ(square.boundaryMeasure(), 6.0);
  EXPECT_DOUBLE_EQ(square.measure(), 2.0);
  const std::vector<double> raw(square.bounds().data(), square.bounds().data() + 4);
  EXPECT_EQ(raw, (std::vector<double>{0, 0, 1, 2})); // lower column, then upper

  // In one dimension the boundary measure is the length, 4 - 1 = 3, the same as the measure, and
  // not a count of end points.
  const Interval<1> segment(Eigen::Matrix<double, 1, 1>(1.0), Eigen::Matrix<double, 1, 1>(4.0));
  EXPECT_DOUBLE_EQ(segment.boundaryMeasure(), 3.0);
  EXPECT_DOUBLE_EQ(segment.measure(), 3.0);
}

// The distance is the norm of the per-axis excess beyond the box, zero inside and on faces. Point
// (-1, 3, 3) exceeds the cube by (1, 2, 2), hence 3.
TEST(IntervalTest, DistanceToPoint) {
  const Box cube = unitCube();
  struct Case {
    vec3 p;
    double d;
  };
  const std::vector<Case> cases = {
      {vec3(0.5, 0.5, 0.5), 0.0},    {vec3(1, 0.5, 0.25), 0.0},         {vec3(0, 0, 0), 0.0},
      {vec3(2, 0.5, 0.5), 1.0},      {vec3(2, 2, 0.5), std::sqrt(2.0)}, {vec3(-1, 3, 3), 3.0},
      {vec3(0.5, -0.25, 0.5), 0.25},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cube.distance(c.p), c.d) << c.p.transpose();
}

TEST(IntervalTest, FurthestCorner) {
  const Box cube = unitCube();
  EXPECT_EQ(cube.furthestCorner(vec3(0.5, 0.5, 0.5)), vec3(0, 0, 0));
  EXPECT_EQ(cube.furthestCorner(vec3(0.1, 0.9, 0.5)), vec3(1, 0, 0));
  EXPECT_EQ(cube.furthestCorner(vec3(5, -5, 0.7)), vec3(0, 1, 0));
}

TEST(IntervalTest, InPlaceModifiers) {
  Box b = box(vec3(0, 1, 2), vec3(1, 3, 5));
  // A positive offset moves every face outward, so each extent grows by twice the amount. Halves
  // are exact, so the opposite offset restores the box bit for bit.
  b.offset(0.5);
  expectBox(b, vec3(-0.5, 0.5, 1.5), vec3(1.5, 3.5, 5.5));
  b.offset(-0.5);
  expectBox(b, vec3(0, 1, 2), vec3(1, 3, 5));

  b.translate(vec3(1, -1, 2));
  expectBox(b, vec3(1, 0, 4), vec3(2, 2, 7));

  // Scaling multiplies both corners about the coordinate origin, not about the box centre: z
  // bounds 4 and 7 become -4 and -7.
  b.scale(vec3(2, 3, -1));
  // The negative factor swaps the roles of the z bounds, left reversed.
  expectBox(b, vec3(2, 0, -4), vec3(4, 6, -7));
  EXPECT_TRUE(b.measureZero());

  Box shrunk = unitCube();
  // Shrinking by more than half the extent crosses the corners over, 0 + 1 and 1 - 1, and nothing
  // puts them back in order.
  shrunk.offset(-1.0);
  expectBox(shrunk, vec3(1, 1, 1), vec3(0, 0, 0));
  EXPECT_TRUE(shrunk.isEmpty());
}

// The function maps each element to a box and unites the results. The elements are indices into
// points here, given out of order because a union does not depend on order.
TEST(IntervalTest, UniteDerivedIntervals) {
  const std::vector<vec3> points = {vec3(1, 5, -2), vec3(-3, 0, 4), vec3(2, 2, 2)};
  const std::vector<int> ids = {2, 0, 1};
  const auto pointBox = [&](int i) { return Box(points[i]); };

  expectBox(interval::uniteDerivedIntervals(ids, pointBox), vec3(-3, 0, -2), vec3(2, 5, 4));
  expectBox(interval::uniteDerivedIntervals(std::vector<int>{1}, pointBox), points[1], points[1]);
  // No elements: the union of nothing is the empty box.
  const Box none = interval::uniteDerivedIntervals(std::vector<int>{}, pointBox);
  expectBox(none, vec3::Constant(kMax), vec3::Constant(-kMax));
}
