// Stiffness of orthotropic materials whose axes follow per-point
// orientations, rotated at the geometry's points and fitted per cell.
#include "queries/material_domain/StructuralOrientable.h"

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "materials/OrthotropicMaterial.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

// Computes a cell's stiffness for an orthotropic material whose axes turn from point to point. The
// orientations at the tensor rule's points become rotated 6x6 stiffness matrices, these are fitted
// to the integration rule, and the result is scaled per point. Density does not vary and is read
// once. Points that cannot be scaled are counted across cells and reported on destruction.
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
  const double ratio = boundsShare(triplet);
  std::size_t const n = rule.size();

  const QuadratureRule tensor_rule = m_query->tensorRule(triplet, rule);
  // Keeps the positions and weights but swaps the orientations for stiffness matrices, so the fit
  // acts on stiffness and not on axes and angles.
  QuadratureRule rotated(tensor_rule.positions(), tensor_rule.quadratureWeights());
  auto bundle = TensorBundle::make(6, 6);
  std::vector<Stiffness> raw;
  raw.reserve(tensor_rule.size());
  const OrthotropicMaterial& material = *m_material.value();
  for (std::size_t i = 0; i < tensor_rule.size(); ++i) {
    // Components 0 to 2 are the rotation axis, normalized below, and component 3 is the angle in
    // radians.
    Eigen::MatrixXd const orientation = tensor_rule.tensors().getTensor(i);
    // A fresh copy per point leaves the shared material unchanged and starts each rotation from
    // the same state.
    OrthotropicMaterial copy = material;
    copy.updateOrientation(Eigen::AngleAxis<double>(
        orientation(3),
        Eigen::Vector3d(orientation(0), orientation(1), orientation(2)).normalized()));
    raw.push_back(copy.stiffness());
    bundle->addTensor(Eigen::MatrixXd(raw.back()));
  }
  rotated.setTensors(std::move(bundle));

  const std::vector<Eigen::MatrixXd> tensors = fitToRule(rotated, rule);

  std::vector<Stiffness> stiffness;
  stiffness.reserve(n);
  std::size_t non_positive = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = rule.point(i).weight;
    if (w > 0.0) {
      // The integration weight is divided out of the fitted tensor, and the ratio corrects for a
      // compact box smaller than the cell. With ratio 0.5 and w = 0.25 the tensor is multiplied by
      // 2.
      stiffness.push_back(tensors[i] * (ratio / w));
    } else {
      stiffness.push_back(raw[i]);
      ++non_positive;
    }
  }
  // Adding once per cell keeps atomic traffic low. Relaxed order is enough for a plain tally that
  // guards no other data.
  if (non_positive > 0) m_non_positive_weights.fetch_add(non_positive, std::memory_order_relaxed);
  auto& coef = m_coef_store.emplace(std::move(stiffness));
  return {&coef, &m_density.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
