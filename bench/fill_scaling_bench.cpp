// Thread scaling of the per-cell set-up loops at about 10^6 cells: moment
// fitting of every cell's rule (the domain entries as the element caches ask
// for them), the structural, thermal and flow element cache fills and the
// volume-rule cache, each timed on its own, on 1 and on 8 threads in the same
// process, the two thread counts taking turns, several rounds; the minimum
// of each is printed with the speed-up.
//
// Two parts: a sphere (about 7 % of the cells cut, where the moment sums
// dominate) and a box (almost every cell whole, where the per-cell overhead
// of the loops shows). Beside the wall time the CPU time of the process in
// the loop is printed: CPU time that grows with the thread count is work the
// threads add (allocator, shared counters, cache lines), wall time that does
// not fall with it on a loaded machine is time the threads waited for a core.
// Each result is hashed; the hashes of 1 and 8 threads must agree bit for bit.
//
//   cmake --build <build> --target fill_scaling_bench
//   taskset -c 0-7 <build>/bench/fill_scaling_bench [--cells N] [--rounds R] [--part sphere|box]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>

#include "domain_integral/FlowCache.h"
#include "domain_integral/StructuralCache.h"
#include "domain_integral/ThermalCache.h"
#include "geometry/PolyMesh.h"
#include "geometry/TestMeshes.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "queries/RuleQuery.h"
#include "queries/material_domain/Query.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// FNV-1a over the bytes of doubles: equal hashes mean equal bits.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  void add(double v) {
    unsigned char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
  }
  void add(const interval::Interval<3>& box) {
    for (int d = 0; d < 3; ++d) {
      add(box.min()[d]);
      add(box.max()[d]);
    }
  }
};

template <typename Cache>
std::uint64_t hashCache(const Cache& cache) {
  Hash hash;
  for (std::size_t c = 0; c < cache.size(); ++c)
    for (const auto& entry : cache.entries(c)) {
      hash.add(double(entry.first.order));
      for (double w : entry.first.weights) hash.add(w);
      hash.add(entry.first.bounds);
      hash.add(entry.first.cellBounds);
    }
  return hash.h;
}

struct Timing {
  double wall = 1e300, cpu = 1e300;
  std::uint64_t hash = 0;
  bool sameBits = true;
};

// One run of a phase: the wall and CPU time of the library's loop alone (not
// of the bench's own hashing and clean-up) and the hash of its result.
struct Run {
  double wall = 0.0, cpu = 0.0;
  std::uint64_t hash = 0;
};
using Phase = std::function<Run()>;

template <typename F>
void timed(Run& run, F&& f) {
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  f();
  run.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  run.cpu = cpuSeconds() - cpu0;
}

struct Part {
  std::string name;
  std::unique_ptr<QueryInterface> elastic, thermal, fluid;
};

std::unique_ptr<QueryInterface> scenario(const PolyMesh& mesh, int cells,
                                         std::shared_ptr<Zantic::AbstractMaterialDescriptor> m) {
  auto descriptor = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  descriptor->materials["m"] = m;
  descriptor->metadata.resolution = cells;
  descriptor->metadata.integrator_override = Zantic::IntegratorType::ZanticLinearElasticity;
  Zantic::MeshModel model(mesh);
  model.instance_id = "part";
  return std::make_unique<QueryInterface>(
      std::move(descriptor), std::vector<Zantic::MaterialDomain>{Zantic::MaterialDomain(model, m)},
      true, false);
}

Part makePart(const std::string& name, int cells) {
  const PolyMesh mesh = name == "sphere" ? testmeshes::icosphere(7, 1.0)
                                         : PolyMesh(Eigen::Vector3d(0.013, 0.017, 0.011),
                                                    Eigen::Vector3d(1.013, 1.017, 1.011));
  auto steel = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  steel->density = 7850.0;
  steel->youngs_modulus = 2e11;
  steel->poisson_ratio = 0.3;
  auto copper = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  copper->density = 8960.0;
  copper->conductivity = 400.0;
  auto water = std::make_shared<Zantic::FluidMaterialDescriptor>();
  water->density = 1000.0;
  water->permeability = 1e-9;
  Part part;
  part.name = name;
  part.elastic = scenario(mesh, cells, steel);
  if (name == "box") {
    part.thermal = scenario(mesh, cells, copper);
    part.fluid = scenario(mesh, cells, water);
  }
  return part;
}

// Every cell's domain entry, the rule reused by each thread; the volume of
// each cell kept by cell and summed in cell order.
Run fitting(const QueryInterface& qi) {
  const auto& query = *qi.domainQueries()[0];
  std::size_t const order = static_cast<std::size_t>(qi.quadratureOrder());
  const long n = static_cast<long>(qi.cellCount());
  std::vector<double> volume(std::size_t(n), 0.0);
  Zantic::OmpExceptionCatcher catcher;
  Run run;
  timed(run, [&] {
#pragma omp parallel
    {
      QuadratureRule rule;
#pragma omp for schedule(dynamic, 64)
      for (long c = 0; c < n; ++c)
        catcher.run([&] {
          if (query.domainEntry(order, static_cast<std::size_t>(c), rule))
            volume[std::size_t(c)] = rule.getVolume();
        });
    }
    catcher.rethrow();
  });
  Hash hash;
  for (double v : volume) hash.add(v);
  run.hash = hash.h;
  return run;
}

template <typename Cache>
Run fill(const QueryInterface& qi) {
  Cache cache(false);
  Run run;
  timed(run, [&] {
    cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  });
  run.hash = hashCache(cache);
  return run;
}

// Filled anew each time, over the previous fill, as a scenario refills it.
Run volumeCache(QueryInterface& qi) {
  Run run;
  timed(run, [&] { qi.populateVolumeCache(); });
  Hash hash;
  // A sample of the cached rules: every 97th cell.
  for (std::size_t c = 0; c < qi.cellCount(); c += 97) {
    const std::shared_ptr<RuleQuery> rule = qi.volumeRule(c);
    for (const QuadraturePoint& p : rule->realRule()) hash.add(p.weight);
  }
  run.hash = hash.h;
  return run;
}

} // namespace

int main(int argc, char** argv) {
  int cells = 1000000, rounds = 3;
  std::vector<std::string> parts = {"sphere", "box"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cells") == 0) cells = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--part") == 0) parts = {argv[i + 1]};
  }
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  const std::vector<int> threads = {1, 8};
  std::printf("%-7s %-18s %8s %4s %9s %9s %8s %-6s %s\n", "part", "phase", "cells", "thr",
              "wall[s]", "cpu[s]", "speed-up", "bits", "hash");
  for (const std::string& name : parts) {
    omp_set_num_threads(threads.back());
    Part part = makePart(name, cells);
    QueryInterface& qi = *part.elastic;
    std::vector<std::pair<std::string, Phase>> phases = {
        {"moment fitting", [&] { return fitting(qi); }},
        {"structural cache",
         [&] { return fill<Zantic::domain_integral::StructuralCache>(*part.elastic); }}};
    if (part.thermal) {
      phases.push_back({"thermal cache", [&] {
                          return fill<Zantic::domain_integral::ThermalCache>(*part.thermal);
                        }});
      phases.push_back(
          {"flow cache", [&] { return fill<Zantic::domain_integral::FlowCache>(*part.fluid); }});
    }
    phases.push_back({"volume-rule cache", [&] { return volumeCache(qi); }});

    std::map<std::pair<std::string, int>, Timing> best;
    for (int r = 0; r < rounds; ++r)
      for (const auto& [phase, run] : phases)
        for (int t : threads) {
          omp_set_num_threads(t);
          const Run result = run();
          Timing& b = best[{phase, t}];
          b.wall = std::min(b.wall, result.wall);
          b.cpu = std::min(b.cpu, result.cpu);
          b.hash = result.hash;
          if (result.hash != best[{phase, threads.front()}].hash) b.sameBits = false;
        }
    for (const auto& [phase, run] : phases) {
      const Timing& one = best[{phase, threads.front()}];
      for (int t : threads) {
        const Timing& b = best[{phase, t}];
        std::printf("%-7s %-18s %8zu %4d %9.3f %9.3f %8.2f %-6s %016llx\n", name.c_str(),
                    phase.c_str(), qi.cellCount(), t, b.wall, b.cpu, one.wall / b.wall,
                    b.sameBits ? "same" : "DIFFER", static_cast<unsigned long long>(b.hash));
      }
    }
    std::fflush(stdout);
  }
  return 0;
}
