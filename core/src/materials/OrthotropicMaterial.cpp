// Orthotropic stiffness in material axes and its rotation into global axes.
#include "materials/OrthotropicMaterial.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

// Turns nine engineering constants into a 6x6 stiffness in two stages: the compliance in material
// axes is filled and inverted, then the result is rotated into global axes. The constructor checks
// the constants before either stage, since both the ratios and the compliance divide by the
// moduli. The material-axes stiffness is kept, so a new orientation repeats only the rotation.
Eigen::Matrix3d orientationOf(const Zantic::OrthotropicMaterialDescriptor& d) {
  if (!d.transform) return Eigen::Matrix3d::Identity();
  // The transform's rows are the material axes; the orientation holds them
  // as columns.
  Eigen::Matrix3d t;
  // The nine transform entries are read row by row, so entry 3 * r + c lands in row r, column c.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t(r, c) = (*d.transform)[3 * r + c];
  return t.transpose();
}

} // namespace

OrthotropicMaterial::OrthotropicMaterial(const Zantic::OrthotropicMaterialDescriptor& d)
    : OrthotropicMaterial(
          d.density,
          (Constants() << d.Ex, d.Ey, d.Ez, d.vxy, d.vyz, d.vxz, d.Gxy, d.Gyz, d.Gxz).finished(),
          orientationOf(d)) {}

OrthotropicMaterial::OrthotropicMaterial(double density, const Constants& k,
                                         const Eigen::Matrix3d& orientation)
    : StructuralMaterial(density, StiffnessMatrix::Zero()), m_Ex(k(0)), m_Ey(k(1)), m_Ez(k(2)),
      m_vxy(k(3)), m_vyz(k(4)), m_vxz(k(5)), m_Gxy(k(6)), m_Gyz(k(7)), m_Gxz(k(8)),
      m_orientation(orientation), m_stiffness_123(StiffnessMatrix::Zero()) {
  checkConstants();
  computeStiffness123();
  computeStiffnessXYZ();
}

OrthotropicMaterial::Constants OrthotropicMaterial::constants() const {
  return (Constants() << m_Ex, m_Ey, m_Ez, m_vxy, m_vyz, m_vxz, m_Gxy, m_Gyz, m_Gxz).finished();
}

void OrthotropicMaterial::checkConstants() const {
  const char* names[] = {"Ex", "Ey", "Ez", "Gxy", "Gyz", "Gxz"};
  const double moduli[] = {m_Ex, m_Ey, m_Ez, m_Gxy, m_Gyz, m_Gxz};
  for (int i = 0; i < 6; ++i) {
    // The negated comparison also refuses NaN, and isfinite refuses infinity.
    if (!(moduli[i] > 0.0) || !std::isfinite(moduli[i])) {
      std::ostringstream os;
      os << "Orthotropic material: " << names[i] << " must be positive and finite, got "
         << moduli[i];
      throw std::invalid_argument(os.str());
    }
  }
  // The reverse ratios follow from the symmetry of the compliance. With Ex = 10, Ey = 5 and vxy =
  // 0.3, v21 is 0.15 and the product p12 is 0.045.
  const double v21 = m_vxy * m_Ey / m_Ex;
  const double v32 = m_vyz * m_Ez / m_Ey;
  const double v31 = m_vxz * m_Ez / m_Ex;
  const double p23 = m_vyz * v32, p12 = m_vxy * v21, p13 = m_vxz * v31;
  const double sum = p23 + p12 + p13 + m_vxy * m_vyz * v31 + v21 * v32 * m_vxz;
  // Written as !(x < 1) so that NaN constants are refused too.
  if (!(p23 < 1.0) || !(p12 < 1.0) || !(p13 < 1.0) || !(sum < 1.0)) {
    std::ostringstream os;
    os << "Material is NOT positive definite (it must resist deformation) . Check to make sure "
          "the following conditions are met: \n"
       << "1. v23*v32 < 1 \n"
       << "2. v12*v21 < 1 \n"
       << "3. v13 * v31 < 1 \n"
       << "4. v23*v32 + v12*v21 + v13 * v31 +  v12*v23*v31 + v21*v32*v13 < 1\n"
       << "Orthotropic material with vxy = " << m_vxy << ", vyz = " << m_vyz << ", vxz = " << m_vxz
       << ": v23*v32 = " << p23 << ", v12*v21 = " << p12 << ", v13*v31 = " << p13
       << ", sum = " << sum;
    throw std::invalid_argument(os.str());
  }
}

void OrthotropicMaterial::computeStiffness123() {
  const double v21 = m_vxy * m_Ey / m_Ex;
  const double v32 = m_vyz * m_Ez / m_Ey;
  const double v31 = m_vxz * m_Ez / m_Ex;
  StiffnessMatrix s = StiffnessMatrix::Zero();
  s(0, 0) = 1.0 / m_Ex;
  // Both off-diagonal entries of a pair must agree: in the example of checkConstants, -0.15 / 5
  // and -0.3 / 10 both give -0.03.
  s(0, 1) = -v21 / m_Ey;
  s(0, 2) = -v31 / m_Ez;
  s(1, 0) = -m_vxy / m_Ex;
  s(1, 1) = 1.0 / m_Ey;
  s(1, 2) = -v32 / m_Ez;
  s(2, 0) = -m_vxz / m_Ex;
  s(2, 1) = -m_vyz / m_Ey;
  s(2, 2) = 1.0 / m_Ez;
  s(3, 3) = 1.0 / m_Gyz;
  s(4, 4) = 1.0 / m_Gxz;
  s(5, 5) = 1.0 / m_Gxy;
  m_stiffness_123 = invertCompliance(s);
}

void OrthotropicMaterial::computeStiffnessXYZ() {
  const Eigen::Matrix3d& q = m_orientation;
  // Stress transformation in Voigt order for sigma_global = Q sigma_123 Q^T.
  StiffnessMatrix k;
  for (int n = 0; n < 3; ++n) {
    const Eigen::RowVector3d r = q.row(n);
    // The shear columns carry a factor of 2 because each shear stress appears twice in the
    // symmetric stress tensor.
    k.row(n) << r(0) * r(0), r(1) * r(1), r(2) * r(2), 2 * r(1) * r(2), 2 * r(0) * r(2),
        2 * r(0) * r(1);
  }
  // These axis pairs follow the Voigt shear order yz, xz, xy; another order would mix up the shear
  // rows.
  const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int n = 0; n < 3; ++n) {
    const Eigen::RowVector3d r = q.row(pairs[n][0]);
    const Eigen::RowVector3d s = q.row(pairs[n][1]);
    k.row(3 + n) << r(0) * s(0), r(1) * s(1), r(2) * s(2), r(1) * s(2) + r(2) * s(1),
        r(0) * s(2) + r(2) * s(0), r(0) * s(1) + r(1) * s(0);
  }
  // The transpose on the right takes global engineering strains to material axes, and k on the
  // left takes the stresses back. With the identity orientation k is the identity and the
  // stiffness is unchanged.
  m_stiffness = k * m_stiffness_123 * k.transpose();
}

// The shape check comes first because col(0) must hold exactly nine values. The new material runs
// the constructor's checks, so unusable constants at a single point throw.
std::shared_ptr<Material> OrthotropicMaterial::updateParameters(const Eigen::MatrixXd& p) const {
  checkParameterShape(p);
  return std::make_shared<OrthotropicMaterial>(m_density, Constants(p.col(0)));
}

void OrthotropicMaterial::updateOrientation(const Eigen::AngleAxis<double>& rotation) {
  m_orientation = rotation.toRotationMatrix();
  computeStiffnessXYZ();
}
