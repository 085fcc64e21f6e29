// interval::Interval<N>: the axis-aligned box used for the bounds of every
// representation, the hierarchy's node boxes, background-grid cells and query
// boxes. A fixed-size value of 2N doubles; everything is inline because the
// hierarchy calls these in its innermost loops.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

namespace interval {

template <int N>
class Interval {
  static_assert(N >= 1, "an interval needs at least one axis");

public:
  using Point = Eigen::Matrix<double, N, 1>;
  /// Column 0 holds the lower corner, column 1 the upper corner.
  using Bounds = Eigen::Matrix<double, N, 2>;

  /// The empty box: reversed to the largest finite doubles, so the first
  /// enclose() yields exactly the point or box enclosed.
  Interval() { reset(); }

  /// From a matrix of both corners (N x 2) or from a single point (N x 1,
  /// giving the point box). Explicit, and one template for both, so that an
  /// Eigen expression never converts silently or ambiguously into a box.
  template <typename Derived>
  explicit Interval(const Eigen::MatrixBase<Derived>& m) {
    static_assert(Derived::RowsAtCompileTime == N, "wrong number of rows for this box");
    static_assert(Derived::ColsAtCompileTime == 1 || Derived::ColsAtCompileTime == 2,
                  "a box is built from a point or from a lower/upper matrix");
    if constexpr (Derived::ColsAtCompileTime == 2) {
      m_bounds = m;
    } else {
      m_bounds.col(0) = m;
      m_bounds.col(1) = m;
    }
  }

  /// Corners are stored as given; no reordering.
  Interval(const Point& lo, const Point& hi) {
    m_bounds.col(0) = lo;
    m_bounds.col(1) = hi;
  }

  void reset() {
    m_bounds.col(0).setConstant(std::numeric_limits<double>::max());
    m_bounds.col(1).setConstant(-std::numeric_limits<double>::max());
  }

  Point min() const { return m_bounds.col(0); }
  Point max() const { return m_bounds.col(1); }
  const Bounds& bounds() const { return m_bounds; }

  Point centroid() const { return 0.5 * (m_bounds.col(0) + m_bounds.col(1)); }
  Point diagonal() const { return m_bounds.col(1) - m_bounds.col(0); }
  double diagonalSize() const { return diagonal().norm(); }

  double measure() const { return diagonal().prod(); }

  /// Length in 1-D, perimeter in 2-D, surface area in 3-D and above.
  double boundaryMeasure() const {
    const Point d = diagonal();
    if constexpr (N == 1) {
      return d[0];
    } else {
      double sum = 0.0;
      for (int i = 0; i < N; ++i) {
        double face = 1.0;
        for (int j = 0; j < N; ++j)
          if (j != i) face *= d[j];
        sum += face;
      }
      return 2.0 * sum;
    }
  }

  bool isEmpty() const {
    return (diagonal().array() <= std::numeric_limits<double>::epsilon()).all();
  }
  bool measureZero() const {
    return (diagonal().array() <= std::numeric_limits<double>::epsilon()).any();
  }

  /// Closed: points and boxes on the boundary count as contained.
  bool contains(const Point& p) const {
    return (p.array() >= m_bounds.col(0).array()).all() &&
           (p.array() <= m_bounds.col(1).array()).all();
  }
  bool contains(const Interval& b) const {
    return (b.m_bounds.col(0).array() >= m_bounds.col(0).array()).all() &&
           (b.m_bounds.col(1).array() <= m_bounds.col(1).array()).all();
  }

  /// Closed: boxes that only touch intersect.
  bool nonEmptyIntersection(const Interval& b) const {
    return (m_bounds.col(1).cwiseMin(b.m_bounds.col(1)).array() >=
            m_bounds.col(0).cwiseMax(b.m_bounds.col(0)).array())
        .all();
  }

  /// Along an axis where the boxes are disjoint the result collapses onto the
  /// bound of b nearest to this box, so it is never reversed and its
  /// measureZero() tells the caller there was no overlap.
  Interval intersect(const Interval& b) const {
    Interval r;
    for (int i = 0; i < N; ++i) {
      const double lo = m_bounds(i, 0), hi = m_bounds(i, 1);
      const double blo = b.m_bounds(i, 0), bhi = b.m_bounds(i, 1);
      if (blo > hi) {
        r.m_bounds(i, 0) = r.m_bounds(i, 1) = blo;
      } else if (lo > bhi) {
        r.m_bounds(i, 0) = r.m_bounds(i, 1) = bhi;
      } else {
        r.m_bounds(i, 0) = std::max(blo, lo);
        r.m_bounds(i, 1) = std::min(bhi, hi);
      }
    }
    return r;
  }

  Interval unite(const Interval& b) const {
    Interval r(*this);
    r.enclose(b);
    return r;
  }
  Interval add(const Point& p) const {
    Interval r(*this);
    r.enclose(p);
    return r;
  }

  /// Zero inside and on the boundary.
  double distance(const Point& p) const {
    const Point below = m_bounds.col(0) - p;
    const Point above = p - m_bounds.col(1);
    return below.cwiseMax(above).cwiseMax(0.0).norm();
  }

  /// A point exactly at the centre along an axis gets the lower bound there.
  Point furthestCorner(const Point& p) const {
    const Point c = centroid();
    Point r;
    for (int i = 0; i < N; ++i) r[i] = (c[i] - p[i] > 0.0) ? m_bounds(i, 1) : m_bounds(i, 0);
    return r;
  }

  void enclose(const Point& p) {
    m_bounds.col(0) = m_bounds.col(0).cwiseMin(p);
    m_bounds.col(1) = m_bounds.col(1).cwiseMax(p);
  }
  void enclose(const Interval& b) {
    m_bounds.col(0) = m_bounds.col(0).cwiseMin(b.m_bounds.col(0));
    m_bounds.col(1) = m_bounds.col(1).cwiseMax(b.m_bounds.col(1));
  }

  /// A negative d shrinks the box and may reverse it.
  void offset(double d) {
    m_bounds.col(0).array() -= d;
    m_bounds.col(1).array() += d;
  }
  void translate(const Point& v) { m_bounds.colwise() += v; }
  /// Negative factors swap the roles of the corners; they are not reordered.
  void scale(const Point& s) {
    m_bounds.col(0).array() *= s.array();
    m_bounds.col(1).array() *= s.array();
  }

private:
  Bounds m_bounds;
};

/// Union of f(element) over a container, f mapping an element to a box. An
/// empty container gives the empty box rather than reading past its end.
template <typename Container, typename F>
auto uniteDerivedIntervals(const Container& container, F&& f)
    -> std::decay_t<decltype(f(*std::begin(container)))> {
  using Box = std::decay_t<decltype(f(*std::begin(container)))>;
  auto it = std::begin(container);
  const auto end = std::end(container);
  if (it == end) return Box();
  Box box = f(*it);
  for (++it; it != end; ++it) box.enclose(f(*it));
  return box;
}

} // namespace interval
