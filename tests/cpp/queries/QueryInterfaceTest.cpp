// Tests of QueryInterface: part volumes and first moments integrated through
// the domain entries and the volume rules (boxes at random offsets, boxes on
// grid planes, sphere meshes at several cell sizes), caching on and off, the
// set-up log lines, the refusals of unusable grids and metadata, the
// configuration answers and the solution structure.
#include "queries/QueryInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <omp.h>

#include "FatalText.h"
#include "geometry/TestMeshes.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "materials/Material.h"
#include "queries/InstanceId.h"
#include "queries/QueryFixtures.h"
#include "queries/material_domain/Mesh.h"
#include "queries/material_domain/Query.h"
#include "queries/material_domain/Voxel.h"

namespace {

using testing::HasSubstr;
using namespace queryfixtures;

// Redirects stderr while f runs and returns what was written, which is how the tests read the log.
// GoogleTest allows one stderr capture at a time, so calls must not be nested, and f has to return
// normally for the capture to end.
std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Volume and first moments of one domain, summed over its domain entries.
Eigen::Vector4d entryMoments(const QueryInterface& qi, std::size_t domain) {
  // The result holds the volume in slot 0 and the integrals of x, y and z in slots 1 to 3.
  // Dividing the latter by the former gives the centroid, which the tests compare with the exact
  // one.
  Eigen::Vector4d m = Eigen::Vector4d::Zero();
  const auto& query = *qi.domainQueries().at(domain);
  QuadratureRule rule;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    // A null entry means that the domain adds nothing in this cell. That is usual with two
    // domains, where the small box reaches few of the cells the large one activates.
    if (!query.domainEntry(static_cast<std::size_t>(qi.quadratureOrder()), c, rule)) continue;
    const interval::Interval<3> cell = qi.cellBounds(c);
    // Domain entries come in the reference bounds of the moment fit. The copy is mapped onto the
    // cell, which also scales the weights, so that their sum is a real volume.
    QuadratureRule real(rule);
    real.map(MomentFitter::moment_reference_bounds, cell);
    for (const QuadraturePoint& q : real) {
      m[0] += q.weight;
      m.tail<3>() += q.weight * q.position;
    }
  }
  return m;
}

// The same through the volume rules of all cells (every domain).
Eigen::Vector4d volumeRuleMoments(const QueryInterface& qi) {
  // These rules already offer real coordinates through realRule, so no mapping is needed. With a
  // single domain the result must agree with entryMoments.
  Eigen::Vector4d m = Eigen::Vector4d::Zero();
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const std::shared_ptr<RuleQuery> rule = qi.volumeRule(c);
    for (const QuadraturePoint& q : rule->realRule()) {
      m[0] += q.weight;
      m.tail<3>() += q.weight * q.position;
    }
  }
  return m;
}

// The second argument is the exact value and must not be zero.
double relative(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST(QueryInterfaceVolumeTest, BoxesAtRandomOffsetsAreExact) {
  // The fixed seed gives the same boxes in each run, so a failing trial can be repeated by its
  // number.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> offset(-3.0, 3.0);
  std::uniform_real_distribution<double> size(0.3, 1.7);
  for (int trial = 0; trial < 6; ++trial) {
    Eigen::Vector3d const lo(offset(rng), offset(rng), offset(rng));
    Eigen::Vector3d const hi = lo + Eigen::Vector3d(size(rng), size(rng), size(rng));
    // The cell size runs from 0.13 to 0.38 while box sides start at 0.3, so a box may be many
    // cells wide or thinner than one cell.
    const double h = 0.13 + 0.05 * trial;
    QueryInterface qi(elastic(h), {domain(box(lo, hi), "box")}, true, false);
    const double volume = (hi - lo).prod();
    Eigen::Vector3d const centroid = 0.5 * (lo + hi);
    Eigen::Vector4d const m = entryMoments(qi, 0);
    EXPECT_LT(relative(m[0], volume), 1e-12) << "trial " << trial;
    // The tolerance grows with the centroid's distance from the origin, as rounding in the
    // weighted positions does.
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(m[1 + d] / volume, centroid[d], 1e-12 * (1.0 + std::fabs(centroid[d])))
          << "trial " << trial;
    EXPECT_LT(relative(volumeRuleMoments(qi)[0], volume), 1e-12) << "trial " << trial;
  }
}

TEST(QueryInterfaceVolumeTest, BoxesWithFacesOnCellFacesAreExact) {
  // A large box lays the grid; boxes whose corners are grid nodes, or lie on
  // grid planes in some axes only, sit inside it without changing the grid.
  Eigen::Vector3d const big_lo(0.0, 0.0, 0.0), big_hi(4.0, 3.0, 2.0);
  const double h = 0.25;
  // The grid origin is padded away from the part, so it is read from a probe with the large box
  // alone. Box corners can then be given in whole cells from that origin.
  QueryInterface probe(elastic(h), {domain(box(big_lo, big_hi), "big")}, true, false);
  Eigen::Vector3d const o = probe.globalMin();
  struct Case {
    const char* name;
    Eigen::Vector3d lo_cells, hi_cells; // in cells from the grid origin
  };
  // Whole numbers put a face on a grid plane and fractions put it inside a cell. OneCellExactly
  // spans one cell of 0.25, a volume of 0.015625.
  const Case cases[] = {
      {"AllFacesOnGridPlanes", {3, 3, 2}, {8, 7, 5}},
      {"LowerFacesOnGridPlanes", {3, 3, 2}, {8.37, 6.61, 5.52}},
      {"UpperFacesOnGridPlanes", {3.41, 2.77, 2.13}, {8, 7, 5}},
      {"OneCellExactly", {5, 5, 3}, {6, 6, 4}},
  };
  for (const Case& c : cases) {
    Eigen::Vector3d const lo = o + h * c.lo_cells, hi = o + h * c.hi_cells;
    QueryInterface qi(elastic(h),
                      {domain(box(big_lo, big_hi), "big"), domain(box(lo, hi), "small")}, true,
                      false);
    // Compared exactly: if the small box moved the origin, its faces would no longer lie on grid
    // planes and the case would test nothing special.
    ASSERT_EQ(qi.globalMin(), o);
    const double volume = (hi - lo).prod();
    // Domain 1 is the small box. The volume rules would mix in the large box that surrounds it, so
    // only the domain entries are used here.
    Eigen::Vector4d const m = entryMoments(qi, 1);
    EXPECT_LT(relative(m[0], volume), 1e-12) << c.name << ": " << m[0] << " vs " << volume;
    Eigen::Vector3d const centroid = 0.5 * (lo + hi);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(m[1 + d] / volume, centroid[d], 1e-12 * 10.0) << c.name;
  }
}

TEST(QueryInterfaceVolumeTest, PartsTouchingCellFacesEdgesAndCornersAreExact) {
  // Faces in a cell's lower planes, boxes touching cells only along an edge
  // or at a corner, and a 20 x 10 x 5-cell plate whose faces all lie on
  // grid planes; with both kinds of rule box.
  Eigen::Vector3d const big_lo(0.0, 0.0, 0.0), big_hi(4.0, 2.0, 1.25);
  const double h = 0.125;
  QueryInterface probe(elastic(h), {domain(box(big_lo, big_hi), "big")}, true, false);
  Eigen::Vector3d const o = probe.globalMin();
  struct Case {
    const char* name;
    Eigen::Vector3d lo_cells, hi_cells;
  };
  // HalfCellOnLowerPlanes starts on the cell's lower planes and HalfCellOnUpperPlanes ends on its
  // upper ones. The plate measures 2.5 x 1.25 x 0.625, a volume of 1.953125.
  const Case cases[] = {
      {"HalfCellOnLowerPlanes", {5, 5, 3}, {5.5, 5.5, 3.5}},
      {"HalfCellOnUpperPlanes", {5.5, 5.5, 3.5}, {6, 6, 4}},
      {"TwoCellsMeetingAtAnEdge", {4, 4, 2}, {6, 6, 3.3}},
      {"CornerOnANode", {7, 3, 2}, {8, 4, 3}},
      {"Plate", {3, 3, 2}, {23, 13, 7}},
  };
  // The flag is the interface's third argument: true fits rules in compact boxes, false in the
  // full cell boxes. The integral must not depend on that choice.
  for (bool compact : {true, false})
    for (const Case& c : cases) {
      Eigen::Vector3d const lo = o + h * c.lo_cells, hi = o + h * c.hi_cells;
      QueryInterface qi(elastic(h),
                        {domain(box(big_lo, big_hi), "big"), domain(box(lo, hi), "small")}, compact,
                        false);
      ASSERT_EQ(qi.globalMin(), o);
      const double volume = (hi - lo).prod();
      Eigen::Vector4d const m = entryMoments(qi, 1);
      EXPECT_LT(relative(m[0], volume), 1e-12) << c.name << (compact ? " compact" : " cell boxes");
      Eigen::Vector3d const centroid = 0.5 * (lo + hi);
      for (int d = 0; d < 3; ++d)
        EXPECT_NEAR(m[1 + d] / volume, centroid[d], 1e-11)
            << c.name << (compact ? " compact" : " cell boxes");
    }
}

TEST(QueryInterfaceVolumeTest, SphereMatchesItsMeshAtSeveralCellSizes) {
  const PolyMesh sphere = testmeshes::icosphere(3, 1.3, Eigen::Vector3d(0.2, -0.1, 0.4));
  // The reference is the faceted mesh, not the ball of radius 1.3. The facets cut inside the ball,
  // and that difference is far larger than the tolerance.
  Eigen::Vector4d const exact = meshMoments(sphere);
  // Checks the reference itself against the mesh's own volume before anything is measured with it.
  ASSERT_NEAR(exact[0], sphere.getVolume(), 1e-12 * exact[0]);
  for (double h : {0.61, 0.29, 0.137}) {
    QueryInterface qi(elastic(h), {domain(sphere, "sphere")}, true, false);
    Eigen::Vector4d const m = entryMoments(qi, 0);
    EXPECT_LT(relative(m[0], exact[0]), 1e-10) << "h " << h;
    // First moments can be close to zero, so their error is bounded by a fraction of the volume
    // and not by a relative difference.
    for (int d = 1; d < 4; ++d)
      EXPECT_NEAR(m[d], exact[d], 1e-10 * exact[0]) << "h " << h << " axis " << d;
  }
}

// Moment fitting and the rule cache give the same bits at any thread count
// and on a second set-up in the same process: every weight and position of
// every cell's rule compared with ==.
TEST(QueryInterfaceVolumeTest, FittedRulesAreBitIdenticalAtAnyThreadCount) {
  const PolyMesh sphere = testmeshes::icosphere(3, 1.0, Eigen::Vector3d(0.03, -0.02, 0.01));
  // Builds a new interface under the given thread count and flattens each cell's rule to four
  // numbers per point: weight, x, y, z. The count is set before construction so that set-up runs
  // under it too.
  auto rules = [&](int threads) {
    omp_set_num_threads(threads);
    auto d = elastic(0.21, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
    QueryInterface qi(std::move(d), {domain(sphere, "sphere")}, true, true);
    std::vector<std::vector<double>> cells(qi.cellCount());
    for (std::size_t c = 0; c < qi.cellCount(); ++c) {
      const std::shared_ptr<RuleQuery> rule = qi.volumeRule(c);
      for (const QuadraturePoint& q : rule->realRule()) {
        cells[c].push_back(q.weight);
        cells[c].insert(cells[c].end(), q.position.data(), q.position.data() + 3);
      }
    }
    return cells;
  };
  // The thread count is a setting of the process, so it is kept here and restored at the end for
  // the tests that follow.
  const int before = omp_get_max_threads();
  const auto one = rules(1);
  // Makes sure there are enough cells for the work to be spread over several threads.
  ASSERT_GT(one.size(), 200u);
  // The second 8 repeats a set-up with an unchanged thread count, which would show results that
  // depend on scheduling alone.
  for (int threads : {3, 8, 8}) {
    const auto other = rules(threads);
    ASSERT_EQ(other.size(), one.size());
    // Differing cells are counted, so one message reports the total and the lowest index. The
    // start value one.size() stands for none. Comparing the vectors also catches a rule with
    // another number of points.
    std::size_t differing = 0, first = one.size();
    for (std::size_t c = 0; c < one.size(); ++c)
      if (!(other[c] == one[c])) {
        ++differing;
        first = std::min(first, c);
      }
    EXPECT_EQ(differing, 0u) << threads << " threads, first cell " << first;
  }
  omp_set_num_threads(before);
}

TEST(QueryInterfaceVolumeTest, CellBoxesAsRuleBoxesGiveTheSameVolume) {
  const PolyMesh sphere = testmeshes::icosphere(2, 1.0);
  // The third argument is false here, where the other sphere tests pass true.
  QueryInterface qi(elastic(0.3), {domain(sphere, "sphere")}, false, false);
  EXPECT_LT(relative(entryMoments(qi, 0)[0], sphere.getVolume()), 1e-10);
}

TEST(QueryInterfaceVolumeTest, CachingOnAndOffGiveTheSameRules) {
  const PolyMesh sphere = testmeshes::icosphere(2, 1.0);
  // The two interfaces differ in use_caching alone, so a difference between their rules can come
  // from nothing else.
  auto make = [&](bool caching) {
    auto d = elastic(0.35);
    d->metadata.use_caching = caching;
    return std::make_unique<QueryInterface>(
        std::move(d), std::vector<Zantic::MaterialDomain>{domain(sphere, "s")}, true, true);
  };
  auto cached = make(true);
  auto plain = make(false);
  // The distance-function integrator never fills the cache on its own.
  EXPECT_TRUE(cached->volumeRuleCache().empty());
  // Taken while the cache is still empty, so this rule is made on request. The shared pointer
  // keeps it for the size comparison at the end.
  const auto before = cached->volumeRule(3);
  // The fill is asked for explicitly and must leave one rule per active cell, because the cache is
  // compared by cell index below.
  cached->populateVolumeCache();
  ASSERT_EQ(cached->volumeRuleCache().size(), cached->cellCount());
  ASSERT_EQ(cached->cellCount(), plain->cellCount());
  for (std::size_t c = 0; c < plain->cellCount(); ++c) {
    const auto a = cached->volumeRule(c);
    const auto b = plain->volumeRule(c);
    // Asserted, since the inner loop uses one index for the points of both rules.
    ASSERT_EQ(a->size(), b->size()) << c;
    for (std::size_t q = 0; q < a->size(); ++q) {
      // Exact equality is meant: caching may change when a rule is computed, but not a single bit
      // of it.
      EXPECT_EQ(a->realRule().point(q).position, b->realRule().point(q).position);
      EXPECT_EQ(a->realRule().point(q).weight, b->realRule().point(q).weight);
      EXPECT_EQ(a->refRule().point(q).weight, b->refRule().point(q).weight);
    }
    // Per-point properties must match the rule's length, one material and one instance id for each
    // quadrature point.
    EXPECT_EQ(a->property<Material>().size(), a->size());
    EXPECT_EQ(a->property<InstanceId>().size(), a->size());
  }
  // Without a filled cache the rule was generated the same way.
  ASSERT_EQ(before->size(), cached->volumeRule(3)->size());
}

TEST(QueryInterfaceVolumeTest, FailuresInsideTheCacheFillReachTheCaller) {
  // A tensor field that fails at some points: the error leaves the parallel
  // fill as an exception, the process goes on.
  auto field = [](const std::array<double, 3>& p) {
    // The cube reaches x = 1, so cells at low x succeed while others fail in the same fill.
    if (p[0] > 0.7) throw std::runtime_error("no parameters out there");
    return Zantic::Tensor({2e11, 0.3}, 2, 1);
  };
  Zantic::MeshModel model(box({0, 0, 0}, {1, 1, 1}));
  QueryInterface qi(elastic(0.25), {Zantic::MaterialDomain(model, steel(), field)}, true, false);
  // Construction stands outside the check and so must succeed: the field's error may appear only
  // when the rules are filled. An exception may not cross the edge of an OpenMP parallel region,
  // so the fill has to carry it out to the calling thread.
  EXPECT_THROW(qi.populateVolumeCache(), std::runtime_error);
}

TEST(QueryInterfaceVolumeTest, FullCellRuleHasTheBasisOrderEvenAboveTheQuadratureOrder) {
  auto d = elastic(0.25);
  // The basis order is set above the moment order so that the two can be told apart in the rule a
  // full cell receives.
  d->metadata.basis_order = 2;
  d->metadata.moment_order = 1;
  QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "cube")}, true, false);
  const auto& query = *qi.domainQueries()[0];
  bool found_full = false;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    QuadratureRule rule;
    const auto entry = query.domainEntry(1, c, rule);
    // With one domain, each active cell must have an entry, so null is an error here and not a
    // cell to skip.
    ASSERT_TRUE(entry);
    // Empty weights mark a cell that lies wholly inside the part. Other cells carry weights of
    // their own and are not checked here.
    if (!entry->weights.empty()) continue;
    found_full = true;
    EXPECT_EQ(entry->order, 2u);
    // Order 2 takes three points per axis, 3 x 3 x 3 = 27, although order 1 was requested in the
    // call above.
    EXPECT_EQ(rule.size(), 27u);
    const auto rq = qi.volumeRule(c);
    EXPECT_EQ(rq->size(), 27u);
    double sum = 0.0;
    for (const auto& q : rq->realRule()) sum += q.weight;
    // The real weights of a full cell must add up to the cell's volume, 0.25 cubed or 0.015625.
    EXPECT_NEAR(sum, std::pow(0.25, 3), 1e-15);
  }
  // Without this check the test would pass even if the loop had skipped each cell.
  EXPECT_TRUE(found_full);
}

// --- Set-up, its log and its refusals ----------------------------------------

TEST(QueryInterfaceSetupTest, CellSizeWinsOverResolutionAndLogsItsLines) {
  std::unique_ptr<QueryInterface> qi;
  // Both settings are given, 0.25 and a target of 20000. The missing target line below shows that
  // the search for a cell size was not run.
  std::string const log = captured([&] {
    qi = std::make_unique<QueryInterface>(
        elastic(0.25, 20000), std::vector{domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  });
  EXPECT_EQ(qi->cellSize(), 0.25);
  EXPECT_THAT(log, HasSubstr("Physics Type: LinearElasticity"));
  EXPECT_THAT(log, HasSubstr("Integrator Type: ZanticLinearElasticity"));
  EXPECT_THAT(log, HasSubstr("Solver Type: MKL_PardisoLDLT"));
  EXPECT_THAT(log, HasSubstr("Boundary conditions: "));
  EXPECT_THAT(log, HasSubstr("  No boundary conditions"));
  EXPECT_THAT(log, HasSubstr("Internal conditions: "));
  EXPECT_THAT(log, HasSubstr("  No internal conditions"));
  EXPECT_THAT(log, HasSubstr("Timer started: Generating solution grid"));
  EXPECT_THAT(log, HasSubstr("Actual resolution: " + std::to_string(qi->cellCount())));
  EXPECT_THAT(log, HasSubstr("Cell size: 0.25"));
  EXPECT_THAT(log, testing::Not(HasSubstr("Target resolution: ")));
}

// The bisection of the tests' own: 20 halvings of [1e-9 D, D] with the
// closed-form count of a unit cube, 6 / h^2 + 1 / h^3.
double expectedCubeCellSize(int target) {
  // The search range is tied to the cube's diagonal. The result is compared as a double with the
  // interface's own, so the halving order and the rounding of the count have to stay in step with
  // it.
  const double d = std::sqrt(3.0);
  double lo = 1e-9 * d, hi = d, mid = hi;
  for (int i = 0; i < 20; ++i) {
    mid = 0.5 * (lo + hi);
    const double count = std::round(6.0 / (mid * mid) + 1.0 / (mid * mid * mid));
    // Too many cells means the size is too small, so the lower end moves up. For a target of 500
    // the first midpoint is about 0.866, which gives 8 + 1.54, rounded to 10 cells, so the upper
    // end comes down. The last midpoint is returned, not an end of the range.
    if (target < count)
      lo = mid;
    else
      hi = mid;
  }
  return mid;
}

TEST(QueryInterfaceSetupTest, ResolutionBisectsTheCellSizeWithTheMeshEstimates) {
  for (int target : {500, 20000}) {
    std::unique_ptr<QueryInterface> qi;
    std::string const log = captured([&] {
      qi = std::make_unique<QueryInterface>(elastic(std::nullopt, target),
                                            std::vector{domain(box({0, 0, 0}, {1, 1, 1}), "c")},
                                            true, false);
    });
    EXPECT_DOUBLE_EQ(qi->cellSize(), expectedCubeCellSize(target)) << target;
    EXPECT_THAT(log, HasSubstr("Target resolution: " + std::to_string(target)));
    // The size goes through a stream because std::to_string would print a fixed six decimals and
    // miss the text in the log.
    std::ostringstream size_line;
    size_line << "Cell size: " << qi->cellSize();
    EXPECT_THAT(log, HasSubstr(size_line.str()));
    EXPECT_THAT(log, HasSubstr("Actual resolution: " + std::to_string(qi->cellCount())));
  }
}

TEST(QueryInterfaceSetupTest, TargetZeroEndsOneStepBelowTheDiagonal) {
  // No cell size reaches a count of zero: even at the diagonal the estimate is 2 + 0.19, rounded
  // to 2. The lower end therefore moves up at each of the 20 steps, and the gap to the diagonal is
  // halved each time.
  QueryInterface qi(elastic(std::nullopt, 0), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true,
                    false);
  const double d = std::sqrt(3.0);
  EXPECT_NEAR(qi.cellSize(), d - (1.0 - 1e-9) * d / std::pow(2.0, 20), 1e-15 * d);
}

TEST(QueryInterfaceSetupTest, TargetBeyondTheNodeKeysIsRefused) {
  // A long thin bar: the cell size that would give this many cells needs
  // millions of cells along the bar, beyond every 16-bit node key. Refused
  // before any cell is allocated, not wrapped.
  const std::string what = thrownText<std::invalid_argument>([&] {
    QueryInterface qi(elastic(std::nullopt, 1000000000),
                      {domain(box({0, 0, 0}, {1000, 0.01, 0.01}), "bar")}, true, false);
  });
  EXPECT_THAT(what, HasSubstr("Target resolution 1000000000"));
  EXPECT_THAT(what, HasSubstr("cells along the longest axis"));
  EXPECT_THAT(what, HasSubstr("cell size "));
  EXPECT_THAT(what, HasSubstr("at most 32766"));
}

TEST(QueryInterfaceSetupTest, CellSizeBeyondTheBasisNodeKeysIsRefused) {
  struct Case {
    int basis_order;
    double cell_size; // unit cube: about 1 / h cells per axis
    bool refused;
    const char* limit;
  };
  // 1 / 5e-5 = 20000 cells: within the grid's keys, beyond a quadratic
  // basis's (two nodes per cell edge).
  const Case cases[] = {{2, 5e-5, true, "at most 16383"}, {1, 2e-5, true, "at most 32766"}};
  // The first case has 20000 cells per axis, under 32766 but over 16383, the limit once a
  // quadratic basis doubles the nodes. The second has 50000 and is beyond the limit of a linear
  // basis as well.
  for (const Case& c : cases) {
    auto d = elastic(c.cell_size);
    d->metadata.basis_order = c.basis_order;
    const std::string what = thrownText<std::invalid_argument>([&] {
      QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
    });
    EXPECT_THAT(what, HasSubstr(c.limit));
    // The text starts from the setting that was given: a cell size here, a target resolution in
    // the bar test.
    EXPECT_THAT(what, HasSubstr("Cell size"));
  }
}

TEST(QueryInterfaceSetupTest, MetadataWithoutCellSizeOrResolutionIsRefusedByName) {
  const std::string what = thrownText<std::invalid_argument>([&] {
    QueryInterface qi(elastic(std::nullopt), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  });
  // Both names are looked for in quotes, so the message shows which two settings could supply the
  // missing value.
  EXPECT_THAT(what, HasSubstr("\"cell_size\""));
  EXPECT_THAT(what, HasSubstr("\"resolution\""));
}

TEST(QueryInterfaceSetupTest, EmptyAssemblyIsRefused) {
  // Both routes to a grid are tried, a given cell size and the search by resolution, since each
  // needs the extent of at least one domain.
  EXPECT_THROW(QueryInterface(elastic(0.1), {}, true, false), std::invalid_argument);
  EXPECT_THROW(QueryInterface(elastic(std::nullopt, 1000), {}, true, false), std::invalid_argument);
}

TEST(QueryInterfaceSetupTest, VoxelDomainsGetTheVoxelQuery) {
  Zantic::VoxelModel voxels(std::array<double, 3>{0.0, 0.0, 0.0}, 0.1);
  voxels.addScalarVoxel({0, 0, 0}, 1.0);
  QueryInterface qi(elastic(0.1), {Zantic::MaterialDomain(voxels, steel())}, true, false);
  // The pointer form of dynamic_cast gives null for another kind of query, so this checks that the
  // model's kind chose the class.
  EXPECT_NE(dynamic_cast<const Zantic::material_domain::Voxel*>(qi.domainQueries().at(0).get()),
            nullptr);
}

TEST(QueryInterfaceSetupTest, ResolutionOfOtherKindsActivatesCellsAtEachStep) {
  // A unit block of 1000 voxels: the search counts activated cells.
  Zantic::VoxelModel voxels(std::array<double, 3>{0.0, 0.0, 0.0}, 0.1);
  for (short i = 0; i < 10; ++i)
    for (short j = 0; j < 10; ++j)
      for (short k = 0; k < 10; ++k) voxels.addScalarVoxel({i, j, k}, 1.0);
  std::unique_ptr<QueryInterface> qi;
  std::string const log = captured([&] {
    qi = std::make_unique<QueryInterface>(elastic(std::nullopt, 1000),
                                          std::vector{Zantic::MaterialDomain(voxels, steel())},
                                          true, false);
  });
  EXPECT_THAT(log, HasSubstr("Target resolution: 1000"));
  // The count moves in jumps, as whole layers of cells come and go: 9, 10 or 11 cells per axis
  // give 729, 1000 or 1331. The window therefore allows for a miss of a layer either way.
  EXPECT_GE(qi->cellCount(), 700u);
  EXPECT_LE(qi->cellCount(), 1500u);
}

// --- Configuration and the solution structure --------------------------------

TEST(QueryInterfaceSetupTest, ModalScenarioLogsNoInternalConditions) {
  // Built by hand because the elastic helper makes linear elastic scenarios only.
  auto d = std::make_unique<Zantic::ModalScenarioDescriptor>();
  d->materials["steel"] = steel();
  d->metadata.cell_size = 0.5;
  std::string const log = captured([&] {
    QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, true);
    EXPECT_EQ(qi.physics(), Zantic::PhysicsType::Modal);
  });
  EXPECT_THAT(log, HasSubstr("Physics Type: Modal"));
  // The heading itself must be absent. An elastic scenario without such conditions still prints
  // it, followed by a line saying there are none.
  EXPECT_THAT(log, testing::Not(HasSubstr("Internal conditions: ")));
}

TEST(QueryInterfaceSetupTest, MultiPointConstraintElasticityNeverFillsTheCache) {
  auto d = elastic(0.5, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  // Caching is switched on explicitly, so the empty cache below follows from the integrator and
  // not from the setting.
  d->metadata.use_caching = true;
  QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, true);
  EXPECT_TRUE(qi.useUniformBackground());
  EXPECT_TRUE(qi.volumeRuleCache().empty());
  // Rules are generated instead.
  EXPECT_GT(qi.volumeRule(0)->size(), 0u);
}

TEST(QueryInterfaceConfigTest, PlaceholderHoldsNothing) {
  // Built without a scenario or domains. The calls below must still answer, so none of them may
  // rely on set-up having run.
  const QueryInterface qi;
  EXPECT_EQ(qi.cellCount(), 0u);
  EXPECT_TRUE(qi.domainQueries().empty());
  EXPECT_FALSE(qi.omegaCutoff().has_value());
  EXPECT_TRUE(qi.useCompactBounds());
}

TEST(QueryInterfaceConfigTest, VolumeBoundsAreTheDomainsBoxNotTheGrid) {
  // One side is twice as long as the others, so swapped axes would show in the upper corner.
  QueryInterface qi(elastic(0.3), {domain(box({0, 0, 0}, {1, 2, 1}), "c")}, true, false);
  EXPECT_EQ(qi.volumeBounds().min(), Eigen::Vector3d(0, 0, 0));
  EXPECT_EQ(qi.volumeBounds().max(), Eigen::Vector3d(1, 2, 1));
  EXPECT_TRUE(qi.grid().bounds().contains(qi.volumeBounds()));
  // The grid starts outside the part's lower corner, so code that needs the part's extent has to
  // use volumeBounds.
  EXPECT_NE(qi.grid().bounds().min(), qi.volumeBounds().min());
}

TEST(QueryInterfaceConfigTest, SamplingAndSmoothingAnswers) {
  QueryInterface qi(elastic(0.5), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  EXPECT_TRUE(qi.useNativeSampling());
  // Resampling switches native sampling off for as long as the flag is set. Clearing it brings the
  // first answer back, so the flag leaves no lasting change.
  qi.setIsResampling(true);
  EXPECT_FALSE(qi.useNativeSampling());
  qi.setIsResampling(false);
  EXPECT_TRUE(qi.useNativeSampling());
  EXPECT_TRUE(qi.useGradientSmoothing()); // linear basis
  EXPECT_FALSE(qi.useUniformBackground());
  EXPECT_FALSE(qi.hasBodyLoad());
  EXPECT_FALSE(qi.inertialReliefOn());
}

TEST(QueryInterfaceConfigTest, BodyLoadsAndMetadataViews) {
  auto d = elastic(0.5);
  // A heat source is an internal condition but no body load, so hasBodyLoad has to look at the
  // kind and not just at whether the list is empty.
  d->internal_conditions.push_back(std::make_shared<Zantic::ConstantHeatDescriptor>());
  QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  EXPECT_FALSE(qi.hasBodyLoad());
  // Asking for the settings of another physics is fatal, and the text names the physics the
  // scenario has. Callers need to check physics() first.
  EXPECT_THAT(fatalText([&] { qi.thermalMetadata(); }),
              HasSubstr("Not a thermal scenario: LinearElasticity"));
  EXPECT_THAT(
      fatalText([&] { qi.modalMetadata(); }),
      HasSubstr("Cannot get modal metadata from scenario descriptor type LinearElasticity"));
  EXPECT_THAT(fatalText([&] { qi.constraints(); }),
              HasSubstr("Not an optimization scenario: LinearElasticity"));
}

TEST(QueryInterfaceConfigTest, BodyLoadKinds) {
  struct Case {
    std::shared_ptr<Zantic::AbstractInternalConditionDescriptor> condition;
    bool body_load;
  };
  const Case cases[] = {{std::make_shared<Zantic::BodyLoadDescriptor>(), true},
                        {std::make_shared<Zantic::RotationalLoadDescriptor>(), true},
                        {std::make_shared<Zantic::ConstantHeatDescriptor>(), false}};
  for (const Case& c : cases) {
    // Each case needs its own descriptor, because the interface takes ownership of the one it is
    // given.
    auto d = elastic(0.5);
    d->internal_conditions.push_back(c.condition);
    QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
    EXPECT_EQ(qi.hasBodyLoad(), c.body_load) << Zantic::toString(c.condition->type());
  }
}

TEST(QueryInterfaceConfigTest, NeitherCopiedNorMovedAndNoMutableAssembly) {
  // Domain queries and rule queries hold its address and its domains'.
  static_assert(!std::is_copy_constructible_v<QueryInterface>);
  static_assert(!std::is_move_constructible_v<QueryInterface>);
  static_assert(!std::is_copy_assignable_v<QueryInterface>);
  static_assert(!std::is_move_assignable_v<QueryInterface>);
  QueryInterface qi(elastic(0.3), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  // The queries refer to the interface's own copies of the domains.
  EXPECT_EQ(&qi.domainQueries()[0]->domain(), &qi.assembly()[0]);
}

TEST(QueryInterfaceConfigTest, RefinalisingTheDomainsKeepsTheRules) {
  const PolyMesh sphere = testmeshes::icosphere(2, 1.0);
  QueryInterface qi(elastic(0.3), {domain(sphere, "s")}, true, false);
  // Kept for an exact comparison: finalising again has to replace the stored cell data. If it
  // added to them, parts of the volume would be counted twice.
  Eigen::Vector4d const before = entryMoments(qi, 0);
  std::string const log = captured([&] { qi.precomputeCellComplexQueries(); });
  EXPECT_THAT(log, HasSubstr("Timer started: Finalizing Partitioned Material Domains"));
  Eigen::Vector4d const after = entryMoments(qi, 0);
  EXPECT_EQ(before, after);
}

TEST(QueryInterfaceConfigTest, IntersectingCellsScanInTripletOrder) {
  QueryInterface qi(elastic(0.25), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  // Cell 0 is used as a starting point because it is sure to exist; its triplet is not assumed to
  // be any particular one.
  const IndexTriplet t = qi.cellTriplet(0);
  const interval::Interval<3> cell = qi.tripletBounds(t);
  // A box inside one cell, then one reaching into the cells above in x and y.
  Eigen::Vector3d const c = cell.centroid();
  // A box of no size at the centre still counts as intersecting the cell around it.
  EXPECT_EQ(qi.intersectingCells(interval::Interval<3>(c, c)), std::vector<std::size_t>{0});
  Eigen::Vector3d const far = c + Eigen::Vector3d(0.25, 0.25, 0.0);
  std::vector<std::size_t> expected;
  // The first axis is the outer loop, giving the offsets (0, 0), (0, 1), (1, 0), (1, 1). The
  // vectors are compared element by element, so a different scan order would fail even with the
  // same cells.
  for (short i : {short(0), short(1)})
    for (short j : {short(0), short(1)}) {
      const IndexTriplet u{short(t[0] + i), short(t[1] + j), t[2]};
      // Inactive cells have no index and are left out of the result.
      if (qi.isActive(u)) expected.push_back(qi.cellIndex(u));
    }
  EXPECT_EQ(qi.intersectingCells(interval::Interval<3>(c, far)), expected);
  // cellIndex throws for an inactive triplet, whereas isActive just answers false, so isActive is
  // the call to make when a cell may be missing.
  EXPECT_THROW(qi.cellIndex(IndexTriplet{-5, -5, -5}), std::bad_optional_access);
  EXPECT_FALSE(qi.isActive(IndexTriplet{-5, -5, -5}));
}

TEST(QueryInterfaceSolutionStructureTest, ComponentsFollowTheRestraints) {
  struct Case {
    const char* name;
    std::vector<Zantic::BoundaryConditionType> conditions;
    std::size_t components;
  };
  // One component serves when a restraint acts alike on each displacement. A fixed vector may hold
  // a single axis, so together with a fixed face it needs a structure for each of the three.
  const Case cases[] = {
      {"NoRestraint", {}, 1},
      {"Fixed", {Zantic::BoundaryConditionType::Fixed}, 1},
      {"FixedAndFixedVector",
       {Zantic::BoundaryConditionType::Fixed, Zantic::BoundaryConditionType::FixedVector},
       3},
      // A sliding restraint of the displacements needs three components.
      {"Sliding", {Zantic::BoundaryConditionType::Sliding}, 3},
  };
  for (const Case& c : cases) {
    auto d = elastic(0.5);
    for (auto type : c.conditions) {
      // Stays null until one of the branches below matches, so a new type in the table needs a
      // branch here as well.
      std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor> bc;
      if (type == Zantic::BoundaryConditionType::Fixed)
        bc = std::make_shared<Zantic::FixedBoundaryDescriptor>();
      if (type == Zantic::BoundaryConditionType::FixedVector) {
        auto v = std::make_shared<Zantic::FixedVectorDescriptor>();
        // The x value alone is set, so this restraint should show up in the first component and
        // not in the second.
        v->x_value = 0.0;
        bc = v;
      }
      if (type == Zantic::BoundaryConditionType::Sliding)
        bc = std::make_shared<Zantic::SlidingBoundaryDescriptor>();
      // A slab 0.01 thick on the cube's lower face. It has to touch the part, because set-up
      // refuses a boundary that meets no active cell.
      bc->boundary = std::make_shared<Zantic::MeshModel>(box({0, 0, 0}, {1, 1, 0.01}));
      d->boundary_conditions.push_back(bc);
    }
    QueryInterface qi(std::move(d), {domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
    ASSERT_EQ(qi.solutionStructure().dimension(), c.components) << c.name;
    if (std::string(c.name) == "Sliding")
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(qi.solutionStructure().structure(k).boundaries().size(), 1u);
    if (std::string(c.name) == "FixedAndFixedVector") {
      // Component 0 carries the fixed face and the x restraint, two boundaries. Component 1
      // carries the fixed face alone.
      EXPECT_EQ(qi.solutionStructure().structure(0).boundaries().size(), 2u);
      EXPECT_EQ(qi.solutionStructure().structure(1).boundaries().size(), 1u);
    }
  }
}

TEST(QueryInterfaceSolutionStructureTest, OmegaCutoffScalesWithTheGridDiagonal) {
  auto d = elastic(0.5);
  d->metadata.omega_cutoff = 0.5;
  std::unique_ptr<QueryInterface> qi;
  std::string const log = captured([&] {
    qi = std::make_unique<QueryInterface>(
        std::move(d), std::vector{domain(box({0, 0, 0}, {1, 1, 1}), "c")}, true, false);
  });
  // The multiplier is applied to the diagonal of the padded grid, which is longer than that of the
  // cube itself.
  const double cutoff = 0.5 * qi->grid().bounds().diagonalSize();
  // Asserted first because the next line dereferences the optional.
  ASSERT_TRUE(qi->solutionStructure().structure(0).cutoff());
  EXPECT_DOUBLE_EQ(*qi->solutionStructure().structure(0).cutoff(), cutoff);
  std::ostringstream line;
  line << "Omega cutoff multiplier: 0.5, cutoff: " << cutoff;
  EXPECT_THAT(log, HasSubstr(line.str()));
}

} // namespace

namespace {

// Every boundary the physics uses must touch an active cell; the refusal
// names each one that misses, by index, kind and instance_id.
TEST(QueryInterfaceSetupTest, BoundariesBesideThePartAreRefusedByName) {
  auto surface = [](const Eigen::Vector3d& lo, const Eigen::Vector3d& hi, const std::string& id) {
    auto model = std::make_shared<Zantic::MeshModel>(box(lo, hi));
    model->instance_id = id;
    return model;
  };
  // Makes a plate 0.02 thick, centred on the plane x and as wide and high as the cube. At x = 0 it
  // straddles the cube's face; at x = 3 it starts at 2.99, well clear of the part.
  auto fixed = [&](double x, const std::string& id) {
    auto c = std::make_shared<Zantic::FixedBoundaryDescriptor>();
    c->boundary = surface({x - 0.01, 0, 0}, {x + 0.01, 1, 1}, id);
    return c;
  };
  auto load = [&](double x, const std::string& id) {
    auto c = std::make_shared<Zantic::VectorForceDescriptor>();
    c->boundary = surface({x - 0.01, 0, 0}, {x + 0.01, 1, 1}, id);
    c->direction = {0, 0, -1};
    c->magnitude = 1.0;
    return c;
  };
  const PolyMesh cube = box({0, 0, 0}, {1, 1, 1});
  {
    // On the part, also a surface through cell faces inside it.
    auto d = elastic(0.25);
    // The plate at 0.5 lies inside the cube: at this stage a boundary has to reach an active cell,
    // not the part's surface. The empty id is accepted too.
    d->boundary_conditions = {fixed(0.0, "root"), load(0.5, "middle"), load(1.0, "")};
    EXPECT_NO_THROW(QueryInterface(std::move(d), {domain(cube, "cube")}, true, false));
  }
  {
    auto d = elastic(0.25);
    // One boundary on the part comes first, so the reported numbers 1 and 2 show that indices
    // count the whole list from zero. Both misses must appear in a single message, and the one
    // without an id is named by index and kind alone.
    d->boundary_conditions = {fixed(0.0, "root"), fixed(3.0, "away"), load(-2.0, "")};
    const std::string what =
        fatalText([&] { QueryInterface(std::move(d), {domain(cube, "cube")}, true, false); });
    EXPECT_THAT(what, HasSubstr("boundary condition 1 (fixed, instance_id \"away\"); boundary "
                                "condition 2 (vector_force) touch no active cell of the part"));
    // A boundary that does touch the part must not be listed among the misses.
    EXPECT_THAT(what, testing::Not(HasSubstr("root")));
  }
  {
    // The modal analysis ignores loads, so a load beside the part is let be.
    auto d = std::make_unique<Zantic::ModalScenarioDescriptor>();
    d->materials["steel"] = steel();
    d->metadata.cell_size = 0.25;
    // The load is four units beyond the cube and would be refused in an elastic scenario. The
    // restraint sits on the part, so the load is the one boundary in question.
    d->boundary_conditions = {fixed(0.0, "root"), load(5.0, "ignored")};
    EXPECT_NO_THROW(QueryInterface(std::move(d), {domain(cube, "cube")}, true, false));
  }
}

} // namespace
