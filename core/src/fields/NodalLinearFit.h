// NodalLinearFit: the weighted moments about one node of values given at
// quadrature points, and the linear fit they define, evaluated at the node.
//
// The plain weighted average of the points' values is the fit's value at the
// points' weighted centre, not at the node: where a node's cells are only
// partly material (at a surface) the centre lies off the node and the
// average is first order there. The linear fit reproduces linear fields at
// the node whatever the cells' shapes.
//
//   NodalLinearFit fit(values);
//   std::vector<double> m(fit.width());
//   fit.add(m.data(), weight, x, node, valuesAtX);   // per point, any order
//   fit.evaluate(m.data(), out);                      // where weight(m) != 0
#pragma once

#include <cstddef>

namespace Zantic::fields {

class NodalLinearFit {
public:
  /// Fits of `values` values per point.
  explicit NodalLinearFit(std::size_t values) : m_values(values) {}

  /// Doubles per node: the weighted sums of the values (value r at r), of
  /// the values times the offsets from the node (r, j at values + 3 r + j),
  /// of 1, of the offsets and of their products (xx, xy, xz, yy, yz, zz).
  std::size_t width() const { return 4 * m_values + 10; }

  /// The weight sum of the moments `m`.
  double weight(const double* m) const { return m[4 * m_values]; }

  /// Adds a point of weight `lambda` at x with values D to the moments `m`
  /// of the node at `node` (both in the same units, best cell units).
  void add(double* m, double lambda, const double* x, const double* node, const double* D) const {
    if (lambda == 0.0) return;
    const double d[3] = {x[0] - node[0], x[1] - node[1], x[2] - node[2]};
    for (std::size_t r = 0; r < m_values; ++r) {
      const double f = lambda * D[r];
      m[r] += f;
      for (std::size_t j = 0; j < 3; ++j) m[m_values + 3 * r + j] += f * d[j];
    }
    double* const s = m + 4 * m_values;
    s[0] += lambda;
    for (std::size_t j = 0; j < 3; ++j) s[1 + j] += lambda * d[j];
    s[4] += lambda * d[0] * d[0];
    s[5] += lambda * d[0] * d[1];
    s[6] += lambda * d[0] * d[2];
    s[7] += lambda * d[1] * d[1];
    s[8] += lambda * d[1] * d[2];
    s[9] += lambda * d[2] * d[2];
  }

  /// The weighted least-squares linear fit at the node, `values` values into
  /// `out`. Along a direction in which the points spread too little to fix
  /// a slope (a thin layer of material, a single sliver) the fit keeps no
  /// slope, as the plain average does.
  void evaluate(const double* m, double* out) const;

  /// The least spread (weighted variance, in the offsets' units squared)
  /// along a direction that fixes a slope.
  static constexpr double kMinSpread = 0.01;

private:
  std::size_t m_values;
};

} // namespace Zantic::fields
