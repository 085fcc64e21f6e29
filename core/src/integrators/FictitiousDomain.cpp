// The fictitious-domain stiffness of small cut cells.
#include "integrators/FictitiousDomain.h"

#include <Eigen/Cholesky>

#include "bases/BasisGrid.h"
#include "integrators/Stiffness.h"
#include "integrators/ThermalConductivity.h"

namespace Zantic::integrators {

FictitiousDomain::FictitiousDomain(double cellSize, int order, bool exactRules)
    : m_whole(0.0, cellSize, unsigned(order + 1)),
      m_small_volume(smallCellFraction * cellSize * cellSize * cellSize),
      m_exact_rules(exactRules) {}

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
  if (!m_exact_rules) {
    Ke += relativeStiffness * scratch.K;
    return;
  }

  // The six uniform strains at the nodes, in units of the cell about its
  // centre (the Lagrange nodes interpolate linear fields exactly): u = E x
  // for E = e_a e_a^T and the symmetric pairs e_a e_b^T + e_b e_a^T.
  const auto& table = grid.localNodeTable();
  const double order = double(grid.order());
  const Eigen::Index m = 3 * Eigen::Index(n);
  scratch.strains.setZero(m, 6);
  constexpr int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (std::size_t b = 0; b < n; ++b) {
    Eigen::Vector3d x;
    for (int d = 0; d < 3; ++d) x[d] = double(table[b][d]) / order - 0.5;
    const Eigen::Index r = 3 * Eigen::Index(b);
    for (int a = 0; a < 3; ++a) scratch.strains(r + a, a) = x[a];
    for (int k = 0; k < 3; ++k) {
      const int i = pairs[k][0], j = pairs[k][1];
      scratch.strains(r + i, 3 + k) = x[j];
      scratch.strains(r + j, 3 + k) = x[i];
    }
  }
  scratch.KA.noalias() = scratch.K * scratch.strains;
  const Eigen::Matrix<double, 6, 6> G = scratch.strains.transpose() * scratch.KA;
  const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(G);
  // G = U^T U, so K A G^-1 A^T K = Y Y^T with Y = K A U^-1: symmetric as it is
  // formed. D positive definite makes G so; a degenerate material keeps the
  // plain share.
  if (llt.info() == Eigen::Success) {
    scratch.KA = scratch.KA * llt.matrixU().solve(Eigen::Matrix<double, 6, 6>::Identity());
    scratch.K.noalias() -= scratch.KA * scratch.KA.transpose();
  }
  Ke += relativeStiffness * scratch.K;
}

void FictitiousDomain::addConductanceTo(Eigen::MatrixXd& Ke, const BasisGrid& grid,
                                        std::size_t cell, const interval::Interval<3>& box,
                                        const QuadratureRule& rule, double conductivity,
                                        Scratch& scratch) const {
  if (rule.size() == 0 || !(rule.getVolume() < m_small_volume)) return;
  scratch.whole = m_whole;
  scratch.whole.translate(box.min());
  const BasisValuesCoef& values = scratch.values.evaluate(grid, cell, scratch.whole);
  const std::size_t n = grid.cell(cell).size();
  const Eigen::Index m = Eigen::Index(n);
  const ConstantCoef<double> k(conductivity);
  scratch.K = BilinearForm<1, ThermalConductivity>(scratch.whole, values, n, k).assembleElement();
  if (!m_exact_rules) {
    Ke += relativeStiffness * scratch.K;
    return;
  }
  // The three uniform gradients at the nodes, in cell units about the centre.
  const auto& table = grid.localNodeTable();
  const double order = double(grid.order());
  scratch.strains.resize(m, 3);
  for (std::size_t b = 0; b < n; ++b)
    for (int d = 0; d < 3; ++d)
      scratch.strains(Eigen::Index(b), d) = double(table[b][d]) / order - 0.5;
  scratch.KA.noalias() = scratch.K * scratch.strains;
  const Eigen::Matrix3d G = scratch.strains.transpose() * scratch.KA;
  const Eigen::LLT<Eigen::Matrix3d> llt(G);
  if (llt.info() == Eigen::Success) {
    scratch.KA = scratch.KA * llt.matrixU().solve(Eigen::Matrix3d::Identity());
    scratch.K.noalias() -= scratch.KA * scratch.KA.transpose();
  }
  Ke += relativeStiffness * scratch.K;
}

} // namespace Zantic::integrators
