// StructuralOrientable: the stiffness of an orthotropic material whose axes
// follow per-point orientations (an axis and an angle) of the domain. The
// material is rotated at the geometry's own points and the rotated
// stiffnesses are moment-fitted onto the cell rule's points.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "queries/material_domain/Structural.h"
#include "utils/MTObjectStore.h"

class OrthotropicMaterial;

namespace Zantic::material_domain {

class StructuralOrientable : public Structural {
public:
  /// Fatal unless the query's material is orthotropic.
  explicit StructuralOrientable(const Query& query);
  ~StructuralOrientable() override;

  /// Throws std::bad_optional_access for a cell the domain does not reach.
  Zantic::domain_integral::StructuralCoefs structuralCoefs(const IndexTriplet& triplet,
                                                           const QuadratureRule& rule) override;

  /// Points whose fitted weight was zero or negative: they took their own
  /// unfitted rotated stiffness.
  std::size_t nonPositiveWeightPoints() const { return m_non_positive_weights.load(); }

private:
  std::optional<const OrthotropicMaterial*> m_material;
  std::optional<Zantic::integrators::ConstantCoef<double>> m_density;
  Zantic::utils::MTObjectStore<Zantic::integrators::RefLookupCoef<const Stiffness&>> m_coef_store;
  std::atomic<std::size_t> m_non_positive_weights{0};
};

} // namespace Zantic::material_domain
