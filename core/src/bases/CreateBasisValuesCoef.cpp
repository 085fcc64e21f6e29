// Evaluation of a cell's bases at a rule's positions into a plain table.
#include "bases/CreateBasisValuesCoef.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Core>

#include "bases/BasisCell.h"
#include "bases/BasisGrid.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"

namespace Zantic {

// Tabulates the value and gradient of each basis of one cell at each point of a quadrature rule.
// The number of bases picks a fixed-size version, and fillBasisValues does the evaluation for both
// routes: a newly allocated table for the caller to own, or the reused tables of
// BasisValuesBuffer.
std::unique_ptr<BasisValuesCoef> createBasisValuesCoef(const BasisGrid& grid, std::size_t cell,
                                                       const QuadratureRule& rule) {
  std::size_t const n = grid.cell(cell).bases().size();
  switch (n) {
  case 8: return createBasisValuesCoefficientImpl<8>(grid, cell, rule);
  case 27: return createBasisValuesCoefficientImpl<27>(grid, cell, rule);
  default: ZABORT("Unsupported number of basis functions in element: " << n);
  }
}

namespace {

template <std::size_t N>
void fillBasisValues(const BasisGrid& grid, std::size_t cell_id, const QuadratureRule& rule,
                     std::vector<typename UnmodifiedBasisValuesCoef<N>::PointValues>& values) {
  constexpr std::size_t NShapeFunctions = N;
  const BasisCell& cell = grid.cell(cell_id);
  // The scratch matrix and the records have N columns fixed at compile time, so the cell must
  // match exactly.
  ZCHECK(cell.bases().size() == NShapeFunctions);
  // Resizing keeps the vector's capacity, which lets the buffer go from cell to cell without
  // allocating unless a larger rule arrives.
  values.resize(rule.size());
  // Fixed-size scratch: the evaluation allocates nothing per point.
  Eigen::Matrix<double, 4, static_cast<int>(N)> out;
  std::size_t q = 0;
  for (const auto& point : rule) {
    cell.evaluate(point.position, grid.localNodeTable(), out);
    // A cell's Lagrange bases sum to one everywhere; anything else is a
    // wrong local node table or a wrong cell centre.
    ZCHECK_DBG_S(
        std::abs(out.row(0).sum() - 1.0) <= 1e-9 * std::max(1.0, out.row(0).cwiseAbs().sum()),
        "Bases of cell " << cell_id << " sum to " << out.row(0).sum() << " at a rule point");
    // Records follow the rule's iteration order, so index q here is the point index callers use.
    auto& records = values[q++];
    for (std::size_t b = 0; b < N; ++b) {
      Eigen::Index const col = static_cast<Eigen::Index>(b);
      // Row 0 of the scratch matrix holds the values, rows 1 to 3 the derivatives in x, y and z.
      records[b].value() = out(0, col);
      records[b].derivatives() = out.template block<3, 1>(1, col);
    }
  }
}

} // namespace

template <std::size_t N>
std::unique_ptr<BasisValuesCoef> createBasisValuesCoefficientImpl(const BasisGrid& grid,
                                                                  std::size_t cell_id,
                                                                  const QuadratureRule& rule) {
  std::vector<typename UnmodifiedBasisValuesCoef<N>::PointValues> values;
  fillBasisValues<N>(grid, cell_id, rule, values);
  return std::make_unique<UnmodifiedBasisValuesCoef<N>>(std::move(values));
}

// Each basis count has its own table, so switching between 8 and 27 bases keeps the storage of
// both.
const BasisValuesCoef& BasisValuesBuffer::evaluate(const BasisGrid& grid, std::size_t cell,
                                                   const QuadratureRule& rule) {
  std::size_t const n = grid.cell(cell).bases().size();
  switch (n) {
  case 8: fillBasisValues<8>(grid, cell, rule, m_linear.records()); return m_linear;
  case 27: fillBasisValues<27>(grid, cell, rule, m_quadratic.records()); return m_quadratic;
  default: ZABORT("Unsupported number of basis functions in element: " << n);
  }
}

// The template body is visible only here, so other files depend on these instantiations. A further
// N needs one here, its declaration in the header, and a case in both switches.
template std::unique_ptr<BasisValuesCoef>
createBasisValuesCoefficientImpl<8>(const BasisGrid&, std::size_t, const QuadratureRule&);
template std::unique_ptr<BasisValuesCoef>
createBasisValuesCoefficientImpl<27>(const BasisGrid&, std::size_t, const QuadratureRule&);

} // namespace Zantic
