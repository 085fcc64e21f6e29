// Zantic::material_domain::Query: the per-cell questions one material domain
// answers on the background grid (does it reach a cell, the tight box of its
// part there, the moments of that part, its material tensors at rule points)
// and, built on them, the moment-fitted cell rules that the element caches
// and the volume-rule cache integrate with.
//
// One query per material domain, made by fromInstance and owned by the
// query interface:
//
//   auto query = Zantic::material_domain::Query::fromInstance(domain, qi, complex);
//   query->setActiveCells();   // activate the cells the domain occupies
//   query->finalizeCells();    // per-cell geometry
//   QuadratureRule rule;
//   if (auto entry = query->domainEntry(order, cell, rule)) { /* integrate */ }
//
// Moment fitting (Mueller, Kummer and Oberlack, "Highly accurate surface and
// volume integration on implicit domains by means of moment-fitting", 2013):
// within the tight box of the domain's part of a cell the points are the
// fixed Gauss points of the order; only the weights are fitted so that the
// rule integrates every monomial of the order exactly over the part.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "domain_integral/DomainEntry.h"
#include "geometry/GeometryTypes.h"
#include "geometry/Grid.h"
#include "geometry/Interval.h"
#include "geometry/QuadratureRule.h"
#include "moments/MomentVector.h"
#include "queries/GaussianRuleQuery.h"

class CellComplex;
class Material;
class QueryInterface;

namespace Zantic {
class MaterialDomain;
}

namespace Zantic::material_domain {

class Query {
public:
  /// Keeps the three references (all outlive the query) and makes the
  /// domain's material from its descriptor.
  Query(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
        CellComplex& cell_complex);
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  virtual ~Query();

  /// The query class of the domain model's geometry type. Kinds without a
  /// query in this build are a fatal error naming the kind.
  static std::unique_ptr<Query> fromInstance(const Zantic::MaterialDomain& domain,
                                             const QueryInterface& query_interface,
                                             CellComplex& cell_complex);

  /// Activates the cells the domain occupies in the cell complex.
  virtual void setActiveCells() = 0;
  /// Activation used while a cell size is sought; by default setActiveCells.
  virtual void setActiveCellsEstimate();
  /// Adopts the active cells that someone else fixed in the complex.
  virtual void useActiveCells() = 0;
  /// Prepares the per-cell data of the active cells.
  virtual void finalizeCells() = 0;
  virtual interval::Interval<3> bounds() const = 0;
  /// Estimated number of active cells at the complex's current cell size:
  /// by default the model's volume over h^3, rounded.
  virtual std::size_t resolutionEstimate() const;
  /// Tight box of the domain's part of the cell; empty when the domain does
  /// not reach it.
  virtual std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& triplet) const = 0;
  /// Moments of the domain's part of the cell in the reference coordinates
  /// of the compact box; an empty vector means the part fills that box.
  virtual std::optional<MomentVector> momentVector(const IndexTriplet& triplet,
                                                   const unsigned int& order) const = 0;
  /// Whether momentVector is exact (the mesh's, by the divergence theorem; a
  /// level set's, for its piecewise-linear interpolation) rather than an
  /// estimate (sampled geometry): only exact moments are fitted in the
  /// smallest slivers.
  virtual bool exactMoments() const { return false; }
  /// A copy of `rule` (cell reference coordinates) whose points carry the
  /// domain's tensor field, in the reference coordinates of the compact box.
  /// The base has none: fatal "Not implemented".
  virtual QuadratureRule tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const;

  /// The domain's rule in active cell `cell_index`: `rule` receives it in the
  /// cell's reference coordinates. No entry, and `rule` untouched, when the
  /// domain does not reach the cell or its box there is flat. Thread-safe.
  std::optional<Zantic::domain_integral::DomainEntry>
  domainEntry(std::size_t order, std::size_t cell_index, QuadratureRule& rule) const;
  /// The same rule as a cacheable record with one material per point.
  std::optional<GaussianRuleQuery> cellQuadrature(const std::size_t& order,
                                                  const IndexTriplet& triplet) const;
  /// Appends one material per point of `rule` (cell reference coordinates).
  /// Throws std::bad_optional_access for a cell the domain does not reach.
  void materialPoints(const IndexTriplet& triplet, const QuadratureRule& rule,
                      std::vector<std::shared_ptr<Material>>& materials) const;

  /// Builds what surfaceOffset and contains search (a mesh's hierarchy);
  /// called once, before any thread asks them. By default nothing.
  virtual void prepareSurfaceQueries();
  /// p less the nearest point of the surface of the domain's part (its
  /// length the distance): exact below `limit`, of a length not below
  /// `limit` beyond it. Empty for kinds that cannot tell (lines, shells).
  /// Thread-safe after prepareSurfaceQueries.
  virtual std::optional<vec3> surfaceOffset(const vec3& p, double limit) const;
  /// How far off the true surface this kind may place it (a level set: one
  /// of its voxels); 0 for exact surfaces.
  virtual double surfaceUncertainty() const { return 0.0; }
  /// Whether p lies inside the part; empty for kinds that cannot tell.
  /// Thread-safe after prepareSurfaceQueries.
  virtual std::optional<bool> contains(const vec3& p) const;

  /// Points just inside the part, about `spacing` apart over its surface
  /// (voxels: their centres), at most about `budget`; another domain that
  /// contains one overlaps this one. Empty for kinds that cannot tell.
  virtual std::vector<vec3> interiorSamples(double spacing, std::size_t budget) const;

  const Zantic::MaterialDomain& domain() const { return m_domain; }
  const std::shared_ptr<Material>& material() const { return m_material; }
  const QueryInterface& queryInterface() const { return m_query_interface; }
  const CellComplex& cellComplex() const { return m_cell_complex; }

  /// Points whose fitted weight was zero or negative, so that a fitted
  /// tensor could not be divided by it; they kept their unfitted tensor.
  std::size_t nonPositiveWeightPoints() const { return m_non_positive_weights.load(); }

protected:
  const Zantic::MaterialDomain& m_domain;
  std::shared_ptr<Material> m_material;
  const QueryInterface& m_query_interface;
  CellComplex& m_cell_complex;

private:
  /// The steps shared by domainEntry and cellQuadrature, for a cell whose
  /// compact box the caller found and found not flat: `rule` receives the
  /// rule in the cell's reference coordinates, `weights` those to report.
  void fit(std::size_t order, const IndexTriplet& triplet, const interval::Interval<3>& box,
           QuadratureRule& rule, unsigned& order_used, std::vector<double>& weights,
           double& volume) const;

  mutable std::atomic<std::size_t> m_non_positive_weights{0};
};

} // namespace Zantic::material_domain
