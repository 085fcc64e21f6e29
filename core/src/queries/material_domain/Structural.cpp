// The structural provider factory and the constant kind.
#include "queries/material_domain/Structural.h"

#include <cmath>

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/StructuralMaterial.h"
#include "moments/MomentFitter.h"
#include "moments/MomentTensors.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"
#include "queries/material_domain/StructuralOrientable.h"
#include "queries/material_domain/StructuralVariable.h"

namespace Zantic::material_domain {

// Chooses and supports the objects that hand out stiffness and density per cell. fromQuery picks
// the provider from the domain's properties, and the base class supplies the two steps that the
// fitting providers share: the compact box's share of the cell and the fit of tensors to a rule's
// points. The constant provider reads its material once and returns pointers to its own members,
// so it has to outlive the coefficients it hands out.
Structural::Structural(const Query& query)
    : m_query(&query), m_instance_id(query.domain().model().instance_id) {}

Structural::~Structural() = default;

// A compact box that covers half the cell in x and all of it in y and z gives 0.5. The cell must
// have compact bounds, since value() throws without them.
double Structural::boundsShare(const IndexTriplet& triplet) const {
  const interval::Interval<3> cb = m_query->compactBounds(triplet).value();
  const interval::Interval<3> cell_box = m_query->cellComplex().grid().tripletToBounds(triplet);
  return cb.measure() / cell_box.measure();
}

std::vector<Eigen::MatrixXd> Structural::fitToRule(const QuadratureRule& tensor_rule,
                                                   const QuadratureRule& rule) const {
  // The order is recovered from the point count, which must be a cube: 27 points give 3 per axis
  // and p = 2. Rounding guards against a cube root that lands just below the whole number.
  const unsigned p =
      static_cast<unsigned>(std::lround(std::cbrt(static_cast<double>(rule.size())))) - 1u;
  const MomentFitter& fitter = m_query->queryInterface().momentFitter();
  std::vector<Eigen::MatrixXd> tensors =
      MomentTensors(tensor_rule, p).fit_impl(fitter.points(p), fitter.factorization(p));
  // Callers index the tensors and the rule's points with the same i, so the counts have to agree.
  ZCHECK(tensors.size() == rule.size());
  return tensors;
}

std::unique_ptr<Structural> Structural::fromQuery(const Query& query) {
  const Zantic::MaterialDomain& domain = query.domain();
  // This test comes first, so an orthotropic domain that is both orientation dependent and
  // spatially variable gets the orientable provider. Other materials with orientations fall
  // through to the next two cases.
  if (domain.isOrientationDependent() &&
      query.material()->type() == Zantic::AbstractMaterialType::Orthotropic)
    return std::make_unique<StructuralOrientable>(query);
  if (!domain.isSpatiallyVariable()) return std::make_unique<StructuralConstant>(query);
  return std::make_unique<StructuralVariable>(query);
}

StructuralConstant::StructuralConstant(const Query& query) : Structural(query) {
  const auto* material = dynamic_cast<const StructuralMaterial*>(query.material().get());
  if (!material)
    ZABORT("Structural coefficients need a structural material, found "
           << query.material()->kindName());
  m_stiffness.emplace(material->stiffness());
  m_density.emplace(material->density());
}

Zantic::domain_integral::StructuralCoefs
StructuralConstant::structuralCoefs(const IndexTriplet&, const QuadratureRule&) {
  return {&m_stiffness.value(), &m_density.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
