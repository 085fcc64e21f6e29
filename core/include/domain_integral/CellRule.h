// Rebuilding a cell's quadrature rule from the domain entries an element
// cache keeps for it: each entry names a normalised rule of the moment
// fitter (by order) and, when fitted, its own weights; the rule is mapped
// from the reference box [-1, 1]^3 onto the domain's box in the cell, and the
// rules of a cell's domains follow one another.
#pragma once

#include <cstddef>

#include "geometry/QuadratureRule.h"
#include "moments/MomentFitter.h"

namespace Zantic::domain_integral {

/// The rule of one entry: the fitter's points of e.order with e.weights (or
/// the normalised weights when empty), mapped onto e.bounds and, with
/// mapToUnitReference, further from e.cellBounds onto [0, 1]^3. An order the
/// fitter does not hold throws std::out_of_range.
template <typename Entry>
QuadratureRule entryRule(const Entry& e, const MomentFitter& fitter,
                         bool mapToUnitReference = false) {
  const unsigned order = e.order;
  QuadratureRule r = e.weights.empty()
                         ? QuadratureRule(fitter.points(order), fitter.normalizedWeights(order))
                         : QuadratureRule(fitter.points(order), e.weights);
  r.map(MomentFitter::moment_reference_bounds, e.bounds);
  if (mapToUnitReference) r.map(e.cellBounds, MomentFitter::mfem_reference_bounds);
  return r;
}

/// The rule of a cell from its list of (entry, coefficients) pairs, in list
/// order; `onEntry(pair, start)` is told each pair with the index of its
/// first point in the cell's rule.
template <typename List, typename OnEntry>
QuadratureRule cellRule(const List& list, const MomentFitter& fitter, bool mapToUnitReference,
                        OnEntry&& onEntry) {
  QuadratureRule acc;
  for (const auto& pair : list) {
    const QuadratureRule r = entryRule(pair.first, fitter, mapToUnitReference);
    onEntry(pair, acc.size());
    acc.append(r);
  }
  return acc;
}

template <typename List>
QuadratureRule cellRule(const List& list, const MomentFitter& fitter,
                        bool mapToUnitReference = false) {
  return cellRule(list, fitter, mapToUnitReference, [](const auto&, std::size_t) {});
}

} // namespace Zantic::domain_integral
