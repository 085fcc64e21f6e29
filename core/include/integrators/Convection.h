// Element contributions of convection to a surrounding medium on a cell's
// surface rule: the matrix of h N_i N_j and the load of h (T_env - Phi) N_i,
// for a scalar field (one component per basis).
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "coef/Coef.h"
#include "integrators/ConvectionValues.h"
#include "integrators/Forms.h"

class QuadratureRule;

namespace Zantic {
class BasisValuesCoef;
}

namespace Zantic::integrators {

struct Convection {};

template <>
class BilinearForm<1, Convection> {
public:
  /// Holds references only: all four must outlive the form.
  BilinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis_values,
               std::uint64_t basis_count, const Coef<ConvectionValues>& convection)
      : m_rule(rule), m_basis_values(basis_values), m_basis_count(basis_count),
        m_convection(convection) {}

  /// n x n, symmetric.
  Eigen::MatrixXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis_values;
  std::uint64_t m_basis_count;
  const Coef<ConvectionValues>& m_convection;
};

template <>
class LinearForm<1, Convection> {
public:
  /// For plain bases, where the unknown is the temperature itself.
  LinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis_values,
             std::uint64_t basis_count, const Coef<ConvectionValues>& convection)
      : m_rule(rule), m_basis_values(basis_values), m_basis_count(basis_count),
        m_convection(convection) {}

  /// For bases modified by the distance functions: the temperature is
  /// boundary_value + the unknown part, so h * boundary_value moves to the
  /// load. `boundary_value` gives the interpolant at the rule's points.
  LinearForm(const QuadratureRule& rule, const BasisValuesCoef& basis_values,
             std::uint64_t basis_count, const Coef<ConvectionValues>& convection,
             const Coef<double>& boundary_value)
      : m_rule(rule), m_basis_values(basis_values), m_basis_count(basis_count),
        m_convection(convection), m_boundary_value(&boundary_value) {}

  /// n entries.
  Eigen::VectorXd assembleElement() const;

private:
  const QuadratureRule& m_rule;
  const BasisValuesCoef& m_basis_values;
  std::uint64_t m_basis_count;
  const Coef<ConvectionValues>& m_convection;
  const Coef<double>* m_boundary_value = nullptr;
};

} // namespace Zantic::integrators
