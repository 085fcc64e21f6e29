// FictitiousDomain: the stiffness a cut cell filled below a tenth gets in
// its empty part. A cell holding a sliver of the part leaves the bases that
// barely touch the part almost without stiffness: the system becomes nearly
// singular (its diagonal spread over eighteen orders), the solved
// displacements of those bases, and the stresses sampled there, are off by
// tens of per cent, and the multigrid solvers crawl. Such a cell is given the
// stiffness of its whole box at 1e-5 of the material's (the finite cell
// method's fictitious domain: Parvizian, Duester and Rank, Comput. Mech. 41
// (2007) 121-133), less its share of uniform strains: K_f = s (K - K A
// (A^T K A)^-1 A^T K), with K the box's stiffness and A the nodal values of
// the six uniform strains. A uniform strain then costs nothing there, so a
// state of uniform stress (linear displacements, which the bases hold) meets
// no force from the empty part and is reproduced exactly at the surface;
// the whole box stiffness would push back on it by s times the box's volume,
// which against the sliver's own stiffness was a few per cent of the
// surface stress at the nodes that barely touch the part. Every other mode
// of the box keeps its 1e-5 share; uniform strains are held by the
// material, and in the cell by its neighbours' shared nodes. Cells whose
// rules come from estimated moments keep the whole box stiffness: such rules
// need not be a measure (a level set's former sub-cell estimate, with the
// uniform strains' share, moved its cantilever's tip by 1 %).
// Heat conduction with quadratic bases gets the same, on uniform gradients:
// without it a tube held at two temperatures had an indefinite conductance
// (no Cholesky factor, the multigrid stalled, the compliance 0.27 % low).
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "bases/CreateBasisValuesCoef.h"
#include "geometry/Interval.h"
#include "geometry/QuadratureRule.h"

class BasisGrid;

namespace Zantic::integrators {

class FictitiousDomain {
public:
  static constexpr double smallCellFraction = 0.1;
  static constexpr double relativeStiffness = 1e-5;

  /// Per-thread storage of a cell loop, refilled cell after cell.
  struct Scratch {
    QuadratureRule whole;
    BasisValuesBuffer values;
    Eigen::MatrixXd K;
    Eigen::MatrixXd strains; // A: 3 n x 6
    Eigen::MatrixXd KA;      // K A
  };

  /// For cells of edge `cellSize` and the basis order. Without `exactRules`
  /// (cell rules fitted to estimated moments, which need not be a measure)
  /// the whole box stiffness is kept, uniform strains
  /// included, to hold what such a rule leaves indefinite.
  FictitiousDomain(double cellSize, int order, bool exactRules = true);

  /// Adds the fictitious stiffness of `cell` (box `box`, cell rule `rule`,
  /// the material's elasticity matrix D) to its element matrix Ke (local dof
  /// 3 b + c) when the rule fills less than the small-cell fraction of the box
  /// and is not empty; leaves Ke alone otherwise. The added matrix is
  /// symmetric positive semi-definite and vanishes on every linear
  /// displacement field.
  void addTo(Eigen::MatrixXd& Ke, const BasisGrid& grid, std::size_t cell,
             const interval::Interval<3>& box, const QuadratureRule& rule,
             const Eigen::Matrix<double, 6, 6>& D, Scratch& scratch) const;

  /// The same for heat conduction: a conductance k grad N_i . grad N_j over
  /// the box at the same share, less its share of uniform gradients (local
  /// dof b). The added matrix vanishes on every linear temperature field.
  void addConductanceTo(Eigen::MatrixXd& Ke, const BasisGrid& grid, std::size_t cell,
                        const interval::Interval<3>& box, const QuadratureRule& rule,
                        double conductivity, Scratch& scratch) const;

private:
  QuadratureRule m_whole; // Gauss rule of a cell box at the origin, exact for the stiffness
  double m_small_volume;
  bool m_exact_rules;
};

} // namespace Zantic::integrators
