// The flow coefficient provider.
#include "queries/material_domain/Flow.h"

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/FluidMaterial.h"
#include "materials/MaterialDomain.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

// Supplies a flow integral with pointers to a permeability, a density and an instance id. The two
// coefficients are taken once, at construction, from the query's fluid material, so flowCoefs
// returns the same addresses whatever cell or rule it is given. The base keeps the address of the
// query.
Flow::Flow(const Query& query)
    : m_query(&query), m_instance_id(query.domain().model().instance_id) {}

Flow::~Flow() = default;

std::unique_ptr<Flow> Flow::fromQuery(const Query& query) {
  return std::make_unique<FlowConstant>(query);
}

FlowConstant::FlowConstant(const Query& query) : Flow(query) {
  // The cast gives null for any other kind of material, which ends here before either coefficient
  // is filled.
  const auto* material = dynamic_cast<const FluidMaterial*>(query.material().get());
  if (!material)
    ZABORT("Flow coefficients need a fluid material, found " << query.material()->kindName());
  m_density.emplace(material->density());
  m_permeability.emplace(material->permeability());
}

Zantic::domain_integral::FlowCoefs FlowConstant::flowCoefs(const IndexTriplet&,
                                                           const QuadratureRule&) {
  // The pointers lead into this object, so the result must not be used after it is destroyed.
  return {&m_permeability.value(), &m_density.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
