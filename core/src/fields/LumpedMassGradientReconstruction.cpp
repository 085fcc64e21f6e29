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
#include "fields/NodalLinearFit.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/ProgressBar.h"

namespace Zantic::fields {

namespace {

// Projects the gradients of a grid's point arrays from the cells onto the nodes by numerical
// integration. For each cell, the derivatives of the arrays are evaluated at the quadrature points
// and summed twice: as weighted moments about each node for NodalLinearFit, and as plain sums for
// the whole cell. Cell records are filled in parallel and added into the nodes serially; each node
// then takes the fit, the average of its cells or zero. The arrays share one row of values, so the
// offsets must follow the same array order when rows are filled and when addDerivativeArrays
// splits them.
const interval::Interval<3> kUnitBox(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1));

// Evaluates quadraticNodeWeight at xi for the node whose parametric position is row k of
// element_nodes; xi must be in the same unit-box coordinates.
double nodeWeight27(std::size_t k, const double* xi) {
  const double node[3] = {element_nodes(Eigen::Index(k), 0), element_nodes(Eigen::Index(k), 1),
                          element_nodes(Eigen::Index(k), 2)};
  return quadraticNodeWeight(node, xi);
}

// One "<name>_derivatives" array per input array from the nodes' rows of
// values (3 m values of every array in turn).
void addDerivativeArrays(vtkPointData& pointData, const std::vector<vtkDataArray*>& arrays,
                         const std::vector<std::size_t>& comps, const std::vector<double>& values) {
  std::size_t rowValues = 0;
  for (std::size_t mc : comps) rowValues += 3 * mc;
  // Without components there is nothing to add, and the division below would be by zero.
  if (rowValues == 0) return;
  // The point count follows from the row width: a scalar and a 3-vector give 3 + 9 = 12 values per
  // row, so 120 values mean 10 points.
  const std::size_t P = values.size() / rowValues;
  std::size_t offset = 0;
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    std::size_t const mc = comps[a];
    // An entry with zero components may have a null pointer, so it is skipped before its name is
    // read.
    if (mc == 0) continue;
    const char* name = arrays[a]->GetName();
    auto result = vtkSmartPointer<vtkDoubleArray>::New();
    result->SetName((std::string(name ? name : "") + "_derivatives").c_str());
    result->SetNumberOfComponents(static_cast<int>(3 * mc));
    result->SetNumberOfTuples(static_cast<vtkIdType>(P));
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t r = 0; r < 3 * mc; ++r)
        result->SetComponent(static_cast<vtkIdType>(p), static_cast<int>(r),
                             values[p * rowValues + offset + r]);
    offset += 3 * mc;
    // AddArray replaces an array of the same name, so an existing "u_derivatives" gives way to the
    // new one.
    pointData.AddArray(result);
  }
}

} // namespace

// The index i selects the grid cell, its rule and its bounds alike, so `cells` and `rule` must
// number the cells as the grid does. The result shares the input's arrays, while the new ones are
// added only to the copy's point data.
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
  std::vector<std::size_t> comps(static_cast<std::size_t>(A));
  std::size_t rowValues = 0; // 3 m values of every array (m components)
  for (int a = 0; a < A; ++a) {
    std::size_t const sa = static_cast<std::size_t>(a);
    arrays[sa] = pointData->GetArray(a);
    // GetArray gives null for arrays that are not numeric; zero components keep them out of the
    // rows.
    comps[sa] = arrays[sa] ? static_cast<std::size_t>(arrays[sa]->GetNumberOfComponents()) : 0;
    rowValues += 3 * comps[sa];
  }
  // A node's moments, about the node, in cell units.
  const NodalLinearFit fit(rowValues);
  std::size_t const nodeWidth = fit.width();
  std::vector<double> moments(P * nodeWidth, 0.0);
  // The cells' own volume-weighted sums of the values, for nodes whose
  // weights cancel.
  std::vector<double> avg(P * rowValues, 0.0), volume(P, 0.0), material(P, 0.0);

  Timer timer("Assembling gradient", true);
  // The cells' moments are computed in parallel into a window of per-cell
  // records, then added into the nodes in cell order: the same sums, in the
  // same order, at any thread count.
  std::size_t const maxNodes = static_cast<std::size_t>(std::max(out->GetMaxCellSize(), 1));
  // Record of a cell: its nodes' moments, then its own sums, volume and
  // material.
  std::size_t const stride = maxNodes * nodeWidth + rowValues + 2;
  // A window holds about 2^22 doubles (32 MiB) but at least 1024 cells: a stride of 1000 gives
  // 4194 cells, a stride of 8192 would give 512 and is raised to 1024.
  const vtkIdType window = std::max<vtkIdType>(
      1024, static_cast<vtkIdType>((std::size_t(1) << 22) / std::max<std::size_t>(stride, 1)));
  std::vector<double> records(
      static_cast<std::size_t>(std::min(window, std::max<vtkIdType>(N, 1))) * stride);
  std::vector<vtkIdType> nodeIds(records.size() / stride * maxNodes);
  std::vector<std::size_t> nodeCounts(records.size() / stride);
  // An exception must not leave an OpenMP region, so each cell runs inside the catcher and the
  // error is rethrown after the loop.
  OmpExceptionCatcher catcher;
  for (vtkIdType first = 0; first < N && !catcher.failed(); first += window) {
    const vtkIdType count = std::min(window, N - first);
#pragma omp parallel
    {
      vtkNew<vtkGenericCell> cell;
      vtkNew<vtkIdList> ids;
      std::vector<double> W(maxNodes), D(rowValues), v;
#pragma omp for schedule(dynamic, 16)
      // Iteration w writes only to record w and its node entries, so the threads need no lock.
      for (vtkIdType w = 0; w < count; ++w)
        catcher.run([&] {
          const vtkIdType i = first + w;
          out->GetCellPoints(i, ids);
          out->GetCell(i, cell);
          std::size_t const n = static_cast<std::size_t>(ids->GetNumberOfIds());
          double* const rec = records.data() + static_cast<std::size_t>(w) * stride;
          double* const cellSum = rec + maxNodes * nodeWidth;
          // Records are reused by the next window and the sums below accumulate, so old values
          // must be cleared first.
          std::fill(rec, rec + stride, 0.0);
          nodeCounts[std::size_t(w)] = n;
          for (std::size_t k = 0; k < n; ++k)
            nodeIds[std::size_t(w) * maxNodes + k] = ids->GetId(static_cast<vtkIdType>(k));
          const double* const nodes = cell->GetParametricCoords();

          QuadratureRule parametric = rule(static_cast<std::size_t>(i));
          // VTK's parametric coordinates run from 0 to 1 in each direction, so the points are
          // moved from the cell's bounds into the unit box before they serve as xi.
          parametric.map(cells.cellBounds(static_cast<std::size_t>(i)), kUnitBox);
          for (const QuadraturePoint& p : parametric) {
            double xi[3] = {p.position[0], p.position[1], p.position[2]};
            cell->InterpolateFunctions(xi, W.data());
            // Only the weights are replaced for 27-node cells; the derivatives below still come
            // from the cell's own interpolation.
            if (n == 27)
              for (std::size_t k = 0; k < 27; ++k) W[k] = nodeWeight27(k, xi);
            std::size_t offset = 0; // of the array's values in a row
            for (int a = 0; a < A; ++a) {
              std::size_t const sa = static_cast<std::size_t>(a);
              std::size_t const mc = comps[sa];
              if (mc == 0) continue;
              v.resize(n * mc);
              for (std::size_t k = 0; k < n; ++k)
                for (std::size_t c = 0; c < mc; ++c)
                  v[k * mc + c] = arrays[sa]->GetComponent(ids->GetId(static_cast<vtkIdType>(k)),
                                                           static_cast<int>(c));
              // VTK writes the x, y and z derivatives of one component after another, hence 3
              // values per component.
              cell->Derivatives(0, xi, v.data(), static_cast<int>(mc), D.data() + offset);
              offset += 3 * mc;
            }
            for (std::size_t r = 0; r < rowValues; ++r) cellSum[r] += p.weight * D[r];
            cellSum[rowValues] += p.weight;
            // The absolute sum exposes cancellation: weights 0.5 and -0.5 give volume 0 but
            // material 1.
            cellSum[rowValues + 1] += std::abs(p.weight);
            for (std::size_t k = 0; k < n; ++k)
              fit.add(rec + k * nodeWidth, p.weight * W[k], xi, nodes + 3 * k, D.data());
          }
        });
    }
    if (catcher.failed()) break;
    // This loop stays serial because cells share nodes and floating-point sums depend on their
    // order.
    for (vtkIdType w = 0; w < count; ++w) {
      const double* const rec = records.data() + static_cast<std::size_t>(w) * stride;
      const double* const cellSum = rec + maxNodes * nodeWidth;
      for (std::size_t k = 0; k < nodeCounts[std::size_t(w)]; ++k) {
        std::size_t const node = static_cast<std::size_t>(nodeIds[std::size_t(w) * maxNodes + k]);
        for (std::size_t r = 0; r < nodeWidth; ++r)
          moments[node * nodeWidth + r] += rec[k * nodeWidth + r];
        // Each node receives the whole sum of the cell, not a share weighted by W.
        for (std::size_t r = 0; r < rowValues; ++r) avg[node * rowValues + r] += cellSum[r];
        volume[node] += cellSum[rowValues];
        material[node] += cellSum[rowValues + 1];
      }
    }
  }
  // Rethrowing here keeps partial sums from becoming a result.
  catcher.rethrow();
  ZLOG(1) << timer;

  // Each node's values: the linear fit at the node, the average of its cells
  // where its weights cancel, or zero without material.
  std::vector<double> values(P * rowValues, 0.0);
  std::size_t averaged = 0, empty = 0;
  for (std::size_t p = 0; p < P; ++p) {
    // The threshold scales with the node's material, so the test is relative to the size of its
    // weights.
    const double tiny = detail::kVanishingWeight * material[p];
    double* const value = values.data() + p * rowValues;
    if (std::abs(fit.weight(moments.data() + p * nodeWidth)) > tiny && material[p] > 0.0) {
      fit.evaluate(moments.data() + p * nodeWidth, value);
    } else if (std::abs(volume[p]) > tiny && material[p] > 0.0) {
      // Cells of volume 2 and 1 with gradients 3 and 6 sum to 12, and 12 / 3 gives an average of
      // 4.
      for (std::size_t r = 0; r < rowValues; ++r) value[r] = avg[p * rowValues + r] / volume[p];
      ++averaged;
    } else {
      ++empty;
    }
  }
  if (averaged + empty > 0)
    ZLOG(-1) << "Gradient reconstruction: " << averaged
             << " nodes with a vanishing weight sum took the average gradient of their cells, "
             << empty << " nodes without material got zero";

  addDerivativeArrays(*pointData, arrays, comps, values);
  return out;
}

} // namespace Zantic::fields
