// StructuralCache: the element cache of the structural analyses, with the
// stiffness, density and instance id of every domain in every active cell.
//
//   Zantic::domain_integral::StructuralCache cache(false);
//   cache.initialize(qi.quadratureOrder(), qi.cellComplex(), qi.domainQueries());
//   auto [coefs, rule] = cache.structuralCell(cell, qi.momentFitter());
//   // basis values on rule, then Zantic::integrators::StiffnessMPC{rule, *basis, n,
//   *coefs.stiffness}
#pragma once

#include <string>

#include <Eigen/Core>

#include "coef/RefCoefBuilder.h"
#include "domain_integral/ElementCache.h"
#include "queries/material_domain/Structural.h"

namespace Zantic::domain_integral {

/// Composes a cell's structural record over its entries (one slot per thread).
struct StructuralBuilders {
  Zantic::integrators::RefCoefBuilder<const Eigen::Matrix<double, 6, 6>&> stiffness;
  Zantic::integrators::RefCoefBuilder<double> density;
  Zantic::integrators::RefCoefBuilder<std::string> name;

  void reset() {
    stiffness.reset();
    density.reset();
    name.reset();
  }
  void add(const StructuralCoefs& c, std::size_t start) {
    stiffness.add(*c.stiffness, start);
    density.add(*c.density, start);
    name.add(*c.name, start);
  }
  StructuralCoefs get() const { return {&stiffness.get(), &density.get(), &name.get()}; }
};

struct StructuralCacheTraits {
  using Coefs = StructuralCoefs;
  using Provider = Zantic::material_domain::Structural;
  using Builders = StructuralBuilders;
  static constexpr const char* timerName = "Creating domain quadrature cache";
  static constexpr bool timerDetailed = true;
  static std::unique_ptr<Provider> makeProvider(const Zantic::material_domain::Query& query);
  static Coefs coefs(Provider& provider, const IndexTriplet& triplet, const QuadratureRule& rule) {
    return provider.structuralCoefs(triplet, rule);
  }
};

class StructuralCache : public ElementCache<StructuralCacheTraits> {
public:
  using ElementCache::ElementCache;

  /// The cell's composed record and rule (see ElementCache::cell).
  std::pair<StructuralCoefs, QuadratureRule> structuralCell(std::size_t cell,
                                                            const MomentFitter& fitter) const {
    return this->cell(cell, fitter);
  }
};

} // namespace Zantic::domain_integral
