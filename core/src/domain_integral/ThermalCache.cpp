// The thermal element cache: its providers and the shared cache mechanism.
#include "domain_integral/ThermalCache.h"

#include "domain_integral/ElementCacheImpl.h"

namespace Zantic::domain_integral {

std::unique_ptr<ThermalCacheTraits::Provider>
ThermalCacheTraits::makeProvider(const Zantic::material_domain::Query& query) {
  return Provider::fromQuery(query);
}

template class ElementCache<ThermalCacheTraits>;

} // namespace Zantic::domain_integral
