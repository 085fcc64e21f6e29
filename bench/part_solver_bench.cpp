// Linear solvers on the systems the elastic analyses produce: quadratic (or
// trilinear) bases on cut cells, restraints as penalty terms, assembled by
// the multi-point-constraint scenario for three parts (a steel cantilever
// with a hole, a plate with a hole in tension, an L-bracket held at its bolt
// hole), each at the cell sizes asked for. Every solver type runs on the same
// matrix; the direct factorisation of the same run is the baseline (time and
// memory ratios to it). Memory is the peak resident size during set-up and
// solve above what the process held before (the matrix and the part).
//
//   build/bench/part_solver_bench --parts cantilever,plate,bracket --sizes 1,2 \
//       --order 2 --types 8,4,5,6 --threads 8
//   (--sizes: cell-size divisors of each part's coarse cell size; also the
//   parts "beam", the cantilever without its hole, and "plate-sliding", the
//   plate held by sliding planes x = 0, y = 0, z = 0; --restraint-blocks 0
//   keeps the restraint terms from the multigrid's block smoother; the block
//   multigrid solvers get the matrix as its upper node blocks, as the
//   scenarios keep it for them, or with --blocks 0 in compressed rows)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <omp.h>

#include "BenchArgs.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SymmetricBlockMatrix.h"
#include "queries/PartFixtures.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/MultigridInputs.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace {

using Clock = std::chrono::steady_clock;
using Eigen::Vector3d;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double statusGB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(6)) / 1048576.0;
  return 0.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using benchargs::commaList;

struct PartCase {
  partfixtures::Part part;
  double h;             // coarse cell size
  double force;         // N on the loaded face
  bool sliding = false; // the planes x = 0, y = 0 and z = 0 slide instead of the fixed face
};

PartCase makePart(const std::string& name) {
  if (name == "cantilever") // 1 x 0.1 x 0.1 m, hole of 30 mm radius at mid-span
    return {partfixtures::holedSlab(1.0, 0.1, 0.1, 0.5, 0.05, 0.03, -Vector3d::UnitZ()), 0.02,
            1000.0};
  if (name == "beam") { // the cantilever without its hole: no cut cell but at the restraint
    partfixtures::Part p =
        partfixtures::holedSlab(1.0, 0.1, 0.1, 0.5, 0.05, 0.03, -Vector3d::UnitZ());
    p.mesh = PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1));
    return {p, 0.02, 1000.0};
  }
  if (name == "plate") // 200 x 100 x 10 mm, hole of 20 mm radius, 10 kN tension
    return {partfixtures::holedSlab(0.2, 0.1, 0.01, 0.1, 0.05, 0.02, Vector3d::UnitX()), 0.005,
            1e4};
  if (name == "plate-sliding") { // the plate held by sliding on x = 0, y = 0 and z = 0
    PartCase pc{partfixtures::holedSlab(0.2, 0.1, 0.01, 0.1, 0.05, 0.02, Vector3d::UnitX()), 0.005,
                1e4};
    pc.sliding = true;
    return pc;
  }
  if (name == "bracket") // 120 x 60 mm base, 10 mm thick, 80 mm high, M12-ish bolt hole
    return {partfixtures::lBracket(0.12, 0.06, 0.01, 0.08, 0.075, 0.0065), 0.005, 1000.0};
  throw std::invalid_argument("unknown part " + name);
}

std::shared_ptr<Zantic::MPCLinearElasticScenario> assemble(const PartCase& pc, double h,
                                                           int order) {
  auto d = queryfixtures::elastic(h, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = order;
  // the scenario solves once with the multigrid (a solve that stops short
  // raises), without the restraint multiplier steps a direct solver would
  // run after it; the solvers below run on its matrix
  d->metadata.solver_override = Zantic::SolverType::AMGCL_amg_rigid_body;
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = pc.part.fixed;
  auto load = std::make_shared<Zantic::VectorForceDescriptor>();
  load->boundary = pc.part.loaded;
  load->direction = {pc.part.loadDirection.x(), pc.part.loadDirection.y(),
                     pc.part.loadDirection.z()};
  load->magnitude = pc.force;
  d->boundary_conditions = {fixed, load};
  if (pc.sliding) {
    d->boundary_conditions = {load};
    const Vector3d lo = pc.part.mesh.bounds().min(), hi = pc.part.mesh.bounds().max();
    for (int axis = 0; axis < 3; ++axis) {
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      Vector3d c[4] = {lo, lo, lo, lo};
      c[1][a] = hi[a];
      c[2][a] = hi[a], c[2][b] = hi[b];
      c[3][b] = hi[b];
      partfixtures::MeshBuilder plane;
      plane.quad(c[0], c[1], c[2], c[3], -Vector3d::Unit(axis));
      auto sliding = std::make_shared<Zantic::SlidingBoundaryDescriptor>();
      sliding->boundary = partfixtures::model(plane, "plane" + std::to_string(axis));
      d->boundary_conditions.push_back(sliding);
    }
  }
  std::vector<Zantic::MaterialDomain> assembly = {queryfixtures::domain(pc.part.mesh, "part")};
  return std::make_shared<Zantic::MPCLinearElasticScenario>(
      buildQueryInterface(std::move(d), assembly));
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> parts = {"cantilever", "plate", "bracket"};
  std::vector<std::string> sizes = {"1", "2"};
  std::vector<std::string> types = {"8", "4", "5", "6"};
  int order = 2, threads = 8;
  bool verbose = false, restraints = true, symmetricBlocks = true;
  double tol = 1e-8;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string const a = argv[i];
    if (a == "--parts")
      parts = commaList(argv[i + 1]);
    else if (a == "--sizes")
      sizes = commaList(argv[i + 1]);
    else if (a == "--types")
      types = commaList(argv[i + 1]);
    else if (a == "--order")
      order = std::atoi(argv[i + 1]);
    else if (a == "--threads")
      threads = std::atoi(argv[i + 1]);
    else if (a == "--tol")
      tol = std::atof(argv[i + 1]);
    else if (a == "--restraint-blocks") // 0: the multigrid is not told the restraint terms
      restraints = std::atoi(argv[i + 1]) != 0;
    else if (a == "--blocks") // 0: the multigrid solvers too get the matrix in compressed rows
      symmetricBlocks = std::atoi(argv[i + 1]) != 0;
    else if (a == "--verbose") // the solvers' construction reports and iterations
      verbose = std::atoi(argv[i + 1]) != 0;
  }
  Zantic::logging::setStderrVerbosity(verbose ? Zantic::logging::Info : Zantic::logging::Error);
  omp_set_num_threads(threads);
  std::printf("order %d, %d threads, tolerance %.0e\n", order, threads, tol);
  std::printf("%-11s %7s %9s %-26s %9s %9s %6s %10s %10s %8s %7s %7s\n", "part", "h", "unknowns",
              "solver", "setup[s]", "solve[s]", "iters", "residual", "vs direct", "mem[GB]",
              "t/dir", "m/dir");
  for (const std::string& name : parts) {
    const PartCase pc = makePart(name);
    for (const std::string& s : sizes) {
      const double h = pc.h / std::atof(s.c_str());
      auto t0 = Clock::now();
      const auto scenario = assemble(pc, h, order);
      const auto& K = scenario->stiffness();
      const Eigen::VectorXd& f = scenario->load();
      std::fprintf(stderr, "%s h = %g: %ld unknowns assembled in %.1f s\n", name.c_str(), h,
                   long(K.rows()), seconds(t0, Clock::now()));
      // as the scenarios keep K for the block multigrid solvers (their
      // baseline, like the direct solver's, is the caller's matrix held)
      const linear_solver::SymmetricBlockMatrix blocks =
          linear_solver::SymmetricBlockMatrix::fromScalar(K);
      Eigen::VectorXd reference;
      double directTime = 0.0, directMem = 0.0;
      for (const std::string& t : types) {
        const auto type = static_cast<Zantic::SolverType>(std::atoi(t.c_str()));
        SolverSetup setup;
        if (symmetricBlocks && LinearSolver::readsNodeBlocks(type))
          setup.blockMatrix = &blocks;
        else
          setup.matrix = &K;
        if (restraints) setup.restraints = &scenario->restraintStiffness();
        setup.settings.type = type;
        setup.settings.tolerance = tol;
        setup.settings.verbose = verbose;
        const double before = statusGB("VmRSS:");
        resetPeak();
        auto s0 = Clock::now();
        // the records from the grid are part of the multigrid set-up
        Zantic::setMultigridInputs(setup, scenario->basisGrid());
        std::unique_ptr<LinearSolver> solver = LinearSolver::factory(setup);
        auto s1 = Clock::now();
        Eigen::VectorXd u = Eigen::VectorXd::Zero(f.size());
        const Zantic::SolutionStats stats = solver->solve(f, u);
        auto s2 = Clock::now();
        const double mem = statusGB("VmHWM:") - before;
        solver.reset();
        const double total = seconds(s0, s2);
        const double residual = (f - K * u).norm() / f.norm();
        if (reference.size() == 0) {
          reference = u;
          directTime = total;
          directMem = mem;
        }
        const double diff = (u - reference).norm() / reference.norm();
        std::printf("%-11s %7.4f %9ld %-26s %9.2f %9.2f %6lu %10.2e %10.2e %8.2f %7.2f %7.2f\n",
                    name.c_str(), h, long(K.rows()), Zantic::toString(type).c_str(),
                    seconds(s0, s1), seconds(s1, s2), static_cast<unsigned long>(stats.iters),
                    residual, diff, mem, total / directTime, mem / directMem);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
