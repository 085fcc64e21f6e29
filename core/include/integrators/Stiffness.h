// Element stiffness blocks of linear elasticity, one 3 x 3 block per pair of
// a cell's bases: Stiffness when every displacement component has a basis of
// its own (distance-modified bases of the solution structure), StiffnessMPC
// when the three components share one scalar basis. Shared here as well: the
// strain-displacement matrix and the coefficient types of the elastic terms.
//
//   Zantic::integrators::StiffnessMPC const form{rule, *basis, n, *coefs.stiffness};
//   Eigen::MatrixXd const Ke = Zantic::integrators::elementMatrix(form, n);
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "bases/BasisValuesCoef.h"
#include "coef/Coef.h"

class QuadratureRule;

namespace Zantic::integrators {

/// 6 x 6 elasticity matrix: strains and stresses ordered xx, yy, zz, yz, xz,
/// xy with engineering shear strains.
using ElasticityMatrix = Eigen::Matrix<double, 6, 6>;
using ElasticityCoef = Coef<const ElasticityMatrix&>;
using StrainMatrix = Eigen::Matrix<double, 6, 3>;
using Block3 = Eigen::Matrix3d;

/// B of one basis at one point: column c carries the gradient g[c] of the
/// basis function of displacement component c.
inline StrainMatrix strainMatrix(const Eigen::Vector3d& gx, const Eigen::Vector3d& gy,
                                 const Eigen::Vector3d& gz) {
  StrainMatrix B = StrainMatrix::Zero();
  B(0, 0) = gx.x();
  B(1, 1) = gy.y();
  B(2, 2) = gz.z();
  B(3, 1) = gy.z();
  B(3, 2) = gz.y();
  B(4, 0) = gx.z();
  B(4, 2) = gz.x();
  B(5, 0) = gx.y();
  B(5, 1) = gy.x();
  return B;
}

/// Block K_ij = sum_q w_q B_i^T D B_j with the basis of each component read
/// at its own component index.
struct Stiffness {
  const QuadratureRule& rule;
  const BasisValuesCoef& basis;
  std::size_t numBases;
  const ElasticityCoef& stiffness;

  /// Rows: components of basis i; columns: components of basis j.
  Block3 integrate(std::size_t i, std::size_t j) const;
};

/// As Stiffness, with the component-0 basis serving all three components.
struct StiffnessMPC {
  const QuadratureRule& rule;
  const BasisValuesCoef& basis;
  std::size_t numBases;
  const ElasticityCoef& stiffness;

  Block3 integrate(std::size_t i, std::size_t j) const;
};

/// The dense 3n x 3n element matrix of a block integrator: blocks (i, j) for
/// i <= j, each mirrored into (j, i) transposed. Local dof 3 b + c.
/// The same into `K`, which keeps its storage when it has the size already
/// (per-thread scratch of a cell loop).
template <typename BlockForm>
void elementMatrix(const BlockForm& form, std::size_t numBases, Eigen::MatrixXd& K) {
  Eigen::Index const n = static_cast<Eigen::Index>(numBases);
  K.resize(3 * n, 3 * n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = i; j < n; ++j) {
      const Block3 b = form.integrate(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
      K.block<3, 3>(3 * i, 3 * j) = b;
      if (i != j) K.block<3, 3>(3 * j, 3 * i) = b.transpose();
    }
}

template <typename BlockForm>
Eigen::MatrixXd elementMatrix(const BlockForm& form, std::size_t numBases) {
  Eigen::MatrixXd K;
  elementMatrix(form, numBases, K);
  return K;
}

} // namespace Zantic::integrators
