// The element load vector of a body load: the integral of the mass density
// times the acceleration times the basis values over the cell's material,
// ordered basis-major (entry 3 j + c is component c of basis j).
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "coef/Coef.h"
#include "integrators/Forms.h"

class QuadratureRule;

namespace Zantic {
class BasisValuesCoef;
}

namespace Zantic::integrators {

struct BodyLoad {};

template <>
class LinearForm<3, BodyLoad> {
public:
  /// Holds references only: all five must outlive the form.
  LinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis, std::uint64_t numBases,
             const Coef<Eigen::Vector3d>& acceleration, const Coef<double>& density)
      : m_rule(rule), m_basis(basis), m_num_bases(numBases), m_acceleration(acceleration),
        m_density(density) {}

  /// Only the values of the bases are read; each component uses its own.
  Eigen::VectorXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis;
  std::uint64_t m_num_bases;
  const Coef<Eigen::Vector3d>& m_acceleration;
  const Coef<double>& m_density;
};

} // namespace Zantic::integrators
