// Classifying the cells of background grids of 10^5 to 10^7 cells against a
// sphere mesh of 81920 facets, printing the time of a full classification
// and the cell counts, with the volume bracket inside <= sphere <= inside +
// cut as a check of the result.
//
//   cmake --build <build> --target classifier_bench
//   <build>/bench/classifier_bench [cell counts...]   (default 1e5 1e6 1e7)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "geometry/Grid.h"
#include "geometry/MeshCellClassifier.h"
#include "geometry/PolyMesh.h"
#include "geometry/TestMeshes.h"

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const PolyMesh& mesh, double target_cells) {
  // The sphere's box is 2 wide; a grid of n cells per axis has about
  // (2 / h)^3 cells.
  const double h = 2.0 / std::cbrt(target_cells);
  const Grid grid(h, mesh.bounds());
  MeshCellClassifier classifier(mesh, grid);
  const auto start = std::chrono::steady_clock::now();
  classifier.reset();
  const double t = seconds(start);

  std::size_t inside = 0, cut = 0, outside = 0;
  for (const CellClassifier::Cell& c : classifier.cells()) {
    if (c.status == CellClassifier::CellStatus::Inside)
      ++inside;
    else if (c.status == CellClassifier::CellStatus::Cut)
      ++cut;
    else
      ++outside;
  }
  const double h3 = h * h * h;
  std::printf("%10zu cells (%d x %d x %d, h %.5f): %8.3f s, %7.1f ns/cell; inside %zu, cut %zu, "
              "outside %zu;"
              " volume %.5f <= %.5f <= %.5f\n",
              grid.cellCount(), grid.m_n[0] - 1, grid.m_n[1] - 1, grid.m_n[2] - 1, h, t,
              1e9 * t / double(grid.cellCount()), inside, cut, outside, inside * h3,
              mesh.getVolume(), (inside + cut) * h3);
}

} // namespace

int main(int argc, char** argv) {
  const PolyMesh mesh = testmeshes::icosphere(6);
  std::printf("sphere mesh: %zu facets\n", mesh.facetCount());
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {1e5, 1e6, 1e7};
  for (double n : sizes) run(mesh, n);
  return 0;
}
