// Making the plain basis-value table of one cell of a basis grid at the
// positions of a quadrature rule (world coordinates; the weights are not read).
#pragma once

#include <cstddef>
#include <memory>

#include "bases/BasisValuesCoef.h"

class BasisGrid;
class QuadratureRule;

namespace Zantic {

/// Picks the table for the cell's number of bases: 8 or 27; any other count is
/// fatal. A cell index beyond the grid throws std::out_of_range. Points outside
/// the cell are evaluated by the same polynomials.
std::unique_ptr<BasisValuesCoef> createBasisValuesCoef(const BasisGrid& grid, std::size_t cell,
                                                       const QuadratureRule& rule);

/// The plain tables of a cell loop's thread, refilled cell after cell: their
/// storage grows to the largest rule met and is kept.
class BasisValuesBuffer {
public:
  /// The table of createBasisValuesCoef, valid until the next call.
  const BasisValuesCoef& evaluate(const BasisGrid& grid, std::size_t cell,
                                  const QuadratureRule& rule);

private:
  UnmodifiedBasisValuesCoef<8> m_linear{std::vector<UnmodifiedBasisValuesCoef<8>::PointValues>()};
  UnmodifiedBasisValuesCoef<27> m_quadratic{
      std::vector<UnmodifiedBasisValuesCoef<27>::PointValues>()};
};

/// The table of a cell with exactly N bases (a failed check otherwise).
template <std::size_t N>
std::unique_ptr<BasisValuesCoef> createBasisValuesCoefficientImpl(const BasisGrid& grid,
                                                                  std::size_t cell,
                                                                  const QuadratureRule& rule);

extern template std::unique_ptr<BasisValuesCoef>
createBasisValuesCoefficientImpl<8>(const BasisGrid&, std::size_t, const QuadratureRule&);
extern template std::unique_ptr<BasisValuesCoef>
createBasisValuesCoefficientImpl<27>(const BasisGrid&, std::size_t, const QuadratureRule&);

} // namespace Zantic
