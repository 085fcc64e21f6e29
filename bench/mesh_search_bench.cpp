// Mesh searches on large sphere meshes: building the facet-box hierarchy,
// then 10^6 distance and membership queries in an OpenMP loop, printing the
// time per query.
//
//   cmake --build <build> --target mesh_search_bench
//   <build>/bench/mesh_search_bench [subdivision levels...]   (default 6 7 8)
//
// Level k has 20 * 4^k facets: 81920, 327680 and 1310720 for 6, 7 and 8.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "geometry/MeshSearch.h"
#include "geometry/TestMeshes.h"

#include "BenchPoints.h"

namespace {

constexpr int kQueries = 1000000;

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using benchpoints::adPoint;
using benchpoints::boxPoints;
using benchpoints::shellPoints;

// Wall time of the whole parallel loop divided by the number of points, so it falls as threads are
// added: 10^6 queries in 0.5 s give 0.5 us each, whatever one query costs its thread. The points
// must not be empty. The sum of the answers goes out through checksum, which keeps the queries
// from being optimised away and gives the caller a mean to check.
template <typename Query>
double timePerQuery(const std::vector<vec3>& points, Query&& query, double& checksum) {
  const int n = static_cast<int>(points.size());
  double sum = 0.0;
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 1024) reduction(+ : sum)
  // Each thread adds to its own copy of sum and the copies are joined at the end. The order of the
  // additions can vary, so the last bits may differ between runs.
  for (int i = 0; i < n; ++i) sum += query(points[i]);
  const double t = seconds(start);
  checksum = sum;
  return t / n;
}

void run(int level) {
  const PolyMesh built = testmeshes::icosphere(level);
  PolyMesh mesh = built;
  const auto start = std::chrono::steady_clock::now();
  mesh.generateBVH();
  const double build = seconds(start);

  // Walks the finished hierarchy after the build time has been taken. The largest leaf value is
  // the depth printed.
  bvh::DepthTraverseHandler<3> depth(mesh.getBVH().store());
  mesh.getBVH().breadthFirstTraverse(depth);
  int deepest = 0;
  for (int d : depth.depths().m_leaf_values) deepest = std::max(deepest, d);

  std::printf("icosphere level %d: %zu facets, hierarchy built in %.3f s (depth %d)\n", level,
              mesh.facetCount(), build, deepest);

  const std::vector<vec3> box = boxPoints(kQueries);
  const std::vector<vec3> shell = shellPoints(kQueries);
  const vec3 far(5.0, 4.3, 3.7);
  double sum = 0.0;

  // One sum serves all four measurements; each call overwrites it, so it must be printed before
  // the next.
  double t = timePerQuery(
      box, [&](const vec3& p) { return mesh.distance(adPoint(p)).value(); }, sum);
  std::printf("  distance, points in the box:    %8.2f us/query  (mean distance %.4f)\n", 1e6 * t,
              sum / kQueries);
  t = timePerQuery(
      shell, [&](const vec3& p) { return mesh.distance(adPoint(p)).value(); }, sum);
  std::printf("  distance, points near surface:  %8.2f us/query  (mean distance %.4f)\n", 1e6 * t,
              sum / kQueries);
  // Answers become 1.0 or 0.0, so the sum counts the points inside: 303000 of 10^6 print as
  // 0.3030.
  t = timePerQuery(
      box, [&](const vec3& p) { return bvh::PMC(mesh, mesh.getBVH(), p, far) ? 1.0 : 0.0; }, sum);
  // The sphere fills 4/3 pi / 2.4^3 = 0.303 of the box.
  std::printf("  membership, points in the box:  %8.2f us/query  (inside fraction %.4f)\n", 1e6 * t,
              sum / kQueries);
  t = timePerQuery(
      shell, [&](const vec3& p) { return bvh::PMC(mesh, mesh.getBVH(), p, far) ? 1.0 : 0.0; }, sum);
  std::printf("  membership, points near surface:%8.2f us/query  (inside fraction %.4f)\n", 1e6 * t,
              sum / kQueries);
}

} // namespace

int main(int argc, char** argv) {
  std::printf("%d OpenMP threads, %d queries per figure\n", omp_get_max_threads(), kQueries);
  std::vector<int> levels;
  // Any argument replaces the whole default list. Text that is not a number reads as level 0, a
  // sphere of 20 facets.
  for (int i = 1; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {6, 7, 8};
  for (int level : levels) run(level);
  return 0;
}
