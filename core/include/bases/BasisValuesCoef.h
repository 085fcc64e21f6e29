// BasisValuesCoef: the values and gradients of a cell's bases at the points
// of one rule, computed once and read by the integrators as
// value(point, basis, component). UnmodifiedBasisValuesCoef<N> holds the
// plain Lagrange values of the N (8 or 27) bases, the same for every
// component; modified tables multiply them per component.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "geometry/AutoDiffTypes.h"

namespace Zantic {

class BasisValuesCoef {
public:
  /// Value followed by d/dx, d/dy, d/dz.
  using Record = ADScalar;

  virtual ~BasisValuesCoef() = default;
  /// Basis `basis` in the cell's local order at point `point` of the rule, for
  /// solution component `component`. Indices are not verified.
  virtual const Record& value(std::size_t point, std::size_t basis,
                              std::size_t component) const = 0;
};

template <std::size_t N>
class UnmodifiedBasisValuesCoef : public BasisValuesCoef {
public:
  /// The records of one point are contiguous so that the stiffness loops over
  /// pairs of bases stay in cache.
  using PointValues = std::array<Record, N>;

  explicit UnmodifiedBasisValuesCoef(std::vector<PointValues> values)
      : m_values(std::move(values)) {}

  const Record& value(std::size_t point, std::size_t basis, std::size_t) const override {
    return m_values[point][basis];
  }
  /// Number of points of the rule.
  std::size_t size() const { return m_values.size(); }
  /// The records, for refilling a kept table.
  std::vector<PointValues>& records() { return m_values; }

private:
  std::vector<PointValues> m_values;
};

} // namespace Zantic
