// Stiffness of materials with per-point parameters, fitted per cell.
#include "queries/material_domain/StructuralVariable.h"

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "materials/Material.h"
#include "materials/StructuralMaterial.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

// Computes a cell's stiffness for a material whose parameters vary from point to point. The
// parameters are fitted to the integration rule first, and the stiffness is then evaluated from
// the fitted values at each point. Density comes from the base material and is the same for all
// cells.
StructuralVariable::StructuralVariable(const Query& query) : Structural(query) {
  m_density.emplace(query.material()->density());
}

// Reports one total for the provider's lifetime, so the log does not get a line for every affected
// cell.
StructuralVariable::~StructuralVariable() {
  if (m_non_positive_weights.load() > 0) {
    ZLOG(-1) << "Points with a non-positive fitted weight kept their unfitted material parameters: "
             << m_non_positive_weights.load();
  }
}

Zantic::domain_integral::StructuralCoefs
StructuralVariable::structuralCoefs(const IndexTriplet& triplet, const QuadratureRule& rule) {
  const double ratio = boundsShare(triplet);
  std::size_t const n = rule.size();

  const QuadratureRule tensor_rule = m_query->tensorRule(triplet, rule);
  const std::vector<Eigen::MatrixXd> tensors = fitToRule(tensor_rule, rule);

  const Material& material = *m_query->material();
  std::vector<Stiffness> stiffness;
  stiffness.reserve(n);
  std::size_t non_positive = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = rule.point(i).weight;
    std::shared_ptr<Material> local;
    if (w > 0.0) {
      // Dividing by w takes the integration weight out of the fitted parameters, and ratio
      // accounts for the part of the cell the compact box fills. With ratio 0.8 and w = 0.2 the
      // factor is 4.
      local = material.updateParameters(tensors[i] * (ratio / w));
    } else {
      // Dividing by the weight would be meaningless; the point's own
      // parameters are the best value there.
      local = material.updateParameters(tensor_rule.tensors().getTensor(i));
      ++non_positive;
    }
    // The constructor reads only the density, so a material without stiffness is first noticed
    // here, at the first point evaluated.
    const auto* structural = dynamic_cast<const StructuralMaterial*>(local.get());
    ZCHECK_S(structural != nullptr,
             "Structural coefficients need a structural material, found " << local->kindName());
    stiffness.push_back(structural->stiffness());
  }
  if (non_positive > 0) m_non_positive_weights.fetch_add(non_positive, std::memory_order_relaxed);
  // The returned pointer refers to the stored vector, as the local one has been moved from and
  // ends with this call.
  auto& coef = m_coef_store.emplace(std::move(stiffness));
  return {&coef, &m_density.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
