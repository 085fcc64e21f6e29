// The default direct solver (MKL_PardisoLDLT: CHOLMOD's supernodal LL^T over
// OpenBLAS) on the quadratic cut-cell cantilever (1 x 0.1 x 0.1 m steel, hole
// of 30 mm radius, clamped at x = 0, 1 kN on the free end), in three tables:
//
// 1. phases: where a factorisation and a solve spend their time, timed on
//    CHOLMOD directly: the lower triangle, the METIS ordering of the scalar
//    graph and of the node graph, the symbolic analysis, the numeric
//    factorisation with 1 and with n BLAS threads (wall and CPU time, rate),
//    the back-substitution, the residual and each refinement step's
//    normwise residual and componentwise backward error;
// 2. the library's solver beside the configuration it had before (Eigen's
//    CHOLMOD wrapper, METIS on the scalar graph, a refinement step tried on
//    every solve), the two interleaved in one run: set-up, time per solve,
//    residual, the difference of the solutions;
// 3. linear buckling of a clamped steel column (0.1 x 0.1 x 2 m): the
//    scenario as it runs now, whose static solve's factorisation serves the
//    positive-definiteness check and the eigen-solve, beside the simplicial
//    factorisation of the same K it made before for that check.
//
//   build/bench/direct_solver_bench --sizes 1,1.6 --threads 7 --repeat 2 --column 0.025
//   (--sizes: divisors of the cantilever's cell size 0.02; --column: the
//   column's cell size, 0 skips table 3)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cholmod.h>
#include <dlfcn.h>
#include <omp.h>

#include <Eigen/CholmodSupport>
#include <Eigen/SparseCholesky>

#include "BenchArgs.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/PardisoSolvers.h"
#include "queries/PartFixtures.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/zantic/LinearBucklingScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace {

using Clock = std::chrono::steady_clock;
using Eigen::Vector3d;
using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
using ColMatrix = Eigen::SparseMatrix<double>;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}
// User plus system time of the whole process, summed over its threads. Divided by wall time it
// therefore gives the number of busy cores: 14 s of CPU time in 2 s of wall time is 7 cores.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}
// Takes its own copy, so the caller's list keeps its order. For an even count it returns the upper
// of the two middle values: with two runs of 1.0 and 1.2 s, v[1] = 1.2 is reported. An empty list
// gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}
using benchargs::commaList;
// Looks the OpenBLAS setter up at run time, so the benchmark links and runs with a BLAS that lacks
// it. In that case the call does nothing and the BLAS keeps its own thread count.
void setBlasThreads(int n) {
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads")))
    set(n);
}

// Wall and CPU time of one call.
struct Timing {
  // In seconds. cpu exceeds wall when several threads work at once.
  double wall, cpu;
};
// The wall clock is read inside the two CPU readings, and the braced return evaluates left to
// right, so the cost of getrusage stays out of the wall time.
template <class F>
Timing timed(F f) {
  const double c0 = cpuSeconds();
  const auto t0 = Clock::now();
  f();
  return {since(t0), cpuSeconds() - c0};
}

// Constructing the scenario already assembles and solves it: main reads its phase times, stiffness
// and load straight afterwards, without a further call.
std::shared_ptr<Zantic::MPCLinearElasticScenario> cantilever(double h) {
  const partfixtures::Part part =
      partfixtures::holedSlab(1.0, 0.1, 0.1, 0.5, 0.05, 0.03, -Vector3d::UnitZ());
  auto d = queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = 2;
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = part.fixed;
  auto load = std::make_shared<Zantic::VectorForceDescriptor>();
  load->boundary = part.loaded;
  load->direction = {part.loadDirection.x(), part.loadDirection.y(), part.loadDirection.z()};
  load->magnitude = 1000.0;
  d->boundary_conditions = {fixed, load};
  std::vector<Zantic::MaterialDomain> assembly = {queryfixtures::domain(part.mesh, "part")};
  return std::make_shared<Zantic::MPCLinearElasticScenario>(
      buildQueryInterface(std::move(d), assembly));
}

// ---- table 1: the phases, on CHOLMOD directly ----

cholmod_sparse view(const ColMatrix& lower, bool pattern) {
  // A header over the arrays of `lower`, without a copy. The matrix must outlive the view, keep
  // its storage and be compressed, since `packed` tells CHOLMOD that the columns follow each other
  // without gaps. The const_casts are there because CHOLMOD's struct has non-const pointers.
  cholmod_sparse a{};
  a.nrow = a.ncol = std::size_t(lower.rows());
  a.nzmax = std::size_t(lower.nonZeros());
  a.p = const_cast<int*>(lower.outerIndexPtr());
  a.i = const_cast<int*>(lower.innerIndexPtr());
  a.x = pattern ? nullptr : const_cast<double*>(lower.valuePtr());
  // A negative stype means a symmetric matrix of which only the lower triangle is stored. With 0
  // CHOLMOD would take it as unsymmetric and factorise A*A' instead.
  a.stype = -1;
  a.itype = CHOLMOD_INT;
  // An ordering needs the structure only, so the pattern view carries no values; the numeric
  // factorisation needs the real one.
  a.xtype = pattern ? CHOLMOD_PATTERN : CHOLMOD_REAL;
  a.dtype = CHOLMOD_DOUBLE;
  a.sorted = a.packed = 1;
  return a;
}

// Normwise residual and componentwise backward error of x.
std::pair<double, double> residuals(const Matrix& K, const Eigen::VectorXd& f,
                                    const Eigen::VectorXd& x, Eigen::VectorXd& r) {
  // r is an output as well: the refinement loop in phases() uses it as its next right-hand side.
  r = f - K * x;
  // Row by row the largest size the terms of the residual can reach, |K| |x| + |f|. Dividing by it
  // makes the backward error independent of how the rows are scaled.
  const Eigen::VectorXd scale = K.cwiseAbs() * x.cwiseAbs() + f.cwiseAbs();
  double backward = 0.0;
  // A row with zero scale has a zero residual too, and is passed over to avoid 0/0.
  for (Eigen::Index i = 0; i < r.size(); ++i)
    if (scale[i] > 0.0) backward = std::max(backward, std::abs(r[i]) / scale[i]);
  return {r.norm() / f.norm(), backward};
}

// Runs the phases in the order they depend on each other: triangle, orderings, symbolic analysis,
// then the numeric work on one factor L. The two BLAS settings share that analysis, and the
// refinement continues from the x and L that the last setting leaves behind.
void phases(const Matrix& K, const Eigen::VectorXd& f, int threads) {
  const int n = int(K.rows());
  std::printf("\n1. phases, %d unknowns, %ld entries\n", n, long(K.nonZeros()));
  ColMatrix lower;
  // The assignment also turns the row-major K into column-major storage, which CHOLMOD expects, so
  // that conversion is part of the time shown.
  const Timing copy = timed([&] {
    lower = K.triangularView<Eigen::Lower>();
    lower.makeCompressed();
  });
  std::printf("  %-44s %8.3f s\n", "lower triangle (CHOLMOD's input)", copy.wall);
  cholmod_common c;
  cholmod_start(&c);
  c.print = 0;
  // cholmod_metis writes n entries through a plain pointer, so scalarOrder needs its full size
  // beforehand.
  std::vector<int> scalarOrder(std::size_t(n), 0), order(std::size_t(n), 0);
  {
    cholmod_sparse a = view(lower, true);
    const Timing t = timed([&] { cholmod_metis(&a, nullptr, 0, 1, scalarOrder.data(), &c); });
    std::printf("  %-44s %8.3f s\n", "ordering: METIS, scalar graph", t.wall);
  }
  {
    const Timing t = timed([&] { order = fillReducingPermutation(K); });
    std::printf("  %-44s %8.3f s\n", "ordering: METIS, node graph (the library's)", t.wall);
  }
  cholmod_sparse a = view(lower, false);
  // Forces the supernodal factorisation. By default CHOLMOD chooses between it and the simplicial
  // one from the expected work per entry of L.
  c.supernodal = CHOLMOD_SUPERNODAL;
  c.final_asis = 1;
  // One method, and that one the permutation passed in: CHOLMOD tries no ordering of its own, so
  // the two analyses below compare exactly the two orderings computed above.
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_GIVEN;
  c.postorder = 1;
  double scalarFlops = 0.0;
  {
    cholmod_factor* s = cholmod_analyze_p(&a, scalarOrder.data(), nullptr, 0, &c);
    // c.fl and c.lnz describe the latest analysis only. The count is saved here because the node
    // ordering's analysis overwrites it.
    scalarFlops = c.fl;
    std::printf("  %-44s %8s   nnz(L) %.3g, %.3g flops\n", "  fill of the scalar ordering", "",
                c.lnz, c.fl);
    // This analysis serves for its counts alone; nothing is factorised with it.
    cholmod_free_factor(&s, &c);
  }
  cholmod_factor* L = nullptr;
  const Timing symbolic = timed([&] { L = cholmod_analyze_p(&a, order.data(), nullptr, 0, &c); });
  // The percentage is the node ordering's work against the scalar one's: 0.9e12 flops against
  // 1.0e12 prints -10.0 %, so a negative number favours the node ordering.
  std::printf("  %-44s %8.3f s   nnz(L) %.3g, %.3g flops (%+.1f %%), %s, %zu supernodes\n",
              "symbolic analysis, node ordering", symbolic.wall, c.lnz, c.fl,
              100.0 * (c.fl / scalarFlops - 1.0), L->is_super ? "supernodal" : "SIMPLICIAL",
              std::size_t(L->nsuper));
  const double flops = c.fl;
  // Put back after the loop, so that the residual product and the later tables run with the
  // caller's OpenMP settings.
  const int saved = omp_get_max_threads(), dynamic = omp_get_dynamic();
  omp_set_num_threads(1); // as the library factorises: CHOLMOD's own loops on one thread
  omp_set_dynamic(1);
  Eigen::VectorXd x(n), r(n);
  // The thread count asked for comes last, so its setting and its solution are the ones in force
  // after the loop.
  for (int blas : {1, threads}) {
    setBlasThreads(blas);
    // Refills the numeric values of L in place; the symbolic analysis from above is reused on both
    // passes.
    const Timing t = timed([&] { cholmod_factorize(&a, L, &c); });
    char label[64];
    std::snprintf(label, sizeof label, "numeric factorisation, %d BLAS thread%s", blas,
                  blas > 1 ? "s" : "");
    std::printf("  %-44s %8.3f s   %.2f cores busy, %.1f GFlop/s\n", label, t.wall, t.cpu / t.wall,
                flops / t.wall * 1e-9);
    // Again a header without a copy, here over f as a single column; d is the distance between
    // columns.
    cholmod_dense b{};
    b.nrow = std::size_t(n);
    b.ncol = 1;
    b.nzmax = b.d = std::size_t(n);
    b.x = const_cast<double*>(f.data());
    b.xtype = CHOLMOD_REAL;
    b.dtype = CHOLMOD_DOUBLE;
    cholmod_dense *X = nullptr, *Y = nullptr, *E = nullptr;
    // This first solve allocates X, Y and E. The timed one below finds them at the right size and
    // reuses them, so it measures the substitution without the allocations.
    cholmod_solve2(CHOLMOD_A, L, &b, nullptr, &X, nullptr, &Y, &E, &c); // workspace
    const Timing s =
        timed([&] { cholmod_solve2(CHOLMOD_A, L, &b, nullptr, &X, nullptr, &Y, &E, &c); });
    std::snprintf(label, sizeof label, "back-substitution, %d BLAS thread%s", blas,
                  blas > 1 ? "s" : "");
    std::printf("  %-44s %8.3f s\n", label, s.wall);
    // The solution has to be copied out before X is freed.
    std::memcpy(x.data(), X->x, sizeof(double) * std::size_t(n));
    cholmod_free_dense(&X, &c);
    cholmod_free_dense(&Y, &c);
    cholmod_free_dense(&E, &c);
  }
  omp_set_num_threads(saved);
  omp_set_dynamic(dynamic);
  const Timing spmv = timed([&] { r = f - K * x; });
  std::printf("  %-44s %8.3f s\n", "residual f - K x", spmv.wall);
  // Backward errors are printed in units of machine epsilon, about 2.2e-16: a value of 4.4e-16
  // shows as 2.00 eps.
  auto [relative, backward] = residuals(K, f, x, r);
  std::printf("  %-44s %8s   residual %.3e, backward error %.2f eps\n", "solution", "", relative,
              backward / std::numeric_limits<double>::epsilon());
  // Three steps run whether or not they help, so the table shows where refinement stops gaining.
  // Each solves K d = r with the existing factor and adds d to x.
  for (int step = 1; step <= 3; ++step) {
    cholmod_dense rb{};
    rb.nrow = std::size_t(n);
    rb.ncol = 1;
    rb.nzmax = rb.d = std::size_t(n);
    rb.x = r.data();
    rb.xtype = CHOLMOD_REAL;
    rb.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* D = cholmod_solve(CHOLMOD_A, L, &rb, &c);
    x += Eigen::Map<Eigen::VectorXd>(static_cast<double*>(D->x), n);
    cholmod_free_dense(&D, &c);
    // Refreshes r for the new x; the next step would otherwise add the same correction again.
    std::tie(relative, backward) = residuals(K, f, x, r);
    std::printf("  %-44s %8s   residual %.3e, backward error %.2f eps\n",
                ("refinement step " + std::to_string(step)).c_str(), "", relative,
                backward / std::numeric_limits<double>::epsilon());
  }
  // The factor goes first: freeing it needs the common object, which cholmod_finish then tears
  // down.
  cholmod_free_factor(&L, &c);
  cholmod_finish(&c);
}

// ---- table 2: the library's solver beside its previous configuration ----

// The direct path as it was: Eigen's wrapper, METIS on the scalar graph from
// 50k rows, BLAS threads for 50k rows and more, and per solve up to two
// refinement steps (each against the lower triangle, kept when the residual
// falls).
class PreviousDefault {
public:
  // Does all the set-up work, analysis and factorisation, so timing the constructor gives the
  // set-up time. K is kept by reference and must outlive the solver.
  explicit PreviousDefault(const Matrix& K, int threads) : m_K(K) {
    setBlasThreads(K.rows() < 50000 ? 1 : threads);
    m_lower = K.triangularView<Eigen::Lower>();
    m_lower.makeCompressed();
    m_llt.cholmod().print = 0;
    if (K.rows() >= 50000) {
      m_llt.cholmod().nmethods = 1;
      m_llt.cholmod().method[0].ordering = CHOLMOD_METIS;
      m_llt.cholmod().postorder = 1;
    }
    // CHOLMOD's own OpenMP loops get one thread during the factorisation, as in phases(), and the
    // caller's settings return afterwards.
    const int saved = omp_get_max_threads(), dynamic = omp_get_dynamic();
    omp_set_num_threads(1);
    omp_set_dynamic(1);
    m_llt.compute(m_lower);
    omp_set_num_threads(saved);
    omp_set_dynamic(dynamic);
  }
  // Overwrites x, whatever it held, and returns the relative residual of the solution kept. b must
  // not be zero, since its norm is the divisor.
  double solve(const Eigen::VectorXd& b, Eigen::VectorXd& x) {
    x = m_llt.solve(b);
    double err = (b - m_K * x).norm() / b.norm();
    // No step is tried once the residual is at 4 eps, about 8.9e-16.
    for (int step = 0; step < 2 && err > 4.0 * std::numeric_limits<double>::epsilon(); ++step) {
      const Eigen::VectorXd r = b - m_lower.selfadjointView<Eigen::Lower>() * x;
      const Eigen::VectorXd next = x + m_llt.solve(r);
      const double e = (b - m_K * next).norm() / b.norm();
      // Written as a negation so that a NaN residual also ends the loop, leaving x at the last
      // good solution.
      if (!(e < err)) break;
      x = next;
      err = e;
    }
    return err;
  }

private:
  const Matrix& m_K;
  ColMatrix m_lower;
  Eigen::CholmodSupernodalLLT<ColMatrix, Eigen::Lower> m_llt;
};

// Each run sets up and uses one solver, then the other, so slow drifts of the machine's speed
// affect both columns alike. The residuals and the difference printed are those of the last run,
// while the times are medians over the runs.
void beside(const Matrix& K, const Eigen::VectorXd& f, int threads, int repeat, int solves) {
  std::printf("\n2. the library's default direct solver beside its previous configuration, "
              "%ld unknowns (medians of %d interleaved runs, %d solves each)\n",
              long(K.rows()), repeat, solves);
  std::vector<double> setupNew, setupOld, solveNew, solveOld;
  double errNew = 0.0, errOld = 0.0, difference = 0.0;
  for (int run = 0; run < repeat; ++run) {
    Eigen::VectorXd xNew = Eigen::VectorXd::Zero(f.size()), xOld;
    {
      // The scope destroys this solver before the other is built, so the two factors never occupy
      // memory together.
      SolverSetup setup;
      setup.matrix = &K;
      setup.settings.type = Zantic::SolverType::MKL_PardisoLDLT;
      auto t0 = Clock::now();
      std::unique_ptr<LinearSolver> solver = LinearSolver::factory(setup);
      setupNew.push_back(since(t0));
      t0 = Clock::now();
      for (int s = 0; s < solves; ++s) errNew = solver->solve(f, xNew).error;
      // Mean time of one solve within this run; the median is taken later over the runs.
      solveNew.push_back(since(t0) / solves);
    }
    {
      auto t0 = Clock::now();
      PreviousDefault solver(K, threads);
      setupOld.push_back(since(t0));
      t0 = Clock::now();
      for (int s = 0; s < solves; ++s) errOld = solver.solve(f, xOld);
      solveOld.push_back(since(t0) / solves);
    }
    difference = (xNew - xOld).norm() / xOld.norm();
  }
  std::printf("  %-28s %10s %10s %11s\n", "", "set-up[s]", "solve[s]", "residual");
  std::printf("  %-28s %10.3f %10.3f %11.3e\n", "previous configuration", median(setupOld),
              median(solveOld), errOld);
  std::printf("  %-28s %10.3f %10.3f %11.3e\n", "library now", median(setupNew), median(solveNew),
              errNew);
  // Ratios of the medians: 0.50 means the library now takes half the time.
  std::printf("  %-28s %10.2f %10.2f   solutions differ by %.2e (relative)\n", "now / previous",
              median(setupNew) / median(setupOld), median(solveNew) / median(solveOld), difference);
}

// ---- table 3: buckling ----

std::unique_ptr<Zantic::LinearBucklingScenarioDescriptor> column(double h) {
  using bcfixtures::on;
  using bcfixtures::rectangle;
  // Must agree with the box in columnAssembly(): the head rectangle lies at z = L, on the top face
  // of the mesh.
  const double b = 0.1, L = 2.0;
  auto d = std::make_unique<Zantic::LinearBucklingScenarioDescriptor>();
  d->materials["steel"] = queryfixtures::steel();
  d->metadata.cell_size = h;
  d->metadata.basis_order = 2;
  d->buckling_metadata.desired_eigenvalues = 3;
  auto push = on<Zantic::VectorForceDescriptor>(rectangle({0, 0, L}, {b, 0, 0}, {0, b, 0}, "head"));
  push->direction = {0, 0, -1};
  push->magnitude = 1000.0;
  d->boundary_conditions = {
      on<Zantic::FixedBoundaryDescriptor>(rectangle({0, 0, 0}, {b, 0, 0}, {0, b, 0}, "foot")),
      push};
  return d;
}
// The solid that column() puts its boundary rectangles on; the two are changed together.
std::vector<Zantic::MaterialDomain> columnAssembly() {
  return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(0.1, 0.1, 2.0)), "column")};
}

// The earlier cost is not run as a whole but composed: the scenario's time now plus a simplicial
// factorisation of the same K, timed separately.
void buckling(double h) {
  std::printf("\n3. linear buckling of the clamped column, cell size %g, order 2, 3 modes\n", h);
  auto t0 = Clock::now();
  const Zantic::LinearBucklingScenario scenario(buildQueryInterface(column(h), columnAssembly()));
  const double now = since(t0);
  const auto& p = scenario.phaseTimes();
  // The same K again, from the static scenario alone.
  t0 = Clock::now();
  // column(h) is called afresh because the descriptor is a unique_ptr handed over to the query
  // interface, so the first scenario's cannot be used again.
  Zantic::MPCLinearElasticScenario statics(buildQueryInterface(column(h), columnAssembly()));
  const double staticTime = since(t0);
  const Matrix& K = statics.stiffness();
  t0 = Clock::now();
  {
    const ColMatrix Kc = K;
    // The constructor analyses and factorises at once. An LL^T factorisation completes only with
    // positive pivots, which is what makes it a check of positive definiteness.
    Eigen::SimplicialLLT<ColMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> llt(Kc);
    if (llt.info() != Eigen::Success) std::printf("  (the simplicial check fails)\n");
  }
  const double check = since(t0);
  std::printf("  %ld unknowns; static solve's factorisation %.2f s\n", long(K.rows()),
              p.solverSetup);
  std::printf("  %-58s %8.2f s\n", "buckling scenario now (static solve, K_G, eigen-solve)", now);
  std::printf("  %-58s %8.2f s\n", "  its static scenario alone", staticTime);
  std::printf("  %-58s %8.2f s\n", "the second factorisation of K it made before (simplicial)",
              check);
  // With 8 s now and 2 s for the check this prints 8 / (8 + 2) = 0.80.
  std::printf("  %-58s %8.2f\n", "now / before (before = now + that factorisation)",
              now / (now + check));
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes = {"1", "1.6"};
  int threads = omp_get_max_threads(), repeat = 2, solves = 5;
  double columnCell = 0.025;
  // Options come in pairs of name and value. A last name without a value is ignored, and a pair
  // with an unknown name is skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string const a = argv[i];
    if (a == "--sizes")
      sizes = commaList(argv[i + 1]);
    else if (a == "--threads")
      threads = std::atoi(argv[i + 1]);
    else if (a == "--repeat")
      repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--solves")
      solves = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--column")
      columnCell = std::atof(argv[i + 1]);
  }
  Zantic::logging::setStderrVerbosity(Zantic::logging::Error);
  omp_set_num_threads(threads);
  std::printf("direct solver benchmark, %d threads\n", threads);
  for (const std::string& s : sizes) {
    // A divisor, so larger values give finer meshes: 1.6 gives 0.02 / 1.6 = 0.0125 m.
    const double h = 0.02 / std::atof(s.c_str());
    auto t0 = Clock::now();
    // Has to live to the end of the loop body, since both tables work on its stiffness and load.
    const auto scenario = cantilever(h);
    const auto& p = scenario->phaseTimes();
    std::printf("\ncantilever, cell size %.4f, order 2: %ld unknowns, assembled and solved in "
                "%.1f s\n  (assembly %.1f s, factorisation %.2f s, solve phase %.2f s: %lu solves "
                "with the restraint steps, and the gradients)\n",
                h, long(scenario->stiffness().rows()), since(t0), p.assembly, p.solverSetup,
                p.solve, static_cast<unsigned long>(scenario->solutionStats().iters));
    // Flushed after each table, so finished results appear during the long runs that follow even
    // when the output goes to a file or pipe.
    std::fflush(stdout);
    phases(scenario->stiffness(), scenario->load(), threads);
    std::fflush(stdout);
    beside(scenario->stiffness(), scenario->load(), threads, repeat, solves);
    std::fflush(stdout);
  }
  if (columnCell > 0.0) buckling(columnCell);
  return 0;
}
