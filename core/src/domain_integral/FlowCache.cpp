// The flow element cache: its providers and the shared cache mechanism.
#include "domain_integral/FlowCache.h"

#include "domain_integral/ElementCacheImpl.h"

namespace Zantic::domain_integral {

std::unique_ptr<FlowCacheTraits::Provider>
FlowCacheTraits::makeProvider(const Zantic::material_domain::Query& query) {
  return Provider::fromQuery(query);
}

template class ElementCache<FlowCacheTraits>;

} // namespace Zantic::domain_integral
