// Convergence tables of the restrained analyses: cell size, degrees of
// freedom, error against a reference and the observed rate between
// neighbouring sizes, with the solver's iterations, for
//   tip   the clamped steel cantilever (1 x 0.1 x 0.1 m, E 200 GPa, nu 0.3,
//         x = 0 fixed, 1000 N in -z over x = 1): mean tip deflection, and the
//         largest displacement on the clamped face over the tip deflection;
//   freq  the first bending frequency of the same cantilever (rho 7850);
// References: the tip's is -2.00206916e-4 m, CalculiX C3D20 hexahedra graded
// towards the clamped edges (189 k degrees of freedom, bench/calculix_compare.py;
// the next coarser grading differs by 2e-6); the frequency's is Aitken's
// extrapolation of the table's three runs (Euler-Bernoulli gives 81.54 Hz,
// about 0.3 % above, since the beam is short). CONVERGENCE_REFERENCE
// overrides either. Iterations are the linear solver's (1: direct).
//
//   <build>/bench/convergence_bench tip|freq [order] [solver] [sizes...]
//   (defaults: order 2, the descriptor's solver, 0.05 0.025 0.0125)
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ModalSimulator.h"
#include "StressSimulator.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "queries/QueryFixtures.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "solvers/zantic/ModalScenario.h"

namespace {

struct Run {
  double value = 0.0;
  std::size_t dofs = 0;
  unsigned long long iterations = 0;
  double extra = 0.0; // case-specific columns
  double extra2 = 0.0;
};

std::shared_ptr<Zantic::MeshModel> quad(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                        const Eigen::Vector3d& c, const Eigen::Vector3d& d,
                                        const char* id) {
  PolyMesh mesh({a, b, c, d});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  model->instance_id = id;
  return model;
}

template <class Descriptor>
void describe(Descriptor& d, double h, int order, int solver) {
  d.materials["steel"] = queryfixtures::steel();
  d.metadata.cell_size = h;
  d.metadata.basis_order = order;
  if (solver >= 0) d.metadata.solver_override = Zantic::SolverType(solver);
}

std::vector<Zantic::MaterialDomain> beamAssembly() {
  Zantic::MeshModel beam(PolyMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 0.1, 0.1)));
  beam.instance_id = "beam";
  return {Zantic::MaterialDomain(beam, queryfixtures::steel())};
}

std::shared_ptr<Zantic::FixedBoundaryDescriptor> root() {
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = quad({0, 0, 0}, {0, 0.1, 0}, {0, 0.1, 0.1}, {0, 0, 0.1}, "root");
  return fixed;
}

double meanZ(Zantic::StressSimulator& s, double x) {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) points.push_back({x, 0.025 * i, 0.025 * j});
  const auto u =
      s.sample(points, "steel", {Zantic::FieldQuery(Zantic::FieldType::Displacement, false)})
          .front();
  double mean = 0.0;
  for (std::size_t i = 0; i < u.n_tuples(); ++i) mean += u.get(i, 2);
  return mean / double(u.n_tuples());
}

Run tip(double h, int order, int solver) {
  Zantic::LinearElasticScenarioDescriptor d;
  describe(d, h, order, solver);
  auto load = std::make_shared<Zantic::VectorForceDescriptor>();
  load->boundary = quad({1, 0, 0}, {1, 0.1, 0}, {1, 0.1, 0.1}, {1, 0, 0.1}, "tip");
  load->direction = {0, 0, -1};
  load->magnitude = 1000.0;
  d.boundary_conditions = {root(), load};
  const auto assembly = beamAssembly();
  Zantic::StressSimulator s(assembly, d);
  const auto stats = s.solve();
  Run run;
  run.value = meanZ(s, 1.0);
  std::vector<std::array<double, 3>> face;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j) face.push_back({0.0, 0.0125 * i, 0.0125 * j});
  const auto u =
      s.sample(face, "steel", {Zantic::FieldQuery(Zantic::FieldType::Displacement, false)}).front();
  // Largest displacement of the clamped face, and the rotation of the root
  // section (least-squares slope of u_x over z) times the length.
  double szz = 0.0, szu = 0.0;
  for (std::size_t i = 0; i < u.n_tuples(); ++i) {
    run.extra = std::max(run.extra, std::hypot(u.get(i, 0), u.get(i, 1), u.get(i, 2)));
    const double z = face[i][2] - 0.05;
    szz += z * z;
    szu += z * u.get(i, 0);
  }
  run.extra /= std::abs(run.value);
  run.extra2 = std::abs(szu / szz) * 1.0 / std::abs(run.value);
  const auto& scenario = dynamic_cast<const Zantic::MPCLinearElasticScenario&>(*s.scenario());
  run.dofs = 3 * scenario.basisGrid().nodeCount();
  run.iterations = stats.iters;
  return run;
}

Run frequency(double h, int order, int solver) {
  Zantic::ModalScenarioDescriptor d;
  describe(d, h, order, solver);
  d.boundary_conditions = {root()};
  d.modal_metadata.desired_eigenvalues = 2;
  const auto assembly = beamAssembly();
  Zantic::ModalSimulator s(assembly, d);
  s.solve();
  Zantic::QueryResult result(assembly);
  Run run;
  run.value = s.frequency(result, 0).get(0, 0);
  run.dofs = 3 * dynamic_cast<const Zantic::ModalScenario&>(*s.scenario()).basisGrid().nodeCount();
  return run;
}

// reference 0: Aitken's extrapolation of the table's last three runs (the
// limit of a sequence converging at its own observed rate).
void table(const char* name, const std::function<Run(double)>& solve,
           const std::vector<double>& sizes, double reference, const char* extra) {
  std::vector<Run> runs;
  for (double h : sizes) runs.push_back(solve(h));
  if (const char* given = std::getenv("CONVERGENCE_REFERENCE")) reference = std::atof(given);
  if (reference == 0.0 && runs.size() >= 3) {
    const double u1 = runs[runs.size() - 3].value, u2 = runs[runs.size() - 2].value,
                 u3 = runs.back().value;
    reference = u3 - (u3 - u2) * (u3 - u2) / ((u3 - u2) - (u2 - u1));
    std::printf("%s: reference %.8e (extrapolated from the last three runs)\n", name, reference);
  } else {
    std::printf("%s: reference %.8e\n", name, reference);
  }
  std::printf("%8s %9s %14s %11s %6s %6s %11s %11s\n", "h", "dofs", "value", "error", "rate",
              "iters", extra, "rotation*L");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    const double error = std::abs(r.value / reference - 1.0);
    char rate[16] = "";
    if (i > 0)
      std::snprintf(rate, sizeof rate, "%6.2f",
                    std::log(std::abs(runs[i - 1].value / reference - 1.0) / error) /
                        std::log(sizes[i - 1] / sizes[i]));
    std::printf("%8.4f %9zu %14.8e %11.3e %6s %6llu %11.3e %11.3e\n", sizes[i], r.dofs, r.value,
                error, rate, r.iterations, r.extra, r.extra2);
  }
}

} // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "tip";
  const int order = argc > 2 ? std::atoi(argv[2]) : 2;
  const int solver = argc > 3 ? std::atoi(argv[3]) : -1;
  std::vector<double> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {0.05, 0.025, 0.0125};
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  std::printf("order %d, solver %d\n", order, solver);
  if (which == "tip")
    table(
        "cantilever tip", [&](double h) { return tip(h, order, solver); }, sizes, -2.00206916e-4,
        "face/tip");
  else if (which == "freq")
    table(
        "first frequency", [&](double h) { return frequency(h, order, solver); }, sizes, 0.0, "-");
  return 0;
}
