// StructuralVariable: the stiffness of a material whose parameters vary over
// the domain (a tensor field, or per-point tensors of the geometry). The
// parameter tensors are moment-fitted onto the cell rule's points and the
// material is evaluated there; one stiffness per point, kept until the
// provider is destroyed.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "queries/material_domain/Structural.h"
#include "utils/MTObjectStore.h"

namespace Zantic::material_domain {

class StructuralVariable : public Structural {
public:
  explicit StructuralVariable(const Query& query);
  ~StructuralVariable() override;

  /// Throws std::bad_optional_access for a cell the domain does not reach.
  Zantic::domain_integral::StructuralCoefs structuralCoefs(const IndexTriplet& triplet,
                                                           const QuadratureRule& rule) override;

  /// Points whose fitted weight was zero or negative: they took their own
  /// unfitted parameters instead of dividing by the weight.
  std::size_t nonPositiveWeightPoints() const { return m_non_positive_weights.load(); }

private:
  std::optional<Zantic::integrators::ConstantCoef<double>> m_density;
  Zantic::utils::MTObjectStore<Zantic::integrators::RefLookupCoef<const Stiffness&>> m_coef_store;
  std::atomic<std::size_t> m_non_positive_weights{0};
};

} // namespace Zantic::material_domain
