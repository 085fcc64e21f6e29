// The thermal coefficient provider.
#include "queries/material_domain/Thermal.h"

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "materials/ThermalMaterial.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

// Hands out the thermal conductivity for a domain. fromQuery creates the constant provider, which
// reads the conductivity once from the query's material and returns the same pointers for every
// cell. Those pointers refer to the provider's own members, so it must outlive the coefficients.
Thermal::Thermal(const Query& query)
    : m_query(&query), m_instance_id(query.domain().model().instance_id) {}

Thermal::~Thermal() = default;

std::unique_ptr<Thermal> Thermal::fromQuery(const Query& query) {
  return std::make_unique<ThermalConstant>(query);
}

ThermalConstant::ThermalConstant(const Query& query) : Thermal(query) {
  // A material of another kind gives null here and aborts during construction, before any cell is
  // asked for.
  const auto* material = dynamic_cast<const ThermalMaterial*>(query.material().get());
  if (!material)
    ZABORT("Thermal coefficients need a thermal material, found " << query.material()->kindName());
  m_conductivity.emplace(material->conductivity());
}

Zantic::domain_integral::ThermalCoefs ThermalConstant::thermalCoefs(const IndexTriplet&,
                                                                    const QuadratureRule&) {
  return {&m_conductivity.value(), &m_instance_id};
}

} // namespace Zantic::material_domain
