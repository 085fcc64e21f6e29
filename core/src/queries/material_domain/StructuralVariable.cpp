// Stiffness of materials with per-point parameters, fitted per cell.
#include "queries/material_domain/StructuralVariable.h"

#include <cmath>

#include "interface/Logging.h"
#include "geometry/TensorBundle.h"
#include "materials/Material.h"
#include "materials/StructuralMaterial.h"
#include "moments/MomentFitter.h"
#include "moments/MomentTensors.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

StructuralVariable::StructuralVariable(Query const& query) : Structural(query) {
  m_density.emplace(query.material()->density());
}

StructuralVariable::~StructuralVariable() {
  if (m_non_positive_weights.load() > 0) {
    ZLOG(-1) << "Points with a non-positive fitted weight kept their unfitted material parameters: "
             << m_non_positive_weights.load();
  }
}

Zantic::domain_integral::StructuralCoefs StructuralVariable::structuralCoefs(IndexTriplet const& triplet,
                                                                            QuadratureRule const& rule) {
  interval::Interval<3> const cb = m_query->compactBounds(triplet).value();
  interval::Interval<3> const cell_box = m_query->cellComplex().grid().tripletToBounds(triplet);
  double const ratio = cb.measure() / cell_box.measure();
  std::size_t const n = rule.size();
  unsigned const p = static_cast<unsigned>(std::lround(std::cbrt(static_cast<double>(n)))) - 1u;

  QuadratureRule const tensor_rule = m_query->tensorRule(triplet, rule);
  MomentFitter const& fitter = m_query->queryInterface().momentFitter();
  std::vector<Eigen::MatrixXd> const tensors =
      MomentTensors(tensor_rule, p).fit_impl(fitter.points(p), fitter.factorization(p));
  QuadratureRule const& reference_rule = rule;
  ZCHECK(tensors.size() == reference_rule.size());

  Material const& material = *m_query->material();
  std::vector<Stiffness> stiffness;
  stiffness.reserve(n);
  std::size_t non_positive = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double const w = rule.point(i).weight;
    std::shared_ptr<Material> local;
    if (w > 0.0) {
      local = material.updateParameters(tensors[i] * (ratio / w));
    } else {
      // Dividing by the weight would be meaningless; the point's own
      // parameters are the best value there.
      local = material.updateParameters(tensor_rule.tensors().getTensor(i));
      ++non_positive;
    }
    auto const* structural = dynamic_cast<StructuralMaterial const*>(local.get());
    ZCHECK_S(structural != nullptr, "Structural coefficients need a structural material, found "
                                        << local->kindName());
    stiffness.push_back(structural->stiffness());
  }
  if (non_positive > 0) m_non_positive_weights.fetch_add(non_positive, std::memory_order_relaxed);
  auto& coef = m_coef_store.emplace(std::move(stiffness));
  return {&coef, &m_density.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
