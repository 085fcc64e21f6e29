// ThermalCache: the element cache of the heat-conduction analyses, with the
// conductivity and instance id of every domain in every active cell.
#pragma once

#include <string>

#include "coef/RefCoefBuilder.h"
#include "domain_integral/ElementCache.h"
#include "queries/material_domain/Thermal.h"

namespace Zantic::domain_integral {

// Refilled cell after cell: ElementCache::cell calls reset(), then add() through the callback of
// the rule composition, then get(). Without the reset a cell would still carry the domains of the
// one before.
struct ThermalBuilders {
  Zantic::integrators::RefCoefBuilder<double> conductivity;
  Zantic::integrators::RefCoefBuilder<std::string> name;

  void reset() {
    conductivity.reset();
    name.reset();
  }
  void add(const ThermalCoefs& c, std::size_t start) {
    conductivity.add(*c.conductivity, start);
    name.add(*c.name, start);
  }
  ThermalCoefs get() const { return {&conductivity.get(), &name.get()}; }
};

struct ThermalCacheTraits {
  using Coefs = ThermalCoefs;
  using Provider = Zantic::material_domain::Thermal;
  using Builders = ThermalBuilders;
  static constexpr const char* timerName = "Create Domain Quadrature Cache";
  // False sends the timer of the fill to log level 0; the structural traits set true and log
  // theirs at level 1.
  static constexpr bool timerDetailed = false;
  static std::unique_ptr<Provider> makeProvider(const Zantic::material_domain::Query& query);
  static Coefs coefs(Provider& provider, const IndexTriplet& triplet, const QuadratureRule& rule) {
    return provider.thermalCoefs(triplet, rule);
  }
};

class ThermalCache : public ElementCache<ThermalCacheTraits> {
public:
  using ElementCache::ElementCache;

  // Borrows the builder slot of the calling OpenMP thread, so compound coefficients must be read
  // before that thread's next call; a thread numbered beyond the slots gets std::out_of_range.
  std::pair<ThermalCoefs, QuadratureRule> thermalCell(std::size_t cell,
                                                      const MomentFitter& fitter) const {
    return this->cell(cell, fitter);
  }
};

} // namespace Zantic::domain_integral
