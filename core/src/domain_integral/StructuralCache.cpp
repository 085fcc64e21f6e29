// The structural element cache: its providers and the shared cache mechanism.
#include "domain_integral/StructuralCache.h"

#include "domain_integral/ElementCacheImpl.h"

namespace Zantic::domain_integral {

std::unique_ptr<StructuralCacheTraits::Provider>
StructuralCacheTraits::makeProvider(const Zantic::material_domain::Query& query) {
  return Provider::fromQuery(query);
}

template class ElementCache<StructuralCacheTraits>;

} // namespace Zantic::domain_integral
