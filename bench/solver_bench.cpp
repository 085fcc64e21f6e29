// Linear solver benchmark: a clamped trilinear elastic cantilever of
// 8k x k x k cells (k = 20: 211,680 unknowns; k = 43: about 2.0 M) and a
// scalar Poisson cube, solved by each solver type with 1 and 8 threads, with
// Eigen's conjugate gradients (diagonal preconditioner) of the same run as the
// baseline. Prints set-up and solve times, iterations, the true residual,
// peak memory (including the matrix) and the time ratio to the baseline.
//
//   build/bench/solver_bench --k 20 --poisson 60 --types 4,5,6,8,9 --threads 1,8
//   (--poisson 0 skips the Poisson cube, --k 0 the cantilever)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <omp.h>

#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "linear_solver/FemSystems.h"
#include "linear_solver/LinearSolver.h"
#include "solvers/MultigridInputs.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Peak resident memory since the last reset, in GB.
double peakGB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1048576.0;
  return 0.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<int> intList(const std::string& s) {
  std::vector<int> v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(std::stoi(item));
  return v;
}

double residual(const fem_systems::Matrix& K, const Eigen::VectorXd& f, const Eigen::VectorXd& x) {
  return (f - K * x).norm() / f.norm();
}

void run(const std::string& name, const fem_systems::System& sys, const BasisGrid& grid,
         const std::vector<int>& types, const std::vector<int>& threads, double tol,
         bool blockTypes) {
  std::printf("\n%s: %ld unknowns, %ld non-zeros\n", name.c_str(), static_cast<long>(sys.K.rows()),
              static_cast<long>(sys.K.nonZeros()));
  struct Row {
    std::string name;
    int threads;
    double setup, solve;
    unsigned long iters;
    double residual, peak;
  };
  for (int t : threads) {
    omp_set_num_threads(t);
    std::vector<Row> rows;
    // the solver types first, the baseline last: a long baseline run cannot
    // keep the figures of the solvers from being printed
    for (int type : types) {
      const auto st = static_cast<Zantic::SolverType>(type);
      const bool block = type >= 4 && type <= 6;
      if (block && !blockTypes) continue;
      SolverSetup setup;
      setup.matrix = &sys.K;
      setup.settings.type = st;
      setup.settings.tolerance = tol;
      resetPeak();
      auto s0 = Clock::now();
      // the records from the grid are part of the multigrid set-up
      Zantic::setMultigridInputs(setup, grid);
      std::unique_ptr<LinearSolver> solver = LinearSolver::factory(setup);
      auto s1 = Clock::now();
      Eigen::VectorXd u(sys.f.size());
      Zantic::SolutionStats const stats = solver->solve(sys.f, u);
      auto s2 = Clock::now();
      rows.push_back({Zantic::toString(st), t, seconds(s0, s1), seconds(s1, s2),
                      static_cast<unsigned long>(stats.iters), residual(sys.K, sys.f, u),
                      peakGB()});
      std::printf("  (%s, %d threads: set-up %.3f s, solve %.3f s, %lu iterations, residual %.2e, "
                  "peak %.2f GB)\n",
                  rows.back().name.c_str(), t, rows.back().setup, rows.back().solve,
                  rows.back().iters, rows.back().residual, rows.back().peak);
      std::fflush(stdout);
    }
    resetPeak();
    auto t0 = Clock::now();
    Eigen::ConjugateGradient<fem_systems::Matrix, Eigen::Lower | Eigen::Upper,
                             Eigen::DiagonalPreconditioner<double>>
        cg;
    cg.setTolerance(tol);
    cg.setMaxIterations(10 * sys.K.rows());
    cg.compute(sys.K);
    auto t1 = Clock::now();
    Eigen::VectorXd x = cg.solve(sys.f);
    auto t2 = Clock::now();
    const double base = seconds(t0, t2);
    rows.insert(rows.begin(), Row{"Eigen CG + diagonal", t, seconds(t0, t1), seconds(t1, t2),
                                  static_cast<unsigned long>(cg.iterations()),
                                  residual(sys.K, sys.f, x), peakGB()});
    std::printf("%-26s %4s %9s %9s %9s %6s %10s %8s %7s\n", "solver", "thr", "setup[s]", "solve[s]",
                "total[s]", "iters", "residual", "peak[GB]", "ratio");
    for (const Row& r : rows)
      std::printf("%-26s %4d %9.3f %9.3f %9.3f %6lu %10.2e %8.2f %7.2f\n", r.name.c_str(),
                  r.threads, r.setup, r.solve, r.setup + r.solve, r.iters, r.residual, r.peak,
                  (r.setup + r.solve) / base);
    std::fflush(stdout);
  }
}

} // namespace

int main(int argc, char** argv) {
  int k = 20, poissonCells = 60;
  std::vector<int> types = {3, 4, 5, 6, 8, 9, 10, 1, 2, 11, 0, 7};
  std::vector<int> threads = {1, 8};
  double tol = 1e-8;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string const a = argv[i];
    if (a == "--k")
      k = std::atoi(argv[i + 1]);
    else if (a == "--poisson")
      poissonCells = std::atoi(argv[i + 1]);
    else if (a == "--types")
      types = intList(argv[i + 1]);
    else if (a == "--threads")
      threads = intList(argv[i + 1]);
    else if (a == "--tol")
      tol = std::atof(argv[i + 1]);
  }
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  if (k > 0) {
    auto t0 = Clock::now();
    CellComplex complex;
    const double h = 1.0 / k;
    fem_systems::activateBlock(complex, 8 * k, k, k, h);
    BasisGrid grid(complex, 1);
    fem_systems::System const sys = fem_systems::clampedElastic(grid, h);
    std::printf("cantilever k = %d assembled in %.2f s\n", k, seconds(t0, Clock::now()));
    run("cantilever " + std::to_string(8 * k) + "x" + std::to_string(k) + "x" + std::to_string(k),
        sys, grid, types, threads, tol, true);
  }
  if (poissonCells > 0) {
    CellComplex complex;
    const double h = 1.0 / poissonCells;
    fem_systems::activateBlock(complex, poissonCells, poissonCells, poissonCells, h);
    BasisGrid grid(complex, 1);
    fem_systems::System const sys = fem_systems::poisson(grid, h);
    run("poisson cube " + std::to_string(poissonCells) + "^3", sys, grid, types, threads, tol,
        false);
  }
  return 0;
}
