// Tests of the domain-query base: domain entries of full, cut, sliver and
// flat cells, the cacheable cell quadrature with its per-point materials,
// and the rebuild of a cell's rule from its compact records.
#include "queries/material_domain/Query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/TestMeshes.h"
#include "materials/Material.h"
#include "materials/StructuralMaterial.h"
#include "queries/CellComplex.h"
#include "queries/InstanceId.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"

namespace {

using namespace queryfixtures;
using Zantic::IntegratorType;

// The sum is in whatever coordinates the rule uses. Rules from domainEntry live in the cell's
// reference cube [-1, 1]^3 of volume 8, so callers turn the sum into a world volume by multiplying
// it by cell measure / 8.
double weightSum(const QuadratureRule& rule) {
  double s = 0.0;
  for (const QuadraturePoint& q : rule) s += q.weight;
  return s;
}

// A 4 x 3 x 2 box on cells of 0.25 sets the grid; a second domain sits in
// it without changing it.
struct TwoDomains {
  static constexpr double h = 0.25;
  Eigen::Vector3d origin;
  // The origin is read from a throwaway interface holding only the big box, so it follows the grid
  // actually laid. Positions from at() then hold for a later interface as long as its cell size is
  // h and its extra domain stays within the big box.
  TwoDomains() {
    QueryInterface probe(elastic(h), {domain(box({0, 0, 0}, {4, 3, 2}), "big")}, true, false);
    origin = probe.globalMin();
  }
  // Coordinates count in cells from the grid origin: the whole part picks the cell, the fraction
  // the place in it. For example at(5.3, 5.4, 3.35) lies 0.3, 0.4 and 0.35 of the way through cell
  // (5, 5, 3).
  Eigen::Vector3d at(double i, double j, double k) const {
    return origin + h * Eigen::Vector3d(i, j, k);
  }
};

TEST(MaterialDomainQueryTest, FullCellTakesTheGaussRuleOfTheBasisOrder) {
  for (int basis_order : {1, 2}) {
    auto d = elastic(0.25);
    d->metadata.basis_order = basis_order;
    QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "cube")}, true, false);
    const auto& query = *qi.domainQueries()[0];
    std::size_t full = 0;
    for (std::size_t c = 0; c < qi.cellCount(); ++c) {
      QuadratureRule rule;
      const auto entry = query.domainEntry(3, c, rule);
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->cellBounds.min(), qi.cellBounds(c).min());
      // Empty weights mark an entry that stands for the plain Gauss rule on its bounds. A fitted
      // entry instead stores one weight per point at the requested order 3, hence (3 + 1)^3 = 64.
      if (!entry->weights.empty()) {
        EXPECT_EQ(entry->order, 3u);
        EXPECT_EQ(entry->weights.size(), 64u);
        continue;
      }
      ++full;
      EXPECT_EQ(entry->order, static_cast<unsigned>(basis_order));
      EXPECT_EQ(rule.size(), basis_order == 1 ? 8u : 27u);
      // The entry's bounds can be smaller than the cell, so the reference volume 8 is scaled by
      // the share they cover: bounds over half a cell must give weights summing to 4.
      const double fraction = entry->bounds.measure() / qi.cellBounds(c).measure();
      EXPECT_NEAR(weightSum(rule), 8.0 * fraction, 1e-13);
      for (const QuadraturePoint& q : rule) EXPECT_LE(q.position.cwiseAbs().maxCoeff(), 1.0);
    }
    // Without this count the test would pass even if no cell took the Gauss branch.
    EXPECT_GT(full, 0u) << basis_order;
  }
}

TEST(MaterialDomainQueryTest, SliverRulesUnderTheUniformBackground) {
  // A sliver is fitted like any cut cell down to the moments' rounding
  // (1e-12 of the cell); only below that does it keep a share of a full rule.
  struct Case {
    double fraction; // of a cell
    IntegratorType integrator;
    int basis_order;
    unsigned order; // order of the entry
    double weight;  // every weight, 0 when fitted
  };
  const Case cases[] = {
      {0.5e-4, IntegratorType::MPCLinearElasticity, 1, 2, 0.0},    // fitted at its order 2
      {0.5e-4, IntegratorType::ZanticLinearElasticity, 1, 3, 0.0}, // fitted
      {0.5e-4, IntegratorType::MPCLinearElasticity, 2, 4, 0.0},    // fitted at order 4
      {0.5e-13, IntegratorType::MPCLinearElasticity, 1, 1, 1e-12}, // the share wins over 0.5e-13
      {0.5e-13, IntegratorType::MPCLinearElasticity, 2, 2, 0.0},   // 27 weights, checked below
  };
  for (const Case& c : cases) {
    TwoDomains grid;
    // The cube root makes the cube's volume the wanted fraction of h^3. For 0.5e-4 the edge is
    // about 0.037 of a cell, so a cube starting at 5.3 ends near 5.337 and crosses no cell face.
    const double edge = std::cbrt(c.fraction) * TwoDomains::h;
    Eigen::Vector3d const lo = grid.at(5.3, 5.4, 3.35); // well inside one cell
    const PolyMesh sliver = box(lo, lo + Eigen::Vector3d::Constant(edge));
    auto d = elastic(TwoDomains::h, std::nullopt, c.integrator);
    d->metadata.basis_order = c.basis_order;
    QueryInterface qi(std::move(d),
                      {domain(box({0, 0, 0}, {4, 3, 2}), "big"), domain(sliver, "sliver")}, true,
                      false);
    const auto& query = *qi.domainQueries()[1];
    std::size_t entries = 0;
    for (std::size_t cell = 0; cell < qi.cellCount(); ++cell) {
      QuadratureRule rule;
      const auto entry =
          query.domainEntry(static_cast<std::size_t>(qi.quadratureOrder()), cell, rule);
      if (!entry) continue;
      ++entries;
      EXPECT_EQ(entry->order, c.order) << c.fraction;
      // The entry's order tells the two outcomes apart: a fitted sliver has the interface's
      // quadrature order, while one below the rounding limit falls back to the lower basis order.
      if (c.order < unsigned(qi.quadratureOrder())) {
        // The full rule of the basis order at a share of 1e-12.
        ASSERT_EQ(entry->weights.size(), std::size_t(std::pow(c.basis_order + 1, 3)));
        double sum = 0.0;
        for (double w : entry->weights) {
          sum += w;
          // At basis order 1 the eight Gauss weights on [-1, 1]^3 are all 1, so each becomes
          // 1e-12. The 27 weights of order 2 differ among themselves, so that case leaves weight
          // at 0 and checks only the sum.
          if (c.weight > 0.0) EXPECT_NEAR(w, c.weight, 1e-24);
        }
        EXPECT_NEAR(sum, 8e-12, 1e-24);
      } else {
        const double volume = weightSum(rule) * qi.cellBounds(cell).measure() / 8.0;
        // The tolerance is relative to the sliver's own volume; one relative to the cell would
        // hide a large error in so small a piece.
        EXPECT_NEAR(volume, std::pow(edge, 3), 1e-12 * std::pow(edge, 3));
      }
    }
    EXPECT_EQ(entries, 1u) << c.fraction;
  }
}

TEST(MaterialDomainQueryTest, NoEntryLeavesTheCallersRuleAlone) {
  TwoDomains grid;
  QueryInterface qi(elastic(TwoDomains::h),
                    {domain(box({0, 0, 0}, {4, 3, 2}), "big"),
                     domain(box(grid.at(2.2, 2.2, 2.2), grid.at(2.8, 2.8, 2.8)), "s")},
                    true, false);
  const auto& small = *qi.domainQueries()[1];
  QuadratureRule rule(std::vector<Eigen::Vector3d>{Eigen::Vector3d(0.1, 0.2, 0.3)},
                      std::vector<double>{0.7});
  std::size_t none = 0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    // Each cell starts from a fresh copy, so a rule written for the one cell with an entry cannot
    // leak into the checks of the others.
    QuadratureRule r = rule;
    if (small.domainEntry(3, c, r)) continue;
    ++none;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.point(0).weight, 0.7);
  }
  // The small cube spans 2.2 to 2.8 on each axis, inside cell (2, 2, 2), so exactly one cell has
  // an entry.
  EXPECT_EQ(none, qi.cellCount() - 1);
}

TEST(MaterialDomainQueryTest, CellQuadratureSharesAConstantMaterialAndMatchesTheEntry) {
  const PolyMesh sphere = testmeshes::icosphere(2, 1.0);
  QueryInterface qi(elastic(0.4), {domain(sphere, "ball")}, true, false);
  const auto& query = *qi.domainQueries()[0];
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    QuadratureRule rule;
    const auto entry = query.domainEntry(3, c, rule);
    const auto record = query.cellQuadrature(3, qi.cellTriplet(c));
    ASSERT_EQ(entry.has_value(), record.has_value());
    if (!entry) continue;
    EXPECT_EQ(record->m_order, entry->order);
    EXPECT_EQ(record->m_weights, entry->weights);
    EXPECT_EQ(record->bounds().min(), entry->bounds.min());
    EXPECT_EQ(record->m_instance_id, "ball");
    // The record's volume is in world units although its weights stay in reference coordinates,
    // hence the factor of cell measure / 8.
    EXPECT_NEAR(record->m_volume, weightSum(rule) * qi.cellBounds(c).measure() / 8.0, 1e-14);
    ASSERT_EQ(record->m_materials.size(), rule.size());
    // Comparing raw pointers proves that every point shares the domain's own material object,
    // which equal values alone would not.
    for (const auto& m : record->m_materials) EXPECT_EQ(m.get(), query.material().get());
  }
}

TEST(MaterialDomainQueryTest, RulesRebuildFromTheirRecords) {
  QueryInterface qi(elastic(0.3),
                    {domain(box({0, 0, 0}, {1, 1, 1}), "cube"),
                     domain(box({0.4, 0.4, 0.4}, {1.2, 1.2, 1.2}), "two")},
                    true, false);
  const auto material = qi.domainQueries()[0]->material();
  const interval::Interval<3> box_a(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.5, 0.25, 0.2));
  // An empty-weight record rebuilds to the Gauss rule of its order on its box.
  const GaussianRuleQuery full(box_a.measure(), 2, {},
                               std::vector<std::shared_ptr<Material>>(27, material), box_a, "a");
  // The count is taken once the first record holds its 27 pointers, so the copy alone accounts for
  // the next 27.
  const long before = material.use_count();
  const GaussianRuleQuery copy = full;
  EXPECT_EQ(material.use_count(), before + 27); // shared, not cloned
  EXPECT_EQ(copy.m_instance_id, "a");
  const auto rq = qi.getRuleQueryFromGaussianRuleQueries({full, copy}, 0);
  ASSERT_EQ(rq->size(), 54u);
  // The real rule is in world coordinates, so its weights add up to volumes directly: the box
  // measures 0.5 * 0.25 * 0.2 = 0.025 and the two records give 0.05.
  EXPECT_NEAR(weightSum(rq->realRule()), 2.0 * box_a.measure(), 1e-15);
  EXPECT_EQ(rq->property<Material>().size(), 54u);
  ASSERT_EQ(rq->property<InstanceId>().size(), 54u);
  EXPECT_EQ(static_cast<const InstanceId&>(*rq->property<InstanceId>()[30]).id(), "a");
  for (const QuadraturePoint& q : rq->realRule()) EXPECT_TRUE(box_a.contains(q.position));
  // An order the moment fitter never prepared.
  const GaussianRuleQuery high(1.0, 9, {}, {}, box_a, "x");
  EXPECT_THROW(qi.getRuleQueryFromGaussianRuleQueries({high}, 0), std::out_of_range);
}

TEST(MaterialDomainQueryTest, TwoDomainsInOneCellKeepTheirOrder) {
  QueryInterface qi(elastic(0.3),
                    {domain(box({0, 0, 0}, {1, 1, 1}), "first"),
                     domain(box({0.4, 0.4, 0.4}, {1.2, 1.2, 1.2}), "second")},
                    true, false);
  bool seen = false;
  // The boxes overlap between 0.4 and 1.0, and the first cell with a record from each is enough;
  // seen makes the test fail if there is none.
  for (std::size_t c = 0; c < qi.cellCount() && !seen; ++c) {
    const auto records = qi.generateVolumeRule(c);
    if (records.size() != 2) continue;
    seen = true;
    EXPECT_EQ(records[0].m_instance_id, "first");
    EXPECT_EQ(records[1].m_instance_id, "second");
    const auto rq = qi.getRuleQueryFromGaussianRuleQueries(records, c);
    const auto& ids = rq->property<InstanceId>();
    // A record holds one material per point, so n0 is also the index of the second domain's first
    // point in the joined rule.
    std::size_t const n0 = records[0].m_materials.size();
    ASSERT_EQ(ids.size(), rq->size());
    EXPECT_EQ(static_cast<const InstanceId&>(*ids.front()).id(), "first");
    EXPECT_EQ(static_cast<const InstanceId&>(*ids[n0]).id(), "second");
    const auto grid = rq->toVTK();
    EXPECT_EQ(grid->GetNumberOfPoints(), static_cast<vtkIdType>(rq->size()));
    EXPECT_NE(grid->GetPointData()->GetArray("quadrature_weight"), nullptr);
  }
  EXPECT_TRUE(seen);
}

TEST(MaterialDomainQueryTest, InstanceIdIsItsHash) {
  const InstanceId id("a");
  ASSERT_EQ(id.toVector().size(), 1u);
  // A 64-bit hash can need more than the 53 bits a double keeps, so the expected value goes
  // through the same cast and both sides round alike.
  EXPECT_EQ(id.toVector()[0], static_cast<double>(std::hash<std::string>{}("a")));
}

} // namespace
