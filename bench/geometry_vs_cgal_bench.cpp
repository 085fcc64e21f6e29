// The library's facet hierarchy against CGAL's AABB tree, side by side in one
// run on the same closed icosphere and the same query points, at 1 and 8
// threads (medians of 3): building the tree, unsigned distance and the inside
// test, with the answers compared. Then the mesh cell classifier against
// OpenVDB's mesh-to-volume on a grid of about 10^7 cells at 8 threads.
//
//   cmake --build <build> --target geometry_vs_cgal_bench
//   <build>/bench/geometry_vs_cgal_bench [level] [queries] [cells]
//       (default 8: 1310720 facets; 20000 distance and 200000 inside
//       queries per set of points; 1e7 cells)
//
// Ratios are library time / other time: below 1 the library is faster.
// Without CGAL (found by CMake when installed) the CGAL columns are skipped.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <tbb/global_control.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>

#ifdef ZANTIC_BENCH_WITH_CGAL
#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>
#endif

#include "geometry/Grid.h"
#include "geometry/MeshCellClassifier.h"
#include "geometry/MeshSearch.h"
#include "geometry/TestMeshes.h"

#include "BenchPoints.h"

namespace {

#ifdef ZANTIC_BENCH_WITH_CGAL
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalMesh = CGAL::Surface_mesh<K::Point_3>;
using Primitive = CGAL::AABB_face_graph_triangle_primitive<CgalMesh>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;
using Side = CGAL::Side_of_triangle_mesh<CgalMesh, K>;
#endif

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median of three calls. The callback does its own timing and returns seconds, so copies and
// resets it makes before starting its clock stay out of the figure. Times of 0.9, 0.5 and 0.6 s
// sort to 0.5, 0.6, 0.9 and give 0.6, so one disturbed run does not count. Whatever the callback
// writes outside itself is left as the third call set it.
double median3(const std::function<double()>& run) {
  double t[3];
  for (double& x : t) x = run();
  std::sort(t, t + 3);
  return t[1];
}

using benchpoints::adPoint;
using benchpoints::boxPoints;
using benchpoints::shellPoints;

// Time of one parallel pass of `query` over the points, results kept.
template <typename Query, typename Result>
double timed(const std::vector<vec3>& points, std::vector<Result>& out, Query&& query) {
  // The index is an int, so the number of points must fit in one.
  const int n = static_cast<int>(points.size());
  // Sizing the vector before the clock starts keeps the allocation out of the time and gives each
  // index its own element to write. Result must not be bool: the packed bits of vector<bool> share
  // words, and threads writing neighbouring answers would race. This is why the inside tests
  // return char.
  out.assign(n, Result());
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 64)
  // The query is called from several threads at once, so it must not change shared state. Chunks
  // of 64 handed out on demand even out points whose searches take longer than others.
  for (int i = 0; i < n; ++i) out[i] = query(points[i]);
  return seconds(start);
}

void row(const char* what, int threads, double ours, double theirs, const char* note = "") {
  if (theirs > 0.0)
    std::printf("  %-34s %2d  %10.4f  %10.4f  %7.3f  %s\n", what, threads, ours, theirs,
                ours / theirs, note);
  else
    std::printf("  %-34s %2d  %10.4f  %10s  %7s  %s\n", what, threads, ours, "-", "-", note);
}

void hierarchyTable(const PolyMesh& built, int queries) {
  // The inside test is cheap: ten times as many points for it.
  const std::vector<vec3> sets[2] = {boxPoints(queries), shellPoints(queries)};
  // Ten times the count is computed in int, so the queries argument must stay below about 214
  // million.
  const std::vector<vec3> inside_sets[2] = {boxPoints(10 * queries), shellPoints(10 * queries)};
  const char* const set_names[2] = {"in the box", "near the surface"};
  // Reference point for the inside test, about 7.6 from the origin and so well outside the sphere.
  const vec3 far(5.0, 4.3, 3.7);

#ifdef ZANTIC_BENCH_WITH_CGAL
  CgalMesh cgal;
  // Entry i is CGAL's handle for the library's vertex i. Vertices are added in the library's
  // order, so facet indices can be looked up here directly and both sides hold the same triangles.
  std::vector<CgalMesh::Vertex_index> vertex;
  for (const vec3& v : built.vertices())
    vertex.push_back(cgal.add_vertex(K::Point_3(v.x(), v.y(), v.z())));
  for (const auto& f : built.facets())
    cgal.add_face(vertex[f.vertices[0]], vertex[f.vertices[1]], vertex[f.vertices[2]]);
#endif

  std::printf("\n%zu facets, %d query points per set for distances, %d for inside tests; times in "
              "seconds (medians of 3)\n",
              built.facetCount(), queries, 10 * queries);
  std::printf("  %-34s %2s  %10s  %10s  %7s\n", "measure", "th", "library", "CGAL", "ratio");
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    // Declared per thread count and outside the timed lambda, because the hierarchy left by the
    // last build serves the distance and inside queries below.
    PolyMesh mesh = built;
    const double ours_build = median3([&] {
      // Each run starts again from the mesh as passed in, so a build never meets the result of the
      // previous one. The copy is made before the clock starts.
      mesh = built;
      auto const start = std::chrono::steady_clock::now();
      mesh.generateBVH();
      return seconds(start);
    });
#ifdef ZANTIC_BENCH_WITH_CGAL
    std::unique_ptr<CgalTree> tree;
    // Overwritten by each of the three runs, so the row below shows the third run's time and not a
    // median.
    double accelerate = 0.0;
    const double cgal_build = median3([&] {
      // The old tree is freed before the clock starts, so its destruction is not charged to the
      // new build.
      tree.reset();
      auto const start = std::chrono::steady_clock::now();
      tree = std::make_unique<CgalTree>(faces(cgal).first, faces(cgal).second, cgal);
      // Called inside the timed part so that construction is complete here and is not left to the
      // first query.
      tree->build();
      double const t = seconds(start);
      auto const second = std::chrono::steady_clock::now();
      // Builds the extra search structure for distance queries. It is timed apart from the tree
      // because the inside test does not need it.
      tree->accelerate_distance_queries();
      accelerate = seconds(second);
      return t;
    });
    row("build", threads, ours_build, cgal_build);
    std::printf("  %-34s %2d  %10s  %10.4f  (CGAL's distance search tree, built once more)\n",
                "  CGAL distance acceleration", threads, "", accelerate);
    // Reuses the tree built above and refers to it, so the tree must not be reset or rebuilt while
    // this object is in use.
    const Side side(*tree);
#else
    row("build", threads, ours_build, 0.0);
#endif

    for (int s = 0; s < 2; ++s) {
      // Answers are kept for every point, so that the two libraries can be compared index by index
      // after the timing.
      std::vector<double> ours_d, theirs_d;
      std::vector<char> ours_in, theirs_in;
      const double t_ours_d = median3([&] {
        return timed(sets[s], ours_d,
                     [&](vec3 const& p) { return mesh.distance(adPoint(p)).value(); });
      });
      const double t_ours_in = median3([&] {
        return timed(inside_sets[s], ours_in,
                     [&](vec3 const& p) { return char(bvh::PMC(mesh, mesh.getBVH(), p, far)); });
      });
#ifdef ZANTIC_BENCH_WITH_CGAL
      const double t_cgal_d = median3([&] {
        return timed(sets[s], theirs_d, [&](vec3 const& p) {
          // CGAL returns the squared distance. The root is taken inside the timed query, so both
          // sides deliver the same quantity.
          return std::sqrt(
              CGAL::to_double(tree->squared_distance(K::Point_3(p.x(), p.y(), p.z()))));
        });
      });
      std::size_t on_boundary = 0;
      const double t_cgal_in = median3([&] {
        return timed(inside_sets[s], theirs_in, [&](vec3 const& p) {
          CGAL::Bounded_side const b = side(K::Point_3(p.x(), p.y(), p.z()));
          // Codes are 1 inside, 0 outside and 2 on the surface. The first two match the library's
          // bool turned into char; the third marks points where a two-way answer cannot be
          // compared.
          return char(b == CGAL::ON_BOUNDED_SIDE ? 1 : (b == CGAL::ON_BOUNDARY ? 2 : 0));
        });
      });
      double worst = 0.0;
      std::size_t disagree = 0;
      for (std::size_t i = 0; i < sets[s].size(); ++i)
        worst = std::max(worst, std::abs(ours_d[i] - theirs_d[i]));
      for (std::size_t i = 0; i < inside_sets[s].size(); ++i) {
        // A boundary point counts apart whatever the library answered. For the rest, CGAL's 1
        // against the library's 0 is one disagreement.
        if (theirs_in[i] == 2)
          ++on_boundary;
        else if (theirs_in[i] != ours_in[i])
          ++disagree;
      }
      char note_d[96], note_in[96];
      std::snprintf(note_d, sizeof note_d, "largest difference %.1e", worst);
      std::snprintf(note_in, sizeof note_in, "%zu answers differ (%zu on the boundary)", disagree,
                    on_boundary);
      char name[64];
      std::snprintf(name, sizeof name, "distance, %s", set_names[s]);
      row(name, threads, t_ours_d, t_cgal_d, note_d);
      std::snprintf(name, sizeof name, "inside test, %s", set_names[s]);
      row(name, threads, t_ours_in, t_cgal_in, note_in);
#else
      char name[64];
      std::snprintf(name, sizeof name, "distance, %s", set_names[s]);
      row(name, threads, t_ours_d, 0.0);
      std::snprintf(name, sizeof name, "inside test, %s", set_names[s]);
      row(name, threads, t_ours_in, 0.0);
#endif
    }
  }
}

// OpenVDB's narrow-band signed distance of the same mesh on a grid of the
// same voxel size, as a measure of what converting a mesh costs.
double meshToVolume(const PolyMesh& mesh, double h) {
  // The adapter expects points in index space, hence the division by h: with h = 0.01 a vertex at
  // x = 0.5 becomes 50. The transform carries the voxel size back to world units.
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec3I> triangles;
  points.reserve(mesh.vertices().size());
  for (const vec3& v : mesh.vertices())
    points.emplace_back(float(v.x() / h), float(v.y() / h), float(v.z() / h));
  for (const auto& f : mesh.facets())
    triangles.emplace_back(unsigned(f.vertices[0]), unsigned(f.vertices[1]),
                           unsigned(f.vertices[2]));
  const auto transform = openvdb::math::Transform::createLinearTransform(h);
  // Converting the mesh into OpenVDB's arrays is done by now and not timed; the adapter and the
  // conversion to a volume are.
  const auto start = std::chrono::steady_clock::now();
  const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec3I> adapter(
      points, triangles);
  auto grid = openvdb::tools::meshToVolume<openvdb::FloatGrid>(adapter, *transform, 3.0f, 3.0f);
  const double t = seconds(start);
  if (grid->activeVoxelCount() == 0) std::printf("  (empty volume)\n");
  return t;
}

void classifierTable(const PolyMesh& mesh, double cells) {
  // The sphere's bounding box is 2 wide, so this spacing gives about the requested number of
  // cells: 1e7 has a cube root of 215.4 and h is about 0.0093.
  const double h = 2.0 / std::cbrt(cells);
  const Grid grid(h, mesh.bounds());
  std::printf(
      "\nclassifier, %zu facets on %zu cells (%d x %d x %d), times in seconds (medians of 3)\n",
      mesh.facetCount(), grid.cellCount(), grid.m_n[0] - 1, grid.m_n[1] - 1, grid.m_n[2] - 1);
  std::printf("  %-34s %2s  %10s  %10s  %7s\n", "measure", "th", "library", "OpenVDB", "ratio");
  // Cells from the one-thread pass, the reference for the eight-thread pass.
  std::vector<CellClassifier::Cell> first;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    // The limit holds as long as this object lives, so it must stay in scope over the OpenVDB
    // runs. It ends with each pass, before the next sets its own.
    tbb::global_control const limit(tbb::global_control::max_allowed_parallelism,
                                    std::size_t(threads));
    openvdb::initialize();
    // OpenVDB runs on oneTBB, held to the same number of threads.
    const double vdb = median3([&] { return meshToVolume(mesh, h); });
    // Construction is left out of the time; the figure covers reset alone.
    MeshCellClassifier classifier(mesh, grid);
    const double ours = median3([&] {
      auto const start = std::chrono::steady_clock::now();
      classifier.reset();
      return seconds(start);
    });
    bool same = true;
    if (first.empty()) {
      first = classifier.cells();
    } else {
      // Compares status and facet list cell by cell and stops at the first difference.
      for (std::size_t i = 0; i < first.size() && same; ++i)
        same = first[i].status == classifier.cells()[i].status &&
               first[i].facet_list == classifier.cells()[i].facet_list;
    }
    row("classify (reset)", threads, ours, vdb,
        threads == 8 ? (same ? "same cells as on 1 thread" : "CELLS DIFFER") : "");
  }
  std::printf("  (OpenVDB: meshToVolume, narrow band of 3 voxels, its own oneTBB threads)\n");
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0); // rows as they come
  const int level = argc > 1 ? std::atoi(argv[1]) : 8;
  const int queries = argc > 2 ? std::atoi(argv[2]) : 20000;
  // Read with atof so that forms such as 1e7 work; atoi would stop at the e and give 1.
  const double cells = argc > 3 ? std::atof(argv[3]) : 1e7;
#ifndef ZANTIC_BENCH_WITH_CGAL
  std::printf("built without CGAL: its columns are left empty\n");
#endif
  const PolyMesh mesh = testmeshes::icosphere(level);
  hierarchyTable(mesh, queries);
  classifierTable(mesh, cells);
  return 0;
}
