// The fictitious-domain stiffness of small cut cells.
#include "integrators/FictitiousDomain.h"

#include "bases/BasisGrid.h"
#include "integrators/Stiffness.h"

namespace Zantic::integrators {

FictitiousDomain::FictitiousDomain(double cellSize, int order)
    : m_whole(0.0, cellSize, unsigned(order + 1)),
      m_small_volume(smallCellFraction * cellSize * cellSize * cellSize) {}

void FictitiousDomain::addTo(Eigen::MatrixXd& Ke, const BasisGrid& grid, std::size_t cell,
                             const interval::Interval<3>& box, const QuadratureRule& rule,
                             const Eigen::Matrix<double, 6, 6>& D, Scratch& scratch) const {
  if (rule.size() == 0 || !(rule.getVolume() < m_small_volume)) return;
  scratch.whole = m_whole;
  scratch.whole.translate(box.min());
  const BasisValuesCoef& values = scratch.values.evaluate(grid, cell, scratch.whole);
  const ConstantCoef<const Eigen::Matrix<double, 6, 6>&> stiffness(D);
  const std::size_t n = grid.cell(cell).size();
  elementMatrix(StiffnessMPC{scratch.whole, values, n, stiffness}, n, scratch.K);
  Ke += relativeStiffness * scratch.K;
}

} // namespace Zantic::integrators
