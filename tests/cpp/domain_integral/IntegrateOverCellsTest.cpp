// The one cell loop: its colouring (no two cells of a colour share a node),
// its deterministic scatter and chunk sums, its exception carrying and
// interruption, and the scenarios built on it giving the same bits at 1, 3
// and 8 threads and on a second solve in the same process.
#include "domain_integral/IntegrateOverCells.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "QuietLog.h"
#include "bases/BasisGrid.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/LinearElasticScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "solvers/zantic/MPCStaticThermalScenario.h"
#include "solvers/zantic/ModalFixtures.h"
#include "solvers/zantic/ModalScenario.h"
#include "solvers/zantic/SS_StaticThermalScenario.h"
#include "solvers/zantic/ThermalFixtures.h"
#include "utils/Interruption.h"

namespace {

using Eigen::Vector3d;
using Zantic::domain_integral::CellColouring;
using Zantic::domain_integral::integrateOverCells;
using SparseMatrix = BasisGrid::SparseMatrix;

// Runs f with `threads` OpenMP threads, restoring the count after.
template <typename F>
auto withThreads(int threads, F&& f) {
  // The OpenMP thread count is a setting that outlives this call, so without the restore a later
  // test would run on whatever count was set last.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  // The count is put back by a destructor, so this also happens when f throws, as the kernels of
  // some tests below do.
  struct Restore {
    int n;
    ~Restore() { omp_set_num_threads(n); }
  } restore{saved};
  return f();
}

// A box part over a grid whose far faces cut the cells, with one restraint
// face and one load face, for the elastic scenarios.
std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> cantilever(Zantic::IntegratorType type,
                                                                    int order) {
  auto d = queryfixtures::elastic(0.07, std::nullopt, type);
  // The order is written over whatever the fixture chose, so the caller's argument decides it.
  d->metadata.basis_order = order;
  auto root = bcfixtures::on<Zantic::FixedBoundaryDescriptor>(
      bcfixtures::rectangle({0, 0, 0}, {0, 0.15, 0}, {0, 0, 0.15}, "root"));
  auto tip = bcfixtures::on<Zantic::VectorForceDescriptor>(
      bcfixtures::rectangle({0.5, 0, 0}, {0, 0.15, 0}, {0, 0, 0.15}, "tip"));
  // All three components are nonzero, so the load pulls along the beam and bends it both ways, and
  // no displacement direction is left trivially zero.
  tip->direction = {0.3, 0.2, -1.0};
  tip->magnitude = 1000.0;
  d->boundary_conditions = {root, tip};
  return d;
}

std::vector<Zantic::MaterialDomain> cantileverPart() {
  return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(0.5, 0.15, 0.15)), "beam")};
}

std::shared_ptr<Zantic::MPCLinearElasticScenario> penaltyStatic() {
  // Each call builds and solves a new scenario, which lets the thread tests call this function
  // repeatedly and compare independent results.
  return std::make_shared<Zantic::MPCLinearElasticScenario>(buildQueryInterface(
      cantilever(Zantic::IntegratorType::MPCLinearElasticity, 1), cantileverPart()));
}

// One solved scenario for the tests of the loop itself: its basis grid.
const BasisGrid& sharedGrid() {
  // Solved once, on first use, and then shared by the tests of the loop. The static pointer keeps
  // the scenario, and with it the returned grid reference, alive until the program ends; the log
  // is silenced just for the solve.
  static const auto scenario = [] {
    const QuietLog quiet;
    return penaltyStatic();
  }();
  return scenario->basisGrid();
}

TEST(CellColouring, NoTwoCellsOfAColourShareANodeAndEveryCellComesOnce) {
  const BasisGrid& grid = sharedGrid();
  // A small chunk limit of 5 makes it likely that a colour is spread over several chunks, so the
  // node check also reaches across chunk borders.
  const CellColouring colouring(grid, 5);
  EXPECT_EQ(colouring.cellCount(), grid.cellCount());
  std::vector<int> seen(grid.cellCount(), 0);
  for (std::size_t colour = 0; colour < colouring.colours(); ++colour) {
    // The set is kept per colour and not per chunk, because the chunks of one colour may run at
    // the same time. A node shared by two of them would be written by two threads at once.
    std::set<std::size_t> nodes;
    // A colour's chunks are the half-open range up to the first chunk of the next colour, so
    // firstChunk must also answer for colours() itself, as the end of the last range.
    for (std::size_t k = colouring.firstChunk(colour); k < colouring.firstChunk(colour + 1); ++k) {
      const auto chunk = colouring.chunk(k);
      EXPECT_LE(chunk.end() - chunk.begin(), 5);
      for (const std::uint32_t cell : chunk) {
        ++seen[cell];
        // insert() returns false in second when the node is already in the set, which means that
        // two cells of this colour touch it.
        for (const std::size_t node : grid.cell(cell).connectivity())
          EXPECT_TRUE(nodes.insert(node).second)
              << "node " << node << " twice in colour " << colour;
      }
    }
  }
  // A count of 0 is a cell the colouring lost, and a count of 2 or more is one that would be
  // integrated repeatedly.
  for (std::size_t c = 0; c < seen.size(); ++c) EXPECT_EQ(seen[c], 1) << "cell " << c;
}

// Element matrices and vectors with values whose sums round differently in
// different orders; the scatter and the chunk sums must not depend on the
// thread count.
TEST(IntegrateOverCells, ScatterAndSumsAreTheSameBitsOnAnyThreadCount) {
  const BasisGrid& grid = sharedGrid();
  const CellColouring colouring(grid);
  struct Result {
    SparseMatrix K;
    Eigen::VectorXd F;
    double sum;
  };
  struct Scratch {
    Eigen::MatrixXd Ke;
    Eigen::VectorXd Fe;
  };
  auto run = [&] {
    // Three unknowns per node, in the matrix as in the vector. Both start at zero because the
    // scatter adds to what is there.
    Result r{grid.initializeMatrix(3), Eigen::VectorXd::Zero(3 * Eigen::Index(grid.nodeCount())),
             0.0};
    // The arguments are the colouring, the scratch to start from, the starting value of the sum
    // and the kernel. The kernel adds to the sum it is handed and not to a captured variable,
    // which threads would race on.
    r.sum = integrateOverCells(
        colouring, Scratch{}, 0.0, [&](std::size_t cell, Scratch& s, double& sum) {
          const Eigen::Index m = 3 * Eigen::Index(grid.cell(cell).size());
          // A resize to the same size keeps the memory, so reusing the scratch saves allocations.
          // It does not clear the entries, so the loops below have to write each of them.
          s.Ke.resize(m, m);
          s.Fe.resize(m);
          for (Eigen::Index i = 0; i < m; ++i) {
            // The values depend on the cell and the local index alone, so a difference between
            // runs can come just from the order of the additions.
            s.Fe[i] = std::sin(double(cell) + 0.1 * double(i)) / 3.0;
            for (Eigen::Index j = 0; j < m; ++j) s.Ke(i, j) = std::cos(double(cell * m + i + j));
          }
          // These two writes into shared storage take no lock here. That works because cells
          // running at the same time share no node, and so no row of K or F.
          Zantic::domain_integral::scatterMatrix(r.K, grid.cell(cell).connectivity(), s.Ke);
          Zantic::domain_integral::scatterVector(r.F, grid.cell(cell).connectivity(), s.Fe);
          sum += s.Fe.sum() / 7.0;
        });
    return r;
  };
  const Result one = withThreads(1, run);
  for (int threads : {3, 8}) {
    const Result other = withThreads(threads, run);
    SCOPED_TRACE(testing::Message() << threads << " threads");
    // Exact comparison on purpose: a tolerance would hide a change in the order of summation.
    EXPECT_EQ(other.sum, one.sum);
    EXPECT_TRUE(other.F == one.F);
    // An assertion, because std::equal below reads as many values from the other matrix as this
    // one has.
    ASSERT_EQ(other.K.nonZeros(), one.K.nonZeros());
    EXPECT_TRUE(
        std::equal(one.K.valuePtr(), one.K.valuePtr() + one.K.nonZeros(), other.K.valuePtr()));
  }
  // The scatter adds every entry once per cell: the sum of all matrix
  // entries is that of all element entries.
  double elementTotal = 0.0;
  // The same formula as in the kernel, summed serially. For a cell of 8 nodes m is 24, so cell 2
  // starts with cos(48).
  for (std::size_t cell = 0; cell < grid.cellCount(); ++cell) {
    const Eigen::Index m = 3 * Eigen::Index(grid.cell(cell).size());
    for (Eigen::Index i = 0; i < m; ++i)
      for (Eigen::Index j = 0; j < m; ++j)
        elementTotal += std::cos(double(Eigen::Index(cell) * m + i + j));
  }
  // Reading nonZeros() values in a row from valuePtr() relies on the matrix being in compressed
  // form, without gaps between its rows or columns.
  const double total = Eigen::Map<const Eigen::VectorXd>(one.K.valuePtr(), one.K.nonZeros()).sum();
  // The two totals add the same numbers in different orders, so they agree to rounding only; the
  // tolerance grows with the number of entries.
  EXPECT_NEAR(total, elementTotal, 1e-9 * double(one.K.nonZeros()));
}

TEST(IntegrateOverCells, AKernelsExceptionEndsTheLoopOnTheCallingThread) {
  const CellColouring colouring(sharedGrid());
  // An empty scratch for a kernel that needs none; without a starting sum the kernel takes just
  // the cell and the scratch.
  struct None {};
  // OpenMP does not let an exception leave a parallel region, so with 4 threads the loop has to
  // catch it inside and throw it again on the caller's thread. One thread must behave alike.
  for (int threads : {1, 4}) {
    withThreads(threads, [&] {
      EXPECT_THROW(
          {
            try {
              integrateOverCells(colouring, None{}, [](std::size_t cell, None&) {
                // A single cell throws, so the message to expect is the same whichever thread
                // reaches it.
                if (cell == 7) throw std::invalid_argument("cell 7 is bad");
              });
            } catch (const std::invalid_argument& e) {
              EXPECT_STREQ(e.what(), "cell 7 is bad");
              // Thrown again so that the outer check still sees the exception and its type, after
              // the message has been compared here.
              throw;
            }
          },
          std::invalid_argument);
      return 0;
    });
  }
}

bool alwaysStop() { return true; }

TEST(IntegrateOverCells, AHostsStopRequestEndsTheLoop) {
  const CellColouring colouring(sharedGrid());
  struct None {};
  // Incremented without synchronisation, which is why the loop below runs on one thread.
  std::size_t visited = 0;
  {
    // The inner block bounds the scope, so the stop callback is not left in force for the code
    // that follows.
    const Zantic::InterruptionScope scope(&alwaysStop);
    withThreads(1, [&] {
      EXPECT_THROW(integrateOverCells(colouring, None{}, [&](std::size_t, None&) { ++visited; }),
                   Zantic::Interrupted);
      return 0;
    });
  }
  // The loop may finish some cells before it asks the host, so the test demands that at least one
  // was left out, not that none ran.
  EXPECT_LT(visited, colouring.cellCount());
}

TEST(ForEachIndependent, EveryItemRunsOnceWithItsThreadsScratch) {
  struct Scratch {
    int uses = 0;
  };
  // 1001 items do not divide evenly among 4 threads, so a remainder dropped at the end would leave
  // a zero here.
  std::vector<int> hits(1001, 0);
  withThreads(4, [&] {
    Zantic::domain_integral::forEachIndependent(
        hits.size(), Scratch{},
        [&](std::size_t i, Scratch& s) {
          ++s.uses;
          // Each item has its own int, so threads handling different items write without a lock.
          ++hits[i];
        },
        7);
    return 0;
  });
  for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], 1) << "item " << i;
}

// Solves at 1, 3 and 8 threads and once more at 8, and expects the same bits
// from every run.
template <typename Solve, typename Compare>
void expectSameBitsOnAnyThreadCount(Solve&& solve, Compare&& compare) {
  const QuietLog quiet;
  // A solved scenario is returned by shared pointer, so the single-threaded reference stays alive
  // while the later runs are compared with it.
  const auto reference = withThreads(1, solve);
  // The second 8 is a repeat under equal conditions: it catches results that depend on thread
  // timing or on state left behind by an earlier solve.
  for (int threads : {3, 8, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    // The temporary pointer lives until the end of this statement, so the comparison can use the
    // scenario it refers to.
    compare(*reference, *withThreads(threads, solve));
  }
}

// Compares the stored values in storage order. The assertion leaves this helper alone, so a caller
// goes on to its remaining checks even when the sizes differ.
void expectSameMatrix(const SparseMatrix& a, const SparseMatrix& b) {
  ASSERT_EQ(a.nonZeros(), b.nonZeros());
  EXPECT_TRUE(std::equal(a.valuePtr(), a.valuePtr() + a.nonZeros(), b.valuePtr()));
}

TEST(ScenariosOnTheCellLoop, PenaltyStaticIsTheSameOnAnyThreadCount) {
  expectSameBitsOnAnyThreadCount(penaltyStatic, [](const Zantic::MPCLinearElasticScenario& a,
                                                   const Zantic::MPCLinearElasticScenario& b) {
    expectSameMatrix(a.stiffness(), b.stiffness());
    // Eigen's == compares exactly and a NaN is unequal to itself, so a solve that broke down fails
    // here even if it does so in both runs.
    EXPECT_TRUE(a.load() == b.load());
    EXPECT_TRUE(a.solution() == b.solution());
    EXPECT_TRUE(a.appliedLoad() == b.appliedLoad());
    EXPECT_TRUE(a.reactionForce() == b.reactionForce());
    EXPECT_EQ(a.compliance(), b.compliance());
  });
}

TEST(ScenariosOnTheCellLoop, SolutionStructureStaticIsTheSameOnAnyThreadCount) {
  auto solve = [] {
    // The same beam as in the penalty test with another integrator type, built anew for each call.
    return std::make_shared<Zantic::LinearElasticScenario>(buildQueryInterface(
        cantilever(Zantic::IntegratorType::ZanticLinearElasticity, 1), cantileverPart()));
  };
  expectSameBitsOnAnyThreadCount(
      solve, [](const Zantic::LinearElasticScenario& a, const Zantic::LinearElasticScenario& b) {
        expectSameMatrix(a.stiffness(), b.stiffness());
        EXPECT_TRUE(a.load() == b.load());
        EXPECT_TRUE(a.solution() == b.solution());
      });
}

// The template argument and the enum value are passed separately and have to name the same
// scenario, since nothing here checks one against the other.
template <typename Thermal>
void expectThermalSameOnAnyThreadCount(Zantic::IntegratorType type) {
  const thermalfixtures::Bar bar;
  auto solve = [&bar, type] {
    // A fresh descriptor for each solve, because the previous one was moved into its query
    // interface.
    auto d = bar.descriptor(0.05, 1);
    d->metadata.integrator_override = type;
    // A fixed face, a convective face and an inner source together, so that each of these
    // contributions goes through the comparison.
    d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.convection(bar.L, 25.0, 20.0)};
    d->internal_conditions = {thermalfixtures::Bar::source(3000.0)};
    return std::make_shared<Thermal>(buildQueryInterface(std::move(d), {bar.domain()}));
  };
  expectSameBitsOnAnyThreadCount(solve, [](const Thermal& a, const Thermal& b) {
    expectSameMatrix(a.systemMatrix(), b.systemMatrix());
    EXPECT_TRUE(a.loadVector() == b.loadVector());
    EXPECT_TRUE(a.solution() == b.solution());
    EXPECT_EQ(a.thermalCompliance(), b.thermalCompliance());
  });
}

TEST(ScenariosOnTheCellLoop, ThermalIsTheSameOnAnyThreadCount) {
  expectThermalSameOnAnyThreadCount<Zantic::MPCStaticThermalScenario>(
      Zantic::IntegratorType::MPCStaticThermal);
}

TEST(ScenariosOnTheCellLoop, SolutionStructureThermalIsTheSameOnAnyThreadCount) {
  expectThermalSameOnAnyThreadCount<Zantic::SS_StaticThermalScenario>(
      Zantic::IntegratorType::SS_StaticThermal);
}

TEST(ScenariosOnTheCellLoop, ModalIsTheSameOnAnyThreadCount) {
  modalfixtures::Cantilever beam;
  beam.order = 1;
  beam.relativeCell = 0.06;
  beam.modes = 3;
  // Captured by reference: the fixture is a local of this test and outlives the solves.
  auto solve = [&beam] {
    return std::make_shared<Zantic::ModalScenario>(
        buildQueryInterface(beam.descriptor(), beam.assembly()));
  };
  expectSameBitsOnAnyThreadCount(
      solve, [](const Zantic::ModalScenario& a, const Zantic::ModalScenario& b) {
        for (std::uint64_t k = 0; k < std::uint64_t(a.desiredEigenvalues()); ++k) {
          SCOPED_TRACE(testing::Message() << "mode " << k);
          EXPECT_EQ(a.getFrequency(k), b.getFrequency(k));
          EXPECT_EQ(a.modalMass(k), b.modalMass(k));
          // The getters count modes from 0 and the array names from 1, so k = 0 goes with
          // coefficients_mode_1.
          const std::string name = "coefficients_mode_" + std::to_string(k + 1);
          vtkDataArray* ma = a.grids().front()->GetPointData()->GetArray(name.c_str());
          vtkDataArray* mb = b.grids().front()->GetPointData()->GetArray(name.c_str());
          // Assertions, since a missing array would otherwise be dereferenced just below.
          ASSERT_NE(ma, nullptr);
          ASSERT_NE(mb, nullptr);
          ASSERT_EQ(ma->GetNumberOfTuples(), mb->GetNumberOfTuples());
          // Gathered into one flag, so a differing mode gives a single report and not one per
          // component.
          bool same = true;
          // An eigenvector is fixed only up to its sign, so exact equality also demands that each
          // run picks the same one.
          for (vtkIdType i = 0; i < ma->GetNumberOfTuples(); ++i)
            for (int c = 0; c < 3; ++c)
              same = same && ma->GetComponent(i, c) == mb->GetComponent(i, c);
          EXPECT_TRUE(same) << "mode shape " << name;
        }
      });
}

} // namespace
