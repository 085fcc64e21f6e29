// Isotropic stiffness, the failure index of the supported criteria and the
// topological derivative of the strain energy.
#include "materials/IsotropicMaterial.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "interface/Logging.h"
#include "interface/StringConversion.h"

namespace {

// Principal stresses, largest first.
Eigen::Vector3d principalStresses(const Eigen::Matrix<double, 6, 1>& s) {
  Eigen::Matrix3d t;
  // The shear entries follow the order yz, xz, xy and go in unhalved, which is right for stresses
  // but would not be for engineering strains.
  t << s(0), s(5), s(4), //
      s(5), s(1), s(3),  //
      s(4), s(3), s(2);
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(t, Eigen::EigenvaluesOnly);
  // The solver returns eigenvalues in increasing order, so they are reversed here.
  const Eigen::Vector3d ascending = solver.eigenvalues();
  return {ascending(2), ascending(1), ascending(0)};
}

} // namespace

// The stiffness is computed first, so bad elastic constants throw before any member is set.
// Strengths are taken as given and checked only when dangerLevel or checkStrengths is called.
IsotropicMaterial::IsotropicMaterial(const Zantic::IsotropicMaterialDescriptor& d)
    : StructuralMaterial(d.density, isotropicStiffness(d.youngs_modulus, d.poisson_ratio)),
      m_failure_criterion(d.failure_criterion), m_hyperelastic_model(d.hyperelastic_model),
      m_plasticity(d.plasticity), m_youngs_modulus(d.youngs_modulus),
      m_poisson_ratio(d.poisson_ratio), m_yield_strength(d.yield_strength),
      m_tensile_strength(d.tensile_strength), m_compressive_strength(d.compressive_strength) {}

// The criterion stays Unspecified, so dangerLevel returns the largest float for such a material
// instead of failing on its zero strengths.
IsotropicMaterial::IsotropicMaterial(double density, double youngs_modulus, double poisson_ratio)
    : StructuralMaterial(density, isotropicStiffness(youngs_modulus, poisson_ratio)),
      m_youngs_modulus(youngs_modulus), m_poisson_ratio(poisson_ratio) {}

IsotropicMaterial::StiffnessMatrix IsotropicMaterial::isotropicStiffness(double E, double nu,
                                                                         const std::string& kind) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(E > 0.0) || !std::isfinite(E)) {
    std::ostringstream os;
    os << kind << ": Young's modulus must be positive and finite, got " << E;
    throw std::invalid_argument(os.str());
  }
  // At nu = 0.5 the compliance is singular, at nu <= -1 it is not positive
  // definite: neither gives a stiffness.
  if (!(nu > -1.0 && nu < 0.5)) {
    std::ostringstream os;
    os << kind << ": Poisson ratio must lie strictly between -1 and 0.5, got " << nu;
    throw std::invalid_argument(os.str());
  }
  // The shear terms are for engineering shear strains. With E = 200 and nu = 0.25 they are 2.5 /
  // 200, which inverts to a shear stiffness of 80.
  StiffnessMatrix compliance = StiffnessMatrix::Zero();
  compliance.topLeftCorner<3, 3>().setConstant(-nu);
  compliance.diagonal().head<3>().setOnes();
  compliance.diagonal().tail<3>().setConstant(2.0 * (1.0 + nu));
  compliance /= E;
  return compliance.inverse();
}

// Works on a copy, so this object stays as it was even if the new constants are refused.
// Stiffness, E and nu must change together, because topologicalSensitivity reads nu and not the
// stiffness.
std::shared_ptr<Material> IsotropicMaterial::updateParameters(const Eigen::MatrixXd& p) const {
  checkParameterShape(p);
  auto result = std::make_shared<IsotropicMaterial>(*this);
  result->m_stiffness = isotropicStiffness(p(0, 0), p(1, 0));
  result->m_youngs_modulus = p(0, 0);
  result->m_poisson_ratio = p(1, 0);
  return result;
}

void IsotropicMaterial::checkStrengths() const {
  using FC = Zantic::FailureCriterionType;
  switch (m_failure_criterion) {
  case FC::Unspecified: return;
  case FC::VonMises:
  case FC::MaximumShearStress:
    ZCHECK_S(m_yield_strength > 1e-6, "Yield Strength too small");
    return;
  case FC::Rankine:
  case FC::CoulombMohr:
  case FC::ModifiedMohr:
    ZCHECK_S(m_tensile_strength > 1e-6, "Strength too low to compute danger level");
    ZCHECK_S(m_compressive_strength > 1e-6, "Strength too low to compute danger level");
    return;
  }
  ZABORT("Failure type not found");
}

double IsotropicMaterial::dangerLevel(const VoigtVector& s) const {
  using FC = Zantic::FailureCriterionType;
  // Comes first so that the divisions below never meet a zero strength.
  checkStrengths();
  const double st = m_tensile_strength;
  const double sc = m_compressive_strength;
  switch (m_failure_criterion) {
  case FC::Unspecified:
    // No criterion: nothing is ever deemed safe.
    return static_cast<double>(std::numeric_limits<float>::max());
  case FC::VonMises: {
    // A single normal stress of 100 gives sqrt(0.5 * (100^2 + 100^2)) = 100, so a yield strength
    // of 250 makes the index 0.4.
    const double dxy = s(0) - s(1), dyz = s(1) - s(2), dzx = s(2) - s(0);
    const double shear = s(3) * s(3) + s(4) * s(4) + s(5) * s(5);
    return std::sqrt(0.5 * (dxy * dxy + dyz * dyz + dzx * dzx + 6.0 * shear)) / m_yield_strength;
  }
  case FC::MaximumShearStress: {
    const Eigen::Vector3d p = principalStresses(s);
    return (p(0) - p(2)) / m_yield_strength;
  }
  case FC::Rankine: {
    const Eigen::Vector3d p = principalStresses(s);
    double worst = -std::numeric_limits<double>::infinity();
    // Each principal stress is measured against the strength for its sign. Stresses 50, 0, -120
    // with st = 100 and sc = 300 give 0.5, 0 and 0.4, so the index is 0.5.
    for (int i = 0; i < 3; ++i) worst = std::max(worst, p(i) > 0.0 ? p(i) / st : -p(i) / sc);
    return worst;
  }
  case FC::CoulombMohr: {
    const Eigen::Vector3d p = principalStresses(s);
    const double s1 = p(0), s3 = p(2);
    // With mixed signs the tensile and compressive shares add up: 50 and -120 with st = 100 and sc
    // = 300 give 0.5 + 0.4 = 0.9.
    if (s1 >= 0.0) return s3 > 0.0 ? s1 / st : s1 / st - s3 / sc;
    return -s3 / sc;
  }
  case FC::ModifiedMohr: {
    const Eigen::Vector3d p = principalStresses(s);
    const double s1 = p(0), s3 = p(2);
    // Compression counts only by its excess over the tension: 50 and -120 with st = 100 and sc =
    // 300 give 0.5 + 70 / 300, about 0.73. At s3 = -s1 the excess is zero and both forms agree.
    if (s1 >= 0.0) return std::abs(s3) < s1 ? s1 / st : s1 / st - (s1 + s3) / sc;
    return -s3 / sc;
  }
  }
  ZABORT("Failure type not found");
}

double IsotropicMaterial::topologicalSensitivity(const VoigtVector& a, const VoigtVector& b) const {
  const double nu = m_poisson_ratio;
  // Constructors refuse these already; the guard keeps a division by zero out
  // of the samplers' loops whatever built the material.
  if (!(nu < 0.5) || 7.0 - 5.0 * nu == 0.0) {
    std::ostringstream os;
    os << "Isotropic material: topological sensitivity is undefined for Poisson ratio " << nu;
    throw std::invalid_argument(os.str());
  }
  const double d = a.dot(b);
  const double ta = a.head<3>().sum();
  const double tb = b.head<3>().sum();
  // At nu = 0.2 the trace term drops out and the factor is 0.75 * 0.8 / 6 = 0.1, so the result is
  // just a.dot(b).
  return 0.75 * (1.0 - nu) / (7.0 - 5.0 * nu) *
         (10.0 * d - tb * (1.0 - 5.0 * nu) * ta / (1.0 - 2.0 * nu));
}
