// The thermal coefficient provider.
#include "queries/material_domain/Thermal.h"

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "materials/ThermalMaterial.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

Thermal::Thermal(Query const& query) : m_query(&query), m_instance_id(query.domain().model().instance_id) {}

Thermal::~Thermal() = default;

std::unique_ptr<Thermal> Thermal::fromQuery(Query const& query) { return std::make_unique<ThermalConstant>(query); }

ThermalConstant::ThermalConstant(Query const& query) : Thermal(query) {
  auto const* material = dynamic_cast<ThermalMaterial const*>(query.material().get());
  if (!material) ZABORT("Thermal coefficients need a thermal material, found " << query.material()->kindName());
  m_conductivity.emplace(material->conductivity());
}

Zantic::domain_integral::ThermalCoefs ThermalConstant::thermalCoefs(IndexTriplet const&, QuadratureRule const&) {
  return {&m_conductivity.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
