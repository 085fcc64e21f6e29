// Rebuilding a cell's quadrature rule from the domain entries an element
// cache keeps for it: each entry names a normalised rule of the moment
// fitter (by order) and, when fitted, its own weights; the rule is mapped
// from the reference box [-1, 1]^3 onto the domain's box in the cell, and the
// rules of a cell's domains follow one another.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include <Eigen/Core>

#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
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

/// The points of entryRule(e, fitter, mapToUnitReference) appended to `out`,
/// by the same arithmetic, without a rule of their own.
template <typename Entry>
void appendEntryRule(const Entry& e, const MomentFitter& fitter, bool mapToUnitReference,
                     QuadratureRule& out) {
  const std::vector<Eigen::Vector3d>& positions = fitter.points(e.order);
  const Eigen::VectorXd& normalized = fitter.normalizedWeights(e.order);
  const std::size_t weightCount =
      e.weights.empty() ? std::size_t(normalized.size()) : e.weights.size();
  if (weightCount < positions.size())
    throw std::invalid_argument("QuadratureRule needs one weight per position.");
  // QuadratureRule::map: translate by -cFrom, scale, translate by cTo.
  struct Map {
    Eigen::Vector3d cFrom, s, cTo;
    double factor;
  };
  auto makeMap = [](const interval::Interval<3>& from, const interval::Interval<3>& to) {
    Map m;
    m.s = (to.max() - to.min()).cwiseQuotient(from.max() - from.min());
    m.cFrom = 0.5 * (from.min() + from.max());
    m.cTo = 0.5 * (to.min() + to.max());
    // the text of QuadratureRule's own check, printf-formatted as there
    ZCHECK_S(
        m.s.x() > 0.0 && m.s.y() > 0.0 && m.s.z() > 0.0,
        ::Zantic::logging::formatPrintf("Scale factor must be positive, received s = [%f, %f, %f]",
                                        m.s.x(), m.s.y(), m.s.z()));
    m.factor = (m.s.x() * m.s.y()) * m.s.z();
    return m;
  };
  const Map toDomain = makeMap(MomentFitter::moment_reference_bounds, e.bounds);
  Map toUnit{};
  if (mapToUnitReference) toUnit = makeMap(e.cellBounds, MomentFitter::mfem_reference_bounds);
  auto apply = [](const Map& m, QuadraturePoint& p) {
    p.position += -m.cFrom;
    p.position = p.position.cwiseProduct(m.s);
    p.weight *= m.factor;
    p.position += m.cTo;
  };
  for (std::size_t i = 0; i < positions.size(); ++i) {
    QuadraturePoint p{positions[i], e.weights.empty() ? normalized[Eigen::Index(i)] : e.weights[i]};
    apply(toDomain, p);
    if (mapToUnitReference) apply(toUnit, p);
    out.addPoint(p);
  }
}

/// cellRule into `out`, whose point storage is kept (no allocation once it
/// has grown to the cell's size).
template <typename List, typename OnEntry>
void cellRuleInto(const List& list, const MomentFitter& fitter, bool mapToUnitReference,
                  OnEntry&& onEntry, QuadratureRule& out) {
  out.clearPoints();
  for (const auto& pair : list) {
    onEntry(pair, out.size());
    appendEntryRule(pair.first, fitter, mapToUnitReference, out);
  }
}

template <typename List>
QuadratureRule cellRule(const List& list, const MomentFitter& fitter,
                        bool mapToUnitReference = false) {
  return cellRule(list, fitter, mapToUnitReference, [](const auto&, std::size_t) {});
}

} // namespace Zantic::domain_integral
