// Element cache fill and assembly of the global elasticity matrix over a box
// part of about 10^5 and 10^6 background cells (its boundary cells cut),
// basis orders 1 and 2, on 1 and 8 threads: the time of each phase, the
// matrix's non-zeros and the peak memory of the case. The one-thread run of
// each size and order is the baseline of its eight-thread speed-up.
//
// Two assembly loops side by side: "atomic", the loop the scenarios had
// before the one cell-loop driver (dynamic schedule, new element storage per
// cell, one atomic update per matrix entry), kept here as the baseline; and
// "driver", the scenarios' loop now (domain_integral::integrateOverCells:
// cell colouring, per-thread scratch, plain adds, same bits on any thread
// count).
//
// Each case runs in a child process of its own, so that its peak memory is
// its own. A case whose matrix would exceed the memory cap (default 4 GB,
// --max-gb to change) computes its element matrices without a global
// matrix and says so.
//
//   cmake --build <build> --target element_bench
//   <build>/bench/element_bench [--max-gb G] [--order P] [cell counts...]   (default 1e5 1e6)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <omp.h>

#include "bases/BasisGrid.h"
#include "bases/CreateBasisValuesCoef.h"
#include "domain_integral/IntegrateOverCells.h"
#include "domain_integral/StructuralCache.h"
#include "geometry/PolyMesh.h"
#include "integrators/Stiffness.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakGB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / (1024.0 * 1024.0);
}

// Matrix bytes of a full block grid of `cells` cells: values and column
// indices of 3 (2p+1)^3 entries in each of 3 (p n + 1)^3 rows.
double matrixGB(double cells, int p) {
  const double n = std::cbrt(cells);
  const double rows = 3.0 * std::pow(p * n + 1, 3);
  return rows * 3.0 * std::pow(2 * p + 1, 3) * 12.0 / 1e9;
}

int runCase(double target, int order, int threads, double maxGB, bool driver) {
  omp_set_num_threads(threads);
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  const double L = 1.0, h = L / std::cbrt(target);
  Eigen::Vector3d const lo(0.013, 0.017, 0.011);
  auto descriptor =
      queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::ZanticLinearElasticity);
  descriptor->metadata.basis_order = order;
  const Zantic::MaterialDomain box =
      queryfixtures::domain(PolyMesh(lo, Eigen::Vector3d(lo + L * Eigen::Vector3d::Ones())), "box");

  auto t0 = Clock::now();
  QueryInterface qi(std::move(descriptor), {box}, true, false);
  const double tSetup = seconds(t0);
  std::size_t const cells = qi.cellComplex().activeCellCount();

  t0 = Clock::now();
  Zantic::domain_integral::StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  const double tCache = seconds(t0);

  t0 = Clock::now();
  const BasisGrid basis(qi.cellComplex(), order);
  const double tBasis = seconds(t0);

  const bool scatter = matrixGB(double(cells), order) <= maxGB;
  t0 = Clock::now();
  BasisGrid::SparseMatrix K;
  if (scatter) K = basis.initializeMatrix(3);
  const double tPattern = seconds(t0);

  t0 = Clock::now();
  double checksum = 0.0;
  if (driver) {
    struct Scratch {
      Zantic::domain_integral::StructuralCache::CellScratch cell;
      Zantic::BasisValuesBuffer values;
      Eigen::MatrixXd Ke;
    };
    const Zantic::domain_integral::CellColouring colouring(basis);
    checksum = Zantic::domain_integral::integrateOverCells(
        colouring, Scratch{}, 0.0, [&](std::size_t c, Scratch& s, double& sum) {
          const auto coefs = cache.cell(c, qi.momentFitter(), s.cell);
          const Zantic::BasisValuesCoef& values = s.values.evaluate(basis, c, s.cell.rule);
          std::size_t const nb = basis.cell(c).size();
          Zantic::integrators::elementMatrix(
              Zantic::integrators::StiffnessMPC{s.cell.rule, values, nb, *coefs.stiffness}, nb,
              s.Ke);
          if (scatter)
            Zantic::domain_integral::scatterMatrix(K, basis.cell(c).connectivity(), s.Ke);
          else
            sum += s.Ke(0, 0);
        });
  } else {
    Zantic::OmpExceptionCatcher catcher;
    const long n = long(basis.cellCount());
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : checksum)
    for (long c = 0; c < n; ++c)
      catcher.run([&] {
        auto const [coefs, rule] = cache.structuralCell(std::size_t(c), qi.momentFitter());
        auto const values = Zantic::createBasisValuesCoef(basis, std::size_t(c), rule);
        std::size_t const nb = basis.cell(std::size_t(c)).size();
        Eigen::MatrixXd const Ke = Zantic::integrators::elementMatrix(
            Zantic::integrators::StiffnessMPC{rule, *values, nb, *coefs.stiffness}, nb);
        if (scatter)
          basis.cell(std::size_t(c)).assembleGlobalMatrix(K, Ke);
        else
          checksum += Ke(0, 0);
      });
    catcher.rethrow();
  }
  const double tAssembly = seconds(t0);

  std::printf(
      "%-6s %9zu cells  p=%d  %d thr | setup %7.2f s | cache %7.3f s | basis %6.2f s | pattern "
      "%6.2f s | "
      "assembly %8.3f s (%6.2f us/cell) | nnz %11lld%s | peak %5.2f GB\n",
      driver ? "driver" : "atomic", cells, order, threads, tSetup, tCache, tBasis, tPattern,
      tAssembly, 1e6 * tAssembly / double(cells),
      scatter ? static_cast<long long>(K.nonZeros()) : 0LL, scatter ? "" : " (elements only)",
      peakGB());
  std::fflush(stdout);
  return checksum == 12345.678 ? 1 : 0; // keeps the element work when nothing is scattered
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--case") == 0 && argc == 7)
    return runCase(std::atof(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]),
                   std::strcmp(argv[6], "driver") == 0);

  double maxGB = 4.0;
  std::vector<double> sizes;
  std::vector<int> orders = {1, 2};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-gb") == 0 && i + 1 < argc)
      maxGB = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--order") == 0 && i + 1 < argc)
      orders = {std::atoi(argv[++i])};
    else
      sizes.push_back(std::atof(argv[i]));
  }
  if (sizes.empty()) sizes = {1e5, 1e6};
  std::printf("elasticity assembly over a box part; matrices above %.1f GB are not assembled\n",
              maxGB);
  for (double size : sizes)
    for (int order : orders)
      for (const char* loop : {"atomic", "driver"})
        for (int threads : {1, 8}) {
          std::string const s = std::to_string(size), p = std::to_string(order),
                            t = std::to_string(threads), g = std::to_string(maxGB);
          const pid_t pid = fork();
          if (pid == 0) {
            execl("/proc/self/exe", argv[0], "--case", s.c_str(), p.c_str(), t.c_str(), g.c_str(),
                  loop, static_cast<char*>(nullptr));
            std::perror("exec");
            _exit(127);
          }
          int status = 0;
          waitpid(pid, &status, 0);
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("case %s cells, order %d, %d threads failed (status %d)\n", s.c_str(),
                        order, threads, status);
        }
  return 0;
}
