// Set-up of the query interface for closed sphere meshes of about 10^5 and
// 10^6 facets at about 10^5 and 10^6 active cells, on 1 and 8 threads: wall
// time of the whole grid set-up and of its phases (classification, cut-cell
// geometry, moment fitting of every cell's rule), the peak memory of the
// process, and how the costs grow with cells, facets and threads.
//
//   cmake --build <build> --target query_setup_bench
//   <build>/bench/query_setup_bench            all eight configurations
//   <build>/bench/query_setup_bench --run SUBDIVISIONS CELLS THREADS
//
// Each configuration runs in a process of its own, so that its peak memory
// (getrusage) is its own.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <omp.h>

#include "geometry/TestMeshes.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Mesh.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// ru_maxrss is a high-water mark that never falls during the life of the process, so the value run
// reads at its end covers the set-up, the repeated phases and the fitting together.
double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

// Measures one configuration and reports it as a single RESULT line on standard output. main reads
// that line back with a matching sscanf, so the number, order and types of its 13 fields must
// change in both places together.
int run(int subdivisions, int cells, int threads) {
  omp_set_num_threads(threads);
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  const PolyMesh sphere = testmeshes::icosphere(subdivisions, 1.0);

  auto steel = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  steel->density = 7850.0;
  steel->youngs_modulus = 2e11;
  steel->poisson_ratio = 0.3;
  auto descriptor = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  descriptor->materials["steel"] = steel;
  // The cell number is only a target for the resolution; the count really reached is read from the
  // interface afterwards and reported as the active cells.
  descriptor->metadata.resolution = cells;
  descriptor->metadata.integrator_override = Zantic::IntegratorType::ZanticLinearElasticity;
  Zantic::MeshModel model(sphere);
  model.instance_id = "sphere";
  std::vector<Zantic::MaterialDomain> domains;
  domains.emplace_back(model, steel);

  // The whole set-up: estimate bisection, classification, cut-cell geometry.
  auto start = clock_type::now();
  QueryInterface qi(std::move(descriptor), domains, true, false);
  const double setup = since(start);

  // The phases again, one by one, on the same grid.
  auto& mesh_query = static_cast<Zantic::material_domain::Mesh&>(*qi.domainQueries()[0]);
  // These two calls repeat work already counted in the set-up time, so the phase times are a
  // breakdown beside it and must not be added to it. Classification comes first, in the same order
  // as in the set-up.
  start = clock_type::now();
  mesh_query.setActiveCells();
  const double classification = since(start);
  start = clock_type::now();
  mesh_query.finalizeCells();
  const double geometry = since(start);

  // Every cell's moment-fitted rule, as the element caches ask for it.
  std::size_t const order = static_cast<std::size_t>(qi.quadratureOrder());
  const long n = static_cast<long>(qi.cellCount());
  // Extended precision, so that the check measures the rules, not the sum.
  long double volume = 0.0;
  // An exception must not leave an OpenMP region, or the program terminates. Each cell's work
  // therefore runs inside the catcher, and rethrow is called once the threads have joined.
  Zantic::OmpExceptionCatcher catcher;
  start = clock_type::now();
#pragma omp parallel reduction(+ : volume)
  {
    // Declared inside the parallel region, so each thread has its own rule and reuses it from cell
    // to cell.
    QuadratureRule rule;
#pragma omp for schedule(dynamic, 64)
    // Threads take 64 cells at a time as they become free, so cells of unequal cost do not leave
    // some threads waiting for others.
    for (long c = 0; c < n; ++c)
      catcher.run([&] {
        // A cell for which domainEntry returns false adds nothing to the volume.
        if (mesh_query.domainEntry(order, static_cast<std::size_t>(c), rule)) {
          // The weights refer to the reference cube of edge 2, whose volume is 8, so this factor
          // maps them to the real cell. For a cell of edge 0.02 the volume is 8e-6 and the scale
          // 1e-6; weights summing to 8 then give back 8e-6.
          double const scale = qi.cellBounds(static_cast<std::size_t>(c)).measure() / 8.0;
          for (QuadraturePoint const& q : rule) volume += q.weight * scale;
        }
      });
  }
  catcher.rethrow();
  const double fitting = since(start);

  // The reference is the volume of the faceted mesh, not of the ideal sphere, so the flatness of
  // the facets does not count as an error of the rules.
  const double error =
      static_cast<double>(std::fabs(volume - static_cast<long double>(sphere.getVolume()))) /
      sphere.getVolume();
  std::printf("RESULT %d %zu %d %zu %zu %zu %.6g %.4f %.4f %.4f %.4f %.1f %.2e\n", subdivisions,
              sphere.facetCount(), threads, qi.cellCount(), mesh_query.insideCellCount(),
              mesh_query.cutCellCount(), qi.cellSize(), setup, classification, geometry, fitting,
              peakMegabytes(), error);
  return 0;
}

// Figures of one configuration as parsed from its RESULT line. The zero defaults matter: active ==
// 0 marks a configuration that delivered no result, and the ratio tables skip it.
struct Row {
  std::size_t facets = 0, active = 0, inside = 0, cut = 0;
  double h = 0, setup = 0, classification = 0, geometry = 0, fitting = 0, memory = 0, error = 0;
};

} // namespace

// Has two modes: with --run and exactly three values it measures one configuration in this
// process; otherwise it starts itself once per configuration, collects the rows and prints the
// ratios.
int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--run")
    return run(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));

  // 20 * 4^6 = 81920 and 20 * 4^8 = 1310720 facets.
  const std::vector<int> subdivisions = {6, 8};
  const std::vector<int> cell_targets = {100000, 1000000};
  const std::vector<int> thread_counts = {1, 8};
  // Keyed by subdivisions, requested cells and threads. The request is used rather than the active
  // count, so that the tables below can look rows up without knowing the count reached.
  std::map<std::tuple<int, int, int>, Row> rows;

  std::printf("%9s %8s %4s %9s %9s %10s %9s %9s %9s %9s %8s %9s\n", "facets", "active", "thr",
              "cut", "h", "setup[s]", "classif", "geometry", "fitting", "peak[MB]", "vol.err", "");
  for (int s : subdivisions)
    for (int cells : cell_targets)
      for (int threads : thread_counts) {
        std::string const command = std::string(argv[0]) + " --run " + std::to_string(s) + " " +
                                    std::to_string(cells) + " " + std::to_string(threads);
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return 1;
        char line[512];
        Row row;
        // Reads the child's output to its end. Only a line that yields all 13 values is stored;
        // other output leaves the map unchanged. The echoed subdivisions and threads go to sub and
        // thr and are dropped, since the loop knows them.
        while (std::fgets(line, sizeof line, pipe)) {
          int sub = 0, thr = 0;
          if (std::sscanf(line, "RESULT %d %zu %d %zu %zu %zu %lf %lf %lf %lf %lf %lf %lf", &sub,
                          &row.facets, &thr, &row.active, &row.inside, &row.cut, &row.h, &row.setup,
                          &row.classification, &row.geometry, &row.fitting, &row.memory,
                          &row.error) == 13)
            rows[{s, cells, threads}] = row;
        }
        // pclose waits for the child to exit, so configurations run one after another and do not
        // compete for cores or memory.
        pclose(pipe);
        std::printf("%9zu %8zu %4d %9zu %9.5f %10.3f %9.3f %9.3f %9.3f %9.0f %8.1e\n", row.facets,
                    row.active, threads, row.cut, row.h, row.setup, row.classification,
                    row.geometry, row.fitting, row.memory, row.error);
        std::fflush(stdout);
      }

  std::printf("\nGrowth (ratios of wall times within this run):\n");
  for (int s : subdivisions)
    for (int threads : thread_counts) {
      // operator[] inserts a zero row for a missing key, which the check on active then catches
      // before any division. The reference a stays valid when the lookup of b inserts, because
      // std::map does not move its nodes.
      const Row& a = rows[{s, cell_targets[0], threads}];
      const Row& b = rows[{s, cell_targets[1], threads}];
      if (a.active == 0 || b.active == 0) continue;
      // The cut-cell ratio is printed beside the geometry ratio because cut cells follow the
      // surface: ten times the cells should give about 10^(2/3) = 4.6 times the cut cells, so
      // geometry need not grow tenfold.
      std::printf("  %zu facets, %d thr: cells x%.1f -> classification x%.2f, geometry x%.2f (cut "
                  "cells x%.2f), "
                  "fitting x%.2f, memory x%.2f\n",
                  a.facets, threads, double(b.active) / a.active,
                  b.classification / a.classification, b.geometry / a.geometry,
                  double(b.cut) / a.cut, b.fitting / a.fitting, b.memory / a.memory);
    }
  for (int cells : cell_targets)
    for (int threads : thread_counts) {
      // Here the requested cells stay fixed and the mesh is refined: two more subdivisions give
      // 4^2 = 16 times the facets, so a ratio near 1 means a phase hardly depends on the facet
      // count.
      const Row& a = rows[{subdivisions[0], cells, threads}];
      const Row& b = rows[{subdivisions[1], cells, threads}];
      if (a.active == 0 || b.active == 0) continue;
      std::printf("  %d cells, %d thr: facets x%.1f -> classification x%.2f, geometry x%.2f, "
                  "fitting x%.2f\n",
                  cells, threads, double(b.facets) / a.facets, b.classification / a.classification,
                  b.geometry / a.geometry, b.fitting / a.fitting);
    }
  for (int s : subdivisions)
    for (int cells : cell_targets) {
      const Row& a = rows[{s, cells, thread_counts[0]}];
      const Row& b = rows[{s, cells, thread_counts[1]}];
      if (a.active == 0 || b.active == 0) continue;
      // Speed-ups divide the one-thread time by the many-thread time, the other way round from the
      // growth ratios: larger is better, and 8 is ideal on 8 threads.
      std::printf("  %zu facets, %zu cells: speed-up on %d threads: setup %.2f, classification "
                  "%.2f, geometry %.2f, "
                  "fitting %.2f\n",
                  a.facets, a.active, thread_counts[1], a.setup / b.setup,
                  a.classification / b.classification, a.geometry / b.geometry,
                  a.fitting / b.fitting);
    }
  return 0;
}
