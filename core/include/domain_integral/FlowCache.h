// FlowCache: the element cache of the flow coupling of heat conduction, with
// the permeability, density and instance id of every domain in every cell.
#pragma once

#include <string>

#include "coef/RefCoefBuilder.h"
#include "domain_integral/ElementCache.h"
#include "queries/material_domain/Flow.h"

namespace Zantic::domain_integral {

struct FlowBuilders {
  Zantic::integrators::RefCoefBuilder<double> permeability;
  Zantic::integrators::RefCoefBuilder<double> density;
  Zantic::integrators::RefCoefBuilder<std::string> name;

  void reset() {
    permeability.reset();
    density.reset();
    name.reset();
  }
  // All three builders get the same start, so that a point of the composed rule finds the
  // permeability, density and name of one and the same domain.
  void add(const FlowCoefs& c, std::size_t start) {
    permeability.add(*c.permeability, start);
    density.add(*c.density, start);
    name.add(*c.name, start);
  }
  // The record is three pointers, not values: a compound coefficient lives in its builder, so the
  // next reset() of these builders invalidates it.
  FlowCoefs get() const { return {&permeability.get(), &density.get(), &name.get()}; }
};

struct FlowCacheTraits {
  using Coefs = FlowCoefs;
  using Provider = Zantic::material_domain::Flow;
  using Builders = FlowBuilders;
  static constexpr const char* timerName = "Create Domain Quadrature Cache";
  static constexpr bool timerDetailed = false;
  static std::unique_ptr<Provider> makeProvider(const Zantic::material_domain::Query& query);
  // Runs inside the parallel fill, on a provider that the threads share; rule is the calling
  // thread's scratch, reused for the next entry, so the record must not refer to it.
  static Coefs coefs(Provider& provider, const IndexTriplet& triplet, const QuadratureRule& rule) {
    return provider.flowCoefs(triplet, rule);
  }
};

class FlowCache : public ElementCache<FlowCacheTraits> {
public:
  using ElementCache::ElementCache;

  std::pair<FlowCoefs, QuadratureRule> flowCell(std::size_t cell,
                                                const MomentFitter& fitter) const {
    return this->cell(cell, fitter);
  }
};

} // namespace Zantic::domain_integral
