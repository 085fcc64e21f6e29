// Inertial relief of the multi-point-constraint linear elastic scenario: a
// free part under unbalanced loads is held by the d'Alembert loads of its
// rigid-body acceleration. The reduced loads are in equilibrium, K is made
// regular by a tiny multiple of M, and the rigid-body content of the
// solution is removed by the M-orthogonal projection onto the complement of
// the six rigid-body modes.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include <Eigen/Cholesky>
#include <Eigen/Geometry>
#include <Eigen/QR>

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

// "[   0    0 -100]": each entry in the stream's default format, right-
// aligned to the widest of the three.
std::string bracketed(const Eigen::Vector3d& v) {
  std::string text[3];
  std::size_t width = 0;
  for (int i = 0; i < 3; ++i) {
    std::ostringstream os;
    os << v[i];
    text[i] = os.str();
    width = std::max(width, text[i].size());
  }
  std::string out = "[";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out += ' ';
    out += std::string(width - text[i].size(), ' ') + text[i];
  }
  return out + "]";
}

// Load summary of nodal forces at the node positions, moments about the origin.
void accumulate(MPCLinearElasticScenario::LoadSummary& summary, const Eigen::Vector3d& v,
                const Eigen::Vector3d& x) {
  summary(0, 0) += v.x();
  summary(0, 4) += x.z() * v.x();
  summary(0, 5) += -x.y() * v.x();
  summary(1, 1) += v.y();
  summary(1, 3) += -x.z() * v.y();
  summary(1, 5) += x.x() * v.y();
  summary(2, 2) += v.z();
  summary(2, 3) += x.y() * v.z();
  summary(2, 4) += -x.x() * v.z();
}

Eigen::Vector3d nodePosition(const std::vector<double>& points, Eigen::Index i) {
  return Eigen::Vector3d(points[std::size_t(3 * i)], points[std::size_t(3 * i + 1)],
                         points[std::size_t(3 * i + 2)]);
}

std::string domainNames(const std::vector<MaterialDomain>& assembly) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < assembly.size(); ++i)
    os << (i > 0 ? ", " : "") << '"' << assembly[i].model().instance_id << '"';
  os << "]";
  return os.str();
}

} // namespace

bool MPCLinearElasticScenario::shouldApplyInertialRelief() const {
  if (!m_inertial_relief_on) return false;
  for (const auto& condition : m_query_interface->boundaryConditions()) {
    if (!isFixed(condition)) continue;
    ZLOG(logging::Info) << "Inertial relief requested but fixed/sliding boundary conditions are "
                           "present. Skipping inertial relief.";
    return false;
  }
  return true;
}

void MPCLinearElasticScenario::applyInertialReliefPreSolve() {
  Timer timer("Inertial Relief", true);
  const std::vector<double> points = m_basis_grid.pointData();
  const Eigen::Index nodes = Eigen::Index(m_basis_grid.nodeCount());
  const Eigen::VectorXd lumped = m_mass * Eigen::VectorXd::Ones(m_mass.cols());

  double total = 0.0;
  Eigen::Vector3d first = Eigen::Vector3d::Zero();
  for (Eigen::Index i = 0; i < nodes; ++i) {
    total += lumped[3 * i];
    first += lumped[3 * i] * nodePosition(points, i);
  }
  // Without mass there is no rigid-body acceleration to balance the loads.
  if (!(total > 0.0) || !std::isfinite(total))
    ZABORT("Inertial relief needs a positive total mass, but the material domains "
           << domainNames(m_query_interface->assembly()) << " have a total mass of " << total
           << "; give their materials a positive density");
  m_relief_centroid = first / total;
  const Eigen::Vector3d& c = m_relief_centroid;
  ZLOG(logging::Info) << "Inertial relief centroid: " << bracketed(c);

  Eigen::Vector3d force = Eigen::Vector3d::Zero(), moment = Eigen::Vector3d::Zero();
  Eigen::Matrix3d J = Eigen::Matrix3d::Zero();
  for (Eigen::Index i = 0; i < nodes; ++i) {
    const Eigen::Vector3d f = m_load.segment<3>(3 * i);
    const Eigen::Vector3d d = nodePosition(points, i) - c;
    force += f;
    moment += d.cross(f);
    J += lumped[3 * i] * (d.squaredNorm() * Eigen::Matrix3d::Identity() - d * d.transpose());
  }
  ZLOG(logging::Info) << "Total applied force: " << bracketed(force);
  ZLOG(logging::Info) << "Total applied moment about centroid: " << bracketed(moment);

  const Eigen::Vector3d linear = force / total;
  Eigen::Vector3d angular;
  const Eigen::LDLT<Eigen::Matrix3d> ldlt(J);
  if (ldlt.info() == Eigen::Success && ldlt.isPositive()) {
    angular = ldlt.solve(moment);
  } else {
    ZLOG(logging::Warning)
        << "Inertia tensor not positive definite, using pseudo-inverse for angular acceleration.";
    angular = Eigen::CompleteOrthogonalDecomposition<Eigen::Matrix3d>(J).solve(moment);
  }
  ZLOG(logging::Info) << "Inertial relief linear acceleration: " << bracketed(linear);
  ZLOG(logging::Info) << "Inertial relief angular acceleration: " << bracketed(angular);

  m_inertial_forces = Eigen::VectorXd::Zero(3 * nodes);
  for (Eigen::Index i = 0; i < nodes; ++i) {
    const Eigen::Vector3d d = nodePosition(points, i) - c;
    const Eigen::Vector3d g = lumped[3 * i] * (linear + angular.cross(d));
    m_inertial_forces.segment<3>(3 * i) = g;
    m_load.segment<3>(3 * i) -= g;
  }

  setupProjection();

  const QueryInterface& qi = *m_query_interface;
  if (const std::optional<double> epsilon = qi.inertialReliefEpsilon()) {
    m_relief_epsilon = std::max(1e-30, *epsilon);
  } else {
    double largest = 0.0;
    const SparseMatrix& K = m_stiffness.scalar();
    const Eigen::Index diagonal = std::min(K.rows(), K.cols());
    for (Eigen::Index k = 0; k < diagonal; ++k) largest = std::max(largest, K.coeff(k, k));
    m_relief_epsilon = std::max(1e-30, qi.inertialReliefEpsilonScale().value_or(1e-12) * largest);
  }
  ZLOG(logging::Info) << "Inertial relief stabilization epsilon: " << m_relief_epsilon;
  m_stiffness.scalar() = SparseMatrix(m_stiffness.scalar() + m_relief_epsilon * m_mass);

  m_relief_rhs_norm = m_load.norm();
  m_inertial_relief_applied = true;
  ZLOG(logging::Info) << timer;
}

void MPCLinearElasticScenario::setupProjection() {
  Timer timer("Setup Projection");
  buildRigidBodyModes();
  m_rtm = m_rigid_body_modes.transpose() * m_mass;
  const Eigen::Matrix<double, 6, 6> A = m_rtm * m_rigid_body_modes;
  const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(A);
  if (llt.info() == Eigen::Success) {
    m_projector_inverse = llt.solve(Eigen::Matrix<double, 6, 6>::Identity());
  } else {
    ZLOG(logging::Warning) << "R^T M R is not positive definite. Using pseudo-inverse instead.";
    m_projector_inverse =
        Eigen::CompleteOrthogonalDecomposition<Eigen::Matrix<double, 6, 6>>(A).solve(
            Eigen::Matrix<double, 6, 6>::Identity());
  }
  m_projector_ready = true;
  ZLOG(logging::Info) << timer;
  const Eigen::MatrixXd KR = m_stiffness.scalar() * m_rigid_body_modes;
  const double ratio = KR.norm() / (m_stiffness.scalar().norm() + 1e-30);
  ZLOG(logging::Info) << "||K * R|| / ||K|| = " << ratio << " (should be ~0 for free-free)";
}

void MPCLinearElasticScenario::buildRigidBodyModes() {
  const std::vector<double> points = m_basis_grid.pointData();
  const Eigen::Index nodes = Eigen::Index(m_basis_grid.nodeCount());
  m_rigid_body_modes = Eigen::MatrixXd::Zero(3 * nodes, 6);
  for (Eigen::Index i = 0; i < nodes; ++i) {
    const Eigen::Vector3d d = nodePosition(points, i) - m_relief_centroid;
    auto rows = m_rigid_body_modes.middleRows<3>(3 * i);
    rows.leftCols<3>().setIdentity();
    rows.col(3) << 0.0, -d.z(), d.y();
    rows.col(4) << d.z(), 0.0, -d.x();
    rows.col(5) << -d.y(), d.x(), 0.0;
  }
}

Eigen::VectorXd MPCLinearElasticScenario::applyProjector(const Eigen::VectorXd& v) const {
  if (!m_projector_ready) return v;
  return v - m_rigid_body_modes * (m_projector_inverse * (m_rtm * v));
}

void MPCLinearElasticScenario::projectRigidBodyContent() {
  auto content = [this](const char* title) {
    const Eigen::Matrix<double, 6, 1> q = m_rtm * m_solution;
    const Eigen::Matrix<double, 6, 1> p = m_projector_inverse * q;
    ZLOG(logging::Info) << title;
    ZLOG(logging::Info) << "  Translation [Tx, Ty, Tz]: [" << p[0] << ", " << p[1] << ", " << p[2]
                        << "]";
    ZLOG(logging::Info) << "  Rotation [Rx, Ry, Rz]: [" << p[3] << ", " << p[4] << ", " << p[5]
                        << "]";
    return q.norm();
  };
  content("Rigid body content BEFORE projection:");
  m_solution = applyProjector(m_solution);
  const double after = content("Rigid body content AFTER projection:");
  const double norm = m_solution.norm();
  ZLOG(logging::Info) << "Relative RB content after projection: "
                      << (norm == 0.0 ? 0.0 : after / norm);
}

void MPCLinearElasticScenario::verifyInertialReliefPostSolve() {
  if (m_relief_rhs_norm <= 0.0) {
    ZLOG(logging::Warning) << "Inertial relief RHS norm is non-positive. Skipping quality check.";
    return;
  }
  const Eigen::VectorXd springs = m_relief_epsilon * (m_mass * m_solution);
  m_relief_force_ratio = springs.norm() / m_relief_rhs_norm;
  ZLOG(logging::Info) << "Inertial relief stabilization force ratio: " << m_relief_force_ratio;
  if (m_relief_force_ratio > 1e-6) {
    ZLOG(logging::Warning) << "Inertial relief stabilization forces are not negligible (ratio="
                           << m_relief_force_ratio << ")";
  }
  const std::vector<double> points = m_basis_grid.pointData();
  m_inertial_load_matrix.setZero();
  m_spring_load_matrix.setZero();
  for (Eigen::Index i = 0; i < Eigen::Index(m_basis_grid.nodeCount()); ++i) {
    const Eigen::Vector3d x = nodePosition(points, i);
    accumulate(m_inertial_load_matrix, m_inertial_forces.segment<3>(3 * i), x);
    accumulate(m_spring_load_matrix, springs.segment<3>(3 * i), x);
  }
  m_inertial_totals = m_inertial_load_matrix.colwise().sum().transpose();
  m_spring_totals = m_spring_load_matrix.colwise().sum().transpose();
}

} // namespace Zantic
