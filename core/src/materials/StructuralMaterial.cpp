// Shared behaviour of the materials with an elastic stiffness.
#include "materials/StructuralMaterial.h"

#include <Eigen/LU>

#include <sstream>
#include <stdexcept>

std::vector<double> StructuralMaterial::toVector() const {
  const StiffnessMatrix& c = stiffness();
  return std::vector<double>(c.data(), c.data() + c.size());
}

StructuralMaterial::StiffnessMatrix
StructuralMaterial::invertCompliance(const StiffnessMatrix& compliance) const {
  // Rank-revealing LU: a singular compliance would otherwise give an
  // infinite or NaN stiffness that only surfaces in the middle of a solve.
  Eigen::FullPivLU<StiffnessMatrix> lu(compliance);
  if (!compliance.allFinite() || !lu.isInvertible()) {
    std::ostringstream os;
    os << kindName() << ": the compliance matrix is singular, so no stiffness can be formed "
       << "(rank " << (compliance.allFinite() ? lu.rank() : 0) << " of 6)";
    throw std::invalid_argument(os.str());
  }
  StiffnessMatrix stiffness = compliance.inverse();
  if (!stiffness.allFinite())
    throw std::invalid_argument(kindName() + ": the stiffness is not finite");
  return stiffness;
}
