// Element caches over real domain queries: entries per cell in query order,
// rules that integrate the parts' volumes, the provider's own coefficients
// for one domain and compound ones for two, the thermal and flow twins,
// errors, and assembly through the cache from 1 and 8 threads.
#include "domain_integral/StructuralCache.h"
#include "FatalText.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "bases/BasisGrid.h"
#include "bases/CreateBasisValuesCoef.h"
#include "domain_integral/CellRule.h"
#include "domain_integral/FlowCache.h"
#include "domain_integral/ThermalCache.h"
#include "integrators/Stiffness.h"
#include "interface/Logging.h"
#include "moments/MomentFitter.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"
#include "utils/FatalError.h"
#include "utils/Interruption.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using namespace queryfixtures;
using Eigen::Vector3d;
using Zantic::domain_integral::StructuralCache;
using Matrix6 = Eigen::Matrix<double, 6, 6>;

std::shared_ptr<Zantic::IsotropicMaterialDescriptor> aluminium() {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->density = 2700.0;
  m->youngs_modulus = 7e10;
  m->poisson_ratio = 0.33;
  return m;
}

// A part whose box is not aligned with the grid, so that its boundary cells are cut.
struct OnePart : ::testing::Test {
  Vector3d lo{0.03, -0.11, 0.2}, hi{0.93, 0.52, 0.71};
  QueryInterface qi{elastic(0.1), {domain(box(lo, hi), "part")}, true, false};
  StructuralCache cache{false};
  void SetUp() override {
    cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  }
};

TEST_F(OnePart, EveryActiveCellHasOneEntryAndTheRulesIntegrateTheVolume) {
  ASSERT_EQ(cache.size(), qi.cellComplex().activeCellCount());
  ASSERT_EQ(cache.providers().size(), 1u);
  double volume = 0.0;
  Vector3d moment = Vector3d::Zero();
  for (std::size_t c = 0; c < cache.size(); ++c) {
    ASSERT_EQ(cache.entries(c).size(), 1u);
    const auto [coefs, rule] = cache.structuralCell(c, qi.momentFitter());
    const auto& entry = cache.entries(c)[0];
    // One domain: the provider's own objects come back.
    EXPECT_EQ(coefs.stiffness, entry.second.stiffness);
    EXPECT_EQ(coefs.density, entry.second.density);
    EXPECT_EQ(coefs.name->value(0), "part");
    for (const QuadraturePoint& p : rule) {
      volume += p.weight;
      moment += p.weight * p.position;
    }
    // An entry without fitted weights fills its box.
    if (entry.first.weights.empty())
      EXPECT_NEAR(rule.getVolume(), entry.first.bounds.measure(), 1e-15);
  }
  const double V = (hi - lo).prod();
  EXPECT_NEAR(volume, V, 1e-12 * V);
  EXPECT_LT((moment / volume - 0.5 * (lo + hi)).norm(), 1e-12);
}

// Uniform strain over the cut and uncut cells through the cache: the
// energies sum to 1/2 eps^T D eps times the part's volume, for both orders.
TEST_F(OnePart, UniformStrainEnergyOverCutCellsIsThePartVolume) {
  Eigen::Matrix<double, 6, 1> eps;
  eps << 1e-3, 2e-4, -5e-4, 3e-4, 1e-4, -2e-4;
  Eigen::Matrix3d H;
  H << eps[0], eps[5] / 2, eps[4] / 2, eps[5] / 2, eps[1], eps[3] / 2, eps[4] / 2, eps[3] / 2,
      eps[2];
  for (int order : {1, 2}) {
    const BasisGrid basis(qi.cellComplex(), order);
    double energy = 0.0;
    Matrix6 D;
    for (std::size_t c = 0; c < cache.size(); ++c) {
      const auto [coefs, rule] = cache.structuralCell(c, qi.momentFitter());
      const auto values = Zantic::createBasisValuesCoef(basis, c, rule);
      std::size_t const n = basis.cell(c).size();
      Eigen::MatrixXd const K = Zantic::integrators::elementMatrix(
          Zantic::integrators::StiffnessMPC{rule, *values, n, *coefs.stiffness}, n);
      Eigen::VectorXd u(3 * n);
      for (std::size_t k = 0; k < n; ++k)
        u.segment<3>(3 * Eigen::Index(k)) = H * basis.cell(c).bases()[k].m_position;
      energy += 0.5 * u.dot(K * u);
      D = coefs.stiffness->value(0);
    }
    const double expected = 0.5 * eps.dot(D * eps) * (hi - lo).prod();
    EXPECT_NEAR(energy, expected, 1e-9 * expected) << "order " << order;
  }
}

TEST_F(OnePart, Errors) {
  MomentFitter low;
  low.generateNormalizedQuadratures(0);
  // The entries use orders the small fitter does not hold.
  EXPECT_THROW(cache.structuralCell(0, low), std::out_of_range);
  EXPECT_THROW(cache.structuralCell(cache.size(), qi.momentFitter()), std::out_of_range);
  EXPECT_THROW(cache.entries(cache.size()), std::out_of_range);
}

TEST(StructuralCache, NoCellsStillMakesProviders) {
  QueryInterface qi(
      elastic(0.25),
      {domain(box({0, 0, 0}, {1, 1, 1}), "a"), domain(box({0, 0, 0}, {1, 1, 1}), "b")}, true,
      false);
  CellComplex empty;
  StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), empty, qi.domainQueries());
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.providers().size(), 2u);
  EXPECT_GE(cache.threadSlots(), 1u);
}

// A large and a small part of different materials: cells of the small one
// hold two entries, big first; the compound coefficient sends the points
// after the first domain's to the second domain's stiffness and name.
TEST(StructuralCache, TwoDomainsComposeInQueryOrder) {
  QueryInterface qi(elastic(0.25),
                    {domain(box({0, 0, 0}, {2, 1.5, 1}), "big"),
                     domain(box({0.6, 0.4, 0.3}, {1.1, 0.9, 0.7}), "small", aluminium())},
                    true, false);
  StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  const Matrix6 steelD =
      cache.providers()[0]->structuralCoefs({0, 0, 0}, QuadratureRule()).stiffness->value(0);
  const Matrix6 aluD =
      cache.providers()[1]->structuralCoefs({0, 0, 0}, QuadratureRule()).stiffness->value(0);
  ASSERT_GT((steelD - aluD).norm(), 1.0);

  std::size_t shared = 0;
  double smallVolume = 0.0;
  for (std::size_t c = 0; c < cache.size(); ++c) {
    const auto& list = cache.entries(c);
    if (list.size() < 2) continue;
    ++shared;
    const QuadratureRule first =
        Zantic::domain_integral::entryRule(list[0].first, qi.momentFitter());
    const QuadratureRule second =
        Zantic::domain_integral::entryRule(list[1].first, qi.momentFitter());
    const auto [coefs, rule] = cache.structuralCell(c, qi.momentFitter());
    ASSERT_EQ(rule.size(), first.size() + second.size());
    for (std::size_t q = 0; q < rule.size(); ++q) {
      const bool isSecond = q >= first.size();
      EXPECT_EQ(coefs.stiffness->value(q), isSecond ? aluD : steelD)
          << "cell " << c << " point " << q;
      EXPECT_EQ(coefs.name->value(q), isSecond ? "small" : "big");
      EXPECT_EQ(coefs.density->value(q), isSecond ? 2700.0 : 7850.0);
      EXPECT_EQ(rule.points()[q].position,
                isSecond ? second.points()[q - first.size()].position : first.points()[q].position);
    }
    smallVolume += second.getVolume();
    // The next call on this thread replaces the compound.
    const auto again = cache.structuralCell(c, qi.momentFitter());
    EXPECT_EQ(again.first.stiffness, coefs.stiffness);
  }
  EXPECT_GT(shared, 0u);
  EXPECT_NEAR(smallVolume, 0.5 * 0.5 * 0.4, 1e-12);
}

TEST(ThermalAndFlowCache, RecordsInFieldOrder) {
  auto thermal = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  thermal->conductivity = 45.0;
  thermal->density = 7000.0;
  QueryInterface qi(elastic(0.25),
                    {domain(box({0.05, 0.05, 0.05}, {0.8, 0.6, 0.7}), "hot", thermal)}, true,
                    false);
  Zantic::domain_integral::ThermalCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  double volume = 0.0;
  for (std::size_t c = 0; c < cache.size(); ++c) {
    const auto [coefs, rule] = cache.thermalCell(c, qi.momentFitter());
    EXPECT_EQ(coefs.conductivity->value(0), 45.0);
    EXPECT_EQ(coefs.name->value(0), "hot");
    volume += rule.getVolume();
  }
  EXPECT_NEAR(volume, 0.75 * 0.55 * 0.65, 1e-12);

  auto fluid = std::make_shared<Zantic::FluidMaterialDescriptor>();
  fluid->permeability = 1e-9;
  fluid->density = 1000.0;
  QueryInterface wet(elastic(0.25),
                     {domain(box({0.05, 0.05, 0.05}, {0.8, 0.6, 0.7}), "wet", fluid)}, true, false);
  Zantic::domain_integral::FlowCache flow(false);
  flow.initialize(unsigned(wet.quadratureOrder()), wet.cellComplex(), wet.domainQueries());
  ASSERT_GT(flow.size(), 0u);
  const auto [fc, rule] = flow.flowCell(0, wet.momentFitter());
  EXPECT_EQ(fc.permeability->value(0), 1e-9);
  EXPECT_EQ(fc.density->value(0), 1000.0);
  EXPECT_EQ(fc.name->value(0), "wet");
  EXPECT_GT(rule.size(), 0u);
  // Flow coefficients need a fluid.
  Zantic::domain_integral::FlowCache wrong(false);
  EXPECT_THROW(
      wrong.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries()),
      Zantic::FatalError);
}

// A query that claims geometry in every cell but has no moments for it: its
// domain entries fail a check inside the fill's parallel loop, which must
// come back to the caller as the check's error.
class MomentlessQuery : public Zantic::material_domain::Query {
public:
  using Query::Query;
  void setActiveCells() override {}
  void useActiveCells() override {}
  void finalizeCells() override {}
  interval::Interval<3> bounds() const override { return interval::Interval<3>(); }
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& t) const override {
    return m_cell_complex.grid().tripletToBounds(t);
  }
  std::optional<MomentVector> momentVector(const IndexTriplet&,
                                           const unsigned int&) const override {
    return std::nullopt;
  }
};

TEST(StructuralCache, FailuresInsideTheFillAreRethrown) {
  QueryInterface qi(elastic(0.25), {domain(box({0.05, 0.05, 0.05}, {0.8, 0.6, 0.7}), "p")}, true,
                    false);
  CellComplex& cells = qi.mutCellComplex();
  QueryInterface::DomainQueries queries;
  queries.push_back(std::make_unique<MomentlessQuery>(qi.assembly()[0], qi, cells));
  StructuralCache cache(false);
  const std::string what = fatalText(
      [&] { cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), queries); });
  EXPECT_NE(what.find("maybe_moment_vector.has_value()"), std::string::npos) << what;
}

// A query whose part fills every cell, stopped (as interruptionPoint stops
// a loop) when the fill reaches the cell of index triplet `stop`.
class StoppedQuery : public MomentlessQuery {
public:
  StoppedQuery(const Zantic::MaterialDomain& d, const QueryInterface& qi, CellComplex& cells,
               IndexTriplet stop)
      : MomentlessQuery(d, qi, cells), m_stop(stop) {}
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& t) const override {
    if (t == m_stop) throw Zantic::Interrupted();
    return MomentlessQuery::compactBounds(t);
  }
  std::optional<MomentVector> momentVector(const IndexTriplet&,
                                           const unsigned int&) const override {
    return MomentVector(); // the part fills the box
  }

private:
  IndexTriplet m_stop;
};

bool alwaysStop() { return true; }

// The fixture's fill stopped at its first cell, or a first fill stopped half
// way: the cache is left empty, and filling it again gives what a fresh fill
// gives, with one provider per query, not the stopped fill's as well.
TEST_F(OnePart, AStoppedFillLeavesTheCacheEmptyAndTheNextFillEqualsAFreshOne) {
  const unsigned order = unsigned(qi.quadratureOrder());
  StructuralCache fresh(false);
  fresh.initialize(order, qi.cellComplex(), qi.domainQueries());
  auto expectAsFresh = [&](const StructuralCache& again) {
    ASSERT_EQ(again.providers().size(), 1u);
    ASSERT_EQ(again.size(), fresh.size());
    for (std::size_t c = 0; c < fresh.size(); ++c) {
      ASSERT_EQ(again.entries(c).size(), fresh.entries(c).size()) << "cell " << c;
      const auto [a, ruleA] = again.structuralCell(c, qi.momentFitter());
      const auto [b, ruleB] = fresh.structuralCell(c, qi.momentFitter());
      ASSERT_EQ(ruleA.size(), ruleB.size()) << "cell " << c;
      for (std::size_t p = 0; p < ruleA.size(); ++p) {
        EXPECT_EQ(ruleA.point(p).weight, ruleB.point(p).weight);
        EXPECT_EQ(ruleA.point(p).position, ruleB.point(p).position);
      }
      EXPECT_EQ(a.stiffness->value(0), b.stiffness->value(0));
    }
  };

  // One thread, so that the thread that polls runs the fill. The host asks
  // to stop before the fill starts: the first poll stops it.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(25)); // past the poll interval
  {
    const Zantic::InterruptionScope scope(&alwaysStop);
    EXPECT_THROW(cache.initialize(order, qi.cellComplex(), qi.domainQueries()),
                 Zantic::Interrupted);
  }
  omp_set_num_threads(threads);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.providers().empty());
  cache.initialize(order, qi.cellComplex(), qi.domainQueries());
  expectAsFresh(cache);

  // A first fill stopped half way (on one thread again): the cells before the
  // stop were filled and must not stay behind.
  const std::size_t half = qi.cellComplex().activeCellCount() / 2;
  QueryInterface::DomainQueries stopped;
  stopped.push_back(std::make_unique<StoppedQuery>(qi.assembly()[0], qi, qi.mutCellComplex(),
                                                   qi.cellComplex().getIndexTriplet(half)));
  StructuralCache first(false);
  omp_set_num_threads(1);
  EXPECT_THROW(first.initialize(order, qi.cellComplex(), stopped), Zantic::Interrupted);
  omp_set_num_threads(threads);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_TRUE(first.providers().empty());
  first.initialize(order, qi.cellComplex(), qi.domainQueries());
  expectAsFresh(first);
}

// A query that reaches no cell leaves every list empty; asking for such a
// cell is an error of its own rather than an empty optional's.
class AbsentQuery : public MomentlessQuery {
public:
  using MomentlessQuery::MomentlessQuery;
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet&) const override {
    return std::nullopt;
  }
};

TEST(StructuralCache, CellWithoutEntriesIsFatal) {
  QueryInterface qi(elastic(0.25), {domain(box({0.05, 0.05, 0.05}, {0.8, 0.6, 0.7}), "p")}, true,
                    false);
  QueryInterface::DomainQueries queries;
  queries.push_back(std::make_unique<AbsentQuery>(qi.assembly()[0], qi, qi.mutCellComplex()));
  StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), queries);
  ASSERT_GT(cache.size(), 0u);
  EXPECT_TRUE(cache.entries(0).empty());
  const std::string what = fatalText([&] { cache.structuralCell(0, qi.momentFitter()); });
  EXPECT_NE(what.find("ABORT: Active cell 0 has no material domain to integrate"),
            std::string::npos)
      << what;
}

// The unit cube mapped with mapToUnitReference: every rule lands in [0, 1]^3.
TEST(StructuralCache, MapToUnitReference) {
  QueryInterface qi(elastic(0.25), {domain(box({0.05, 0.05, 0.05}, {0.8, 0.6, 0.7}), "p")}, true,
                    false);
  StructuralCache cache(true);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  for (std::size_t c = 0; c < cache.size(); ++c) {
    const auto [coefs, rule] = cache.structuralCell(c, qi.momentFitter());
    for (const QuadraturePoint& p : rule)
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(p.position[a], 0.0);
        EXPECT_LE(p.position[a], 1.0);
      }
  }
}

// Global elasticity through the cache from 1 and 8 threads: every entry
// agrees to rounding of its own contributions.
TEST(StructuralCache, AssemblyAtOneAndEightThreadsAgrees) {
  omp_set_num_threads(8); // the cache's builder slots follow the default team
  QueryInterface qi(elastic(0.1), {domain(box({0.03, -0.11, 0.2}, {0.93, 0.52, 0.71}), "part")},
                    true, false);
  StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  ASSERT_GE(cache.threadSlots(), 8u);
  for (int order : {1, 2}) {
    const BasisGrid basis(qi.cellComplex(), order);
    auto assemble = [&](int threads, bool absolute) {
      BasisGrid::SparseMatrix K = basis.initializeMatrix(3);
      Zantic::OmpExceptionCatcher catcher;
      long const cells = long(basis.cellCount());
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
      for (long c = 0; c < cells; ++c)
        catcher.run([&] {
          auto const [coefs, rule] = cache.structuralCell(std::size_t(c), qi.momentFitter());
          auto const values = Zantic::createBasisValuesCoef(basis, std::size_t(c), rule);
          std::size_t const n = basis.cell(std::size_t(c)).size();
          Eigen::MatrixXd Ke = Zantic::integrators::elementMatrix(
              Zantic::integrators::StiffnessMPC{rule, *values, n, *coefs.stiffness}, n);
          if (absolute) Ke = Ke.cwiseAbs();
          basis.cell(std::size_t(c)).assembleGlobalMatrix(K, Ke);
        });
      catcher.rethrow();
      return K;
    };
    BasisGrid::SparseMatrix const one = assemble(1, false), eight = assemble(8, false),
                                  scale = assemble(1, true);
    double worst = 0.0;
    for (Eigen::Index e = 0; e < one.nonZeros(); ++e)
      if (scale.valuePtr()[e] > 0.0)
        worst = std::max(worst,
                         std::abs(one.valuePtr()[e] - eight.valuePtr()[e]) / scale.valuePtr()[e]);
    EXPECT_LT(worst, 1e-13) << "order " << order;
  }
}

} // namespace
