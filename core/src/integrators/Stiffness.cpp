// Elastic stiffness blocks and the strain-driven loads: the thermal strain
// and the prescribed displacements of the solution structure.
#include "integrators/Stiffness.h"

#include <vector>

#include "boundary_conditions/OmegaSamples.h"
#include "boundary_conditions/SolutionStructure.h"
#include "geometry/QuadratureRule.h"
#include "integrators/AppliedStrain.h"
#include "integrators/ThermalStrain.h"

namespace Zantic::integrators {

namespace {

Eigen::Vector3d gradient(const BasisValuesCoef& basis, std::size_t q, std::size_t i,
                         std::size_t c) {
  return basis.value(q, i, c).derivatives();
}

StrainMatrix componentStrainMatrix(const BasisValuesCoef& basis, std::size_t q, std::size_t i) {
  return strainMatrix(gradient(basis, q, i, 0), gradient(basis, q, i, 1), gradient(basis, q, i, 2));
}

// Row of the strain vector that gradient component d of the basis of
// displacement component c enters: B(kRow[c][d], c) = g_c[d]. Working on
// these three non-zeros per column of B instead of the dense 6 x 3 matrix
// halves the work of B_i^T D B_j.
constexpr int kRow[3][3] = {{0, 5, 4}, {5, 1, 3}, {4, 3, 2}};

// w B_i^T D B_j added to K, the columns of B_i and B_j given by their
// per-component gradients: first D B_j column by column (6-vector updates),
// then the three non-zeros of each column of B_i against it.
inline void addBlock(Block3& K, double w, const Eigen::Vector3d* gi, const Eigen::Vector3d* gj,
                     const ElasticityMatrix& D) {
  Eigen::Matrix<double, 6, 3> DB;
  for (int b = 0; b < 3; ++b)
    DB.col(b) =
        D.col(kRow[b][0]) * gj[b][0] + D.col(kRow[b][1]) * gj[b][1] + D.col(kRow[b][2]) * gj[b][2];
  for (int a = 0; a < 3; ++a) {
    Eigen::Vector3d const g = w * gi[a];
    K.row(a) += g[0] * DB.row(kRow[a][0]) + g[1] * DB.row(kRow[a][1]) + g[2] * DB.row(kRow[a][2]);
  }
}

} // namespace

Block3 Stiffness::integrate(std::size_t i, std::size_t j) const {
  Block3 K = Block3::Zero();
  const std::vector<QuadraturePoint>& points = rule.points();
  Eigen::Vector3d gi[3], gj[3];
  for (std::size_t q = 0; q < points.size(); ++q) {
    for (std::size_t c = 0; c < 3; ++c) {
      gi[c] = gradient(basis, q, i, c);
      gj[c] = gradient(basis, q, j, c);
    }
    addBlock(K, points[q].weight, gi, gj, stiffness.value(q));
  }
  return K;
}

Block3 StiffnessMPC::integrate(std::size_t i, std::size_t j) const {
  Block3 K = Block3::Zero();
  const std::vector<QuadraturePoint>& points = rule.points();
  Eigen::Vector3d gi[3], gj[3];
  for (std::size_t q = 0; q < points.size(); ++q) {
    gi[0] = gi[1] = gi[2] = gradient(basis, q, i, 0);
    gj[0] = gj[1] = gj[2] = gradient(basis, q, j, 0);
    addBlock(K, points[q].weight, gi, gj, stiffness.value(q));
  }
  return K;
}

Eigen::Vector3d AppliedStrain::integrate(std::size_t i) const {
  Eigen::Vector3d f = Eigen::Vector3d::Zero();
  const std::vector<QuadraturePoint>& points = rule.points();
  for (std::size_t q = 0; q < points.size(); ++q) {
    const std::vector<ADScalar> phi = structure.Phi(omegaSamples.value(q));
    // One component structure stands for all three components.
    auto grad = [&](std::size_t c) -> const Eigen::Vector3d& {
      return phi.size() == 1 ? phi[0].derivatives() : phi.at(c).derivatives();
    };
    const Eigen::Vector3d& g0 = grad(0);
    const Eigen::Vector3d& g1 = grad(1);
    const Eigen::Vector3d& g2 = grad(2);
    Eigen::Matrix<double, 6, 1> eps;
    eps << g0.x(), g1.y(), g2.z(), g1.z() + g2.y(), g0.z() + g2.x(), g0.y() + g1.x();
    const StrainMatrix Bi = componentStrainMatrix(basis, q, i);
    f.noalias() -= points[q].weight * (Bi.transpose() * (stiffness.value(q) * eps));
  }
  return f;
}

Eigen::Vector3d ThermalStrain::integrate(std::size_t i) const {
  Eigen::Vector3d f = Eigen::Vector3d::Zero();
  const std::vector<QuadraturePoint>& points = rule.points();
  for (std::size_t q = 0; q < points.size(); ++q) {
    const ThermalStrainValues t = thermalStrain.value(q);
    const double e = t.expansionCoefficient * t.temperatureChange;
    Eigen::Matrix<double, 6, 1> eps;
    eps << e, e, e, 0.0, 0.0, 0.0;
    const StrainMatrix Bi = componentStrainMatrix(basis, q, i);
    f.noalias() += points[q].weight * (Bi.transpose() * (stiffness.value(q) * eps));
  }
  return f;
}

} // namespace Zantic::integrators
