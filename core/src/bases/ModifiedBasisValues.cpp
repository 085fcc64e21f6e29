// Building the tables of basis values multiplied by the combined distance
// functions of a solution structure.
#include "bases/ModifiedBasisValues.h"

#include <array>

#include "boundary_conditions/OmegaSamples.h"
#include "boundary_conditions/SolutionStructure.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"

namespace Zantic {

// Multiplies tabulated basis values by the combined distance functions of a solution structure,
// giving a table with one entry per point, component and basis. The dispatcher turns order and
// dimension into the template arguments; the implementation combines the samples once per point
// and component and applies the product rule to each basis.
std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoef(int dimension, int order, const VectorSolutionStructure& structure,
                              const QuadratureRule& rule, const BasisValuesCoef& basis,
                              const integrators::Coef<VectorOmegaSamples>& omegas) {
  if (order == 1 && dimension == 1)
    return createModifiedBasisValuesCoefImpl<8, 1>(structure, rule, basis, omegas);
  if (order == 1 && dimension == 3)
    return createModifiedBasisValuesCoefImpl<8, 3>(structure, rule, basis, omegas);
  if (order == 2 && dimension == 1)
    return createModifiedBasisValuesCoefImpl<27, 1>(structure, rule, basis, omegas);
  if (order == 2 && dimension == 3)
    return createModifiedBasisValuesCoefImpl<27, 3>(structure, rule, basis, omegas);
  ZABORT("Unsupported order: " << order << " and dimension: " << dimension);
}

template <std::size_t N, std::size_t D>
std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl(const VectorSolutionStructure& structure,
                                  const QuadratureRule& rule, const BasisValuesCoef& basis,
                                  const integrators::Coef<VectorOmegaSamples>& omegas) {
  using Record = BasisValuesCoef::Record;
  std::size_t const n_points = rule.size();
  // Entries are ordered by point, then component, then basis.
  std::vector<Record> values(n_points * D * N, Record(0.0, Eigen::Vector3d::Zero()));

  std::size_t const k = structure.dimension();
  // The structure's own dimension k may differ from D: a scalar structure serves any D, a
  // three-component one supplies a function per component.
  if (k != 1 && k != 3)
    ZABORT("Dimension mismatch, dimension: " << D << " and solution_structure_dimension: " << k);

  // One combined function per component and point, shared by all N bases.
  std::array<Record, D> omega;
  for (std::size_t p = 0; p < n_points; ++p) {
    const VectorOmegaSamples samples = omegas.value(p);
    if (k == 1) {
      // With a scalar structure the samples are combined once and the result copied to all D
      // components.
      const Record shared = samples[0].combine();
      omega.fill(shared);
    } else {
      for (std::size_t c = 0; c < D; ++c) omega[c] = samples[c].combine();
    }
    for (std::size_t c = 0; c < D; ++c) {
      const double w = omega[c].value();
      const Eigen::Vector3d& dw = omega[c].derivatives();
      // Start of the run of N bases for this point and component: with N = 8 and D = 3, point 2
      // and component 1 start at (2 * 3 + 1) * 8 = 56.
      Record* out = &values[(p * D + c) * N];
      for (std::size_t b = 0; b < N; ++b) {
        const Record& r = basis.value(p, b, c);
        out[b].value() = r.value() * w;
        // Product rule. With basis value 0.5 and x slope 2, w = 0.2 and x slope 1, the value is
        // 0.1 and the slope 0.5 * 1 + 0.2 * 2 = 0.9. Where w is zero the value vanishes, but the
        // term with dw still contributes to the gradient.
        out[b].derivatives() = r.value() * dw + w * r.derivatives();
      }
    }
  }
  return std::make_unique<ModifiedBasisValuesCoef<N, D>>(std::move(values));
}

// These four instantiations match the four cases of the dispatcher; a new order or dimension needs
// both.
template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<8, 1>(const VectorSolutionStructure&, const QuadratureRule&,
                                        const BasisValuesCoef&,
                                        const integrators::Coef<VectorOmegaSamples>&);
template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<8, 3>(const VectorSolutionStructure&, const QuadratureRule&,
                                        const BasisValuesCoef&,
                                        const integrators::Coef<VectorOmegaSamples>&);
template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<27, 1>(const VectorSolutionStructure&, const QuadratureRule&,
                                         const BasisValuesCoef&,
                                         const integrators::Coef<VectorOmegaSamples>&);
template std::unique_ptr<BasisValuesCoef>
createModifiedBasisValuesCoefImpl<27, 3>(const VectorSolutionStructure&, const QuadratureRule&,
                                         const BasisValuesCoef&,
                                         const integrators::Coef<VectorOmegaSamples>&);

} // namespace Zantic
