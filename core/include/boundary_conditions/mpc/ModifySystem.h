// Restraints imposed by modifying element systems (multi-point constraints):
// every cell that a restraint surface crosses gets a penalty on the nodal
// values of its element system before the scatter.
//
//   Zantic::mpc::ModifierD3 const restraints(qi.boundaryConditions());
//   const double scale = Zantic::mpc::penaltyScale(cmax, h, extent, order);
//   restraints.modifyElementSystem(Ke, Fe, basisGrid, scale, cell);
//
// Rules:
//  1. Each restraint that crosses a cell is applied to its own piece of
//     surface with its own kind, values and masks; restraints meeting in one
//     cell never borrow each other's record.
//  2. A sliding piece is restrained along its own area-weighted normal.
//  3. The penalty of a piece is its surface mass matrix (createPenaltyMatrix):
//     it grows with the piece's area and stays bounded however a cell cuts
//     the surface; a piece without any triangle restrains nothing.
//  4. The column-normalised restraint matrix (createRestraintMatrix) leaves a
//     basis whose integral over the piece is zero (or negligible against the
//     other bases) without an averaging column rather than dividing by zero.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "geometry/PolyMesh.h"

class BasisGrid;
class QuadratureRule;
class SurfaceQuadratureRule;

namespace Zantic {
class AbstractBoundaryConditionDescriptor;
class BasisValuesCoef;
class FixedBoundaryDescriptor;
class FixedVectorDescriptor;
} // namespace Zantic

namespace Zantic::mpc {

/// One displacement restraint.
struct RestraintPropD3 {
  RestraintPropD3() = default;
  explicit RestraintPropD3(const FixedBoundaryDescriptor& fixed);
  explicit RestraintPropD3(const FixedVectorDescriptor& fixed);

  bool sliding = false;
  Eigen::Vector3d values = Eigen::Vector3d::Zero();
  Eigen::Vector3d masks = Eigen::Vector3d::Zero();
};

/// One scalar (temperature) restraint.
struct RestraintPropD1 {
  RestraintPropD1() = default;
  explicit RestraintPropD1(const FixedBoundaryDescriptor& fixed);

  double value = 0.0;
};

/// The restraints of one assembly pass with their surfaces. The meshes are
/// the descriptors' own and must outlive the modifier.
class ModifierD3 {
public:
  /// Keeps fixed, fixed-vector and sliding conditions in list order and
  /// builds their meshes' hierarchies (one thread, before the assembly).
  explicit ModifierD3(
      const std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>& conditions);

  /// Penalises the element system of active cell `cell` in place; a cell no
  /// restraint crosses keeps Ke and Fe bit for bit. With `held`, adds the
  /// part of the penalty the multiplier steps hold (heldPenalty) to it. Safe
  /// to call concurrently. std::out_of_range for a cell beyond the grid.
  void modifyElementSystem(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe, const BasisGrid& grid,
                           double scale, std::size_t cell, Eigen::MatrixXd* held = nullptr) const;

  /// The piece of restraint r inside the box (empty when it misses it).
  PolyMesh pieceInBox(std::size_t r, const interval::Interval<3>& box) const;

  const std::vector<RestraintPropD3>& restraints() const { return m_restraints; }
  const std::vector<std::reference_wrapper<const PolyMesh>>& meshes() const { return m_meshes; }
  bool empty() const { return m_restraints.empty(); }

private:
  std::vector<RestraintPropD3> m_restraints;
  std::vector<std::reference_wrapper<const PolyMesh>> m_meshes;
};

/// The rule of a restraint piece in a cell of n bases: exact for the
/// products of two bases on any facet (total degree 6 p on one oblique to
/// the axes), so that the penalty sees the whole trace of the bases on the
/// piece and a restraint holds a linear field that meets it without force
/// of its own.
SurfaceQuadratureRule restraintRule(const PolyMesh& piece, std::size_t n);

/// The penalty scale of a cell's restraints: 1.4 p C sqrt(h L), with C the
/// stiffest coefficient of the cell's material, h the cell size, L the
/// part's largest extent (at least h) and p the basis order.
double penaltyScale(double stiffest, double cellSize, double length, unsigned order);

/// R(i, j) = (sum_q N_i w_q N_j) / (integral of N_j): column a averages
/// nodal values over the rule weighted by basis a. A column whose sum is
/// not above 1e-14 of the largest column sum is left zero.
Eigen::MatrixXd createRestraintMatrix(const QuadratureRule& rule, std::size_t n,
                                      const BasisValuesCoef& values);

/// The edge of a cell's box (its largest extent).
double cellEdge(const interval::Interval<3>& box);

/// The penalty matrix of a restraint piece in a cell of edge h with bases of
/// order p: P = ((p + 1) / h)^2 M, M(i, j) = sum_q N_i w_q N_j the piece's
/// surface mass matrix. The penalty scale * u^T P u grows with the piece's
/// area and stays bounded however the piece is cut; on a whole cell face it
/// holds the mean as the restraint matrix's face averages do. Positive
/// semi-definite; zero for an empty rule.
Eigen::MatrixXd createPenaltyMatrix(const QuadratureRule& rule, std::size_t n,
                                    const BasisValuesCoef& values, double cellSize);

/// The part of a piece's penalty matrix P (createPenaltyMatrix) that the
/// multiplier steps hold. On a piece in a plane normal to an axis it is P
/// itself: there the bases' trace is the plane's own polynomial space, and
/// holding it is holding the values a conforming mesh of that plane would
/// hold. On any other piece (curved, or oblique to the axes) it is the part
/// acting on the piece's mean value, (P 1)(P 1)^T / (1^T P 1), with the same
/// load P 1 for a constant value. Held against every basis, a curved piece
/// asks linear bases for a constant on an arc in each cut cell, which they
/// meet only by losing their slope there (the cut cells lock); one mean per
/// piece they meet without it. Zero for a piece without area.
Eigen::MatrixXd heldPenalty(const Eigen::MatrixXd& P, const PolyMesh& piece,
                            const interval::Interval<3>& box);

/// Normal of the plane through the rule's first, second and fourth points;
/// zero when they are collinear or the rule has fewer than four points.
Eigen::Vector3d getPlaneNormal(const QuadratureRule& rule);

/// The unit area-weighted normal of a piece of surface, every facet turned
/// to agree with the largest one; zero for a piece without area.
Eigen::Vector3d pieceNormal(const PolyMesh& piece);

/// Ke += scale m_c R R^T on every component c, Fe += scale g_c R 1 (closed
/// form of the expanded system [I; L]^T diag(Ke, scale m) [I; L]).
template <int D>
void modifyElementSystemWithPartialRestraint(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe,
                                             const Eigen::MatrixXd& R, double scale,
                                             Eigen::Matrix<double, D, 1> values,
                                             Eigen::Matrix<double, D, 1> masks, std::size_t n);

/// Ke += scale (nu nu^T) (x) R R^T: the normal component of the averaged
/// displacement only; Fe is not touched.
void modifyElementSystemWithSliding(Eigen::MatrixXd& Ke, const Eigen::MatrixXd& R, double scale,
                                    std::size_t n, Eigen::Vector3d normal);

/// Ke += scale m_c P on every component c, Fe += scale g_c P 1: the penalty
/// scale / 2 sum_c m_c (u_c - g_c)^T P (u_c - g_c) with P from
/// createPenaltyMatrix.
template <int D>
void addPartialRestraintPenalty(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe, const Eigen::MatrixXd& P,
                                double scale, Eigen::Matrix<double, D, 1> values,
                                Eigen::Matrix<double, D, 1> masks, std::size_t n);

/// Ke += scale (nu nu^T) (x) P: the normal component only; Fe is not touched.
void addSlidingPenalty(Eigen::MatrixXd& Ke, const Eigen::MatrixXd& P, double scale, std::size_t n,
                       Eigen::Vector3d normal);

extern template void modifyElementSystemWithPartialRestraint<1>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                                                const Eigen::MatrixXd&, double,
                                                                Eigen::Matrix<double, 1, 1>,
                                                                Eigen::Matrix<double, 1, 1>,
                                                                std::size_t);
extern template void modifyElementSystemWithPartialRestraint<3>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                                                const Eigen::MatrixXd&, double,
                                                                Eigen::Vector3d, Eigen::Vector3d,
                                                                std::size_t);
extern template void addPartialRestraintPenalty<1>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                                   const Eigen::MatrixXd&, double,
                                                   Eigen::Matrix<double, 1, 1>,
                                                   Eigen::Matrix<double, 1, 1>, std::size_t);
extern template void addPartialRestraintPenalty<3>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                                   const Eigen::MatrixXd&, double, Eigen::Vector3d,
                                                   Eigen::Vector3d, std::size_t);

} // namespace Zantic::mpc
