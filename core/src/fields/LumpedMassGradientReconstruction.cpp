// Lumped-mass projection of point-array derivatives onto the nodes.
#include "fields/LumpedMassGradientReconstruction.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <vtkCell.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/ProgressBar.h"

namespace Zantic::fields {

namespace {

const interval::Interval<3> kUnitBox(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1));

double nodeWeight27(std::size_t k, const double* xi) {
  const double node[3] = {element_nodes(Eigen::Index(k), 0), element_nodes(Eigen::Index(k), 1),
                          element_nodes(Eigen::Index(k), 2)};
  return quadraticNodeWeight(node, xi);
}

} // namespace

vtkSmartPointer<vtkUnstructuredGrid>
reconstructGradientLumped(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                          const CellRuleFunction& rule, const CellComplex& cells) {
  auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
  out->ShallowCopy(grid);
  vtkPointData* const pointData = out->GetPointData();
  const int A = pointData->GetNumberOfArrays();
  std::size_t const P = static_cast<std::size_t>(out->GetNumberOfPoints());
  const vtkIdType N = out->GetNumberOfCells();

  std::vector<vtkDataArray*> arrays(static_cast<std::size_t>(A));
  std::vector<int> comps(static_cast<std::size_t>(A));
  // Per array, node-major: node p, component c, direction d at p 3m + 3c + d.
  // `G` holds the weighted sums, `avg` the cells' volume-weighted sums.
  std::vector<std::vector<double>> G(static_cast<std::size_t>(A)), avg(static_cast<std::size_t>(A));
  for (int a = 0; a < A; ++a) {
    std::size_t const sa = static_cast<std::size_t>(a);
    arrays[sa] = pointData->GetArray(a);
    comps[sa] = arrays[sa] ? arrays[sa]->GetNumberOfComponents() : 0;
    G[sa].assign(P * 3 * static_cast<std::size_t>(comps[sa]), 0.0);
    avg[sa].assign(P * 3 * static_cast<std::size_t>(comps[sa]), 0.0);
  }
  std::vector<double> M(P, 0.0), volume(P, 0.0), material(P, 0.0);

  Timer timer("Assembling gradient", true);
  // The cells' sums are computed in parallel into a window of per-cell
  // records, then added into the nodes in cell order: the same sums, in the
  // same order, at any thread count.
  std::size_t rowValues = 0; // per node of a cell: 3 m values of every array
  for (int a = 0; a < A; ++a) rowValues += 3 * static_cast<std::size_t>(comps[std::size_t(a)]);
  std::size_t const maxNodes = static_cast<std::size_t>(std::max(out->GetMaxCellSize(), 1));
  // Record of a cell: its nodes' weighted sums, its own sums (rowValues),
  // its nodes' weight sums, its volume and material.
  std::size_t const stride = maxNodes * rowValues + rowValues + maxNodes + 2;
  const vtkIdType window = std::max<vtkIdType>(
      1024, static_cast<vtkIdType>((std::size_t(1) << 22) / std::max<std::size_t>(stride, 1)));
  std::vector<double> records(
      static_cast<std::size_t>(std::min(window, std::max<vtkIdType>(N, 1))) * stride);
  std::vector<vtkIdType> nodeIds(records.size() / stride * maxNodes);
  std::vector<std::size_t> nodeCounts(records.size() / stride);
  OmpExceptionCatcher catcher;
  for (vtkIdType first = 0; first < N && !catcher.failed(); first += window) {
    const vtkIdType count = std::min(window, N - first);
#pragma omp parallel
    {
      vtkNew<vtkGenericCell> cell;
      vtkNew<vtkIdList> ids;
      std::vector<double> W(maxNodes), D, v;
#pragma omp for schedule(dynamic, 16)
      for (vtkIdType w = 0; w < count; ++w)
        catcher.run([&] {
          const vtkIdType i = first + w;
          out->GetCellPoints(i, ids);
          out->GetCell(i, cell);
          std::size_t const n = static_cast<std::size_t>(ids->GetNumberOfIds());
          double* const rec = records.data() + static_cast<std::size_t>(w) * stride;
          double* const g = rec;                              // node k, value r: k rowValues + r
          double* const cellSum = rec + maxNodes * rowValues; // value r
          double* const m = cellSum + rowValues;              // node k
          std::fill(rec, rec + stride, 0.0);
          nodeCounts[std::size_t(w)] = n;
          for (std::size_t k = 0; k < n; ++k)
            nodeIds[std::size_t(w) * maxNodes + k] = ids->GetId(static_cast<vtkIdType>(k));

          QuadratureRule parametric = rule(static_cast<std::size_t>(i));
          parametric.map(cells.cellBounds(static_cast<std::size_t>(i)), kUnitBox);
          double cellVolume = 0.0, cellMaterial = 0.0;
          for (const QuadraturePoint& p : parametric) {
            cellVolume += p.weight;
            cellMaterial += std::abs(p.weight);
          }
          std::size_t offset = 0; // of the array's values within a node's row
          for (int a = 0; a < A; ++a) {
            std::size_t const sa = static_cast<std::size_t>(a);
            std::size_t const mc = static_cast<std::size_t>(comps[sa]);
            if (mc == 0) continue;
            v.resize(n * mc);
            for (std::size_t k = 0; k < n; ++k)
              for (std::size_t c = 0; c < mc; ++c)
                v[k * mc + c] = arrays[sa]->GetComponent(ids->GetId(static_cast<vtkIdType>(k)),
                                                         static_cast<int>(c));
            D.resize(3 * mc);
            for (const QuadraturePoint& p : parametric) {
              double xi[3] = {p.position[0], p.position[1], p.position[2]};
              cell->InterpolateFunctions(xi, W.data());
              if (n == 27)
                for (std::size_t k = 0; k < 27; ++k) W[k] = nodeWeight27(k, xi);
              cell->Derivatives(0, xi, v.data(), static_cast<int>(mc), D.data());
              for (std::size_t r = 0; r < 3 * mc; ++r) cellSum[offset + r] += p.weight * D[r];
              for (std::size_t k = 0; k < n; ++k) {
                const double lw = p.weight * W[k];
                for (std::size_t r = 0; r < 3 * mc; ++r) g[k * rowValues + offset + r] += lw * D[r];
              }
            }
            offset += 3 * mc;
          }
          // The nodal weights once more for the weight sums, independent of the arrays.
          for (const QuadraturePoint& p : parametric) {
            double xi[3] = {p.position[0], p.position[1], p.position[2]};
            cell->InterpolateFunctions(xi, W.data());
            for (std::size_t k = 0; k < n; ++k)
              m[k] += p.weight * (n == 27 ? nodeWeight27(k, xi) : W[k]);
          }
          m[maxNodes] = cellVolume;
          m[maxNodes + 1] = cellMaterial;
        });
    }
    if (catcher.failed()) break;
    for (vtkIdType w = 0; w < count; ++w) {
      const double* const rec = records.data() + static_cast<std::size_t>(w) * stride;
      const double* const cellSum = rec + maxNodes * rowValues;
      const double* const m = cellSum + rowValues;
      for (std::size_t k = 0; k < nodeCounts[std::size_t(w)]; ++k) {
        std::size_t const node = static_cast<std::size_t>(nodeIds[std::size_t(w) * maxNodes + k]);
        std::size_t offset = 0;
        for (int a = 0; a < A; ++a) {
          std::size_t const sa = static_cast<std::size_t>(a);
          std::size_t const width = 3 * static_cast<std::size_t>(comps[sa]);
          for (std::size_t r = 0; r < width; ++r) {
            G[sa][node * width + r] += rec[k * rowValues + offset + r];
            avg[sa][node * width + r] += cellSum[offset + r];
          }
          offset += width;
        }
        M[node] += m[k];
        volume[node] += m[maxNodes];
        material[node] += m[maxNodes + 1];
      }
    }
  }
  catcher.rethrow();
  ZLOG(1) << timer;

  // How each node is divided: by its weight sum, by its cells' volume, or not at all.
  enum class Divisor { Weights, Volume, None };
  std::vector<Divisor> divisor(P, Divisor::Weights);
  std::size_t averaged = 0, empty = 0;
  for (std::size_t p = 0; p < P; ++p) {
    const double tiny = detail::kVanishingWeight * material[p];
    if (std::abs(M[p]) > tiny && material[p] > 0.0) continue;
    if (std::abs(volume[p]) > tiny && material[p] > 0.0) {
      divisor[p] = Divisor::Volume;
      ++averaged;
    } else {
      divisor[p] = Divisor::None;
      ++empty;
    }
  }
  if (averaged + empty > 0)
    ZLOG(-1) << "Gradient reconstruction: " << averaged
             << " nodes with a vanishing weight sum took the average gradient of their cells, "
             << empty << " nodes without material got zero";

  for (int a = 0; a < A; ++a) {
    std::size_t const sa = static_cast<std::size_t>(a);
    std::size_t const mc = static_cast<std::size_t>(comps[sa]);
    if (mc == 0) continue;
    const char* name = arrays[sa]->GetName();
    auto result = vtkSmartPointer<vtkDoubleArray>::New();
    result->SetName((std::string(name ? name : "") + "_derivatives").c_str());
    result->SetNumberOfComponents(static_cast<int>(3 * mc));
    result->SetNumberOfTuples(static_cast<vtkIdType>(P));
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t r = 0; r < 3 * mc; ++r) {
        double value = 0.0;
        if (divisor[p] == Divisor::Weights)
          value = G[sa][p * 3 * mc + r] / M[p];
        else if (divisor[p] == Divisor::Volume)
          value = avg[sa][p * 3 * mc + r] / volume[p];
        result->SetComponent(static_cast<vtkIdType>(p), static_cast<int>(r), value);
      }
    pointData->AddArray(result);
  }
  return out;
}

} // namespace Zantic::fields
