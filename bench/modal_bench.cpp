// The clamped steel cantilever (1 x 0.1 x 0.1 m, E 200 GPa, nu 0.3, rho 7850,
// x = 0 fixed) with quadratic bases, its six lowest modes through
// ModalSimulator at two cell sizes: degrees of freedom, wall time of set-up
// (grid, classification, element cache), assembly of K and M, factorisation
// of the shift-invert operator and the Lanczos eigen-solve with its operator
// applications, the peak memory so far, and the first frequency's error
// against Euler-Bernoulli (81.54 Hz). The baseline, measured in the same run
// on the same grid, is the static solve of the same beam under a tip load
// through StressSimulator (one assembly of K, one factorisation, one solve):
// "x static" is the modal run's time over it.
//
//   <build>/bench/modal_bench [threads] [cell sizes...]   (default 8; 0.05 0.025)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <omp.h>

#include "ModalSimulator.h"
#include "StressSimulator.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "solvers/zantic/ModalScenario.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakGB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / (1024.0 * 1024.0);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::shared_ptr<Zantic::MeshModel> face(double x, const char* id) {
  PolyMesh mesh({{x, 0, 0}, {x, 0.1, 0}, {x, 0.1, 0.1}, {x, 0, 0.1}});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  model->instance_id = id;
  return model;
}

template <class Descriptor>
void describe(Descriptor& d, const std::shared_ptr<Zantic::IsotropicMaterialDescriptor>& steel,
              double h) {
  d.materials["steel"] = steel;
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = face(0.0, "root");
  d.boundary_conditions = {fixed};
  d.metadata.cell_size = h;
  d.metadata.basis_order = 2;
}

} // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
  std::vector<double> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {0.05, 0.025};
  omp_set_num_threads(threads);
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);

  std::printf("cantilever, quadratic bases, 6 modes, %d threads\n", threads);
  std::printf("%7s %7s %8s %7s %8s %7s %7s %5s %7s %7s %8s %8s %8s\n", "h", "cells", "dofs",
              "setup", "assemble", "factor", "eigen", "ops", "total", "static", "x static",
              "f1 err%", "peak GB");
  for (double h : sizes) {
    auto steel = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
    steel->density = 7850.0;
    steel->youngs_modulus = 2e11;
    steel->poisson_ratio = 0.3;
    Zantic::MeshModel beam(PolyMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 0.1, 0.1)));
    beam.instance_id = "beam";
    const std::vector<Zantic::MaterialDomain> assembly{Zantic::MaterialDomain(beam, steel)};

    Zantic::ModalScenarioDescriptor modal;
    describe(modal, steel, h);
    modal.modal_metadata.desired_eigenvalues = 6;
    Zantic::ModalSimulator modes(assembly, modal);
    auto start = Clock::now();
    modes.solve();
    const double total = secondsSince(start);
    const double peak = peakGB();
    const auto& scenario = dynamic_cast<const Zantic::ModalScenario&>(*modes.scenario());
    const auto& t = scenario.phaseTimes();
    const double setup = total - t.assembly - t.factorisation - t.eigenSolve;
    Zantic::QueryResult result(assembly);
    const double f1 = modes.frequency(result, 0).get(0, 0);

    Zantic::LinearElasticScenarioDescriptor elastic;
    describe(elastic, steel, h);
    auto load = std::make_shared<Zantic::VectorForceDescriptor>();
    load->boundary = face(1.0, "tip");
    load->direction = {0, 0, -1};
    load->magnitude = 1000.0;
    elastic.boundary_conditions.push_back(load);
    Zantic::StressSimulator stress(assembly, elastic);
    start = Clock::now();
    stress.solve();
    const double baseline = secondsSince(start);

    std::printf("%7.4f %7zu %8zu %7.3f %8.3f %7.3f %7.3f %5llu %7.3f %7.3f %8.2f %+8.3f %8.2f\n", h,
                std::size_t(modes.cellCount()), 3 * scenario.basisGrid().nodeCount(), setup,
                t.assembly, t.factorisation, t.eigenSolve,
                static_cast<unsigned long long>(t.operatorApplications), total, baseline,
                total / baseline, 100.0 * (f1 / 81.54 - 1.0), peak);
  }
  return 0;
}
