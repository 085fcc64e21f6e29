// Native recovery of nodal displacement gradients over a box part of about
// 10^5 background cells (its boundary cells cut), basis orders 1 and 2, on 1
// and 8 threads: the best of three runs of each case. The one-thread run of
// each order is the baseline of its eight-thread speed-up.
//
//   cmake --build <build> --target gradient_bench
//   <build>/bench/gradient_bench [cell count]   (default 1e5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <omp.h>

#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "domain_integral/StructuralCache.h"
#include "fields/NativeGradientReconstruction.h"
#include "geometry/PolyMesh.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  const double target = argc > 1 ? std::atof(argv[1]) : 1e5;
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  std::printf("%8s %6s %8s %10s %9s\n", "cells", "order", "threads", "best s", "speed-up");
  for (int order : {1, 2}) {
    omp_set_num_threads(8);
    const double L = 1.0, h = L / std::cbrt(target);
    Eigen::Vector3d const lo(0.013, 0.017, 0.011);
    auto descriptor =
        queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
    descriptor->metadata.basis_order = order;
    const Zantic::MaterialDomain box = queryfixtures::domain(
        PolyMesh(lo, Eigen::Vector3d(lo + L * Eigen::Vector3d::Ones())), "box");
    QueryInterface qi(std::move(descriptor), {box}, true, false);
    Zantic::domain_integral::StructuralCache cache(false);
    cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
    const BasisGrid basis(qi.cellComplex(), order);
    const auto grid = basis.toVTK();
    Eigen::VectorXd solution(3 * Eigen::Index(basis.nodeCount()));
    for (Eigen::Index i = 0; i < solution.size(); ++i) solution[i] = std::sin(0.37 * double(i));

    double single = 0.0;
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      double best = 1e300;
      for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        const auto out = Zantic::fields::reconstructGradientNative(grid, basis, solution, cache,
                                                                   qi.momentFitter());
        best = std::min(best, seconds(t0));
      }
      if (threads == 1) single = best;
      std::printf("%8zu %6d %8d %10.3f %9.2f\n", qi.cellComplex().activeCellCount(), order, threads,
                  best, single / best);
      std::fflush(stdout);
    }
  }
  return 0;
}
