// Native recovery of nodal displacement gradients from the bases.
#include "fields/NativeGradientReconstruction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <omp.h>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "bases/CreateBasisValuesCoef.h"
#include "fields/NodalLinearFit.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/ProgressBar.h"

namespace Zantic::fields {

namespace {

// Per node: the moments of its points' gradients (for the linear fit), and
// for nodes whose weights cancel the volume, material and volume-weighted
// gradient sums of their cells.
const NodalLinearFit kFit(9);
constexpr std::size_t kWidth = 4 * 9 + 10;

struct NodeSums {
  std::array<double, kWidth> moments{};
  double volume = 0.0;
  double material = 0.0;
  std::array<double, 9> volumeSums{};

  void add(const NodeSums& o) {
    for (std::size_t r = 0; r < kWidth; ++r) moments[r] += o.moments[r];
    volume += o.volume;
    material += o.material;
    for (int r = 0; r < 9; ++r) volumeSums[r] += o.volumeSums[r];
  }
};

// The sums of one block of cells: one entry per node, in first-reached order.
struct BlockSums {
  std::vector<std::size_t> nodes;
  std::vector<NodeSums> sums;
};

// Cells per block: enough to keep the per-block bookkeeping small, few
// enough that the blocks balance across threads.
constexpr long kCellBlock = 64;
// Blocks summed between two merges into the node totals: the block sums of
// a whole grid would take several times the totals.
constexpr long kWindowBlocks = 256;

} // namespace

vtkSmartPointer<vtkUnstructuredGrid>
reconstructGradientNativeRules(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                               const BasisGrid& basis, const Eigen::VectorXd& solution,
                               const CellRuleFunction& rule) {
  auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
  out->ShallowCopy(grid);
  std::size_t const V = basis.nodeCount();
  ZCHECK_F(solution.size() == Eigen::Index(3 * V),
           "Solution of %lld values for %zu nodes of 3 components",
           static_cast<long long>(solution.size()), V);

  Timer timer("Assembling gradient", true);
  // Cells go in fixed blocks of consecutive indices; each block sums its
  // cells in index order into one entry per node it reaches, and the blocks
  // are added in block order. The sums are then the same at any thread
  // count, schedule and window.
  const long cellCount = static_cast<long>(basis.cellCount());
  const long blockCount = (cellCount + kCellBlock - 1) / kCellBlock;
  std::vector<NodeSums> total(V);
  std::vector<bool> reached(V, false);
  // Node -> entry of the current block, one table per thread, reset after
  // each block.
  std::vector<std::vector<int>> slots(static_cast<std::size_t>(omp_get_max_threads()));
  std::vector<BlockSums> blocks(static_cast<std::size_t>(std::min(blockCount, kWindowBlocks)));
  OmpExceptionCatcher catcher;
  for (long first = 0; first < blockCount && !catcher.failed(); first += kWindowBlocks) {
    const long count = std::min(kWindowBlocks, blockCount - first);
#pragma omp parallel
    {
      std::vector<int>& slot = slots[static_cast<std::size_t>(omp_get_thread_num())];
      slot.resize(V, -1);
      std::array<NodeSums, 27> local;
      std::array<bool, 27> reached;
#pragma omp for schedule(dynamic, 1)
      for (long w = 0; w < count; ++w)
        catcher.run([&] {
          const long b = first + w;
          BlockSums& mine = blocks[static_cast<std::size_t>(w)];
          const long last = std::min(cellCount, (b + 1) * kCellBlock);
          for (long c = b * kCellBlock; c < last; ++c) {
            std::size_t const i = static_cast<std::size_t>(c);
            BasisCell const& cell = basis.cell(i);
            std::size_t const n = cell.size();
            ZCHECK_DBG_S(n <= 27, "cell " << i << " has " << n << " nodes");
            QuadratureRule const R = rule(i);
            auto const B = createBasisValuesCoef(basis, i, R);
            std::vector<std::size_t> const& ids = cell.connectivity();
            Eigen::Vector3d const lo = cell.bounds().min();
            Eigen::Vector3d const extent = cell.bounds().max() - lo;
            std::vector<IndexTriplet> const& table = basis.localNodeTable();

            NodeSums whole;
            for (std::size_t k = 0; k < n; ++k) {
              local[k] = NodeSums();
              reached[k] = false;
            }
            std::vector<QuadraturePoint> const& points = R.points();
            for (std::size_t q = 0; q < points.size(); ++q) {
              Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
              for (std::size_t k = 0; k < n; ++k)
                H += solution.segment<3>(3 * Eigen::Index(ids[k])) *
                     B->value(q, k, 0).derivatives().transpose();
              double const w = points[q].weight;
              whole.volume += w;
              whole.material += std::abs(w);
              for (int r = 0; r < 9; ++r) whole.volumeSums[r] += w * H(r / 3, r % 3);
              Eigen::Vector3d const xi = (points[q].position - lo).cwiseQuotient(extent);
              double h[9];
              for (int r = 0; r < 9; ++r) h[r] = H(r / 3, r % 3);
              // Node positions in cell units: the table counts in steps of
              // 1 / order.
              const double step = 1.0 / double(basis.order());
              for (std::size_t k = 0; k < n; ++k) {
                double const node[3] = {step * table[k][0], step * table[k][1], step * table[k][2]};
                double const lambda = w * (n != 27 ? B->value(q, k, 0).value()
                                                   : quadraticNodeWeight(node, xi.data()));
                if (lambda == 0.0) continue;
                reached[k] = true;
                kFit.add(local[k].moments.data(), lambda, xi.data(), node, h);
              }
            }
            for (std::size_t k = 0; k < n; ++k) {
              if (!reached[k]) continue;
              local[k].volume = whole.volume;
              local[k].material = whole.material;
              local[k].volumeSums = whole.volumeSums;
              int& entry = slot[ids[k]];
              if (entry < 0) {
                entry = static_cast<int>(mine.nodes.size());
                mine.nodes.push_back(ids[k]);
                mine.sums.emplace_back();
              }
              mine.sums[static_cast<std::size_t>(entry)].add(local[k]);
            }
          }
          for (std::size_t node : mine.nodes) slot[node] = -1;
        });
    }
    // The window's blocks in block order, then their storage goes.
    for (long w = 0; w < count; ++w) {
      BlockSums& block = blocks[static_cast<std::size_t>(w)];
      for (std::size_t e = 0; e < block.nodes.size(); ++e) {
        total[block.nodes[e]].add(block.sums[e]);
        reached[block.nodes[e]] = true;
      }
      block = BlockSums();
    }
  }
  catcher.rethrow();
  std::vector<std::vector<int>>().swap(slots);

  auto result = vtkSmartPointer<vtkDoubleArray>::New();
  result->SetName("displacement_derivatives");
  result->SetNumberOfComponents(9);
  result->SetNumberOfTuples(static_cast<vtkIdType>(V));
  std::size_t averaged = 0;
  for (std::size_t p = 0; p < V; ++p) {
    const NodeSums& t = total[p];
    const double tiny = detail::kVanishingWeight * t.material;
    std::array<double, 9> value{};
    if (reached[p] && std::abs(kFit.weight(t.moments.data())) > tiny) {
      kFit.evaluate(t.moments.data(), value.data());
    } else if (reached[p] && std::abs(t.volume) > tiny) {
      for (int r = 0; r < 9; ++r) value[r] = t.volumeSums[r] / t.volume;
      ++averaged;
    }
    for (int r = 0; r < 9; ++r) result->SetComponent(static_cast<vtkIdType>(p), r, value[r]);
  }
  if (averaged > 0)
    ZLOG(-1) << "Gradient reconstruction: " << averaged
             << " nodes with a vanishing weight sum took the average gradient of their cells";
  out->GetPointData()->AddArray(result);
  ZLOG(1) << timer;
  return out;
}

} // namespace Zantic::fields
