// Stiffness of orthotropic materials whose axes follow per-point
// orientations, rotated at the geometry's points and fitted per cell.
#include "queries/material_domain/StructuralOrientable.h"

#include <cmath>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "materials/OrthotropicMaterial.h"
#include "moments/MomentFitter.h"
#include "moments/MomentTensors.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

StructuralOrientable::StructuralOrientable(const Query& query) : Structural(query) {
  const auto* material = dynamic_cast<const OrthotropicMaterial*>(query.material().get());
  if (!material)
    ZABORT("Orientable coefficients need an orthotropic material, found "
           << query.material()->kindName());
  m_material = material;
  m_density.emplace(material->density());
}

StructuralOrientable::~StructuralOrientable() {
  if (m_non_positive_weights.load() > 0) {
    ZLOG(-1) << "Points with a non-positive fitted weight kept their unfitted stiffness: "
             << m_non_positive_weights.load();
  }
}

Zantic::domain_integral::StructuralCoefs
StructuralOrientable::structuralCoefs(const IndexTriplet& triplet, const QuadratureRule& rule) {
  const interval::Interval<3> cb = m_query->compactBounds(triplet).value();
  const interval::Interval<3> cell_box = m_query->cellComplex().grid().tripletToBounds(triplet);
  const double ratio = cb.measure() / cell_box.measure();
  std::size_t const n = rule.size();
  const unsigned p = static_cast<unsigned>(std::lround(std::cbrt(static_cast<double>(n)))) - 1u;

  const QuadratureRule tensor_rule = m_query->tensorRule(triplet, rule);
  QuadratureRule rotated(tensor_rule.positions(), tensor_rule.quadratureWeights());
  auto bundle = TensorBundle::make(6, 6);
  std::vector<Stiffness> raw;
  raw.reserve(tensor_rule.size());
  const OrthotropicMaterial& material = *m_material.value();
  for (std::size_t i = 0; i < tensor_rule.size(); ++i) {
    Eigen::MatrixXd const orientation = tensor_rule.tensors().getTensor(i);
    OrthotropicMaterial copy = material;
    copy.updateOrientation(Eigen::AngleAxis<double>(
        orientation(3),
        Eigen::Vector3d(orientation(0), orientation(1), orientation(2)).normalized()));
    raw.push_back(copy.stiffness());
    bundle->addTensor(Eigen::MatrixXd(raw.back()));
  }
  rotated.setTensors(std::move(bundle));

  const MomentFitter& fitter = m_query->queryInterface().momentFitter();
  const std::vector<Eigen::MatrixXd> tensors =
      MomentTensors(rotated, p).fit_impl(fitter.points(p), fitter.factorization(p));
  const QuadratureRule& reference_rule = rule;
  ZCHECK(tensors.size() == reference_rule.size());

  std::vector<Stiffness> stiffness;
  stiffness.reserve(n);
  std::size_t non_positive = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = rule.point(i).weight;
    if (w > 0.0) {
      stiffness.push_back(tensors[i] * (ratio / w));
    } else {
      stiffness.push_back(raw[i]);
      ++non_positive;
    }
  }
  if (non_positive > 0) m_non_positive_weights.fetch_add(non_positive, std::memory_order_relaxed);
  auto& coef = m_coef_store.emplace(std::move(stiffness));
  return {&coef, &m_density.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
