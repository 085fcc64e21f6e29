// Member definitions of ElementCache, included by the units that
// instantiate it for their coefficient records.
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <omp.h>

#include "domain_integral/CellRule.h"
#include "domain_integral/ElementCache.h"
#include "interface/Logging.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/material_domain/Query.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/ProgressBar.h"

namespace Zantic::domain_integral {

template <typename Traits>
ElementCache<Traits>::ElementCache(bool mapToUnitReference)
    : m_map_to_unit_reference(mapToUnitReference) {
#pragma omp parallel
  {
#pragma omp single
    m_builders.resize(static_cast<std::size_t>(omp_get_num_threads()));
  }
}

template <typename Traits>
ElementCache<Traits>::~ElementCache() = default;

template <typename Traits>
void ElementCache<Traits>::initialize(unsigned order, const CellComplex& cells,
                                      const Queries& queries) {
  Timer timer(Traits::timerName, Traits::timerDetailed);
  std::size_t const n = cells.activeCellCount();
  for (const auto& query : queries)
    ZCHECK_S(query != nullptr, "Element cache given an empty domain query");

  // The providers of this fill replace those of an earlier one once the
  // loop has replaced every list that points into them.
  std::vector<std::unique_ptr<Provider>> providers;
  providers.reserve(queries.size());
  for (const auto& query : queries) providers.push_back(Traits::makeProvider(*query));
  // A refill over as many cells empties each list in the loop, on the thread
  // that refills it, rather than all of them here on one thread.
  const bool refill = m_entries.size() == n;
  if (!refill) {
    m_entries.clear();
    m_entries.resize(n);
  }

  OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    QuadratureRule scratch;
    // Cut cells cost far more than whole ones and lie together (a face of
    // the part is a run of cells): chunks handed out as threads free up
    // keep every thread busy to the end. Each cell writes only its own list,
    // so the result does not depend on the schedule.
#pragma omp for schedule(dynamic, 64)
    for (long c = 0; c < static_cast<long>(n); ++c)
      catcher.run([&] {
        std::size_t const i = static_cast<std::size_t>(c);
        if (refill) m_entries[i] = List();
        for (std::size_t k = 0; k < queries.size(); ++k) {
          auto entry = queries[k]->domainEntry(order, i, scratch);
          if (!entry) continue;
          ZCHECK_DBG_S(entry->weights.empty() ||
                           entry->weights.size() == std::size_t(entry->order + 1) *
                                                        (entry->order + 1) * (entry->order + 1),
                       entry->weights.size() << " weights at order " << entry->order);
          IndexTriplet const t = cells.getIndexTriplet(i);
          Coefs const coefs = Traits::coefs(*providers[k], t, scratch);
          m_entries[i].push_back(Entry(std::move(*entry), coefs));
        }
      });
  }
  // A failed or stopped fill leaves the cache empty: neither the lists it
  // had filled nor those of an earlier fill stay behind.
  if (catcher.failed()) {
    m_entries.clear();
    m_providers.clear();
    catcher.rethrow();
  }
  m_providers = std::move(providers);
  ZLOG(Traits::timerDetailed ? 1 : 0) << timer;
}

template <typename Traits>
std::pair<typename ElementCache<Traits>::Coefs, QuadratureRule>
ElementCache<Traits>::cell(std::size_t cell, const MomentFitter& fitter) const {
  const List& list = m_entries.at(cell);
  if (list.empty()) ZABORT("Active cell " << cell << " has no material domain to integrate");
  Builders& builders = m_builders.at(static_cast<std::size_t>(omp_get_thread_num()));
  builders.reset();
  QuadratureRule rule =
      cellRule(list, fitter, m_map_to_unit_reference,
               [&](const Entry& e, std::size_t start) { builders.add(e.second, start); });
  ZCHECK_DBG_S(std::all_of(rule.begin(), rule.end(),
                           [](const QuadraturePoint& p) { return std::isfinite(p.weight); }),
               "cell " << cell << " has a weight that is not finite");
  return {builders.get(), std::move(rule)};
}

template <typename Traits>
typename ElementCache<Traits>::Coefs ElementCache<Traits>::cell(std::size_t cell,
                                                                const MomentFitter& fitter,
                                                                CellScratch& scratch) const {
  const List& list = m_entries.at(cell);
  if (list.empty()) ZABORT("Active cell " << cell << " has no material domain to integrate");
  scratch.builders.reset();
  cellRuleInto(
      list, fitter, m_map_to_unit_reference,
      [&](const Entry& e, std::size_t start) { scratch.builders.add(e.second, start); },
      scratch.rule);
  return scratch.builders.get();
}

} // namespace Zantic::domain_integral
