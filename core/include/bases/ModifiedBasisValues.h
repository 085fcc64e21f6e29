// Basis values under the distance-function solution structure: for every
// point of a cell's rule, every field component c and basis b the record of
// omega_c * N_b with its product-rule gradient, formed once per cell so that
// the integrators read them at the cost of plain values.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "bases/BasisValuesCoef.h"
#include "coef/Coef.h"

class QuadratureRule;
class VectorOmegaSamples;
class VectorSolutionStructure;

namespace Zantic {

/// N bases per cell (8 or 27), laid out for D field components (1 or 3). The
/// record of (point p, component c, basis b) sits at (p * D + c) * N + b.
template <std::size_t N, std::size_t D>
class ModifiedBasisValuesCoef : public BasisValuesCoef {
public:
  explicit ModifiedBasisValuesCoef(std::vector<Record> values) : m_values(std::move(values)) {}

  /// Indices are not verified; a one-component table is read with component 0.
  const Record& value(std::size_t point, std::size_t basis, std::size_t component) const override {
    return m_values[(point * D + component) * N + basis];
  }
  /// All P * D * N records in storage order.
  const std::vector<Record>& records() const { return m_values; }

private:
  std::vector<Record> m_values;
};

/// Picks the table for basis order 1 (N = 8) or 2 (N = 27) and dimension 1 or
/// 3; any other pair is fatal. `basis` holds the plain values of the cell's
/// bases at the rule's points and `omegas` one sample set per point of the
/// same rule.
std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoef(int dimension, int order, const VectorSolutionStructure& structure,
                              const QuadratureRule& rule, const BasisValuesCoef& basis,
                              const integrators::Coef<VectorOmegaSamples>& omegas);

/// The builder of one layout. Fatal unless the structure has 1 or 3
/// components; std::out_of_range when a point's samples lack a needed entry.
template <std::size_t N, std::size_t D>
std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl(const VectorSolutionStructure& structure,
                                  const QuadratureRule& rule, const BasisValuesCoef& basis,
                                  const integrators::Coef<VectorOmegaSamples>& omegas);

extern template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<8, 1>(const VectorSolutionStructure&, const QuadratureRule&,
                                        const BasisValuesCoef&,
                                        const integrators::Coef<VectorOmegaSamples>&);
extern template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<8, 3>(const VectorSolutionStructure&, const QuadratureRule&,
                                        const BasisValuesCoef&,
                                        const integrators::Coef<VectorOmegaSamples>&);
extern template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<27, 1>(const VectorSolutionStructure&, const QuadratureRule&,
                                         const BasisValuesCoef&,
                                         const integrators::Coef<VectorOmegaSamples>&);
extern template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<27, 3>(const VectorSolutionStructure&, const QuadratureRule&,
                                         const BasisValuesCoef&,
                                         const integrators::Coef<VectorOmegaSamples>&);

} // namespace Zantic
