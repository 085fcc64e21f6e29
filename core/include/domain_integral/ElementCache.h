// ElementCache: the mechanism shared by the structural, thermal and flow
// element caches. For every active cell it keeps one entry per material
// domain present there, the domain's DomainEntry (which fitted rule) and
// its coefficient record (references into the domain's coefficient
// provider), and on request composes them into one rule for the whole cell
// with coefficients that answer for every point of it.
//
// Traits name what differs: the coefficient record (Coefs), the provider
// kind (Provider, made by Traits::makeProvider and asked by Traits::coefs),
// the per-thread builders that compose a record over a cell's entries, and
// the timer of the fill.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "domain_integral/DomainEntry.h"
#include "domain_integral/EntryList.h"
#include "geometry/QuadratureRule.h"

class CellComplex;
class MomentFitter;

namespace Zantic::material_domain {
class Query;
}

namespace Zantic::domain_integral {

template <typename Traits>
class ElementCache {
public:
  using Coefs = typename Traits::Coefs;
  using Provider = typename Traits::Provider;
  using Builders = typename Traits::Builders;
  using Entry = std::pair<DomainEntry, Coefs>;
  using List = EntryList<Entry>;
  using Queries = std::vector<std::unique_ptr<Zantic::material_domain::Query>>;

  /// Empty; sizes the per-thread builders to the default team of a parallel
  /// region opened here. Later calls must come from threads numbered below
  /// that count.
  explicit ElementCache(bool mapToUnitReference);
  ElementCache(const ElementCache&) = delete;
  ElementCache& operator=(const ElementCache&) = delete;
  ~ElementCache();

  /// Makes one provider per query and fills the entries of every active
  /// cell, in parallel; a fill replaces an earlier one, providers included.
  /// Failures of the queries and providers (fatal checks of cells without
  /// geometry, for instance) and a stop (Zantic::Interrupted) are rethrown
  /// after the loop and leave the cache empty.
  void initialize(unsigned order, const CellComplex& cells, const Queries& queries);

  /// The composed coefficients and a new rule of the cell; throws
  /// std::out_of_range for a cell index or an entry order out of range or a
  /// thread beyond the builders, and is fatal for a cell without entries.
  /// Compound coefficients stay valid until the same thread's next call.
  std::pair<Coefs, QuadratureRule> cell(std::size_t cell, const MomentFitter& fitter) const;
  /// What a cell loop's thread keeps for cell(): the builders of the
  /// composed coefficients and the cell's rule, refilled cell after cell.
  struct CellScratch {
    Builders builders;
    QuadratureRule rule;
  };
  /// The same composed in the caller's scratch (no thread slot needed), the
  /// rule into scratch.rule; the coefficients stay valid until the scratch's
  /// next use.
  Coefs cell(std::size_t cell, const MomentFitter& fitter, CellScratch& scratch) const;

  /// The entries of a cell, in the order of the queries; std::out_of_range
  /// beyond the active cells.
  const List& entries(std::size_t cell) const { return m_entries.at(cell); }
  /// Number of cells with entry lists (the active cells once initialised).
  std::size_t size() const { return m_entries.size(); }
  const std::vector<std::unique_ptr<Provider>>& providers() const { return m_providers; }
  bool mapToUnitReference() const { return m_map_to_unit_reference; }
  /// Number of per-thread builder slots.
  std::size_t threadSlots() const { return m_builders.size(); }

private:
  bool m_map_to_unit_reference;
  std::vector<List> m_entries;
  mutable std::vector<Builders> m_builders;
  std::vector<std::unique_ptr<Provider>> m_providers;
};

} // namespace Zantic::domain_integral
