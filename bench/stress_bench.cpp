// The steel cantilever (1 x 0.1 x 0.1 m, E 200 GPa, nu 0.3, x = 0 fixed,
// 1000 N in -z over x = 1) with quadratic bases at three cell sizes, end to
// end through StressSimulator: wall time of set-up (grid, classification,
// element cache), assembly, solver set-up, solve, reactions and sampling of
// 10^4 interior points, the degrees of freedom, the peak memory so far and
// the mean tip deflection's error against beam theory (-2.0021e-4 m). The
// coarsest size is the baseline of the time ratios.
//
//   <build>/bench/stress_bench [threads] [cell sizes...]   (default 8; 0.05 0.025 0.02)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <omp.h>

#include "StressSimulator.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts kilobytes to GB. The mark covers the whole process and never falls, so a smaller
// problem run after a larger one repeats the larger one's peak; running from coarse to fine lets
// each row show its own.
double peakGB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / (1024.0 * 1024.0);
}

// Builds the 0.1 x 0.1 m cross-section at the given x from two triangles sharing a diagonal. Their
// winding gives a normal along +x at both ends of the beam.
std::shared_ptr<Zantic::MeshModel> face(double x, const char* id) {
  PolyMesh mesh({{x, 0, 0}, {x, 0.1, 0}, {x, 0.1, 0.1}, {x, 0, 0.1}});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  model->instance_id = id;
  return model;
}

} // namespace

int main(int argc, char** argv) {
  // The arguments are positional: cell sizes can be given only after a thread count, as in "4 0.05
  // 0.025".
  const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
  std::vector<double> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {0.05, 0.025, 0.02};
  omp_set_num_threads(threads);
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);

  std::printf("cantilever, quadratic bases, %d threads\n", threads);
  std::printf("%8s %8s %9s %8s %8s %8s %8s %8s %8s %8s %8s %9s\n", "h", "cells", "dofs", "setup",
              "assemble", "factor", "solve", "react", "sample", "total", "ratio", "tip err%");
  double baseline = 0.0;
  for (double h : sizes) {
    auto steel = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
    steel->density = 7850.0;
    steel->youngs_modulus = 2e11;
    steel->poisson_ratio = 0.3;
    Zantic::LinearElasticScenarioDescriptor d;
    d.materials["steel"] = steel;
    auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
    fixed->boundary = face(0.0, "root");
    auto load = std::make_shared<Zantic::VectorForceDescriptor>();
    load->boundary = face(1.0, "tip");
    load->direction = {0, 0, -1};
    load->magnitude = 1000.0;
    d.boundary_conditions = {fixed, load};
    d.metadata.cell_size = h;
    d.metadata.basis_order = 2;
    Zantic::MeshModel beam(PolyMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 0.1, 0.1)));
    beam.instance_id = "beam";
    const std::vector<Zantic::MaterialDomain> assembly{Zantic::MaterialDomain(beam, steel)};

    Zantic::StressSimulator simulator(assembly, d);
    // The clock starts after the simulator is constructed, so total covers solve() alone.
    const auto start = Clock::now();
    simulator.solve();
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    // The cast to a reference throws std::bad_cast if the simulator chose another scenario type,
    // instead of reading phase times that are not there.
    const auto& scenario =
        dynamic_cast<const Zantic::MPCLinearElasticScenario&>(*simulator.scenario());
    const auto& t = scenario.phaseTimes();
    // Set-up is the remainder: whatever part of solve() the four recorded phases do not cover.
    // With a total of 10 s and phases of 1, 2, 3 and 1 s it is 3 s.
    const double setup = total - t.assembly - t.solverSetup - t.solve - t.reactions;

    std::vector<std::array<double, 3>> tip, interior;
    // A 5 x 5 grid over the whole end face, edges included, at a spacing of 0.025 m.
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) tip.push_back({1.0, 0.025 * i, 0.025 * j});
    // The centres of 100 x 10 x 10 cubes of 0.01 m, so every point lies at least 0.005 m inside
    // the surface.
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 10; ++j)
        for (int k = 0; k < 10; ++k)
          interior.push_back({0.005 + 0.01 * i, 0.005 + 0.01 * j, 0.005 + 0.01 * k});
    const auto sampleStart = Clock::now();
    // The values are discarded; only the time matters. The tip is sampled after the clock is read
    // and is not counted.
    simulator.sample(interior, "steel",
                     {Zantic::FieldQuery(Zantic::FieldType::VonMisesStress, false)});
    const double sample = std::chrono::duration<double>(Clock::now() - sampleStart).count();
    const auto tipValues =
        simulator.sample(tip, "steel", {Zantic::FieldQuery(Zantic::FieldType::Displacement, false)})
            .front();
    double mean = 0.0;
    // Component 2 is the displacement in z, the direction of the load.
    for (std::size_t i = 0; i < tipValues.n_tuples(); ++i) mean += tipValues.get(i, 2);
    mean /= double(tipValues.n_tuples());
    // The first size run sets the baseline, so sizes on the command line must start with the
    // coarsest for the ratios to refer to it.
    if (baseline == 0.0) baseline = total + sample;
    // Each node carries three unknowns. Both deflections are negative, so a positive error means
    // the model bends more than beam theory: a mean of -1.98e-4 m gives 100 * (0.989 - 1), about
    // -1.1 %.
    std::printf(
        "%8.4f %8zu %9zu %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.2f %+9.3f  peak %.2f GB\n", h,
        std::size_t(simulator.cellCount()), 3 * scenario.basisGrid().nodeCount(), setup, t.assembly,
        t.solverSetup, t.solve, t.reactions, sample, total + sample, (total + sample) / baseline,
        100.0 * (mean / -2.0021e-4 - 1.0), peakGB());
  }
  return 0;
}
